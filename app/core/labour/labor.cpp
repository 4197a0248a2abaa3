#include "core/labour/labor.h"

#include <cmath>
#include <limits>

namespace kobarun {

std::int64_t laborCost(std::int64_t minutes, std::int64_t rate, std::int64_t minutesPerDay) {
    if (minutesPerDay <= 0) return 0;
    // The product is formed in floating point: equal to the integer product for every real rate, and no
    // overflow for a damaged file's absurd one.
    const double yen = std::round(double(minutes) * double(rate) / double(minutesPerDay));
    constexpr double kLimit = 9.2e18;
    if (yen >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (yen <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(yen);
}

double laborDays(std::int64_t minutes, std::int64_t minutesPerDay) {
    if (minutesPerDay <= 0) return 0.0;
    return double(minutes) / double(minutesPerDay);
}

std::int64_t clampedMinutes(std::int64_t minutes) {
    if (minutes < 0) return 0;
    if (minutes > 1440) return 1440;
    return minutes;
}

bool isDuplicateCompanion(const Data& data, const Report& r, const Work& w, const CompanionDetail& c) {
    if (!c.employeeId) return false;
    // Calendar dates in local time, also for dates stored in UTC form.
    const QDate day = r.date.toLocal().date();
    for (const auto& x : data.reports) {
        if (x->id == r.id || x->employeeId != c.employeeId) continue;
        if (x->date.toLocal().date() != day) continue;
        for (const Work& xw : x->works)
            if (xw.siteId == w.siteId) return true;
    }
    return false;
}

namespace {

template <class IsDuplicate>
LaborSummary summarize(const Data& data, const std::vector<ReportWork>& pairs, IsDuplicate&& isDuplicate) {
    LaborSummary s;
    s.minutesPerDay = data.laborMinutesPerDay;
    const std::int64_t basis = data.laborMinutesPerDay;
    for (const ReportWork& p : pairs) {
        const Report& r = *p.report;
        const Work& w = *p.work;
        const std::int64_t m = w.minutes();
        s.reporterMinutes += m;
        if (r.appliedRate && basis > 0)
            s.reporterCost = saturatingAdd(s.reporterCost, laborCost(m, *r.appliedRate, basis));
        for (const CompanionDetail& c : w.companionDetails) {
            const std::int64_t cm = clampedMinutes(c.workMinutes);
            switch (c.type) {
                case CompanionType::other:
                case CompanionType::unknown:
                    s.otherMinutes += cm;
                    break;
                case CompanionType::externalSupport:
                    s.supportMinutes += cm;
                    if (!c.appliedRate)
                        s.missingSupportRate = true;
                    else if (basis > 0)
                        s.supportCost = saturatingAdd(s.supportCost, laborCost(cm, *c.appliedRate, basis));
                    break;
                case CompanionType::employee:
                    if (isDuplicate(r, w, c)) {
                        s.possibleDuplicate = true;
                        break;
                    }
                    s.companyCompanionMinutes += cm;
                    if (c.appliedRate && basis > 0)
                        s.companyCompanionCost =
                            saturatingAdd(s.companyCompanionCost, laborCost(cm, *c.appliedRate, basis));
                    break;
            }
        }
    }
    return s;
}

}  // namespace

LaborSummary summarizeLabor(const Data& data, const std::vector<ReportWork>& pairs) {
    return summarize(data, pairs, [&data](const Report& r, const Work& w, const CompanionDetail& c) {
        return isDuplicateCompanion(data, r, w, c);
    });
}

CompanionDuplicates::CompanionDuplicates(const Data& data, const std::vector<ReportWork>& pairs) {
    for (const ReportWork& p : pairs)
        for (const CompanionDetail& c : p.work->companionDetails)
            if (c.type == CompanionType::employee && c.employeeId) ownReports_.insert(*c.employeeId, {});
    if (ownReports_.isEmpty()) return;
    for (const auto& x : data.reports) {
        if (!x->employeeId) continue;
        auto it = ownReports_.find(*x->employeeId);
        if (it != ownReports_.end()) it->push_back(x.get());
    }
}

bool CompanionDuplicates::isDuplicate(const Report& r, const Work& w, const CompanionDetail& c) const {
    if (!c.employeeId) return false;
    const auto it = ownReports_.constFind(*c.employeeId);
    if (it == ownReports_.constEnd()) return false;
    // The same local calendar date as an interval of instants: no conversion per report.
    const QDate day = r.date.toLocal().date();
    const std::int64_t from = DateTime::localDate(day).microsecondsSinceEpoch();
    const std::int64_t until = DateTime::localDate(day.addDays(1)).microsecondsSinceEpoch();
    for (const Report* x : *it) {
        const std::int64_t at = x->date.microsecondsSinceEpoch();
        if (at < from || at >= until || x->id == r.id) continue;
        for (const Work& xw : x->works)
            if (xw.siteId == w.siteId) return true;
    }
    return false;
}

LaborSummary summarizeLabor(const Data& data, const std::vector<ReportWork>& pairs,
                            const CompanionDuplicates& duplicates) {
    return summarize(data, pairs, [&duplicates](const Report& r, const Work& w, const CompanionDetail& c) {
        return duplicates.isDuplicate(r, w, c);
    });
}

}  // namespace kobarun
