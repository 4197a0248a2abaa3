#pragma once

#include <QDate>
#include <cstdint>
#include <optional>

#include "core/calendar/calendar_logic.h"
#include "core/labour/labor.h"
#include "core/model/models.h"

namespace kobarun {

// The figures of the home page's tiles for `today` and its month.
struct HomeFigures {
    LaborRule rule;
    // Today as the calendar tells it: the same people filed and missing as today's cell and day detail.
    SubmissionCounts today;
    int todaySites = 0;  // distinct sites of today's blocks: a master site, else the site text sent
    CostedMinutes todayWork;
    // The reporters' own reports of the month (companions not included): units and yen by the rule.
    CostedMinutes monthWork;
    // The month's 出面表 with companions, all people and all sites: its man-days and its total cost, none
    // while a cost cannot be computed.
    double sheetManDays = 0;
    std::optional<std::int64_t> sheetCost;
};

HomeFigures homeFigures(const Data& data, const QDate& today);

}  // namespace kobarun
