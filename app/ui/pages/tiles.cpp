/*
 * Lays out and paints the list rows, and drives them in two hosts: a standalone button and a list
 * view backed by a private model and delegate. wrappedLines breaks the subtitle into lines, and
 * tileHeight and paintTile both call it with the width from textWidth, so the height kept for a
 * row matches the lines painted into it. TileButton paints itself with paintTile. TileList keeps
 * its rows in TileModel, and TileDelegate reads them back through tiles() and look() to paint and
 * size each visible row. The list tracks the pressed row and the hovered action row itself, and
 * emits opened or actionTriggered only for a left release on the row where the press began.
 */
#include "tiles.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>

#include "ui/icons.h"
#include "ui/theme.h"

namespace kobarun {

namespace {

constexpr int kSidePadding = 16;
constexpr int kIconSize = 24;
constexpr int kGap = 16;
// The trailing icon's square box. tileHeight keeps every row at least this plus 8 pixels tall, so
// the box always fits inside the row.
constexpr int kTrailingBox = 36;
constexpr int kTrailingPadding = 8;
constexpr int kTitleGap = 2;

QFont titleFont() { return uiFont(15); }
QFont subtitleFont() { return uiFont(13); }

// X of the title and subtitle from the row's left edge: 16 + 24 + 16 = 56.
int textLeft() { return kSidePadding + kIconSize + kGap; }

// Width left for text. Without a trailing icon, only the 16 px side padding is kept on the right;
// with one, 8 + 36 + 8 = 52. Example: a 480 px row with a chevron gets 480 − 56 − 52 = 372. The
// width never drops below 40, so very narrow rows still lay out.
int textWidth(const TileLook& look, int width) {
    const int right = look.trailingIcon.isEmpty() ? kSidePadding : kTrailingPadding + kTrailingBox + 8;
    return std::max(40, width - textLeft() - right);
}

int lineHeight(const QFont& f) { return QFontMetrics(f).height(); }

}  // namespace

QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines) {
    // No lines for an empty subtitle; tileHeight and paintTile then also leave out the gap under
    // the title.
    if (text.isEmpty()) return {};
    QString laid = text;
    // QTextLayout breaks inside one paragraph at QChar::LineSeparator, so each "\n" becomes a
    // forced break.
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    // A word wider than `width` is broken mid-word instead of running past the row.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (maxLines > 0 && lines.size() == maxLines - 1) {
            const QString rest = laid.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // A line that ends at a forced break carries the separator character, which would
        // otherwise be drawn.
        lines << laid.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
    }
    layout.endLayout();
    return lines;
}

// Right-aligned 36 px square, centred vertically. rect.right() is left + width − 1, so the + 1
// puts the box's right edge exactly 8 px inside the row.
QRect tileActionRect(const QRect& rect) {
    return QRect(rect.right() - kTrailingPadding - kTrailingBox + 1, rect.center().y() - kTrailingBox / 2,
                 kTrailingBox, kTrailingBox);
}

// Example: padding 10 and one subtitle line give 20 + title height + 2 + subtitle height. The
// result is never below 36 + 8 = 44.
int tileHeight(const TileContent& c, const TileLook& look, int width) {
    int h = 2 * look.verticalPadding + lineHeight(titleFont());
    const int lines = int(wrappedLines(c.subtitle, subtitleFont(), textWidth(look, width), look.subtitleLines).size());
    if (lines > 0) h += kTitleGap + lines * lineHeight(subtitleFont());
    return std::max(h, kTrailingBox + 8);
}

void paintTile(QPainter& p, const QRect& rect, const TileContent& c, const TileLook& look, const TileState& state) {
    const ColorScheme& cs = colors();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Inset 2 px at the sides and 1 px above and below, so the highlights of adjacent rows do not
    // touch.
    const QRectF box = QRectF(rect).adjusted(2, 1, -2, -1);
    if (state.hovered || state.focused) {
        QPainterPath path;
        path.addRoundedRect(box, 10, 10);
        // Focus takes the stronger fill when a row is both hovered and focused.
        p.fillPath(path, state.focused ? cs.primaryContainer : cs.surfaceContainer);
    }
    if (state.focused) {
        p.setPen(QPen(cs.primary, 1.5));
        // Inset by half the 1.5 px pen, so the outline's stroke stays inside the filled box.
        p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
    }

    // Icons are rendered at the device's pixel ratio; a painter without a device uses 1.0.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QRect iconRect(rect.left() + kSidePadding, rect.center().y() - kIconSize / 2, kIconSize, kIconSize);
    if (!c.icon.isEmpty()) p.drawPixmap(iconRect, iconPixmap(c.icon, kIconSize, cs.onSurfaceVariant, dpr));

    const int width = textWidth(look, rect.width());
    const QStringList lines = wrappedLines(c.subtitle, subtitleFont(), width, look.subtitleLines);
    const int titleH = lineHeight(titleFont());
    const int subH = lineHeight(subtitleFont());
    const int blockH = titleH + (lines.isEmpty() ? 0 : kTitleGap + int(lines.size()) * subH);
    // The title and subtitle block is centred, but never closer to the top than the padding.
    // Example: in a 60 px row, a 40 px block starts (60 − 40) / 2 = 10 px down.
    int y = rect.top() + std::max(look.verticalPadding, (rect.height() - blockH) / 2);
    const int x = rect.left() + textLeft();

    p.setFont(titleFont());
    p.setPen(cs.onSurface);
    // The title is always one line, elided at the right.
    p.drawText(QRect(x, y, width, titleH), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(titleFont()).elidedText(c.title, Qt::ElideRight, width));
    y += titleH + kTitleGap;
    p.setFont(subtitleFont());
    p.setPen(cs.onSurfaceVariant);
    for (const QString& line : lines) {
        p.drawText(QRect(x, y, width, subH), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += subH;
    }

    if (!look.trailingIcon.isEmpty()) {
        const QRect action = tileActionRect(rect);
        // Only action icons get the hover circle. TileButton always passes actionHovered as false.
        if (look.trailingIsAction && state.actionHovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(cs.primaryContainer);
            p.drawEllipse(action);
        }
        // An action glyph is 22 px and a plain chevron 20 px, both centred in the 36 px box.
        const int s = look.trailingIsAction ? 22 : 20;
        const QRect glyph(action.center().x() - s / 2 + 1, action.center().y() - s / 2 + 1, s, s);
        p.drawPixmap(glyph, iconPixmap(look.trailingIcon, s, look.trailingIsAction ? cs.primary : cs.onSurfaceVariant, dpr));
    }
    p.restore();
}

// ---- TileButton ------------------------------------------------------------------------------------

TileButton::TileButton(TileContent content, TileLook look, QWidget* parent)
    : QAbstractButton(parent), content_(std::move(content)), look_(std::move(look)) {
    // text() returns the title. A tooltip is set only when there is a subtitle to add to the
    // title.
    setText(content_.title);
    setToolTip(content_.subtitle.isEmpty() ? QString() : content_.title + QLatin1Char('\n') + content_.subtitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // The fixed vertical policy with height-for-width makes layouts ask heightForWidth for the
    // row's height.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize TileButton::sizeHint() const {
    // Before the first layout, width() can be 0, so 480 stands in as the width for the hint.
    const int w = width() > 0 ? width() : 480;
    return {w, heightForWidth(w)};
}

int TileButton::heightForWidth(int width) const { return tileHeight(content_, look_, width); }

void TileButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The highlight stays while the button is held down, even if the pointer has left.
    paintTile(p, rect(), content_, look_, {underMouse() || isDown(), hasFocus(), false});
}

void TileButton::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // animateClick shows the pressed state briefly and emits clicked, as a mouse click
            // would.
            animateClick();
            return;
        case Qt::Key_Down:
        case Qt::Key_Up: {
            // To the neighbouring row of the same list, skipping the headings and buttons between groups.
            const QList<TileButton*> rows = parentWidget()->findChildren<TileButton*>(Qt::FindDirectChildrenOnly);
            const int at = int(rows.indexOf(this)) + (e->key() == Qt::Key_Down ? 1 : -1);
            if (at >= 0 && at < rows.size()) rows[at]->setFocus(Qt::TabFocusReason);
            return;
        }
        default:
            QAbstractButton::keyPressEvent(e);
    }
}

void TileButton::enterEvent(QEnterEvent* e) {
    QAbstractButton::enterEvent(e);
    // The hover highlight depends on underMouse(), so entering and leaving must repaint.
    update();
}

void TileButton::leaveEvent(QEvent* e) {
    QAbstractButton::leaveEvent(e);
    update();
}

// ---- TileList --------------------------------------------------------------------------------------

namespace {

class TileModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setTiles(std::vector<TileContent> tiles) {
        // A reset makes attached views drop every row and lay out again.
        beginResetModel();
        tiles_ = std::move(tiles);
        endResetModel();
    }
    const std::vector<TileContent>& tiles() const { return tiles_; }

    // A flat list: no index has children.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(tiles_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        // A row out of range gives an empty QVariant.
        if (!index.isValid() || index.row() >= int(tiles_.size())) return {};
        const TileContent& t = tiles_[std::size_t(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return t.title;
            case Qt::AccessibleDescriptionRole:
                return t.subtitle;
            default:
                return {};
        }
    }

private:
    std::vector<TileContent> tiles_;
};

class TileDelegate : public QStyledItemDelegate {
public:
    explicit TileDelegate(TileList* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const TileContent& t = list_->tiles()[std::size_t(index.row())];
        // The current row's focus look is drawn only while the list itself has focus.
        const bool focused = (option.state & QStyle::State_HasFocus) && list_->hasFocus();
        paintTile(*p, option.rect, t, list_->look(),
                  {bool(option.state & QStyle::State_MouseOver), focused, list_->hoveredActionRow() == index.row()});
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        // The row height comes from the viewport width, not the option rect, with at least 200 px.
        const int width = std::max(200, list_->viewport()->width());
        return {width, tileHeight(list_->tiles()[std::size_t(index.row())], list_->look(), width)};
    }

private:
    TileList* list_;
};

}  // namespace

TileList::TileList(TileLook look, QWidget* parent) : QListView(parent), look_(std::move(look)) {
    // The model and the delegate are parented to the list and deleted with it.
    setModel(new TileModel(this));
    setItemDelegate(new TileDelegate(this));
    setFrameShape(QFrame::NoFrame);
    // With no selection, the current index alone marks the row that Enter and the context menu act
    // on.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setMouseTracking(true);
    // Needed for State_MouseOver to reach the delegate and for hover changes to repaint.
    viewport()->setAttribute(Qt::WA_Hover);
    // Adjust lays the items out again whenever the view is resized.
    setResizeMode(QListView::Adjust);
    // Rows of one line are all alike; rows that wrap need their own heights.
    setUniformItemSizes(look_.subtitleLines == 1);
    setStyleSheet(QStringLiteral("QListView { background: transparent; } QListView::item { padding: 0; }"));
    viewport()->setAutoFillBackground(false);
}

void TileList::setTiles(std::vector<TileContent> tiles) {
    static_cast<TileModel*>(model())->setTiles(std::move(tiles));
    // The first row becomes current, so Enter opens it without a click first.
    if (model()->rowCount() > 0) setCurrentIndex(model()->index(0, 0));
}

const std::vector<TileContent>& TileList::tiles() const { return static_cast<const TileModel*>(model())->tiles(); }

// Viewport coordinates, because visualRect returns them.
QRect TileList::actionRect(int row) const { return tileActionRect(visualRect(model()->index(row, 0))); }

bool TileList::onAction(const QModelIndex& index, const QPoint& pos) const {
    // Always false for an invalid index or for a look without an action.
    return index.isValid() && look_.trailingIsAction && actionRect(index.row()).contains(pos);
}

void TileList::setHoveredAction(int row) {
    // Repaints only when the hovered action row really changes.
    if (hoveredAction_ == row) return;
    hoveredAction_ = row;
    viewport()->update();
}

void TileList::mousePressEvent(QMouseEvent* e) {
    QListView::mousePressEvent(e);
    const QModelIndex index = indexAt(e->position().toPoint());
    // Only a left press on a row is remembered; anything else resets it to −1.
    pressedRow_ = e->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
}

void TileList::mouseReleaseEvent(QMouseEvent* e) {
    QListView::mouseReleaseEvent(e);
    const QModelIndex index = indexAt(e->position().toPoint());
    // The pressed row is cleared on every release. A release on a different row from the press,
    // such as after a drag, emits nothing.
    const int pressed = std::exchange(pressedRow_, -1);
    if (e->button() != Qt::LeftButton || !index.isValid() || index.row() != pressed) return;
    // A release inside the action box triggers the action; anywhere else on the row opens it.
    if (onAction(index, e->position().toPoint()))
        Q_EMIT actionTriggered(index.row());
    else
        Q_EMIT opened(index.row());
}

void TileList::mouseMoveEvent(QMouseEvent* e) {
    QListView::mouseMoveEvent(e);
    const QModelIndex index = indexAt(e->position().toPoint());
    // Mouse tracking is on, so this runs on moves without a button held and keeps the hover circle
    // current.
    setHoveredAction(onAction(index, e->position().toPoint()) ? index.row() : -1);
}

void TileList::leaveEvent(QEvent* e) {
    QListView::leaveEvent(e);
    // The pointer is outside, so no action icon is hovered.
    setHoveredAction(-1);
}

void TileList::keyPressEvent(QKeyEvent* e) {
    const QModelIndex current = currentIndex();
    // Enter and Return open the current row; every other key keeps QListView's navigation.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && current.isValid()) {
        Q_EMIT opened(current.row());
        return;
    }
    QListView::keyPressEvent(e);
}

void TileList::contextMenuEvent(QContextMenuEvent* e) {
    // A keyboard-opened menu acts on the current row; a mouse one acts on the row under the
    // pointer.
    QModelIndex index = e->reason() == QContextMenuEvent::Mouse ? indexAt(e->pos()) : currentIndex();
    // There is no menu unless the look has an action and action text has been set.
    if (!index.isValid() || !look_.trailingIsAction || actionText_.isEmpty()) return;
    setCurrentIndex(index);
    QMenu menu(this);
    QAction* open = menu.addAction(QStringLiteral("開く"));
    QAction* act = menu.addAction(icon(look_.trailingIcon, colors().primary), actionText_);
    // From the keyboard, the menu appears at the centre of the row.
    const QPoint at = e->reason() == QContextMenuEvent::Mouse ? e->globalPos()
                                                                 : viewport()->mapToGlobal(visualRect(index).center());
    // The row is read before menu.exec, which runs its own event loop until the menu closes.
    const int row = index.row();
    QAction* chosen = menu.exec(at);
    if (chosen == open)
        Q_EMIT opened(row);
    else if (chosen == act)
        Q_EMIT actionTriggered(row);
}

bool TileList::viewportEvent(QEvent* e) {
    // Tooltips are handled here completely; returning true keeps QListView from showing its own.
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QModelIndex index = indexAt(help->pos());
        if (onAction(index, help->pos()) && !actionText_.isEmpty()) {
            // Passing the action box as the area hides the tooltip once the pointer leaves the
            // icon.
            QToolTip::showText(help->globalPos(), actionText_, viewport(), actionRect(index.row()));
        } else if (index.isValid()) {
            // Long names and addresses are cut in the row; the tooltip has them whole.
            const TileContent& t = tiles()[std::size_t(index.row())];
            QToolTip::showText(help->globalPos(), t.subtitle.isEmpty() ? t.title : t.title + QLatin1Char('\n') + t.subtitle,
                               viewport(), visualRect(index));
        } else {
            // Outside any row, a tooltip still showing is hidden.
            QToolTip::hideText();
        }
        return true;
    }
    return QListView::viewportEvent(e);
}

void TileList::resizeEvent(QResizeEvent* e) {
    QListView::resizeEvent(e);
    // Wrapped subtitles take a new number of lines at a new width.
    if (!uniformItemSizes() && viewport()->width() != lastWidth_) {
        lastWidth_ = viewport()->width();
        scheduleDelayedItemsLayout();
    }
}

void openLater(QObject* guard, std::function<void()> action) {
    // Queued to `guard`, the call runs from the event loop after the current handler returns, and
    // is dropped if `guard` is deleted before then.
    QMetaObject::invokeMethod(guard, std::move(action), Qt::QueuedConnection);
}

}  // namespace kobarun
