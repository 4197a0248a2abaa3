#pragma once

class QWidget;

namespace kobarun {

struct Data;
struct SiteSummary;

// The chart section of the site detail: the man-days of the summary month by month (社員 and 外部応援, and
// その他 when there are any, stacked) with the cumulative labour cost as a line on a second axis; hovering
// a month tells its figures. A short note stands in its place when the period has no work.
QWidget* siteLaborChart(const Data& data, const SiteSummary& summary);

}  // namespace kobarun
