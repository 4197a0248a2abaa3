/*
 * Splits labour into parts over time or per site, and gives each part its own summarizeLabor and
 * cost-incomplete flag. In every case the CompanionDuplicates is built once over all the blocks
 * involved and shared by the parts. siteLaborSeries places a site summary's blocks into month or
 * year steps by their report instants. laborBySite sorts one period's blocks by site in a single
 * pass over the reports. rankSites then folds that list into a top list and one gathered rest,
 * using add to sum the summaries.
 */
#include "core/ledger/labor_series.h"

#include <QHash>
#include <algorithm>

namespace kobarun {

namespace {

// Beyond this many months a series goes by years: monthly bars would be too thin to read.
constexpr int kMaxMonths = 120;

// The summary of blocks counted apart, added to `to` (the parts never share a block).
void add(LaborSummary& to, const LaborSummary& from) {
    // Every minute, unit and cost field is summed; minutesPerDay and rounding are left alone, so
    // the caller sets the rule on `to` first.
    to.reporterMinutes = saturatingAdd(to.reporterMinutes, from.reporterMinutes);
    to.companyCompanionMinutes = saturatingAdd(to.companyCompanionMinutes, from.companyCompanionMinutes);
    to.supportMinutes = saturatingAdd(to.supportMinutes, from.supportMinutes);
    to.otherMinutes = saturatingAdd(to.otherMinutes, from.otherMinutes);
    to.reporterUnits = saturatingAdd(to.reporterUnits, from.reporterUnits);
    to.companyCompanionUnits = saturatingAdd(to.companyCompanionUnits, from.companyCompanionUnits);
    to.supportUnits = saturatingAdd(to.supportUnits, from.supportUnits);
    to.otherUnits = saturatingAdd(to.otherUnits, from.otherUnits);
    to.reporterCost = saturatingAdd(to.reporterCost, from.reporterCost);
    to.companyCompanionCost = saturatingAdd(to.companyCompanionCost, from.companyCompanionCost);
    to.supportCost = saturatingAdd(to.supportCost, from.supportCost);
    // The flags combine by or: one part with a missing support rate or a possible duplicate marks
    // the sum.
    to.missingSupportRate = to.missingSupportRate || from.missingSupportRate;
    to.possibleDuplicate = to.possibleDuplicate || from.possibleDuplicate;
}

// The summary's rule for a cost that cannot be computed: a reporter or companion of the company or of a
// support without a rate snapshot, unless he is an own companion counted in his own report.
bool costIncomplete(const std::vector<ReportWork>& pairs, const CompanionDuplicates& duplicates) {
    for (const ReportWork& p : pairs) {
        // A report without its own rate snapshot makes the part's cost incomplete at once.
        if (!p.report->appliedRate) return true;
        for (const CompanionDetail& c : p.work->companionDetails) {
            // A companion with a rate snapshot is costed whatever his type; only employee and
            // external support companions are checked further.
            if (c.appliedRate) continue;
            if (c.type == CompanionType::externalSupport) return true;
            // An employee companion without a rate is excused only when his own report covers that
            // day and site, because his minutes there are not counted in this report.
            if (c.type == CompanionType::employee && !duplicates.isDuplicate(*p.report, *p.work, c)) return true;
        }
    }
    return false;
}

// Rounds a day down to the first day of its month, or of its year for yearly steps: the start of
// the step that holds it.
QDate stepStart(const QDate& day, SeriesStep step) {
    return step == SeriesStep::year ? QDate(day.year(), 1, 1) : QDate(day.year(), day.month(), 1);
}

QDate nextStep(const QDate& start, SeriesStep step) {
    return step == SeriesStep::year ? start.addYears(1) : start.addMonths(1);
}

}  // namespace

SitePeriod monthPeriod(const QDate& day) {
    // For example, 2024-02-10 gives 2024-02-01 to 2024-03-01 minus one day, that is 2024-02-29.
    const QDate first(day.year(), day.month(), 1);
    return {first, first.addMonths(1).addDays(-1)};
}

LaborSeries siteLaborSeries(const Data& data, const SiteSummary& summary) {
    LaborSeries series;
    // With no blocks the series keeps the month step and no steps.
    if (summary.pairs.empty()) return series;
    const Report* earliest = summary.pairs.front().report;
    const Report* latest = earliest;
    // Earliest and latest are compared by instant with strict tests, so among equal instants the
    // first block seen is kept.
    for (const ReportWork& p : summary.pairs) {
        if (p.report->date.isBefore(earliest->date)) earliest = p.report;
        if (latest->date.isBefore(p.report->date)) latest = p.report;
    }
    const QDate firstDay = earliest->date.toLocal().date();
    const QDate lastDay = latest->date.toLocal().date();
    // Months are counted inclusively. March 2020 to February 2030 gives 10*12 + 2 - 3 + 1 = 120,
    // still monthly; one month more switches to years.
    const int months = (lastDay.year() - firstDay.year()) * 12 + lastDay.month() - firstDay.month() + 1;
    series.step = months > kMaxMonths ? SeriesStep::year : SeriesStep::month;

    // The steps' first instants, to place each block by its report's instant without a date conversion.
    std::vector<std::int64_t> starts;
    // Steps run from the step holding the first day to the one holding the last, and include every
    // step between, even empty ones.
    const QDate last = stepStart(lastDay, series.step);
    for (QDate d = stepStart(firstDay, series.step); d <= last; d = nextStep(d, series.step)) {
        series.steps.push_back({d, {}, false});
        starts.push_back(DateTime::localDate(d).microsecondsSinceEpoch());
    }
    std::vector<std::vector<ReportWork>> parts(series.steps.size());
    for (const ReportWork& p : summary.pairs) {
        // upper_bound finds the first step starting after the report's instant; the step before it
        // is the report's own.
        const auto after = std::upper_bound(starts.begin(), starts.end(), p.report->date.microsecondsSinceEpoch());
        const std::ptrdiff_t i =
            std::clamp<std::ptrdiff_t>(after - starts.begin() - 1, 0, std::ptrdiff_t(starts.size()) - 1);
        parts[std::size_t(i)].push_back(p);
    }
    // Built over all the summary's blocks, so every step gets the same duplicate answers as the
    // whole summary and the steps add up to it.
    const CompanionDuplicates duplicates(data, summary.pairs);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        StepLabor& step = series.steps[i];
        step.labor = summarizeLabor(data, parts[i], duplicates);
        step.costIncomplete = costIncomplete(parts[i], duplicates);
    }
    return series;
}

std::vector<SiteLabor> laborBySite(const Data& data, const SitePeriod& period) {
    // Site ids to their place in the stored order; the first record of an id wins, as everywhere.
    QHash<QString, std::size_t> placeOf;
    placeOf.reserve(qsizetype(data.sites.size()));
    // Only the first record of each id gets a place, so a repeated id's blocks all go to its first
    // record.
    for (std::size_t i = 0; i < data.sites.size(); ++i)
        if (!placeOf.contains(data.sites[i]->id)) placeOf.insert(data.sites[i]->id, i);

    // The extra slot at index data.sites.size() collects blocks with no site id, or with an id not
    // found among the sites.
    const std::size_t unknown = data.sites.size();
    std::vector<std::vector<ReportWork>> parts(unknown + 1);
    std::vector<ReportWork> all;
    const DayPeriod::Instants range = period.instants();
    for (const auto& r : data.reports) {
        if (!range.contains(r->date)) continue;
        for (const Work& w : r->works) {
            const auto it = w.siteId ? placeOf.constFind(*w.siteId) : placeOf.constEnd();
            parts[it != placeOf.constEnd() ? *it : unknown].push_back({r.get(), &w});
            // `all` holds every block of the period across all sites, so the duplicate rule sees a
            // companion's own report at any site.
            all.push_back({r.get(), &w});
        }
    }
    const CompanionDuplicates duplicates(data, all);
    std::vector<SiteLabor> out;
    for (std::size_t i = 0; i < unknown; ++i) {
        if (parts[i].empty()) continue;
        out.push_back(
            {data.sites[i], summarizeLabor(data, parts[i], duplicates), costIncomplete(parts[i], duplicates), 1});
    }
    // stable_sort keeps stored order among equal man-days. The no-site entry is appended after
    // sorting, so it always comes last whatever its size.
    std::stable_sort(out.begin(), out.end(), [](const SiteLabor& a, const SiteLabor& b) {
        return a.labor.totalUnits() > b.labor.totalUnits();
    });
    if (!parts[unknown].empty())
        out.push_back(
            {nullptr, summarizeLabor(data, parts[unknown], duplicates), costIncomplete(parts[unknown], duplicates), 0});
    return out;
}

RankedSites rankSites(std::vector<SiteLabor> bySite, std::size_t count) {
    RankedSites ranked;
    for (SiteLabor& s : bySite) {
        // Only known sites fill the top. The no-site entry always goes to the rest, even when
        // fewer than `count` sites came before it.
        if (s.site && ranked.top.size() < count) {
            ranked.top.push_back(std::move(s));
            continue;
        }
        // The rest takes the rule of its first member, because add does not copy minutesPerDay or
        // rounding.
        if (!ranked.rest) {
            ranked.rest = SiteLabor{};
            ranked.rest->labor.minutesPerDay = s.labor.minutesPerDay;
            ranked.rest->labor.rounding = s.labor.rounding;
        }
        add(ranked.rest->labor, s.labor);
        ranked.rest->costIncomplete = ranked.rest->costIncomplete || s.costIncomplete;
        // For example, with count 3, five known sites and a no-site entry give three top sites and
        // a rest with sites 2 and restHasUnknownSite set.
        ranked.rest->sites += s.sites;
        if (!s.site) ranked.restHasUnknownSite = true;
    }
    return ranked;
}

}  // namespace kobarun
