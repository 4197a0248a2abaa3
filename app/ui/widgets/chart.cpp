/*
 * Draws a bar chart whose categories run as columns or as rows, each category a stack of series
 * values, with an optional line series on a second axis in column mode. Axis scales use steps of
 * 1, 2 or 5 times a power of ten. The layout built from them is cached in geometry_ and dropped by
 * changed() and by resizes, so every setter that alters data must go through changed(). Painting,
 * hit testing and tooltips share those cached rectangles, and categoryClicked fires only for
 * categories marked clickable.
 */
#include "ui/widgets/chart.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "core/model/format.h"
#include "ui/widgets/theme.h"

namespace kobarun {

namespace {

// A column chart asks for 300 px of height, an empty chart for 72, and a row chart for 30 px per
// category.
constexpr int kColumnsHeight = 300;
constexpr int kEmptyHeight = 72;
constexpr int kRowHeight = 30;
// This tolerance keeps a maximum that lands on a step boundary, give or take rounding, from being
// pushed into an extra interval.
constexpr double kEpsilon = 1e-9;

QFont tickFont() { return uiFont(12); }
QFont labelFont() { return uiFont(13); }

// `value` with at most two decimals and none that are 0, the whole part grouped: "1,234.5", "0.25", "12".
QString plainNumber(double value) {
    // Trailing zeros are dropped only when there is a dot, so whole numbers keep their zeros.
    QString text = format::fixed(value, 2);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? text : text.left(dot);
    bool ok = false;
    const qlonglong n = whole.toLongLong(&ok);
    // When the whole part doesn't parse as an integer, the text is returned ungrouped.
    if (!ok) return text;
    return format::grouped(n) + (dot < 0 ? QString() : text.mid(dot));
}

AxisScale scaleWith(double maximum, double minStep, const std::function<bool(double step)>& fits) {
    // A zero, negative, NaN or infinite maximum gets a single interval of minStep.
    if (!(maximum > 0) || !std::isfinite(maximum)) return {minStep, 1};
    // The search starts one decade below a thousandth of the maximum (or below minStep, if that is
    // larger). It walks up through 1, 2 and 5 × 10^e, and the first step that is at least minStep
    // and passes fits wins. The result is therefore the smallest such step.
    const double floorStep = std::max(minStep, maximum / 1000.0);
    int exponent = int(std::floor(std::log10(floorStep))) - 1;
    for (int guard = 0; guard < 400; ++exponent, ++guard) {
        for (const double mantissa : {1.0, 2.0, 5.0}) {
            const double step = mantissa * std::pow(10.0, exponent);
            if (step < minStep * (1 - kEpsilon) || !fits(step)) continue;
            return {step, std::max(1, int(std::ceil(maximum / step - kEpsilon)))};
        }
    }
    // This is reached only if 400 decades never fit: one interval spanning the maximum.
    return {maximum, 1};
}

}  // namespace

// Example with maximum 730, at most 5 intervals and minStep 1: steps 1 through 100 need more than
// 5 intervals, while 200 needs ceil(3.65) = 4, giving {200, 4}.
AxisScale niceScale(double maximum, int maxIntervals, double minStep) {
    maxIntervals = std::max(1, maxIntervals);
    return scaleWith(maximum, minStep,
                     [&](double step) { return std::ceil(maximum / step - kEpsilon) <= maxIntervals; });
}

// Keeps the given interval count and finds the smallest step that reaches the maximum in that many
// intervals, so a second axis shares the first axis's grid lines. A maximum of 730 over 4
// intervals gives step 200.
AxisScale niceScaleOver(double maximum, int intervals, double minStep) {
    intervals = std::max(1, intervals);
    AxisScale s =
        scaleWith(maximum, minStep, [&](double step) { return step * intervals >= maximum * (1 - kEpsilon); });
    // The count is set even when scaleWith fell back to one interval, so the line axis always has
    // as many ticks as the bar axis.
    s.intervals = intervals;
    return s;
}

QString manDayTick(double value) { return plainNumber(value); }

QString yenTick(double value) {
    const double yen = std::round(value);
    // The value is rounded to whole yen, then shortened. 150,000,000 gives ¥ + plainNumber(1.5) +
    // 億, and 25,000 gives ¥ + plainNumber(2.5) + 万. Smaller amounts use the plain yen format.
    if (std::abs(yen) >= 1e8) return QStringLiteral("¥") + plainNumber(yen / 1e8) + QStringLiteral("億");
    if (std::abs(yen) >= 1e4) return QStringLiteral("¥") + plainNumber(yen / 1e4) + QStringLiteral("万");
    return format::yen(std::int64_t(yen));
}

// ---- Layout -------------------------------------------------------------------------------------------------

struct BarChart::Geometry {
    QRect plot;
    QRect header;  // the row above the plot: axis titles and legend
    AxisScale barScale;
    AxisScale lineScale;
    int labelEvery = 1;  // columns: a category label on every n-th column
    double slot = 0;     // the size of one category along the category axis
};

BarChart::BarChart(Orientation orientation, QWidget* parent) : QWidget(parent), orientation_(orientation) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

void BarChart::setCategories(const QStringList& labels, const QStringList& groups) {
    labels_ = labels;
    groups_ = groups;
    // New categories invalidate every stored index, so the hover, keyboard and press state all
    // restart at none.
    hovered_ = current_ = pressed_ = -1;
    changed();
}

void BarChart::setBars(std::vector<Series> stacked, Axis axis) {
    bars_ = std::move(stacked);
    barAxis_ = std::move(axis);
    changed();
}

void BarChart::setLine(Series line, Axis axis) {
    line_ = std::move(line);
    lineAxis_ = std::move(axis);
    changed();
}

void BarChart::setValueLabels(const QStringList& labels) {
    valueLabels_ = labels;
    changed();
}

void BarChart::setTips(const QStringList& tips) { tips_ = tips; }

void BarChart::setClickable(std::vector<bool> clickable) { clickable_ = std::move(clickable); }

void BarChart::setLegendVisible(bool visible) {
    legend_ = visible;
    changed();
}

void BarChart::setEmptyText(const QString& text) {
    emptyText_ = text;
    update();
}

// Every setter that alters data or layout comes through here. The cached layout is dropped, the
// chart leaves the tab chain while empty, and the parent layout is asked to query sizeHint again.
void BarChart::changed() {
    geometry_.reset();
    setFocusPolicy(isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    updateGeometry();
    update();
}

void BarChart::resizeEvent(QResizeEvent* event) {
    geometry_.reset();
    QWidget::resizeEvent(event);
}

// The chart is empty when every stack totals zero after negatives are clamped, so all-negative or
// missing data shows the empty text.
bool BarChart::isEmpty() const {
    for (int i = 0; i < count(); ++i)
        if (stackTotal(i) > 0) return false;
    return true;
}

bool BarChart::isClickable(int index) const {
    return index >= 0 && std::size_t(index) < clickable_.size() && clickable_[std::size_t(index)];
}

// Negative values count as zero, and a series shorter than the category list adds nothing beyond
// its end.
double BarChart::stackTotal(int index) const {
    double total = 0;
    for (const Series& s : bars_)
        if (std::size_t(index) < s.values.size()) total += std::max(0.0, s.values[std::size_t(index)]);
    return total;
}

QSize BarChart::sizeHint() const {
    if (isEmpty()) return {320, kEmptyHeight};
    if (orientation_ == Orientation::columns) return {640, kColumnsHeight};
    const int tickRow = QFontMetrics(tickFont()).height() + 10;
    // A legend row is reserved only when there is more than one bar series, which matches
    // paintLegend skipping the row legend otherwise.
    const int header = legend_ && bars_.size() > 1 ? QFontMetrics(tickFont()).height() + 12 : 6;
    return {640, header + count() * kRowHeight + tickRow + 2};
}

QSize BarChart::minimumSizeHint() const { return {320, sizeHint().height()}; }

// The layout is built lazily and cached until changed() or a resize. The returned reference stays
// valid until then.
const BarChart::Geometry& BarChart::geometry() const {
    if (geometry_) return *geometry_;
    geometry_ = std::make_shared<Geometry>();
    Geometry& g = *geometry_;
    const QFontMetrics fm(tickFont());
    const int lh = fm.height();
    const int n = std::max(1, count());
    double maxTotal = 0;
    for (int i = 0; i < count(); ++i) maxTotal = std::max(maxTotal, stackTotal(i));
    const auto widest = [&fm](const Axis& axis, const AxisScale& scale) {
        int w = fm.horizontalAdvance(axis.title);
        for (int i = 0; i <= scale.intervals; ++i)
            w = std::max(w, fm.horizontalAdvance(axis.tick ? axis.tick(i * scale.step) : QString()));
        return w;
    };

    if (orientation_ == Orientation::columns) {
        g.header = QRect(0, 2, width(), lh + 4);
        const bool grouped = std::any_of(groups_.begin(), groups_.end(), [](const QString& s) { return !s.isEmpty(); });
        // Below the plot there is one row for category labels, plus a second row when any group
        // label is non-empty.
        const int bottom = lh + 8 + (grouped ? lh + 2 : 0);
        const int top = g.header.bottom() + 12;
        const int plotHeight = std::max(40, height() - top - bottom);
        // There is one grid interval per 40 px of plot height, kept between 2 and 6: a 240 px plot
        // allows 6, and a 100 px plot allows 2.
        g.barScale = niceScale(maxTotal, std::clamp(plotHeight / 40, 2, 6), barAxis_.minStep);
        int right = 16;
        if (line_) {
            double maxLine = 0;
            for (double v : line_->values) maxLine = std::max(maxLine, v);
            // The line axis is fitted to the bar axis's interval count, so both sets of tick
            // labels sit on the same grid lines.
            g.lineScale = niceScaleOver(maxLine, g.barScale.intervals, lineAxis_.minStep);
            right = widest(lineAxis_, g.lineScale) + 12;
        }
        const int left = widest(barAxis_, g.barScale) + 12;
        g.plot = QRect(left, top, std::max(40, width() - left - right), plotHeight);
        g.slot = double(g.plot.width()) / n;
        int labelWidth = 0;
        for (const QString& l : labels_) labelWidth = std::max(labelWidth, fm.horizontalAdvance(l));
        // Labels are thinned so that each shown label gets its widest width plus 10 px. A widest
        // label of 50 px in 20 px slots gives ceil(60 / 20) = 3, a label on every third column.
        g.labelEvery = std::max(1, int(std::ceil((labelWidth + 10) / std::max(1.0, g.slot))));
        return g;
    }

    const QFontMetrics lfm(labelFont());
    const int top = legend_ && bars_.size() > 1 ? lh + 12 : 6;
    g.header = QRect(0, 2, width(), lh + 4);
    int labelWidth = 0;
    for (const QString& l : labels_) labelWidth = std::max(labelWidth, lfm.horizontalAdvance(l));
    // Row labels take their widest width plus 14, kept between 72 px and 32% of the chart width,
    // which itself is capped at 260.
    const int left = std::clamp(labelWidth + 14, 72, std::max(72, std::min(260, width() * 32 / 100)));
    int valueWidth = 0;
    for (const QString& v : valueLabels_) valueWidth = std::max(valueWidth, fm.horizontalAdvance(v));
    // The axis title stands after the last tick label, which depends on the scale: estimate, then measure.
    int right = std::max(valueWidth + 12, fm.horizontalAdvance(barAxis_.title) + 48);
    // The first pass scales with the estimated right margin. The second pass rescales with the
    // margin measured from the last tick label, which is centred on the plot edge and followed by
    // the axis title.
    for (int pass = 0; pass < 2; ++pass) {
        const int plotWidth = std::max(40, width() - left - right);
        g.barScale = niceScale(maxTotal, std::clamp(plotWidth / 90, 2, 8), barAxis_.minStep);
        const QString last = barAxis_.tick ? barAxis_.tick(g.barScale.top()) : QString();
        right = std::max(valueWidth + 12, fm.horizontalAdvance(last) / 2 + fm.horizontalAdvance(barAxis_.title) + 14);
    }
    g.plot = QRect(left, top, std::max(40, width() - left - right), n * kRowHeight);
    g.slot = kRowHeight;
    return g;
}

QRect BarChart::categoryRect(int index) const {
    if (index < 0 || index >= count() || isEmpty()) return {};
    return band(geometry(), index);
}

QRect BarChart::band(const Geometry& g, int index) const {
    if (orientation_ == Orientation::columns) {
        // Both edges are rounded from the same running position, so neighbouring columns meet with
        // no gap or overlap even at fractional slot widths.
        const int x0 = g.plot.left() + int(std::round(index * g.slot));
        const int x1 = g.plot.left() + int(std::round((index + 1) * g.slot));
        return QRect(x0, g.plot.top(), std::max(1, x1 - x0), g.plot.height());
    }
    // A row takes its label too, so that a name can be clicked.
    return QRect(0, g.plot.top() + index * kRowHeight, g.plot.right() + 1, kRowHeight);
}

int BarChart::indexAt(const QPoint& pos) const {
    if (isEmpty()) return -1;
    const Geometry& g = geometry();
    if (orientation_ == Orientation::columns) {
        // Up to 24 px below the plot still counts, so clicking a category label hits its column.
        if (pos.y() < g.plot.top() || pos.y() > g.plot.bottom() + 24 || pos.x() < g.plot.left() ||
            pos.x() > g.plot.right())
            return -1;
        return std::clamp(int((pos.x() - g.plot.left()) / g.slot), 0, count() - 1);
    }
    if (pos.x() < 0 || pos.x() > g.plot.right() || pos.y() < g.plot.top()) return -1;
    // Rows are counted from the plot top, and a point below the last row gives -1.
    const int i = (pos.y() - g.plot.top()) / kRowHeight;
    return i < count() ? i : -1;
}

// ---- Painting -----------------------------------------------------------------------------------------------

void BarChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& c = colors();
    if (isEmpty()) {
        p.setFont(uiFont(13));
        p.setPen(c.onSurfaceVariant);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, emptyText_);
        return;
    }
    const Geometry& g = geometry();
    paintLegend(p, g);
    if (orientation_ == Orientation::columns)
        paintColumns(p, g);
    else
        paintRows(p, g);
}

void BarChart::paintLegend(QPainter& p, const Geometry& g) {
    const ColorScheme& c = colors();
    const QFontMetrics fm(tickFont());
    p.setFont(tickFont());
    if (orientation_ == Orientation::columns) {
        p.setPen(c.onSurfaceVariant);
        // Two pixels in from the edges: a glyph's side bearing must not be cut.
        p.drawText(QRect(2, g.header.top(), g.plot.left() + 40, g.header.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   barAxis_.title);
        if (line_)
            p.drawText(QRect(g.plot.right() - 60, g.header.top(), width() - g.plot.right() + 58, g.header.height()),
                       Qt::AlignRight | Qt::AlignVCenter, lineAxis_.title);
    }
    // Rows show a series legend only with two or more bar series; columns show one whenever
    // legend_ is set.
    if (!legend_ || (orientation_ == Orientation::rows && bars_.size() < 2)) return;
    // Entries start after the bar axis title's width. Each entry is a 10 px swatch, its name and a
    // 16 px gap.
    int x = g.plot.left() + fm.horizontalAdvance(barAxis_.title) + 24;
    const int mid = g.header.center().y();
    for (const Series& s : bars_) {
        p.setPen(Qt::NoPen);
        p.setBrush(s.color);
        p.drawRoundedRect(QRectF(x, mid - 5, 10, 10), 2, 2);
        p.setPen(c.onSurface);
        const int w = fm.horizontalAdvance(s.name);
        p.drawText(QRect(x + 14, g.header.top(), w + 2, g.header.height()), Qt::AlignLeft | Qt::AlignVCenter, s.name);
        x += 14 + w + 16;
    }
    if (line_) {
        p.setPen(QPen(line_->color, 2));
        p.drawLine(x, mid, x + 18, mid);
        p.setBrush(colors().surface);
        p.drawEllipse(QPointF(x + 9, mid), 3, 3);
        p.setPen(c.onSurface);
        p.drawText(QRect(x + 22, g.header.top(), fm.horizontalAdvance(line_->name) + 2, g.header.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, line_->name);
    }
}

// The highlight of a hovered bar, and the focus ring of the keyboard's bar.
void BarChart::paintBand(QPainter& p, const QRect& band, int index) {
    const ColorScheme& c = colors();
    // The focus ring shows only when focus came from the keyboard, not after a mouse press.
    const bool focused = keyboardFocus_ && hasFocus() && index == current_;
    if (index != hovered_ && !focused) return;
    QPainterPath path;
    path.addRoundedRect(QRectF(band).adjusted(1, -4, -1, 4), 6, 6);
    p.fillPath(path, c.surfaceContainer);
    if (focused) p.strokePath(path, QPen(c.primary, 2));
}

void BarChart::paintStack(QPainter& p, int index, const QRectF& slot, const Geometry& g) {
    const double top = g.barScale.top();
    // Without a positive axis top nothing can be scaled, so no bar is drawn.
    if (!(top > 0)) return;
    const bool columns = orientation_ == Orientation::columns;
    // Columns are 62% of the slot, between 1 and 44 px wide; rows are always 16 px thick.
    const double thickness = columns ? std::clamp(slot.width() * 0.62, 1.0, 44.0) : 16.0;
    const double length = columns ? g.plot.height() : g.plot.width();
    // Lengths are scaled to the axis top, not to the largest total. A total of 600 on an axis that
    // tops out at 800 fills three quarters of the plot.
    const double total = stackTotal(index) / top * length;
    if (total <= 0) return;
    const QPointF mid = slot.center();
    const QRectF whole = columns ? QRectF(mid.x() - thickness / 2, g.plot.bottom() + 1 - total, thickness, total)
                                 : QRectF(g.plot.left(), mid.y() - thickness / 2, total, thickness);
    // Rounded at the free end only: the rounding of the other end lies beyond the axis and is cut off.
    const double radius = std::min(4.0, thickness / 2);
    QPainterPath clip;
    clip.addRoundedRect(columns ? whole.adjusted(0, 0, 0, radius) : whole.adjusted(-radius, 0, 0, 0), radius, radius);
    p.save();
    p.setClipPath(clip);
    p.setPen(Qt::NoPen);
    const bool lit = index == hovered_ || index == current_;
    double at = 0;
    // Segments stack outward from the axis in series order, and negative or missing values are
    // skipped.
    for (const Series& s : bars_) {
        const double v = std::size_t(index) < s.values.size() ? std::max(0.0, s.values[std::size_t(index)]) : 0.0;
        const double size = v / top * length;
        if (size <= 0) continue;
        p.setBrush(lit ? s.color.darker(112) : s.color);
        p.drawRect(columns ? QRectF(whole.left(), g.plot.bottom() + 1 - at - size, thickness, size)
                           : QRectF(g.plot.left() + at, whole.top(), size, thickness));
        at += size;
    }
    p.restore();
}

void BarChart::paintColumns(QPainter& p, const Geometry& g) {
    const ColorScheme& c = colors();
    const QFontMetrics fm(tickFont());
    p.setFont(tickFont());
    const QRect& plot = g.plot;
    const int n = g.barScale.intervals;
    for (int i = 0; i <= n; ++i) {
        // Grid line i sits i/n of the way up. The bar ticks and line ticks share it because both
        // scales have n intervals.
        const int y = plot.bottom() - int(std::round(double(i) * plot.height() / n));
        p.setPen(QPen(i == 0 ? c.outline : c.outlineVariant, 1));
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(c.onSurfaceVariant);
        p.drawText(QRect(0, y - fm.height() / 2, plot.left() - 8, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   barAxis_.tick ? barAxis_.tick(i * g.barScale.step) : QString());
        if (line_)
            p.drawText(QRect(plot.right() + 8, y - fm.height() / 2, width() - plot.right() - 8, fm.height()),
                       Qt::AlignLeft | Qt::AlignVCenter,
                       lineAxis_.tick ? lineAxis_.tick(i * g.lineScale.step) : QString());
    }
    for (int i = 0; i < count(); ++i) paintBand(p, band(g, i), i);
    for (int i = 0; i < count(); ++i)
        paintStack(p, i, QRectF(plot.left() + i * g.slot, plot.top(), g.slot, plot.height()), g);

    // Category labels, thinned to fit; a group label where the group changes (and there is room).
    p.setPen(c.onSurfaceVariant);
    const int labelTop = plot.bottom() + 6;
    int groupEnd = -1;
    for (int i = 0; i < count(); ++i) {
        const double center = plot.left() + (i + 0.5) * g.slot;
        if (i % g.labelEvery == 0) {
            const int w = int(g.slot * g.labelEvery);
            p.drawText(QRect(int(center) - w / 2, labelTop, w, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                       labels_.value(i));
        }
        const QString group = groups_.value(i);
        if (!group.isEmpty() && (i == 0 || group != groups_.value(i - 1))) {
            const int w = fm.horizontalAdvance(group);
            const int x = std::max(int(center) - w / 2, 0);
            // A group label is skipped when it would start within 8 px of the previous label's
            // end. groupEnd starts at -1, so the first group label always fits.
            if (x > groupEnd) {
                p.drawText(QRect(x, labelTop + fm.height() + 2, w + 2, fm.height()), Qt::AlignLeft | Qt::AlignTop,
                           group);
                groupEnd = x + w + 8;
            }
        }
    }

    if (line_ && g.lineScale.top() > 0) {
        QPolygonF points;
        for (int i = 0; i < count(); ++i) {
            // Missing values count as zero, and negative values are drawn on the baseline.
            const double v = std::size_t(i) < line_->values.size() ? line_->values[std::size_t(i)] : 0.0;
            points << QPointF(plot.left() + (i + 0.5) * g.slot,
                              plot.bottom() - std::max(0.0, v) / g.lineScale.top() * plot.height());
        }
        p.setPen(QPen(line_->color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(points);
        // Below 8 px per slot the points would crowd, so only the hovered or current point gets a
        // dot.
        const bool dots = g.slot >= 8;
        for (int i = 0; i < points.size(); ++i) {
            const bool lit = i == hovered_ || i == current_;
            if (!dots && !lit) continue;
            p.setBrush(lit ? line_->color : c.surface);
            p.drawEllipse(points[i], lit ? 4.5 : 3.0, lit ? 4.5 : 3.0);
        }
    }
}

void BarChart::paintRows(QPainter& p, const Geometry& g) {
    const ColorScheme& c = colors();
    const QFontMetrics fm(tickFont());
    const QFontMetrics lfm(labelFont());
    const QRect& plot = g.plot;
    const int n = g.barScale.intervals;
    p.setFont(tickFont());
    const int tickTop = plot.bottom() + 6;
    for (int i = 0; i <= n; ++i) {
        const int x = plot.left() + int(std::round(double(i) * plot.width() / n));
        p.setPen(QPen(i == 0 ? c.outline : c.outlineVariant, 1));
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.setPen(c.onSurfaceVariant);
        const QString tick = barAxis_.tick ? barAxis_.tick(i * g.barScale.step) : QString();
        const int w = fm.horizontalAdvance(tick);
        p.drawText(QRect(x - w / 2 - 1, tickTop, w + 2, fm.height()), Qt::AlignCenter, tick);
        if (i == n)
            p.drawText(QRect(x + w / 2 + 6, tickTop, width() - x - w / 2 - 6, fm.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, barAxis_.title);
    }
    for (int i = 0; i < count(); ++i) {
        const QRect row = band(g, i);
        paintBand(p, row, i);
        paintStack(p, i, QRectF(plot.left(), row.top(), plot.width(), row.height()), g);
        p.setFont(labelFont());
        p.setPen(isClickable(i) ? c.onSurface : c.onSurfaceVariant);
        // The label fills the space left of the plot and is elided at the right. Clickable rows
        // use the stronger text colour.
        const QRect label(4, row.top(), plot.left() - 14, row.height());
        p.drawText(label, Qt::AlignRight | Qt::AlignVCenter,
                   lfm.elidedText(labels_.value(i), Qt::ElideRight, label.width()));
        const QString value = valueLabels_.value(i);
        if (!value.isEmpty()) {
            p.setFont(tickFont());
            p.setPen(c.onSurface);
            // The value label starts 6 px after the bar's end, which is scaled the same way
            // paintStack scales it.
            const int end = plot.left() + int(std::ceil(stackTotal(i) / g.barScale.top() * plot.width()));
            p.drawText(QRect(end + 6, row.top(), width() - end - 6, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       value);
        }
    }
}

// ---- Interaction -------------------------------------------------------------------------------------------

void BarChart::setHovered(int index) {
    // An unchanged index returns early, so mouse moves inside one category don't repaint.
    if (index == hovered_) return;
    hovered_ = index;
    setCursor(isClickable(index) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void BarChart::setCurrentIndex(int index) {
    // The index is clamped to the categories, so arrows past either end stay on the first or last.
    // No categories gives -1.
    index = count() == 0 ? -1 : std::clamp(index, 0, count() - 1);
    if (index == current_) return;
    current_ = index;
    // The current category's tip also serves as its accessible description.
    setAccessibleDescription(tip(index));
    update();
}

void BarChart::showTipOf(int index) {
    const QRect at = categoryRect(index);
    // Nothing is shown for an index outside the chart, for an empty chart or for an empty tip.
    if (at.isEmpty() || tip(index).isEmpty()) return;
    QToolTip::showText(mapToGlobal(QPoint(at.center().x(), at.top())), tip(index), this, at);
}

bool BarChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int i = indexAt(help->pos());
        setHovered(i);
        // The tooltip area is the category rect, so the tip goes away once the pointer leaves that
        // category.
        if (i >= 0 && !tip(i).isEmpty())
            QToolTip::showText(help->globalPos(), tip(i), this, categoryRect(i));
        else
            QToolTip::hideText();
        // The event is always consumed, so QWidget's own tooltip handling never runs here.
        return true;
    }
    return QWidget::event(event);
}

void BarChart::mouseMoveEvent(QMouseEvent* event) {
    setHovered(indexAt(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void BarChart::mousePressEvent(QMouseEvent* event) {
    keyboardFocus_ = false;
    pressed_ = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : -1;
    QWidget::mousePressEvent(event);
}

void BarChart::mouseReleaseEvent(QMouseEvent* event) {
    const int pressed = pressed_;
    pressed_ = -1;
    QWidget::mouseReleaseEvent(event);
    // A click needs the left button pressed and released on the same category; moving off that
    // category before release cancels it.
    if (event->button() != Qt::LeftButton || pressed < 0 || indexAt(event->position().toPoint()) != pressed) return;
    setCurrentIndex(pressed);
    if (isClickable(pressed)) Q_EMIT categoryClicked(pressed);
}

void BarChart::leaveEvent(QEvent* event) {
    setHovered(-1);
    QWidget::leaveEvent(event);
}

void BarChart::keyPressEvent(QKeyEvent* event) {
    if (count() == 0 || isEmpty()) return QWidget::keyPressEvent(event);
    if (!keyboardFocus_) {
        keyboardFocus_ = true;
        update();
    }
    const bool columns = orientation_ == Orientation::columns;
    const int key = event->key();
    // -2 means no navigation key, because -1 already means no current index.
    int to = -2;
    // With no current index, both arrows go to the first category. setCurrentIndex clamps moves
    // past either end.
    if (key == (columns ? Qt::Key_Left : Qt::Key_Up))
        to = current_ < 0 ? 0 : current_ - 1;
    else if (key == (columns ? Qt::Key_Right : Qt::Key_Down))
        to = current_ < 0 ? 0 : current_ + 1;
    else if (key == Qt::Key_Home)
        to = 0;
    else if (key == Qt::Key_End)
        to = count() - 1;
    if (to != -2) {
        setCurrentIndex(to);
        showTipOf(current_);
        event->accept();
        return;
    }
    // Activation keys are consumed even on a non-clickable category, so they never reach the
    // parent.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        if (isClickable(current_)) {
            QToolTip::hideText();
            Q_EMIT categoryClicked(current_);
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BarChart::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason r = event->reason();
    // Only tab, backtab and shortcut focus count as keyboard focus. Focus gained through a click
    // leaves the ring off.
    keyboardFocus_ = r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason;
    if (keyboardFocus_ && current_ < 0 && count() > 0) setCurrentIndex(0);
    update();
    QWidget::focusInEvent(event);
}

void BarChart::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace kobarun
