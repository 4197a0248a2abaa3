#include "core/labour/labor.h"

#include <QSet>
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

void CostedMinutes::add(std::int64_t recordMinutes, const std::optional<std::int64_t>& rate,
                        std::int64_t minutesPerDay) {
    minutes = saturatingAdd(minutes, recordMinutes);
    if (!rate)
        missingRate = true;
    else
        cost = saturatingAdd(cost, laborCost(recordMinutes, *rate, minutesPerDay));
}

void CostedMinutes::add(const CostedMinutes& other) {
    minutes = saturatingAdd(minutes, other.minutes);
    cost = saturatingAdd(cost, other.cost);
    missingRate = missingRate || other.missingRate;
}

std::optional<std::int64_t> entryCost(const CompanionDetail& c, std::int64_t minutesPerDay) {
    if (!c.appliedRate || minutesPerDay <= 0) return std::nullopt;
    return laborCost(clampedMinutes(c.workMinutes), *c.appliedRate, minutesPerDay);
}

// Calendar dates in local time, also for dates stored in UTC form.
DaySite daySite(const Report& report, const Work& work) { return {report.date.toLocal().date(), work.siteId}; }

void SameDaySiteIndex::note(const QString& person, const Report& report, const Work& work) {
    noteRepeats(person, report, work);
}

bool SameDaySiteIndex::inOtherReport(const QString& person, const Report& report, const Work& work) const {
    const auto it = notes_.constFind(Key{person, daySite(report, work)});
    return it != notes_.constEnd() && (it->more || it->first != report.id);
}

bool SameDaySiteIndex::noteRepeats(const QString& person, const Report& report, const Work& work) {
    Key key{person, daySite(report, work)};
    const auto it = notes_.find(key);
    if (it == notes_.end()) {
        notes_.insert(std::move(key), Noted{report.id, false});
        return false;
    }
    const bool repeats = it->more || it->first != report.id;
    if (it->first != report.id) it->more = true;
    return repeats;
}

bool isDuplicateCompanion(const Data& data, const Report& r, const Work& w, const CompanionDetail& c) {
    if (!c.employeeId) return false;
    const DaySite at = daySite(r, w);
    for (const auto& x : data.reports) {
        if (x->id == r.id || x->employeeId != c.employeeId) continue;
        for (const Work& xw : x->works)
            if (daySite(*x, xw) == at) return true;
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
    QSet<QString> named;
    for (const ReportWork& p : pairs)
        for (const CompanionDetail& c : p.work->companionDetails)
            if (c.type == CompanionType::employee && c.employeeId) named.insert(*c.employeeId);
    if (named.isEmpty()) return;
    for (const auto& x : data.reports)
        if (x->employeeId && named.contains(*x->employeeId))
            for (const Work& xw : x->works) ownBlocks_.note(*x->employeeId, *x, xw);
}

bool CompanionDuplicates::isDuplicate(const Report& r, const Work& w, const CompanionDetail& c) const {
    return c.employeeId && ownBlocks_.inOtherReport(*c.employeeId, r, w);
}

LaborSummary summarizeLabor(const Data& data, const std::vector<ReportWork>& pairs,
                            const CompanionDuplicates& duplicates) {
    return summarize(data, pairs, [&duplicates](const Report& r, const Work& w, const CompanionDetail& c) {
        return duplicates.isDuplicate(r, w, c);
    });
}

}  // namespace kobarun
