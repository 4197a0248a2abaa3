/*
 * Gathers the figures of external support helpers: per person, per company and in company groups.
 * collect walks every companion entry of every report and keeps those a predicate accepts. For
 * each kept entry it records the entry, adds it to a PersonMergeStats for the total, and adds its
 * units to its site's row. groupSupports and companyMembers choose which supports belong to a
 * company, always leaving out supports merged into another.
 */
#include "core/ledger/support_summary.h"

#include <QSet>

namespace kobarun {

namespace {

// Walks the reports in stored order, blocks and entries in order, and adds up the entries `take` accepts.
template <class Take>
SupportSummary collect(const Data& data, Take take) {
    SupportSummary s;
    s.rule = LaborRule::of(data);
    PersonMergeStats counted;
    QHash<QString, qsizetype> siteIndex;
    for (const auto& r : data.reports) {
        for (const Work& w : r->works) {
            for (const CompanionDetail& c : w.companionDetails) {
                // `take` sees the whole report so a predicate can test its date as well as the
                // entry.
                if (!take(*r, c)) continue;
                const QString site = siteName(data, w);
                // Units come from the data's rule, applied to each entry's minutes on its own.
                const std::int64_t units = s.rule.units(c.workMinutes);
                s.entries.push_back({r, site, c.name, c.workMinutes, units});
                counted.addEntry(c, s.rule);
                // siteIndex gives a site name's place in siteUnits, so sites keep first-seen order
                // and each name's units add to one row.
                auto it = siteIndex.find(site);
                if (it == siteIndex.end()) {
                    it = siteIndex.insert(site, s.siteUnits.size());
                    s.siteUnits.push_back({site, 0});
                }
                s.siteUnits[*it].second = saturatingAdd(s.siteUnits[*it].second, units);
            }
        }
    }
    // The total comes from the same PersonMergeStats rules as the per-person figures, not from
    // summing the entries.
    s.total = counted.work;
    return s;
}

}  // namespace

SupportGroups groupSupports(const Data& data) {
    QSet<QString> companyIds;
    for (const auto& c : data.externalSupportCompanies) companyIds.insert(c->id);
    QHash<QString, RecordList<ExternalSupport>> members;
    SupportGroups groups;
    for (const auto& s : data.externalSupports) {
        if (s->mergedIntoPersonId) continue;
        // A support without a company, or naming a company not in the list, goes to unassigned.
        if (s->companyId && companyIds.contains(*s->companyId))
            members[*s->companyId].push_back(s);
        else
            groups.unassigned.push_back(s);
    }
    // Companies keep stored order; one without members gets an empty list from value().
    for (const auto& c : data.externalSupportCompanies) groups.companies.push_back({c, members.value(c->id)});
    return groups;
}

RecordList<ExternalSupport> companyMembers(const Data& data, const QString& companyId) {
    RecordList<ExternalSupport> members;
    for (const auto& s : data.externalSupports)
        if (s->companyId == companyId && !s->mergedIntoPersonId) members.push_back(s);
    return members;
}

CostedMinutes companyTotal(const RecordList<ExternalSupport>& members, const QHash<QString, PersonMergeStats>& stats) {
    CostedMinutes total;
    // A member without stats gets a default-constructed value from value().
    for (const auto& m : members) total.add(stats.value(m->id).work);
    return total;
}

SupportSummary summarizeSupport(const Data& data, const QString& supportId) {
    // No type or period test: every entry naming exactly this id counts, over all dates. Entries
    // naming a support merged into it are not included.
    return collect(data, [&](const Report&, const CompanionDetail& c) { return c.externalSupportId == supportId; });
}

SupportSummary summarizeSupportCompany(const Data& data, const QString& companyId, const DayPeriod& period) {
    QSet<QString> memberIds;
    // Only unmerged members are taken, so entries naming a merged-away support of the company are
    // not counted.
    for (const auto& m : companyMembers(data, companyId)) memberIds.insert(m->id);
    const DayPeriod::Instants range = period.instants();
    return collect(data, [&](const Report& r, const CompanionDetail& c) {
        // The support type is required as well as a member id, and the report must fall in the
        // period by instant.
        return c.type == CompanionType::externalSupport && c.externalSupportId &&
               memberIds.contains(*c.externalSupportId) && range.contains(r.date);
    });
}

}  // namespace kobarun
