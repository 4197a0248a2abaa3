/*
 * Builds the master list pages of the people section. master() wraps either plain rows in a scroll
 * area or a TileList into a frame with an add button above a card. The list gets a fixed object
 * name, so MasterPage::rebuild can find it before and after rebuilding and restore its vertical
 * scroll position. MasterRow is a TileButton whose horizontal layout holds leading widgets, an
 * optional IconSlot, a MasterRowTexts item and trailing widgets. The two custom items only reserve
 * geometry; paintContent draws the icon and the texts into the rectangles the layout gave them.
 */
#include "ui/pages/people/master_frame.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/widgets/icons.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/tile_list.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {
// Set by both master() overloads and searched for by MasterPage::rebuild; a list without this name
// keeps no scroll position across rebuilds.
const QString kListName = QStringLiteral("masterList");
}

namespace {

// The add button above a card holding `body`, which takes the rest of the height.
QWidget* masterFrame(QWidget* body, const QMargins& margins, const std::function<void()>& add,
                     const QString& addLabel) {
    auto* frame = new QWidget;
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* top = new QHBoxLayout;
    top->addStretch(1);
    QPushButton* addButton = makeButton(addLabel, ButtonKind::filled, QStringLiteral("add"));
    // The button is the connection's context, so the slot goes away with it; an empty `add` makes
    // the click do nothing.
    QObject::connect(addButton, &QPushButton::clicked, addButton, [add] {
        if (add) add();
    });
    top->addWidget(addButton);
    column->addLayout(top);

    QFrame* box = card(QString(), body);
    box->layout()->setContentsMargins(margins);
    column->addWidget(box, 1);
    return frame;
}

}  // namespace

QWidget* master(const QList<QWidget*>& rows, const std::function<void()>& add, const QString& addLabel) {
    auto* list = new QWidget;
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 6, 0);
    listColumn->setSpacing(2);
    for (QWidget* row : rows) listColumn->addWidget(row);
    // The final stretch keeps the rows packed at the top when they need less than the visible
    // height.
    listColumn->addStretch(1);
    QScrollArea* scroll = scrollArea(list);
    scroll->setObjectName(kListName);
    // Right margin 6 plus the list column's own right margin of 6 gives the rows the same 12 px on
    // both sides.
    return masterFrame(scroll, QMargins(12, 12, 6, 12), add, addLabel);
}

QWidget* master(TileList* list, const std::function<void()>& add, const QString& addLabel) {
    list->setObjectName(kListName);
    return masterFrame(list, QMargins(8, 8, 8, 8), add, addLabel);
}

MasterPage::MasterPage(AppContext& ctx, QWidget* parent) : PageWidget(ctx, parent) { setScrolling(false); }

void MasterPage::rebuild() {
    // The old list is searched for by name before PageWidget::rebuild replaces the content;
    // without content or without the list, the position is 0.
    auto* old = content() ? content()->findChild<QAbstractScrollArea*>(kListName) : nullptr;
    const int position = old ? old->verticalScrollBar()->value() : 0;
    PageWidget::rebuild();
    auto* now = content() ? content()->findChild<QAbstractScrollArea*>(kListName) : nullptr;
    // Position 0 is where a new list starts anyway, so nothing needs restoring.
    if (!now || position <= 0) return;
    // The new list has its height only once laid out: put the position back when the range allows it.
    QScrollBar* bar = now->verticalScrollBar();
    // The connection lives in a shared_ptr so the slot can disconnect itself. Example: saved
    // position 800, a first range change to max 300 clamps the value to 300 and stays connected; a
    // later max of 1200 sets 800 and disconnects.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(bar, &QScrollBar::rangeChanged, bar, [bar, position, connection](int, int max) {
        bar->setValue(position);
        if (max >= position) QObject::disconnect(*connection);
    });
    // Applies the position at once for the case where the range already fits; the connection still
    // stays until the next range change.
    bar->setValue(position);
}

// ---- MasterRow ---------------------------------------------------------------------------------------

// The title and subtitle of a row as one layout item, so the row's layout gives them the room between the
// leading and trailing widgets and asks them their height for a width, as word-wrapped labels would.
class MasterRowTexts : public QLayoutItem {
public:
    explicit MasterRowTexts(MasterRow* row) : row_(row) {}

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool isEmpty() const override { return false; }
    bool hasHeightForWidth() const override { return true; }
    QRect geometry() const override { return rect_; }
    void setGeometry(const QRect& r) override { rect_ = r; }
    // Clearing the cached width makes the next heightForWidth measure again, for instance after
    // setTitleBold changes the title font.
    void invalidate() override { cachedWidth_ = -1; }

    QSize minimumSize() const override {
        // At the widest possible width nothing wraps, so the minimum height is that of the title
        // and subtitle with only their explicit line breaks.
        return QSize(kMinWidth, heightForWidth(QWIDGETSIZE_MAX));  // one line each
    }
    QSize maximumSize() const override { return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX); }
    QSize sizeHint() const override {
        int natural = 0;
        for (const QString& line : row_->title_.split(QLatin1Char('\n')))
            natural = std::max(natural, QFontMetrics(titleFont()).horizontalAdvance(line));
        for (const QString& line : row_->subtitle_.split(QLatin1Char('\n')))
            natural = std::max(natural, QFontMetrics(subtitleFont()).horizontalAdvance(line));
        // Widest explicit line of either text plus 1, kept within 80..480: a 600 px line hints
        // 480, a 30 px line hints 80.
        const int width = std::clamp(natural + 1, kMinWidth, kHintWidth);
        return QSize(width, heightForWidth(width));
    }

    // One width is cached; the members are mutable because Qt calls this const method during
    // layout.
    int heightForWidth(int width) const override {
        if (width != cachedWidth_) {
            cachedWidth_ = width;
            cachedHeight_ = titleHeight(width);
            if (!row_->subtitle_.isEmpty()) cachedHeight_ += kGap + textHeight(subtitleFont(), row_->subtitle_, width);
        }
        return cachedHeight_;
    }

    int titleHeight(int width) const { return textHeight(titleFont(), row_->title_, width); }
    QFont titleFont() const { return uiFont(15, row_->titleBold_); }
    static QFont subtitleFont() { return uiFont(13); }

    static int textHeight(const QFont& font, const QString& text, int width) {
        const QFontMetrics fm(font);
        // Empty text still takes one line of height, so a row with an empty title keeps its
        // height.
        if (text.isEmpty()) return fm.height();
        return fm.boundingRect(QRect(0, 0, std::max(1, width), QWIDGETSIZE_MAX), kFlags, text).height();
    }

    static constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    static constexpr int kGap = 2;

private:
    static constexpr int kMinWidth = 80;
    static constexpr int kHintWidth = 480;
    MasterRow* row_;
    QRect rect_;
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
};

namespace {

// Room for the painted icon. Not a spacer item: box layouts put no spacing next to those.
class IconSlot : public QLayoutItem {
public:
    Qt::Orientations expandingDirections() const override { return {}; }
    bool isEmpty() const override { return false; }
    QRect geometry() const override { return rect_; }
    void setGeometry(const QRect& r) override { rect_ = r; }
    QSize sizeHint() const override { return QSize(28, 24); }
    QSize minimumSize() const override { return sizeHint(); }
    QSize maximumSize() const override { return QSize(28, QWIDGETSIZE_MAX); }

private:
    QRect rect_;
};

}  // namespace

MasterRow::MasterRow(const QString& title, const QString& subtitle, const QString& iconName, QWidget* parent)
    : TileButton(parent), title_(title), subtitle_(subtitle), iconName_(iconName) {
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setMinimumHeight(52);
    setRadius(10);
    setHighlightColors(colors().surfaceContainer, colors().primaryContainer);
    setFocusRing(FocusRing::fromKeyboard);

    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(12, 8, 12, 8);
    row_->setSpacing(14);
    if (!iconName.isEmpty()) {
        iconSlot_ = new IconSlot;
        row_->addItem(iconSlot_);
    }
    texts_ = new MasterRowTexts(this);
    row_->addItem(texts_);
    // The texts item is the last item so far; its stretch pushes trailing widgets to the right
    // edge.
    row_->setStretch(row_->count() - 1, 1);
}

void MasterRow::addTrailing(QWidget* widget) { row_->addWidget(widget, 0, Qt::AlignVCenter); }

// Leading widgets go in call order before the icon slot and the texts: the first at index 0, the
// next at 1.
void MasterRow::addLeading(QWidget* widget) { row_->insertWidget(leadingCount_++, widget, 0, Qt::AlignVCenter); }

// The left margin is always 12 plus `pixels`, not added up: setIndent(20) twice still gives 32.
void MasterRow::setIndent(int pixels) {
    const QMargins m = row_->contentsMargins();
    row_->setContentsMargins(12 + pixels, m.top(), m.right(), m.bottom());
}

void MasterRow::setTitleBold(bool on) {
    if (titleBold_ == on) return;
    titleBold_ = on;
    // Invalidating the layout clears the texts' cached height, since a bold title can wrap to more
    // lines; updateGeometry lets the parent lay out again.
    row_->invalidate();
    updateGeometry();
    update();
}

QPainterPath MasterRow::highlightShape() const {
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    return box;
}

void MasterRow::paintContent(QPainter& p) {
    const ColorScheme& c = colors();
    if (iconSlot_) {
        const QRect slot = iconSlot_->geometry();
        const QPixmap pm = iconPixmap(iconName_, 24, c.onSurfaceVariant, devicePixelRatioF());
        p.drawPixmap(slot.center().x() - 12 + 1, slot.center().y() - 12 + 1, pm);
    }
    // Texts: the block centred in the height the layout gave it.
    const QRect area = texts_->geometry();
    const int width = area.width();
    const int titleHeight = texts_->titleHeight(width);
    // The text block is centred vertically: with an area 52 high and a block 38 high, y starts 7
    // px below the top.
    int y = area.top() + std::max(0, (area.height() - texts_->heightForWidth(width)) / 2);
    p.setFont(texts_->titleFont());
    p.setPen(c.onSurface);
    p.drawText(QRect(area.left(), y, width, titleHeight), MasterRowTexts::kFlags, title_);
    if (subtitle_.isEmpty()) return;
    y += titleHeight + MasterRowTexts::kGap;
    p.setFont(MasterRowTexts::subtitleFont());
    p.setPen(c.onSurfaceVariant);
    // QRect::bottom() is top + height - 1, hence the + 1 for the subtitle's remaining height.
    p.drawText(QRect(area.left(), y, width, area.bottom() + 1 - y), MasterRowTexts::kFlags, subtitle_);
}

// ---- Small parts ------------------------------------------------------------------------------------

QToolButton* iconButton(const QString& iconName, const QString& text, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(text);
    b->setAccessibleName(text);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setIcon(icon(iconName, colors().onSurfaceVariant));
    b->setIconSize(QSize(22, 22));
    b->setAutoRaise(true);
    b->setFixedSize(36, 36);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QLabel* listHeading(const QString& text) {
    QLabel* l = makeLabel(text, 15, true, colors().primary);
    // The left margin of 12 lines the heading up with the text start of rows without an icon.
    l->setContentsMargins(12, 10, 12, 4);
    return l;
}

QLabel* emptyListHint(const QString& text) {
    QLabel* l = makeLabel(text, 13, false, colors().onSurfaceVariant, true);
    l->setContentsMargins(12, 8, 12, 8);
    return l;
}

}  // namespace kobarun
