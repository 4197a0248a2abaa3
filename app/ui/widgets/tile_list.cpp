/*
 * Shows a long list of rows as one item view, where each Tile is built only when first asked for
 * and then kept by TileModel. TileDelegate paints each row and sizes it from its subtitle lines;
 * it reads the list's hover and focus fields directly as a friend. TileList turns mouse presses
 * and releases, keys and tooltips into its rowChosen and trailingChosen signals, and repaints only
 * the rows whose look changed. contentHeight feeds the list's size hints and tileCard, which caps
 * a card's height at its rows and keeps that cap current through a FitToRows filter. The
 * constructor must set row measuring and the delegate before setModel.
 */
#include "ui/widgets/tile_list.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include "ui/widgets/icons.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/tiles.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

// Row geometry in logical pixels: inner padding, the 40 px leading box, the gap after it, the
// title and subtitle line heights, the minimum row height and the two sizes of trailing button.
constexpr int kPadX = 12;
constexpr int kPadY = 10;
constexpr int kLeading = 40;
constexpr int kGap = 14;
constexpr int kTitleLine = 22;
constexpr int kSubtitleLine = 19;
constexpr int kMinRow = 56;
constexpr int kIconButton = 36;
constexpr int kTextButtonHeight = 32;
// Rows measured one by one when the list is not uniform; beyond this the list only fills.
constexpr int kMeasureLimit = 2000;

QFont titleFont() { return uiFont(15); }
QFont subtitleFont() { return uiFont(13); }
QFont badgeFont() { return uiFont(14, true); }
QFont buttonFont() { return uiFont(14, true); }

// For example, no subtitle gives 2*10+22 = 42, raised to 56; one line gives 61; two lines give 80.
int rowHeight(int subtitleLines) { return std::max(kMinRow, 2 * kPadY + kTitleLine + subtitleLines * kSubtitleLine); }

// A text button is its text's advance plus 24 wide and sits 8 px inside the row's right edge. For
// example, 80 px of text in a row whose right edge is 399 gives w = 104 and a left edge of 288.
// Text wins over an icon. With neither, the rect is null, and textSpan then runs the text to the
// right padding.
QRect trailingArea(const QRect& row, const Tile& t) {
    if (!t.trailingText.isEmpty()) {
        const int w = QFontMetrics(buttonFont()).horizontalAdvance(t.trailingText) + 24;
        return QRect(row.right() - 8 - w + 1, row.center().y() - kTextButtonHeight / 2, w, kTextButtonHeight);
    }
    if (!t.trailingIcon.isEmpty())
        return QRect(row.right() - 8 - kIconButton + 1, row.center().y() - kIconButton / 2, kIconButton, kIconButton);
    return {};
}

// The room between the leading and the trailing part of a row.
std::pair<int, int> textSpan(const QRect& row, const Tile& t) {
    const QRect lead(row.left() + kPadX, row.center().y() - kLeading / 2, kLeading, kLeading);
    const QRect trail = trailingArea(row, t);
    // With no badge or icon, the text starts just past the padding. Otherwise, for a row at x = 0
    // the leading box spans 12..51, so the text starts at 52 + 14 = 66.
    const int left = (t.badge.isEmpty() && t.icon.isEmpty()) ? row.left() + kPadX + 4 : lead.right() + 1 + kGap;
    const int right = trail.isNull() ? row.right() - kPadX : trail.left() - 10;
    // The width is clamped at 0, so a very narrow row never passes a negative width to elision or
    // wrapping.
    return {left, std::max(0, right - left)};
}

}  // namespace

// Counts newlines plus one, so "a\nb" gives 2 and an empty subtitle gives 0; a trailing newline
// counts as an extra, empty line.
int Tile::subtitleLines() const { return subtitle.isEmpty() ? 0 : int(subtitle.count(QLatin1Char('\n'))) + 1; }

// ---- Model ---------------------------------------------------------------------------------------------

TileModel::TileModel(int count, std::function<Tile(int)> make, QObject* parent)
    : QAbstractListModel(parent), count_(std::max(0, count)), make_(std::move(make)), tiles_(std::size_t(count_)) {}

// A flat list: any valid parent has no children.
int TileModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

// Builds the row with make_ on first use and keeps it, so later calls return the same object. The
// vector is never resized, so the reference stays valid. at() throws for a row outside 0..count-1.
const Tile& TileModel::tile(int row) const {
    std::unique_ptr<Tile>& slot = tiles_.at(std::size_t(row));
    if (!slot) slot = std::make_unique<Tile>(make_(row));
    return *slot;
}

QVariant TileModel::data(const QModelIndex& index, int role) const {
    // The range is checked here so that a stray index yields an empty QVariant instead of the
    // throw in tile().
    if (!index.isValid() || index.row() < 0 || index.row() >= count_) return {};
    const Tile& t = tile(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return t.title;
        case Qt::AccessibleDescriptionRole:
        case SubtitleRole:
            return t.subtitle;
        case TrailingTextRole:
            return t.trailingText;
        default:
            return {};
    }
}

// ---- Delegate ------------------------------------------------------------------------------------------

class TileDelegate : public QStyledItemDelegate {
public:
    explicit TileDelegate(TileList* list) : QStyledItemDelegate(list), list_(list) {}

    // Falls back to 400 px wide when the option carries no width. The height uses the lines as
    // painted, so wrapped subtitles count at their wrapped length.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(option.rect.width() > 0 ? option.rect.width() : 400,
                     rowHeight(int(list_->subtitleLines(index.row()).size())));
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Tile& t = list_->tile(index.row());
        const ColorScheme& c = colors();
        const QRect row = option.rect;
        // Icon pixmaps are rendered at the device's pixel ratio so they stay sharp on high-density
        // screens; 1.0 when the painter has no device.
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);

        // Only rows with an action react to hover. The focus mark needs keyboard focus, actual
        // focus and the current row. When the trailing button holds the focus, the ring moves
        // there instead of around the row.
        const bool hovered = (option.state & QStyle::State_MouseOver) && t.action;
        const bool focused = list_->keyboardFocus_ && list_->hasFocus() && list_->currentIndex() == index;
        const bool trailingFocused = focused && list_->trailingFocus_;
        if (hovered || focused) {
            QPainterPath path;
            path.addRoundedRect(QRectF(row).adjusted(2, 2, -2, -2), 8, 8);
            p->fillPath(path, c.surfaceContainer);
            if (focused && !trailingFocused) {
                p->setPen(QPen(c.primary, 2));
                p->drawPath(path);
            }
        }

        // Leading badge or icon.
        const QRect lead(row.left() + kPadX, row.center().y() - kLeading / 2, kLeading, kLeading);
        if (!t.badge.isEmpty()) {
            p->setPen(Qt::NoPen);
            p->setBrush(c.primaryContainer);
            p->drawEllipse(QRectF(lead).adjusted(2, 2, -2, -2));
            p->setPen(c.onPrimaryContainer);
            p->setFont(badgeFont());
            p->drawText(lead, Qt::AlignCenter, t.badge);
        } else if (!t.icon.isEmpty()) {
            const QColor color = t.iconColor.isValid() ? t.iconColor : c.onSurfaceVariant;
            const QPixmap pm = iconPixmap(t.icon, 24, color, dpr);
            // The +1 offsets QRect::center rounding down on an even-sized box, which centres the
            // 24 px icon in the 40 px box.
            p->drawPixmap(lead.center().x() - 12 + 1, lead.center().y() - 12 + 1, pm);
        }

        // Trailing icon or button.
        const QRect trail = trailingArea(row, t);
        if (!t.trailingText.isEmpty()) {
            if (list_->hoveredTrailing_ == index.row()) {
                QPainterPath path;
                // A pill shape: the corner radius is half the height.
                path.addRoundedRect(QRectF(trail), trail.height() / 2.0, trail.height() / 2.0);
                QColor hover = c.primary;
                hover.setAlphaF(0.10f);
                p->fillPath(path, hover);
            }
            if (trailingFocused) {
                p->setPen(QPen(c.primary, 2));
                p->setBrush(Qt::NoBrush);
                p->drawRoundedRect(QRectF(trail).adjusted(1, 1, -1, -1), trail.height() / 2.0 - 1,
                                   trail.height() / 2.0 - 1);
            }
            p->setPen(c.primary);
            p->setFont(buttonFont());
            p->drawText(trail, Qt::AlignCenter, t.trailingText);
        } else if (!t.trailingIcon.isEmpty()) {
            // Only an icon that is its own button gets a hover circle; a decorative chevron does
            // not.
            if (t.trailingButton() && list_->hoveredTrailing_ == index.row()) {
                p->setPen(Qt::NoPen);
                p->setBrush(c.outlineVariant);
                p->drawEllipse(QRectF(trail));
            }
            if (trailingFocused) {
                p->setPen(QPen(c.primary, 2));
                p->setBrush(Qt::NoBrush);
                p->drawEllipse(QRectF(trail).adjusted(1, 1, -1, -1));
            }
            const QPixmap pm = iconPixmap(t.trailingIcon, 22, c.onSurfaceVariant, dpr);
            p->drawPixmap(trail.center().x() - 11 + 1, trail.center().y() - 11 + 1, pm);
        }

        // Texts between them, each line cut with an ellipsis.
        const auto [textLeft, width] = textSpan(row, t);
        const QStringList subtitle = list_->subtitleLines(index.row());
        const int lines = int(subtitle.size());
        const int block = kTitleLine + lines * kSubtitleLine;
        // The text block is centred vertically. For example, a 61 px row with one subtitle line
        // has a 41 px block, so the title starts 10 px below the top.
        int y = row.top() + (row.height() - block) / 2;
        p->setFont(titleFont());
        p->setPen(c.onSurface);
        const QFontMetrics tm(titleFont());
        p->drawText(QRect(textLeft, y, width, kTitleLine), Qt::AlignLeft | Qt::AlignVCenter,
                    tm.elidedText(t.title, Qt::ElideRight, width));
        y += kTitleLine;
        if (lines > 0) {
            p->setFont(subtitleFont());
            p->setPen(c.onSurfaceVariant);
            const QFontMetrics sm(subtitleFont());
            for (const QString& line : subtitle) {
                p->drawText(QRect(textLeft, y, width, kSubtitleLine), Qt::AlignLeft | Qt::AlignVCenter,
                            sm.elidedText(line, Qt::ElideRight, width));
                y += kSubtitleLine;
            }
        }

        // Divider between rows.
        if (index.row() + 1 < list_->count()) {
            // Antialiasing is turned off so the 1 px line falls on a single pixel row.
            p->setRenderHint(QPainter::Antialiasing, false);
            p->setPen(QPen(c.outlineVariant, 1));
            p->drawLine(row.left() + kPadX, row.bottom(), row.right() - kPadX, row.bottom());
        }
        // Undoes the pen, brush, font and hints set above, so the painter is handed back as it
        // came.
        p->restore();
    }

private:
    // The list is also this delegate's QObject parent, so the pointer lives as long as the
    // delegate.
    TileList* list_;
};

// ---- View ----------------------------------------------------------------------------------------------

void setPlainItemView(QListView* view, int scrollStep) {
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Per-pixel scrolling makes setSingleStep a step in pixels, not in rows.
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->verticalScrollBar()->setSingleStep(scrollStep);
    // Mouse tracking and WA_Hover are needed for button-less move events and for State_MouseOver
    // in the delegate.
    view->setMouseTracking(true);
    view->viewport()->setAttribute(Qt::WA_Hover);
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    view->viewport()->setAutoFillBackground(false);
}

TileList::TileList(int count, std::function<Tile(int)> make, bool uniform, QWidget* parent)
    : QListView(parent), model_(new TileModel(count, std::move(make), this)), uniform_(uniform) {
    setObjectName(QStringLiteral("tileList"));
    // Everything that decides how rows are measured comes before the model: set afterwards, each would lay
    // out (and so make) every row at once.
    setUniformItemSizes(uniform);
    if (!uniform) {
        // Rows of different heights are measured a batch at a time, between events.
        setLayoutMode(QListView::Batched);
        // 200 rows are measured per batch before control goes back to the event loop.
        setBatchSize(200);
    }
    setPlainItemView(this, 24);
    setItemDelegate(new TileDelegate(this));
    setModel(model_);
    // An empty list takes no focus; otherwise the keyboard starts on the first row.
    setFocusPolicy(count > 0 ? Qt::StrongFocus : Qt::NoFocus);
    if (count > 0) setCurrentIndex(model_->index(0));
}

// Empty gives 0. A uniform list builds only row 0 and multiplies its height, so 100 rows with one
// subtitle line give 6100. A non-uniform list of up to kMeasureLimit rows builds and measures
// every row.
std::optional<int> TileList::contentHeight() const {
    const int n = count();
    if (n == 0) return 0;
    if (uniform_) return n * rowHeight(tile(0).subtitleLines());
    if (n > kMeasureLimit) return std::nullopt;
    int h = 0;
    for (int i = 0; i < n; ++i) h += rowHeight(int(subtitleLines(i).size()));
    return h;
}

QStringList TileList::subtitleLines(int row) const {
    const Tile& t = tile(row);
    if (t.subtitle.isEmpty()) return {};
    if (!t.wrapSubtitle) return t.subtitle.split(QLatin1Char('\n'));
    // This marks the list as width-dependent, so resizeEvent knows to lay the rows out again.
    wraps_ = true;
    // Before the view has a real width, lines are wrapped for the width sizeHint asks for.
    const int width = viewport()->width() > 1 ? viewport()->width() : 420;  // 420: the hinted width
    return wrappedLines(t.subtitle, subtitleFont(), textSpan(QRect(0, 0, width, kMinRow), t).second, 0);
}

void TileList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Wrapped rows change their height with the width.
    if (wraps_ && viewport()->width() != laidOutWidth_) {
        laidOutWidth_ = viewport()->width();
        scheduleDelayedItemsLayout();
    }
}

QSize TileList::sizeHint() const {
    const std::optional<int> content = contentHeight();
    // The height follows the rows up to 560 px, so 5 rows of 61 px ask for 305. A list too long to
    // measure asks for the full 560.
    return QSize(420, std::min(content.value_or(kMaxHintHeight), kMaxHintHeight));
}

QSize TileList::minimumSizeHint() const {
    const std::optional<int> content = contentHeight();
    // At most three minimum rows (168 px), or less when the content is shorter.
    return QSize(200, std::min(content.value_or(kMinRow * 3), kMinRow * 3));
}

QRect TileList::rowRect(int row) const { return visualRect(model_->index(row)); }

QRect TileList::trailingRect(int row) const {
    const Tile& t = tile(row);
    // A decorative end has no rect of its own, so clicks there count as clicks on the row.
    if (!t.trailingButton()) return {};
    return trailingArea(rowRect(row), t);
}

void TileList::mousePressEvent(QMouseEvent* event) {
    // Using the mouse hides the keyboard focus ring.
    keyboardFocus_ = false;
    QListView::mousePressEvent(event);
    pressedRow_ = -1;
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    pressedRow_ = index.row();
    // Remembers whether the press hit the button, so the release can be checked against the same
    // part.
    pressedTrailing_ = trailingRect(index.row()).contains(event->position().toPoint());
}

void TileList::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    // Cleared first, so a release that did not follow a press here does nothing.
    const int pressed = pressedRow_;
    pressedRow_ = -1;
    if (event->button() != Qt::LeftButton || pressed < 0) return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || index.row() != pressed) return;
    const bool onTrailing = trailingRect(pressed).contains(pos);
    // Moving between the button and the row body while the button is held cancels the click.
    if (onTrailing != pressedTrailing_) return;
    if (onTrailing)
        Q_EMIT trailingChosen(pressed);
    else if (tile(pressed).action)
        Q_EMIT rowChosen(pressed);
}

void TileList::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    updateCursor(event->position().toPoint());
}

void TileList::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    // Clears the button highlight once the pointer leaves, since no further move event would.
    if (hoveredTrailing_ >= 0) {
        const int old = hoveredTrailing_;
        hoveredTrailing_ = -1;
        viewport()->update(rowRect(old));
    }
}

// Repaints only the previous and the new hovered rows when the hovered button changes. Shows a
// pointing hand over buttons and over rows that have an action.
void TileList::updateCursor(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    int trailing = -1;
    bool pointer = false;
    if (index.isValid()) {
        const bool onTrailing = trailingRect(index.row()).contains(pos);
        if (onTrailing) trailing = index.row();
        pointer = onTrailing || tile(index.row()).action;
    }
    if (trailing != hoveredTrailing_) {
        if (hoveredTrailing_ >= 0) viewport()->update(rowRect(hoveredTrailing_));
        hoveredTrailing_ = trailing;
        if (trailing >= 0) viewport()->update(rowRect(trailing));
    }
    viewport()->setCursor(pointer ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TileList::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason r = event->reason();
    // Only Tab, Backtab and shortcuts count as keyboard focus; a mouse click brings focus without
    // a ring.
    keyboardFocus_ = r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason;
    QListView::focusInEvent(event);
}

void TileList::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QListView::focusOutEvent(event);
}

void TileList::keyPressEvent(QKeyEvent* event) {
    if (!keyboardFocus_) {
        // Any key press shows the ring again, so the whole viewport is repainted.
        keyboardFocus_ = true;
        viewport()->update();
    }
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        const Tile& t = tile(current.row());
        switch (event->key()) {
            case Qt::Key_Right:
            case Qt::Key_Left: {
                // Between the row and its own button, when both do something.
                const bool onButton = event->key() == Qt::Key_Right && t.action && t.trailingButton();
                if (onButton != trailingFocus_) {
                    trailingFocus_ = onButton;
                    viewport()->update(rowRect(current.row()));
                }
                event->accept();
                return;
            }
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space:
                // The focused button comes first, then the row's action, then the button as a
                // fallback for rows without an action. Rows with neither fall through to
                // QListView.
                if (trailingFocus_ && t.trailingButton())
                    Q_EMIT trailingChosen(current.row());
                else if (t.action)
                    Q_EMIT rowChosen(current.row());
                else if (t.trailingButton())
                    Q_EMIT trailingChosen(current.row());
                else
                    break;
                event->accept();
                return;
            case Qt::Key_Delete:
                // Delete presses only a close icon, and only when no text button takes its place.
                if (t.trailingIcon == QLatin1String("close") && t.trailingText.isEmpty()) {
                    Q_EMIT trailingChosen(current.row());
                    event->accept();
                    return;
                }
                break;
            default:
                break;
        }
    }
    QListView::keyPressEvent(event);
}

void TileList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // A new current row always starts with the focus on its body.
    trailingFocus_ = false;
    QListView::currentChanged(current, previous);
}

bool TileList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const QPoint pos = static_cast<QHelpEvent*>(event)->pos();
        const QModelIndex index = indexAt(pos);
        const QRect trail = index.isValid() ? trailingRect(index.row()) : QRect();
        // The tooltip shows only over a trailing button that has a tip, and only while the pointer
        // stays in that button's rect. Returning true in both branches keeps the base view from
        // showing a tooltip of its own.
        if (trail.contains(pos) && !tile(index.row()).trailingTip.isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tile(index.row()).trailingTip, viewport(),
                               trail);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

// ---- Card ----------------------------------------------------------------------------------------------

namespace {

// Keeps a card no taller than its rows: the space around the list (title, lines above it) is measured as
// laid out, so wrapped lines are counted as they are shown.
class FitToRows : public QObject {
public:
    // Parented to the card, so the filter is deleted with the card.
    FitToRows(QFrame* card, TileList* list, int content) : QObject(card), card_(card), list_(list), content_(content) {
        list->installEventFilter(this);
    }

    // The list is resized after the card has been: both heights are the laid-out ones here.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == list_ && event->type() == QEvent::Resize) {
            // The card's height minus the list's is the space around the list; adding the rows'
            // height gives the cap. For example, card 400, list 300 and content 183 give 283.
            const int wanted = card_->height() - list_->height() + content_;
            // Only a changed value is set, to avoid a needless relayout on every resize.
            if (wanted != card_->maximumHeight()) card_->setMaximumHeight(wanted);
        }
        return false;
    }

private:
    QFrame* card_;
    TileList* list_;
    int content_;
};

}  // namespace

QWidget* tileCard(const QString& title, TileList* list, QWidget* above) {
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (above) column->addWidget(above);
    column->addWidget(list, 1);
    QFrame* frame = card(title, inner);
    // Rows reach almost to the card's border; the title keeps the card's usual inset.
    frame->layout()->setContentsMargins(8, title.isEmpty() ? 8 : 18, 8, 8);
    if (auto* heading = frame->findChild<QLabel*>(QStringLiteral("cardTitle")))
        heading->setContentsMargins(10, 0, 10, 0);
    // A list too long to measure gets no cap, and its card can stretch.
    if (const std::optional<int> content = list->contentHeight()) {
        // Activating the layout first makes the size hints below reflect the title and the widget
        // above the list.
        frame->layout()->activate();
        // This first cap comes from size hints; FitToRows corrects it with laid-out heights once
        // the list is resized.
        frame->setMaximumHeight(frame->sizeHint().height() - list->sizeHint().height() + *content);
        new FitToRows(frame, list, *content);
    }
    return frame;
}

}  // namespace kobarun
