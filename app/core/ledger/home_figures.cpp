/*
 * Builds the home page's figures for one day. Today's submission counts, distinct sites and work
 * come from the calendar's view of that day. The month's work comes from every report dated in
 * today's month, and the man-days and cost come from the month's attendance sheet.
 */
#include "core/ledger/home_figures.h"

#include <QSet>

#include "core/ledger/attendance_sheet.h"

namespace kobarun {

HomeFigures homeFigures(const Data& data, const QDate& today) {
    HomeFigures f;
    f.rule = LaborRule::of(data);
    const CalendarDay day = calendarDay(data, today, std::nullopt, today);
    f.today = day.counts();
    QSet<QString> sites;
    for (const auto& r : day.reports) {
        for (const Work& w : r->works)
            sites.insert(w.siteId ? QStringLiteral("id:") + *w.siteId : QStringLiteral("text:") + w.sourceSite);
        f.todayWork.addReport(*r, f.rule);
    }
    f.todaySites = int(sites.size());
    for (const auto& r : data.reports) {
        const QDate date = r->date.date();
        if (date.year() == today.year() && date.month() == today.month()) f.monthWork.addReport(*r, f.rule);
    }
    const AttendanceSheet sheet = attendanceSheet(data, QDate(today.year(), today.month(), 1), {});
    f.sheetManDays = sheet.labor(sheet.totalUnits);
    f.sheetCost = sheet.totalCost;
    return f;
}

}  // namespace kobarun
