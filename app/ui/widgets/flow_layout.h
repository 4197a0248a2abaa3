/*
 * A QLayout that keeps its items in items_ and reports a height that depends on the width it is
 * given, so a parent layout asks heightForWidth before sizing it. It claims no expanding direction
 * and uses its minimum size as its size hint. The spacing passed to the constructor is stored in
 * spacing_.
 */
#pragma once

#include <QLayout>
#include <QList>

namespace kobarun {

// Lays its items out in rows that wrap at the available width (figures, chips).
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int spacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;

private:
    int place(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int spacing_;
};

}  // namespace kobarun
