/*
 * Builds the fixed-width side rail: a title label above one checkable RailItem per page, stacked
 * in a vertical layout with a stretch below. Each RailItem draws its icon box, icon and elided
 * label itself in paintContent. A click never selects an item by itself. The click handler puts
 * the checked state back to match selected_ and emits destinationSelected, and the owner moves the
 * selection by calling setSelected. Until the first setSelected, selected_ is -1 and no item is
 * checked.
 */
#include "ui/shell/navigation_rail.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/shell/shell_state.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {
constexpr int kRailWidth = 216;
constexpr int kSidePadding = 12;
constexpr int kBox = 40;
constexpr int kLabelGap = 12;
// An item's content is 40 (box) + 12 (gap) + 112 (label) = 164 wide, inside the 192 that sizeHint
// gives it (216 − 2 × 12).
constexpr int kLabelWidth = 112;
constexpr int kItemHeight = 52;
}  // namespace

RailItem::RailItem(const QString& label, const QString& iconName, QWidget* parent)
    : TileButton(parent), iconName_(iconName) {
    setText(label);
    setCheckable(true);
    // Exclusivity is kept by setSelected, which checks exactly the one item whose index matches.
    setAutoExclusive(false);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setFont(uiFont(14));
    setToolTip(label);
    setAccessibleName(label);
    setRadius(10);
    setHighlightColors(colors().surfaceContainer, colors().surfaceContainer);
    setFocusRing(FocusRing::fromKeyboard);
    setFocusRingMargins(QMargins(1, 3, 1, 3));
}

QSize RailItem::sizeHint() const { return {kRailWidth - 2 * kSidePadding, kItemHeight}; }

// The box is centred vertically at the left edge: for the 52 high item it is 40 × 40 at (0, 6).
QRectF RailItem::iconBox() const { return QRectF(0, (height() - kBox) / 2.0, kBox, kBox); }

QPainterPath RailItem::highlightShape() const {
    QPainterPath box;
    // The selected item's box is filled already.
    if (!isChecked()) box.addRoundedRect(iconBox(), kBox / 2.0, kBox / 2.0);
    return box;
}

void RailItem::paintContent(QPainter& p) {
    const ColorScheme& c = colors();
    const QRectF box = iconBox();
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.primaryContainer);
        p.drawRoundedRect(box, kBox / 2.0, kBox / 2.0);
    }

    const QColor ink = isChecked() ? c.onPrimaryContainer : c.onSurfaceVariant;
    const int iconSize = 24;
    // The 24 px icon is centred in the box: with the box centre at (20, 26), the rect is (8, 14,
    // 24, 24).
    const QRect iconRect(int(box.center().x()) - iconSize / 2, int(box.center().y()) - iconSize / 2, iconSize,
                         iconSize);
    p.drawPixmap(iconRect, iconPixmap(iconName_, iconSize, ink, devicePixelRatioF()));

    const QRect labelRect(kBox + kLabelGap, 0, kLabelWidth, height());
    QFont f = font();
    f.setBold(isChecked());
    p.setFont(f);
    p.setPen(isChecked() ? c.onSurface : c.onSurfaceVariant);
    // The label is elided to the 112 px column, so a long label ends in an ellipsis instead of
    // running past the item.
    p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(text(), Qt::ElideRight, kLabelWidth));
}

NavigationRail::NavigationRail(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors().surface);
    setPalette(pal);
    setFixedWidth(kRailWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSidePadding, 20, kSidePadding, 16);
    layout->setSpacing(4);

    QLabel* title = makeLabel(appTitle(), 17, true, colors().onSurface);
    title->setObjectName(QStringLiteral("railTitle"));
    title->setContentsMargins(6, 0, 0, 0);
    layout->addWidget(title);
    layout->addSpacing(20);

    for (int i = 0; i < kPageCount; ++i) {
        const PageInfo& info = pageInfo(i);
        auto* item = new RailItem(info.label, info.icon, this);
        items_.push_back(item);
        layout->addWidget(item);
        connect(item, &RailItem::clicked, this, [this, i] {
            // The rail shows the state; the shell decides and calls setSelected.
            items_[i]->setChecked(i == selected_);
            Q_EMIT destinationSelected(i);
        });
    }
    layout->addStretch(1);
}

void NavigationRail::setSelected(int index) {
    selected_ = index;
    // An index outside the items unchecks all of them, but selected_ still keeps that index.
    for (int i = 0; i < items_.size(); ++i) items_[i]->setChecked(i == index);
}

}  // namespace kobarun
