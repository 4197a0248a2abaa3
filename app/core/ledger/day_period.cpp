/*
 * Converts a period of local calendar days into instant bounds, leaving an absent start or an
 * invalid end unbounded.
 */
#include "core/ledger/day_period.h"

namespace kobarun {

DayPeriod::Instants DayPeriod::instants() const {
    Instants range;
    if (start) range.from = DateTime::localDate(*start).microsecondsSinceEpoch();
    if (end.isValid()) range.until = DateTime::localDate(end.addDays(1)).microsecondsSinceEpoch();
    return range;
}

}  // namespace kobarun
