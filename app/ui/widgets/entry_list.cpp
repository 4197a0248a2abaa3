/*
 * Shows rows of a title, an optional subtitle and a trailing text as a single QListView whose
 * model and delegate both read the view's own row list by reference, so the rows are stored once
 * and painted only when visible. The constructor picks one height for every row, 56 if any row has
 * a subtitle and 40 otherwise, and fixes the view's height to rows × that height, leaving
 * scrolling to an enclosing QScrollArea. When clickable, hover and focus are painted, a click or
 * Enter emits rowActivated with the row index, and a new current row is scrolled into the nearest
 * enclosing scroll area.
 */
#include "ui/widgets/entry_list.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyledItemDelegate>

#include "ui/widgets/theme.h"

namespace kobarun {

namespace {

constexpr int kTwoLineHeight = 56;
constexpr int kOneLineHeight = 40;

class EntryModel : public QAbstractListModel {
public:
    explicit EntryModel(const QList<EntryRow>& rows, QObject* parent) : QAbstractListModel(parent), rows_(rows) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rows_.size()) return {};
        const EntryRow& r = rows_[index.row()];
        // Display and accessible text join the visible parts with spaces, since the delegate
        // paints the row itself and these roles only serve keyboard search and accessibility.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return r.subtitle.isEmpty() ? r.title + QLatin1Char(' ') + r.trailing
                                        : r.title + QLatin1Char(' ') + r.subtitle + QLatin1Char(' ') + r.trailing;
        return {};
    }
    const EntryRow& row(int i) const { return rows_[i]; }

private:
    // A reference to the list's own rows: the model is created with the list as parent and must
    // not outlive it.
    const QList<EntryRow>& rows_;
};

class EntryDelegate : public QStyledItemDelegate {
public:
    EntryDelegate(const QList<EntryRow>& rows, int height, bool clickable, QObject* parent)
        : QStyledItemDelegate(parent), rows_(rows), height_(height), clickable_(clickable) {}

    // Every row has the same height, matching setUniformItemSizes in the list; the width is
    // nominal.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, height_}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.row() >= rows_.size()) return;
        const EntryRow& r = rows_[index.row()];
        const ColorScheme& c = colors();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The 2 px and 1 px insets keep the highlights of neighbouring rows apart.
        const QRect box = option.rect.adjusted(2, 1, -2, -1);
        const bool hovered = clickable_ && (option.state & QStyle::State_MouseOver);
        const bool current = clickable_ && (option.state & QStyle::State_HasFocus);
        if (hovered || current) {
            p->setPen(Qt::NoPen);
            p->setBrush(c.surfaceContainer);
            p->drawRoundedRect(box, 8, 8);
        }
        if (current) {
            p->setPen(QPen(c.primary, 1.5));
            p->setBrush(Qt::NoBrush);
            // The 1.5 px outline is inset by half its width so the stroke stays inside the
            // highlighted box.
            p->drawRoundedRect(QRectF(box).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
        }
        const QRect inner = box.adjusted(12, 0, -12, 0);
        const QFont trailingFont = uiFont(14, true);
        // The trailing text is measured in its bold font, plus a 16 px gap; for example, a 24 px
        // trailing text makes the title area 40 px narrower.
        const int trailingWidth =
            r.trailing.isEmpty() ? 0 : QFontMetrics(trailingFont).horizontalAdvance(r.trailing) + 16;
        const QRect texts = inner.adjusted(0, 0, -trailingWidth, 0);
        if (!r.trailing.isEmpty()) {
            p->setFont(trailingFont);
            p->setPen(c.onSurface);
            // The trailing text is right-aligned within the full inner area, while the titles use
            // only what is left to its left.
            p->drawText(inner, Qt::AlignRight | Qt::AlignVCenter, r.trailing);
        }
        const QFont titleFont = uiFont(14);
        p->setFont(titleFont);
        p->setPen(c.onSurface);
        const QFontMetrics tm(titleFont);
        if (r.subtitle.isEmpty()) {
            p->drawText(texts, Qt::AlignLeft | Qt::AlignVCenter, tm.elidedText(r.title, Qt::ElideRight, texts.width()));
        } else {
            const QFont subFont = uiFont(12);
            const QFontMetrics sm(subFont);
            // Both lines are centred as one block with a 2 px gap: a 20 px title and a 16 px
            // subtitle give 38, so in a 54 px box the block starts 8 px down.
            const int total = tm.height() + 2 + sm.height();
            const int top = texts.top() + (texts.height() - total) / 2;
            p->drawText(QRect(texts.left(), top, texts.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        tm.elidedText(r.title, Qt::ElideRight, texts.width()));
            p->setFont(subFont);
            p->setPen(c.onSurfaceVariant);
            p->drawText(QRect(texts.left(), top + tm.height() + 2, texts.width(), sm.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(r.subtitle, Qt::ElideRight, texts.width()));
        }
        p->restore();
    }

private:
    const QList<EntryRow>& rows_;
    int height_;
    bool clickable_;
};

}  // namespace

EntryList::EntryList(QList<EntryRow> rows, bool clickable, QWidget* parent)
    : QListView(parent), rows_(std::move(rows)), clickable_(clickable) {
    bool twoLines = false;
    // One subtitle in any row gives every row the two-line height.
    for (const EntryRow& r : rows_) twoLines = twoLines || !r.subtitle.isEmpty();
    const int height = twoLines ? kTwoLineHeight : kOneLineHeight;
    setObjectName(QStringLiteral("entryList"));
    setStyleSheet(QStringLiteral("QListView#entryList { border: none; background: transparent; }"));
    // Model and delegate take the member rows_, already moved in, not the constructor argument.
    setModel(new EntryModel(rows_, this));
    setItemDelegate(new EntryDelegate(rows_, height, clickable_, this));
    setUniformItemSizes(true);
    // Nothing is ever selected; only the current row, shown through focus, is highlighted.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(clickable_);
    // Only a clickable list with rows can take focus, and only by Tab.
    setFocusPolicy(clickable_ && !rows_.isEmpty() ? Qt::TabFocus : Qt::NoFocus);
    if (clickable_) viewport()->setCursor(Qt::PointingHandCursor);
    // Its full height: the dialog's scroll area does the scrolling; only the visible rows are painted.
    setFixedHeight(int(rows_.size()) * height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (clickable_)
        connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
            if (index.isValid()) Q_EMIT rowActivated(index.row());
        });
}

// The row height is derived from the fixed height; an empty list gives 0 instead of dividing by
// zero.
int EntryList::rowHeight() const { return rows_.isEmpty() ? 0 : height() / int(rows_.size()); }

void EntryList::keyPressEvent(QKeyEvent* event) {
    // Enter is taken only when clickable and a row is current; every other key goes to the base
    // class.
    if (clickable_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT rowActivated(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

void EntryList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // Keyboard moves must bring the row into the dialog's scroll area.
    if (!current.isValid()) return;
    // Only the nearest enclosing scroll area is moved.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            const QRect r = visualRect(current);
            // The row's centre is mapped into the scroll area's content widget, and a vertical
            // margin of one row height brings the whole row into view.
            const QPoint centre = mapTo(area->widget(), r.center());
            area->ensureVisible(centre.x(), centre.y(), 0, r.height());
            break;
        }
    }
}

}  // namespace kobarun
