#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/model/models.h"

namespace kobarun {

// a + b held at the ends of the 64-bit range. Sums of amounts and minutes use it: a damaged data file (a
// hand-edited rate or minutes of 10^18) then shows the largest figure, never a wrapped negative one.
constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b)
        return std::numeric_limits<std::int64_t>::max();
    if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b)
        return std::numeric_limits<std::int64_t>::min();
    return a + b;
}

// Cost of `minutes` at `rate` yen per man-day: minutes × rate ÷ minutesPerDay, rounded half away from
// zero, held within the 64-bit range. 0 when the basis is not positive (nothing may divide by it).
std::int64_t laborCost(std::int64_t minutes, std::int64_t rate, std::int64_t minutesPerDay);
// Minutes as man-days; 0.0 when the basis is not positive.
double laborDays(std::int64_t minutes, std::int64_t minutesPerDay);
// Companion minutes clamped to 0..1440.
std::int64_t clampedMinutes(std::int64_t minutes);

// One work block of one report, as passed to summarizeLabor.
struct ReportWork {
    const Report* report;
    const Work* work;
};

struct LaborSummary {
    std::int64_t minutesPerDay = 480;
    std::int64_t reporterMinutes = 0;
    std::int64_t companyCompanionMinutes = 0;
    std::int64_t supportMinutes = 0;
    std::int64_t otherMinutes = 0;
    std::int64_t reporterCost = 0;
    std::int64_t companyCompanionCost = 0;
    std::int64_t supportCost = 0;
    bool missingSupportRate = false;
    bool possibleDuplicate = false;

    double companyLabor() const { return laborDays(reporterMinutes + companyCompanionMinutes, minutesPerDay); }
    double supportLabor() const { return laborDays(supportMinutes, minutesPerDay); }
    double otherLabor() const { return laborDays(otherMinutes, minutesPerDay); }
    double totalLabor() const {
        return laborDays(reporterMinutes + companyCompanionMinutes + supportMinutes + otherMinutes, minutesPerDay);
    }
    std::int64_t companyCost() const { return saturatingAdd(reporterCost, companyCompanionCost); }
    std::int64_t totalCost() const { return saturatingAdd(companyCost(), supportCost); }
};

// True when the own-company companion entry `c` of block `w` in report `r` names a person whose own report
// of the same calendar date has a block at the same site (so his minutes already count as a reporter).
bool isDuplicateCompanion(const Data& data, const Report& r, const Work& w, const CompanionDetail& c);

LaborSummary summarizeLabor(const Data& data, const std::vector<ReportWork>& pairs);

// isDuplicateCompanion for the companion entries of a set of pairs, without a walk over all reports for
// each entry: the own reports of the employees named by those entries are gathered once. For summaries over
// many blocks (a busy site over years); it answers for entries of `pairs` only and must not outlive `data`'s
// current reports.
class CompanionDuplicates {
public:
    CompanionDuplicates(const Data& data, const std::vector<ReportWork>& pairs);
    bool isDuplicate(const Report& r, const Work& w, const CompanionDetail& c) const;

private:
    QHash<QString, std::vector<const Report*>> ownReports_;  // by employee id
};

// summarizeLabor with the duplicate rule answered by `duplicates` (made for the same pairs).
LaborSummary summarizeLabor(const Data& data, const std::vector<ReportWork>& pairs,
                            const CompanionDuplicates& duplicates);

}  // namespace kobarun
