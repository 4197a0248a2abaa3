#pragma once

#include <QDate>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/model/date_time.h"

namespace kobarun {

// The periods the ledger offers: the month of today, the month before, the year of today, or days picked.
enum class LedgerPeriod { thisMonth, lastMonth, thisYear, custom };

// A period of local calendar days: from the first day (none = no lower bound) to the whole last day.
struct DayPeriod {
    std::optional<QDate> start;
    QDate end;

    // The period as instants, for testing many dates: converting every report date to a local calendar
    // date costs far more than comparing it with the bounds' local midnights, found once.
    struct Instants {
        std::int64_t from = std::numeric_limits<std::int64_t>::min();
        std::int64_t until = std::numeric_limits<std::int64_t>::max();  // exclusive

        bool contains(const DateTime& date) const {
            const std::int64_t us = date.microsecondsSinceEpoch();
            return us >= from && us < until;
        }
    };
    Instants instants() const;

    // Whether a report dated `date` falls in the period.
    bool contains(const DateTime& date) const { return instants().contains(date); }
};

}  // namespace kobarun
