#pragma once

#include <QList>
#include <QWidget>

#include "ui/widgets/tiles.h"

namespace kobarun {

// One destination of the rail: its icon in a 40 × 40 rounded box (filled with the primary container colour
// when selected, tinted on hover) and its label left-aligned in a box 112 wide.
class RailItem : public TileButton {
    Q_OBJECT

public:
    RailItem(const QString& label, const QString& iconName, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QString iconName() const { return iconName_; }

protected:
    void paintContent(QPainter& p) override;
    QPainterPath highlightShape() const override;

private:
    QRectF iconBox() const;

    QString iconName_;
};

// The navigation rail, always extended: the program title, then the ten pages.
class NavigationRail : public QWidget {
    Q_OBJECT

public:
    explicit NavigationRail(QWidget* parent = nullptr);
    void setSelected(int index);
    int selected() const { return selected_; }
    RailItem* item(int index) const { return items_.value(index); }

Q_SIGNALS:
    void destinationSelected(int index);

private:
    QList<RailItem*> items_;
    int selected_ = -1;
};

}  // namespace kobarun
