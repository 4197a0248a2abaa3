/*
 * Computes what the site detail shows for one site and period. summarizeSite first collects the
 * site's blocks and their reports, then counts labour over them. A second pass over the same
 * blocks sorts companion entries into possible duplicates and missing-rate or unlinked keys. Those
 * keys feed SiteSummary's warning accessors and missingRateReasons. The remaining functions look
 * at the site across all dates: its first report day and one employee's reports there.
 */
#include "core/ledger/site_summary.h"

#include <QHash>
#include <QSet>

#include "core/model/format.h"

namespace kobarun {

namespace {

// An optional site id equals `siteId` only when it is present and the same, so blocks without a
// site never match.
bool hasBlockAt(const Report& r, const QString& siteId) {
    for (const Work& w : r.works)
        if (w.siteId == siteId) return true;
    return false;
}

// Adds `key` once, keeping first-seen order.
void addOnce(QStringList& list, QSet<QString>& seen, const QString& key) {
    if (!seen.contains(key)) {
        seen.insert(key);
        list.push_back(key);
    }
}

}  // namespace

QString SiteEntry::describe(const Data& data) const {
    // Starts from the site text sent. A linked id found in data.sites replaces it with that site's
    // name; the loop does not stop, so the last matching record wins.
    QString site = work->sourceSite;
    if (work->siteId)
        for (const auto& x : data.sites)
            if (x->id == *work->siteId) site = x->name;
    return format::date(report->date) + QStringLiteral("　") + companion->name + QStringLiteral("　") + site +
           QStringLiteral("　%1さんの日報（同行）").arg(report->worker);
}

QString SiteSummary::missingRateReasons() const {
    QStringList parts;
    if (unlinkedCompanions() > 0) parts << QStringLiteral("未紐付けの同行者 %1名").arg(unlinkedCompanions());
    if (!missingOwnRates.isEmpty()) parts << QStringLiteral("社員単価 %1名未設定").arg(missingOwnRates.size());
    if (!missingSupportRates.isEmpty()) parts << QStringLiteral("応援単価 %1名未設定").arg(missingSupportRates.size());
    // The causes come in a fixed order and are joined by "／"; when there are none the text is
    // empty.
    return parts.join(QStringLiteral("／"));
}

std::int64_t reportWorkCost(const ReportWork& row, const LaborRule& rule) {
    return rule.cost(row.work->minutes(), row.report->appliedRate.value_or(0));
}

SiteSummary summarizeSite(const Data& data, const QString& siteId, const SitePeriod& period) {
    SiteSummary s;
    const DayPeriod::Instants range = period.instants();
    for (const auto& r : data.reports) {
        if (!range.contains(r->date)) continue;
        // `taken` puts a report with several blocks at the site into `reports` once, while each of
        // its blocks enters `pairs`.
        bool taken = false;
        for (const Work& w : r->works) {
            if (w.siteId != siteId) continue;
            s.pairs.push_back({r.get(), &w});
            if (!taken) {
                s.reports.push_back(r);
                taken = true;
            }
        }
    }
    // Duplicates are judged over the period's blocks at this site alone.
    const CompanionDuplicates duplicates(data, s.pairs);
    s.labor = summarizeLabor(data, s.pairs, duplicates);
    s.reportCount = int(s.reports.size());

    QSet<QString> participants, names, own, support, unlinkedOwn, unlinkedSupport;
    const ContractorLedger::SupportTable supports = ContractorLedger::supportTable(data);
    SameDaySiteIndex helperDays;
    const LaborRule rule = LaborRule::of(data);
    // Maps the raw report pointers of `pairs` back to their shared owners, so duplicate entries
    // can hold their report alive.
    QHash<const Report*, std::shared_ptr<const Report>> owners;
    for (const auto& r : s.reports) {
        owners.insert(r.get(), r);
        if (r->employeeId) addOnce(s.participants, participants, *r->employeeId);
    }
    for (const ReportWork& p : s.pairs) {
        const Report& r = *p.report;
        // A report without a rate is keyed by its employee id, or by the worker text when it has
        // none.
        if (!r.appliedRate) addOnce(s.missingOwnRates, own, r.employeeId.value_or(r.worker));
        for (const CompanionDetail& c : p.work->companionDetails) {
            addOnce(s.companionNames, names, c.name);
            // A support duplicate needs a non-empty support id. The id is first resolved to its
            // surviving support, so merged records of one helper count as the same person.
            if (c.type == CompanionType::externalSupport && c.externalSupportId && !c.externalSupportId->isEmpty() &&
                helperDays.noteRepeats(ContractorLedger::canonicalId(supports, *c.externalSupportId), r, *p.work)) {
                s.supportDuplicates.add(entryCost(c, rule));
                s.supportDuplicateEntries.push_back({owners.value(&r), p.work, &c});
            }
            // Own duplicates are listed whatever their rate, before the rate check skips anything.
            if (c.type == CompanionType::employee && c.employeeId && duplicates.isDuplicate(r, *p.work, c))
                s.ownDuplicateEntries.push_back({owners.value(&r), p.work, &c});
            // Entries with a rate snapshot are done; the checks below only find why a cost is
            // missing.
            if (c.appliedRate) continue;
            if (c.type == CompanionType::employee) {
                // An unlinked employee companion is keyed by companion id, else by name, and never
                // counted as a missing rate.
                if (!c.employeeId) {
                    addOnce(s.unlinkedOwnCompanions, unlinkedOwn, c.companionId.value_or(c.name));
                    continue;
                }
                // A companion who filed his own report for that day and site is counted there, rate and all.
                if (duplicates.isDuplicate(r, *p.work, c)) continue;
                addOnce(s.missingOwnRates, own, *c.employeeId);
            } else if (c.type == CompanionType::externalSupport) {
                // A support companion without an id is unlinked; with an id, the raw id and not
                // its survivor is the missing-rate key.
                if (!c.externalSupportId)
                    addOnce(s.unlinkedSupportCompanions, unlinkedSupport, c.companionId.value_or(c.name));
                else
                    addOnce(s.missingSupportRates, support, *c.externalSupportId);
            }
        }
    }
    return s;
}

std::optional<QDate> firstReportDate(const Data& data, const QString& siteId) {
    const Report* first = nullptr;
    for (const auto& r : data.reports)
        if ((!first || r->date.isBefore(first->date)) && hasBlockAt(*r, siteId)) first = r.get();
    if (!first) return std::nullopt;
    // The earliest report is found by instant, then converted to its local calendar date.
    return first->date.toLocal().date();
}

std::vector<std::shared_ptr<Report>> siteReportsOf(const Data& data, const QString& siteId, const QString& employeeId) {
    std::vector<std::shared_ptr<Report>> out;
    for (const auto& r : data.reports)
        if (r->employeeId == employeeId && hasBlockAt(*r, siteId)) out.push_back(r);
    return out;
}

}  // namespace kobarun
