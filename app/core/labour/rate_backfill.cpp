/*
 * Finds a person's past reports and companion entries that still have no rate snapshot, previews
 * what pricing them would add, and writes a rate into them. forPerson lists the own reports
 * (employees only) and the companion entries naming the person, each entry kept as its report plus
 * work id and CompanionKey. markUncounted then asks the monthly attendance sheet which of those
 * entries it counts. The preview totals read each entry back through detail() and leave out the
 * uncounted ones, while apply prices every listed snapshot after finding its report again by id in
 * sourceData. missingSupportRateGroups stands apart: it groups a site's unpriced external support
 * entries for display.
 */
#include "core/labour/rate_backfill.h"

#include <QHash>
#include <QSet>
#include <algorithm>

#include "core/ledger/attendance_sheet.h"
#include "core/model/format.h"

namespace kobarun {

namespace {

// Null when the report is null or has no block with that id; otherwise findCompanion's answer for
// the stored key.
CompanionDetail* entryIn(Report* report, const UnpricedCompanion& entry) {
    Work* work = report ? findWork(*report, entry.workId) : nullptr;
    return work ? findCompanion(*work, entry.companion) : nullptr;
}

}  // namespace

CompanionDetail* UnpricedCompanion::detail() const { return entryIn(report.get(), *this); }

// The optional id is compared with the plain id, so an entry without a linked id never names the
// person.
bool RateBackfillPlan::namesPerson(const CompanionDetail& c) const {
    if (employee_) return c.type == CompanionType::employee && c.employeeId == personId_;
    return c.type == CompanionType::externalSupport && c.externalSupportId == personId_;
}

RateBackfillPlan RateBackfillPlan::forPerson(const Data& data, const QString& name, const QString& id, bool employee) {
    RateBackfillPlan plan;
    plan.sourceData = &data;
    plan.personName = name;
    plan.personId_ = id;
    plan.employee_ = employee;
    for (const auto& r : data.reports) {
        // Only employees have own reports, so a support's plan keeps this list empty.
        if (employee && !r->appliedRate && r->employeeId == id) plan.unpricedReports.push_back(r);
        for (std::size_t wi = 0; wi < r->works.size(); ++wi) {
            const auto& details = r->works[wi].companionDetails;
            // CompanionKey::of records the entry's place in its block, which apply and detail()
            // later use to find it again.
            for (std::size_t ci = 0; ci < details.size(); ++ci)
                if (!details[ci].appliedRate && plan.namesPerson(details[ci]))
                    plan.unpricedCompanions.push_back({r, r->works[wi].id, CompanionKey::of(r->works[wi], ci)});
        }
    }
    // Runs last because it reads the companion list just built.
    plan.markUncounted(data);
    return plan;
}

void RateBackfillPlan::markUncounted(const Data& data) {
    // Which entries count is the 出面表's answer (its rules are the ledgers'), month by month.
    QSet<QDate> months;
    // One sheet per calendar month: two entries in the same month ask for one sheet. An entry
    // whose report date is invalid adds no month, is never found among the counted ones, and so
    // ends up uncounted.
    for (const auto& c : unpricedCompanions) {
        const QDate day = c.report->date.date();
        if (day.isValid()) months.insert(QDate(day.year(), day.month(), 1));
    }
    // No companion entries: nothing to mark and no sheet is built.
    if (months.isEmpty()) return;
    AttendanceFilter filter;
    // Every site is shown, with only the person's kind of people.
    filter.people = employee_ ? AttendancePeople::employees : AttendancePeople::supports;
    QSet<const CompanionDetail*> counted;
    for (const QDate& month : months) {
        const AttendanceSheet sheet = attendanceSheet(data, month, filter);
        // Entries are matched by the address of the CompanionDetail; the sheet is built from the
        // same data, so its addresses are the ones detail() returns.
        for (const AttendanceEntry& e : sheet.entries)
            if (e.companion) counted.insert(&e.report->works[e.work].companionDetails[*e.companion]);
    }
    // An entry whose detail can no longer be found is marked uncounted.
    for (auto& c : unpricedCompanions) c.counted = counted.contains(c.detail());
}

RateBackfillPlan RateBackfillPlan::forEmployee(const Data& data, const Employee& employee) {
    return forPerson(data, employee.name, employee.id, true);
}

RateBackfillPlan RateBackfillPlan::forExternalSupport(const Data& data, const ExternalSupport& support) {
    return forPerson(data, support.name, support.id, false);
}

std::optional<DateTime> RateBackfillPlan::firstDate() const {
    return extremeDate([](const DateTime& a, const DateTime& b) { return a.isBefore(b); });
}

std::optional<DateTime> RateBackfillPlan::lastDate() const {
    return extremeDate([](const DateTime& a, const DateTime& b) { return a.isAfter(b); });
}

// Keeps the first date that no later one is beyond, so ties keep the earlier-listed record; with
// both lists empty the result is nullopt.
std::optional<DateTime> RateBackfillPlan::extremeDate(bool (*beyond)(const DateTime&, const DateTime&)) const {
    std::optional<DateTime> result;
    const auto consider = [&](const DateTime& d) {
        if (!result || beyond(d, *result)) result = d;
    };
    for (const auto& r : unpricedReports) consider(r->date);
    for (const auto& c : unpricedCompanions) consider(c.report->date);
    return result;
}

std::int64_t RateBackfillPlan::totalMinutes() const {
    std::int64_t total = 0;
    // saturatingAdd keeps the running sum from overflowing.
    for (const auto& r : unpricedReports) total = saturatingAdd(total, r->minutes());
    for (const auto& c : unpricedCompanions)
        if (const CompanionDetail* d = c.detail(); d && c.counted)
            total = saturatingAdd(total, clampedMinutes(d->workMinutes));
    return total;
}

// Own reports are always counted, so they join only the counted total. Each block and entry is
// rounded by the rule on its own before being summed.
std::int64_t RateBackfillPlan::unitsOf(bool counted) const {
    const LaborRule r = rule();
    std::int64_t total = 0;
    if (counted)
        for (const auto& report : unpricedReports)
            for (const Work& w : report->works) total = saturatingAdd(total, r.units(w.minutes()));
    for (const auto& c : unpricedCompanions)
        if (const CompanionDetail* d = c.detail(); d && c.counted == counted)
            total = saturatingAdd(total, r.units(clampedMinutes(d->workMinutes)));
    return total;
}

std::int64_t RateBackfillPlan::totalUnits() const { return unitsOf(true); }

double RateBackfillPlan::totalLabor() const {
    const LaborRule r = rule();
    // A basis below 1 gives 0 instead of dividing by it; projectedCost guards the same way.
    if (r.minutesPerDay < 1) return 0.0;
    return r.days(totalUnits());
}

std::int64_t RateBackfillPlan::projectedCost(std::int64_t rate) const {
    const LaborRule r = rule();
    if (r.minutesPerDay < 1) return 0;
    std::int64_t total = 0;
    for (const auto& report : unpricedReports)
        for (const Work& w : report->works) total = saturatingAdd(total, r.cost(w.minutes(), rate));
    for (const auto& c : unpricedCompanions)
        if (const CompanionDetail* d = c.detail(); d && c.counted)
            total = saturatingAdd(total, r.cost(clampedMinutes(d->workMinutes), rate));
    return total;
}

int RateBackfillPlan::uncountedCount() const {
    return int(std::count_if(unpricedCompanions.begin(), unpricedCompanions.end(),
                             [](const UnpricedCompanion& c) { return !c.counted; }));
}

std::int64_t RateBackfillPlan::uncountedUnits() const { return unitsOf(false); }

QString RateBackfillPlan::uncountedNote() const {
    // The reason differs by kind: for an employee the own report already counts the day, for a
    // support the same block names them twice.
    const int n = uncountedCount();
    if (n == 0) return QString();
    const QString why = employee_ ? QStringLiteral("本人の日報で計上済みの同行記録")
                                  : QStringLiteral("同じ作業に重複して記載された記録");
    return QStringLiteral(
               "うち%1件（%2人工）は%"
               "3のため、出面表・台帳と同じく対象人工と人工代に含めていません（単価は保存します）。")
        .arg(n)
        .arg(format::manDays(rule().days(uncountedUnits())))
        .arg(why);
}

// Snapshots are written through the stored reports, so the data changes in place; the caller logs
// and saves.
int RateBackfillPlan::apply(std::int64_t rate) {
    // The user may have waited: each record is taken as stored now, and a snapshot filled meanwhile, or a
    // record that no longer names the person, is left alone.
    QHash<QString, std::shared_ptr<Report>> byId;
    // The first report of each id wins. Without sourceData the listed records are used as they
    // are.
    if (sourceData)
        for (const auto& r : sourceData->reports)
            if (!byId.contains(r->id)) byId.insert(r->id, r);
    const auto stored = [&](const std::shared_ptr<Report>& listed) {
        return sourceData ? byId.value(listed->id) : listed;
    };
    int written = 0;
    for (const auto& listed : unpricedReports) {
        const auto r = stored(listed);
        // Skips a report that is gone, was priced meanwhile, or now belongs to someone else.
        if (!r || r->appliedRate || r->employeeId != personId_) continue;
        r->appliedRate = rate;
        ++written;
    }
    for (const auto& c : unpricedCompanions) {
        // A vanished report gives a null pointer here, and entryIn then gives nullptr, so the
        // entry is skipped.
        CompanionDetail* d = entryIn(stored(c.report).get(), c);
        if (!d || d->appliedRate || !namesPerson(*d)) continue;
        d->appliedRate = rate;
        ++written;
    }
    return written;
}

// The man-days and cost come from the preview totals, so they cover the counted records only,
// while `written` also includes uncounted ones; the duplicate count is appended only when nonzero.
QString RateBackfillPlan::auditNote(std::int64_t rate, int written) const {
    return QStringLiteral("適用単価 1人工 ¥%1 / 対象件数 %2件 / 対象人工 %3人工 / 変更前: 単価未設定 / 変更後金額 ¥%4")
               .arg(rate)
               .arg(written)
               .arg(format::manDays(totalLabor()))
               .arg(projectedCost(rate)) +
           (uncountedCount() > 0 ? QStringLiteral(" / うち人工・金額に含めない重複 %1件").arg(uncountedCount())
                                 : QString());
}

// ---- Unpriced support entries of a site ------------------------------------------------------------

QString missingSupportRateKey(const CompanionDetail& entry) {
    // Linked id first, then companion id; otherwise unlinked entries of the same name and
    // affiliation share one group, e.g. name A and affiliation B give "name:A:B".
    if (entry.externalSupportId) return *entry.externalSupportId;
    if (entry.companionId) return *entry.companionId;
    return QStringLiteral("name:") + entry.name + QLatin1Char(':') + entry.affiliation;
}

std::vector<MissingSupportRateGroup> missingSupportRateGroups(const Data& data, const std::vector<ReportWork>& pairs) {
    QHash<QString, std::shared_ptr<ExternalSupport>> supports;
    // On a duplicate id the first stored support wins.
    for (const auto& s : data.externalSupports)
        if (!supports.contains(s->id)) supports.insert(s->id, s);

    const LaborRule rule = LaborRule::of(data);
    std::vector<MissingSupportRateGroup> groups;
    QHash<QString, std::size_t> index;
    for (const ReportWork& p : pairs) {
        for (const CompanionDetail& c : p.work->companionDetails) {
            // Only external support entries without a snapshot are grouped.
            if (c.type != CompanionType::externalSupport || c.appliedRate) continue;
            const QString key = missingSupportRateKey(c);
            auto it = index.find(key);
            if (it == index.end()) {
                MissingSupportRateGroup g;
                g.key = key;
                // Title, support and affiliation are fixed by the group's first entry; later
                // entries only add to the totals.
                if (c.externalSupportId) g.support = supports.value(*c.externalSupportId);
                g.title = g.support ? g.support->name : c.name;
                if (!c.affiliation.isEmpty())
                    g.affiliation = c.affiliation;
                else if (g.support && !g.support->affiliation.isEmpty())
                    g.affiliation = g.support->affiliation;
                else
                    g.affiliation = QStringLiteral("所属未設定");
                // The hash holds the group's position in `groups`, so `*it` below is an index into
                // the vector.
                it = index.insert(key, groups.size());
                groups.push_back(std::move(g));
            }
            MissingSupportRateGroup& g = groups[*it];
            // Minutes are summed raw here, not clamped as the backfill plan clamps them; units are
            // rounded per entry.
            g.minutes = saturatingAdd(g.minutes, c.workMinutes);
            g.units = saturatingAdd(g.units, rule.units(c.workMinutes));
            ++g.entries;
        }
    }
    // Man-days are derived once from the summed units.
    for (auto& g : groups) g.labor = rule.days(g.units);
    return groups;
}

}  // namespace kobarun
