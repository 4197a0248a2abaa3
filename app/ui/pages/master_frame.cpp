/*
 * Builds the shared layout of the master-list pages: a column with a right-aligned add button
 * above a card that scrolls a list of rows, a page that keeps that list's scroll position across
 * rebuilds, clickable rows that paint their own hover, press and keyboard-focus states, and small
 * widgets used in those lists. `master` names its scroll area with `kListName`, and
 * `MasterPage::rebuild` finds the old and the new list by that name, so content built without
 * `master` simply starts at the top after a rebuild. A row stops acting as a button while it is
 * not interactive: it paints nothing, leaves the tab chain and ignores mouse hits and Enter.
 */
#include "master_frame.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace kobarun {

namespace {
// The one link between `master` and `MasterPage::rebuild`: both look up the list's scroll area by
// this object name.
const QString kListName = QStringLiteral("masterList");
}

// The add button's lambda uses the button as its context, so it goes away with the button, and an
// empty `add` makes a click do nothing. The rows are added to the list's layout in the given
// order, and the trailing stretch keeps a short list at the top of the card instead of spreading
// its rows over the height.
QWidget* master(const QList<QWidget*>& rows, const std::function<void()>& add, const QString& addLabel) {
    auto* frame = new QWidget;
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* top = new QHBoxLayout;
    top->addStretch(1);
    QPushButton* addButton = makeButton(addLabel, ButtonKind::filled, QStringLiteral("add"));
    QObject::connect(addButton, &QPushButton::clicked, addButton, [add] {
        if (add) add();
    });
    top->addWidget(addButton);
    column->addLayout(top);

    auto* list = new QWidget;
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 6, 0);
    listColumn->setSpacing(2);
    for (QWidget* row : rows) listColumn->addWidget(row);
    listColumn->addStretch(1);
    QScrollArea* scroll = scrollArea(list);
    scroll->setObjectName(kListName);
    QFrame* box = card(QString(), scroll);
    box->layout()->setContentsMargins(12, 12, 6, 12);
    // Stretch factor 1 gives the card all the height below the button row.
    column->addWidget(box, 1);
    return frame;
}

MasterPage::MasterPage(AppContext& ctx, QWidget* parent) : PageWidget(ctx, parent) {
    // The page as a whole does not scroll; the rows scroll inside the card's own scroll area.
    setScrolling(false);
}

// The old value is read before `PageWidget::rebuild` replaces the content, and then set on the new
// list found by the same name. When there is no list, or the old position was 0 (the top), the new
// list keeps its initial position.
void MasterPage::rebuild() {
    auto* old = content() ? content()->findChild<QScrollArea*>(kListName) : nullptr;
    const int position = old ? old->verticalScrollBar()->value() : 0;
    PageWidget::rebuild();
    auto* now = content() ? content()->findChild<QScrollArea*>(kListName) : nullptr;
    if (!now || position <= 0) return;
    // The new list has its height only once laid out: put the position back when the range allows it.
    QScrollBar* bar = now->verticalScrollBar();
    // The connection lives in a shared_ptr that the lambda captures, so the lambda can disconnect
    // itself. Each range change sets the position again, because the bar clamps it to the current
    // maximum. With a position of 300 and the maximum growing 0, 120, 480, the third change sets
    // 300 for good and disconnects.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(bar, &QScrollBar::rangeChanged, bar, [bar, position, connection](int, int max) {
        bar->setValue(position);
        if (max >= position) QObject::disconnect(*connection);
    });
    // Also set at once, for when the range already allows it; in that case the connection waits
    // for the next range change.
    bar->setValue(position);
}

// ---- MasterRow ---------------------------------------------------------------------------------------

MasterRow::MasterRow(const QString& title, const QString& subtitle, const QString& iconName, QWidget* parent)
    : QAbstractButton(parent) {
    // Tab focus only, so a click doesn't take focus; `focusInEvent` also draws the ring only for
    // Tab and Backtab.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setMinimumHeight(52);

    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(12, 8, 12, 8);
    row_->setSpacing(14);
    if (!iconName.isEmpty()) {
        auto* mark = new QLabel;
        mark->setPixmap(iconPixmap(iconName, 24, colors().onSurfaceVariant, qApp->devicePixelRatio()));
        // A fixed width keeps the texts of rows with an icon aligned whatever the icon's own
        // width.
        mark->setFixedWidth(28);
        mark->setAlignment(Qt::AlignCenter);
        row_->addWidget(mark);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = makeLabel(title, 15, false, colors().onSurface, true);
    title_->setObjectName(QStringLiteral("tileTitle"));
    texts->addWidget(title_);
    subtitle_ = makeLabel(subtitle, 13, false, colors().onSurfaceVariant, true);
    subtitle_->setObjectName(QStringLiteral("tileSubtitle"));
    // Without a subtitle only the title shows, so the row doesn't keep an empty second line.
    subtitle_->setVisible(!subtitle.isEmpty());
    texts->addWidget(subtitle_);
    row_->addLayout(texts, 1);
}

void MasterRow::addTrailing(QWidget* widget) {
    row_->addWidget(widget, 0, Qt::AlignVCenter);
}

void MasterRow::addLeading(QWidget* widget) {
    // Each call inserts at the count of earlier leading widgets, so leading widgets keep their
    // call order and all sit ahead of the icon and texts added by the constructor.
    row_->insertWidget(leadingCount_++, widget, 0, Qt::AlignVCenter);
}

void MasterRow::setIndent(int pixels) {
    const QMargins m = row_->contentsMargins();
    // The indent is added to the base margin of 12 and not to the current margin, so calls don't
    // accumulate: setIndent(20) twice leaves 32.
    row_->setContentsMargins(12 + pixels, m.top(), m.right(), m.bottom());
}

void MasterRow::setInteractive(bool on) {
    interactive_ = on;
    setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A repaint is needed because `paintEvent` draws nothing for a row that is not interactive.
    update();
}

bool MasterRow::hitButton(const QPoint& pos) const {
    // With `interactive_` false no point counts as a hit, so mouse presses never press or click
    // the row.
    return interactive_ && QAbstractButton::hitButton(pos);
}

void MasterRow::paintEvent(QPaintEvent*) {
    // A non-interactive row shows only its child widgets. The pressed fill takes the place of the
    // hover fill, and the focus ring goes over either, drawn on a rectangle inset by one pixel so
    // the 2 px pen stays inside the widget.
    if (!interactive_) return;
    const ColorScheme& c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (hovered_ || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? c.primaryContainer : c.surfaceContainer);
        p.drawRoundedRect(box, 10, 10);
    }
    if (keyboardFocus_ && hasFocus()) {
        p.setPen(QPen(c.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 10, 10);
    }
}

void MasterRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MasterRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MasterRow::focusInEvent(QFocusEvent* event) {
    // Focus that comes any other way, for example a mouse or a programmatic setFocus, gives no
    // ring.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void MasterRow::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

void MasterRow::keyPressEvent(QKeyEvent* event) {
    // Return and Enter click an interactive row; every other key, and these keys on a
    // non-interactive row, go to the base class.
    if (interactive_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// ---- Small parts ------------------------------------------------------------------------------------

QToolButton* iconButton(const QString& iconName, const QString& text, QWidget* parent) {
    auto* b = new QToolButton(parent);
    // Only the icon shows, so the text is what appears as the tooltip and what assistive tools
    // read.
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
    // The left margin of 12 matches the rows' base margin, so headings and hints line up with the
    // row content.
    l->setContentsMargins(12, 10, 12, 4);
    return l;
}

QLabel* emptyListHint(const QString& text) {
    QLabel* l = makeLabel(text, 13, false, colors().onSurfaceVariant, true);
    l->setContentsMargins(12, 8, 12, 8);
    return l;
}

}  // namespace kobarun
