#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace kobarun {

// One destination of the rail: its icon in a 40 × 40 rounded box (filled with the primary container colour
// when selected) and its label left-aligned in a box 112 wide.
class RailItem : public QAbstractButton {
    Q_OBJECT

public:
    RailItem(const QString& label, const QString& iconName, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QString iconName() const { return iconName_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString iconName_;
    bool hovered_ = false;
    bool keyboardFocus_ = false;  // the focus ring shows only when the keyboard moved the focus here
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
