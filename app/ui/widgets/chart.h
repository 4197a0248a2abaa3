#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kobarun {

// A value axis from 0 to step × intervals, the step being 1, 2 or 5 times a power of ten.
struct AxisScale {
    double step = 1;
    int intervals = 1;
    double top() const { return step * intervals; }
};

// The finest scale that reaches `maximum` in at most `maxIntervals` steps of at least `minStep`.
AxisScale niceScale(double maximum, int maxIntervals, double minStep);
// The finest scale that reaches `maximum` in exactly `intervals` steps: a second axis on the grid of the
// first.
AxisScale niceScaleOver(double maximum, int intervals, double minStep);

// Tick labels: man-days "0", "0.5", "12"; yen "¥0", "¥5,000", "¥1.5万", "¥300万", "¥1,000万", "¥1.2億".
QString manDayTick(double value);
QString yenTick(double value);

// A small chart drawn with QPainter: one category per bar, each bar a stack of series, as columns or as
// horizontal rows; columns may carry a line on a second axis. Hovering a bar shows its tip, a click or Enter
// on a clickable bar emits categoryClicked, and the arrow keys along the category axis move between bars.
// With nothing to draw it shows a short note instead.
class BarChart : public QWidget {
    Q_OBJECT

public:
    enum class Orientation { columns, rows };
    struct Series {
        QString name;
        QColor color;
        std::vector<double> values;  // one per category
    };
    struct Axis {
        QString title;
        std::function<QString(double)> tick;
        double minStep = 1;
    };

    explicit BarChart(Orientation orientation, QWidget* parent = nullptr);

    // Labels of the categories, and optionally a group of each (a year under months) shown where it
    // changes. Labels that do not fit are thinned out (columns) or cut with an ellipsis (rows).
    void setCategories(const QStringList& labels, const QStringList& groups = {});
    void setBars(std::vector<Series> stacked, Axis axis);
    // A line over the columns with its own axis on the right.
    void setLine(Series line, Axis axis);
    // Texts at the end of each row's bar.
    void setValueLabels(const QStringList& labels);
    // The tip of each category, shown on hover and when the keyboard comes to it.
    void setTips(const QStringList& tips);
    // Which categories can be clicked (none unless set).
    void setClickable(std::vector<bool> clickable);
    void setLegendVisible(bool visible);
    void setEmptyText(const QString& text);

    int count() const { return int(labels_.size()); }
    const std::vector<Series>& bars() const { return bars_; }
    const std::optional<Series>& line() const { return line_; }
    // Nothing to draw (no category, or all values 0): the note shows.
    bool isEmpty() const;
    QString emptyText() const { return emptyText_; }
    QString tip(int index) const { return tips_.value(index); }
    bool isClickable(int index) const;

    int hoveredIndex() const { return hovered_; }
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    // The band of a category across the plot (where it is hovered and clicked); empty when out of range.
    QRect categoryRect(int index) const;
    int indexAt(const QPoint& pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void categoryClicked(int index);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Geometry;
    // Measured once per size and content.
    const Geometry& geometry() const;
    void changed();
    QRect band(const Geometry& g, int index) const;
    double stackTotal(int index) const;
    void setHovered(int index);
    void showTipOf(int index);
    void paintColumns(QPainter& p, const Geometry& g);
    void paintRows(QPainter& p, const Geometry& g);
    void paintLegend(QPainter& p, const Geometry& g);
    void paintBand(QPainter& p, const QRect& band, int index);
    void paintStack(QPainter& p, int index, const QRectF& slot, const Geometry& g);

    Orientation orientation_;
    QStringList labels_;
    QStringList groups_;
    std::vector<Series> bars_;
    Axis barAxis_;
    std::optional<Series> line_;
    Axis lineAxis_;
    QStringList valueLabels_;
    QStringList tips_;
    std::vector<bool> clickable_;
    bool legend_ = true;
    QString emptyText_;
    int hovered_ = -1;
    int current_ = -1;
    int pressed_ = -1;
    bool keyboardFocus_ = false;  // the focus ring shows only when the keyboard brought the focus here
    mutable std::shared_ptr<Geometry> geometry_;
};

}  // namespace kobarun
