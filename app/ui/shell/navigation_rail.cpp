#include "ui/shell/navigation_rail.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/widgets/icons.h"
#include "ui/shell/shell_state.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {
constexpr int kRailWidth = 216;
constexpr int kSidePadding = 12;
constexpr int kBox = 40;
constexpr int kLabelGap = 12;
constexpr int kLabelWidth = 112;
constexpr int kItemHeight = 52;
}  // namespace

RailItem::RailItem(const QString& label, const QString& iconName, QWidget* parent)
    : QAbstractButton(parent), iconName_(iconName) {
    setText(label);
    setCheckable(true);
    setAutoExclusive(false);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(uiFont(14));
    setToolTip(label);
    setAccessibleName(label);
}

QSize RailItem::sizeHint() const { return {kRailWidth - 2 * kSidePadding, kItemHeight}; }

void RailItem::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RailItem::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void RailItem::focusInEvent(QFocusEvent* event) {
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void RailItem::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

void RailItem::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void RailItem::paintEvent(QPaintEvent*) {
    const ColorScheme& c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, (height() - kBox) / 2.0, kBox, kBox);

    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.primaryContainer);
        p.drawRoundedRect(box, kBox / 2.0, kBox / 2.0);
    } else if (hovered_ || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.surfaceContainer);
        p.drawRoundedRect(box, kBox / 2.0, kBox / 2.0);
    }
    if (hasFocus() && keyboardFocus_) {
        QPen ring(c.primary, 2);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 3, -1, -3), 10, 10);
    }

    const QColor ink = isChecked() ? c.onPrimaryContainer : c.onSurfaceVariant;
    const int iconSize = 24;
    const QRect iconRect(int(box.center().x()) - iconSize / 2, int(box.center().y()) - iconSize / 2, iconSize, iconSize);
    p.drawPixmap(iconRect, iconPixmap(iconName_, iconSize, ink, devicePixelRatioF()));

    const QRect labelRect(kBox + kLabelGap, 0, kLabelWidth, height());
    QFont f = font();
    f.setBold(isChecked());
    p.setFont(f);
    p.setPen(isChecked() ? c.onSurface : c.onSurfaceVariant);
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
    for (int i = 0; i < items_.size(); ++i) items_[i]->setChecked(i == index);
}

}  // namespace kobarun
