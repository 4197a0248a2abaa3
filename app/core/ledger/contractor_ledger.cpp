/*
 * Builds the contractor ledger from the reports whose date falls in a range. It takes each
 * companion entry of type external support, resolves merged supports to the id they end at, and
 * drops a repeat of one person in one block. It flags entries the same-day, same-site index
 * reports as repeats, then sorts the details. It buckets them by company (or by person without
 * one) and by site. Every detail, group and site ledger carries the labor rule, and per-entry and
 * total figures are computed from the details when asked, so nothing is cached. Cost totals become
 * none once any entry lacks a cost.
 */
#include "core/ledger/contractor_ledger.h"

#include <QSet>
#include <algorithm>

#include "core/labour/labor.h"
#include "core/model/format.h"

namespace kobarun {

// ---- Period --------------------------------------------------------------------------------------

LedgerDateRange::LedgerDateRange(const QDate& start, const QDate& end) : start_(start), end_(end) {
    // Equal dates are allowed and give a one-day range; only an end before the start throws.
    if (end_ < start_) throw ArgumentError(QStringLiteral("終了日は開始日以降にしてください"));
}

// Only the dates of the two instants are kept, so any time on the end day still falls inside the
// range.
LedgerDateRange::LedgerDateRange(const DateTime& start, const DateTime& end)
    : LedgerDateRange(start.date(), end.date()) {}

// Month bounds come from today: monthEnd is the day before next month's 1st, so it is right for 28
// to 31 days without a table.
LedgerDateRange ledgerPeriodRange(LedgerPeriod period, const QDate& today, const std::optional<QDate>& customStart,
                                  const std::optional<QDate>& customEnd) {
    const QDate monthStart(today.year(), today.month(), 1);
    const QDate monthEnd = monthStart.addMonths(1).addDays(-1);
    switch (period) {
        case LedgerPeriod::thisMonth:
            return LedgerDateRange(monthStart, monthEnd);
        case LedgerPeriod::lastMonth:
            // lastMonth ends the day before this month's 1st, so its length also follows the
            // calendar.
            return LedgerDateRange(monthStart.addMonths(-1), monthStart.addDays(-1));
        case LedgerPeriod::thisYear:
            return LedgerDateRange(QDate(today.year(), 1, 1), QDate(today.year(), 12, 31));
        case LedgerPeriod::custom:
            // A missing side of a custom range is filled from this month; a custom start later
            // than this month's end with no custom end makes the constructor throw.
            return LedgerDateRange(customStart.value_or(monthStart), customEnd.value_or(monthEnd));
    }
    // Reached only for a period value outside the enum.
    return LedgerDateRange(monthStart, monthEnd);
}

bool LedgerDateRange::contains(const DateTime& dateTime) const {
    const QDate d = dateTime.date();
    // Both ends are inclusive and compared as dates.
    return d >= start_ && d <= end_;
}

// True only when the start is a 1st and the end is the last day of that same month.
bool LedgerDateRange::isWholeMonth() const { return start_.day() == 1 && end_ == start_.addMonths(1).addDays(-1); }

bool LedgerDateRange::isWholeYear() const {
    return start_.month() == 1 && start_.day() == 1 && end_ == QDate(start_.year(), 12, 31);
}

// Zero-padded to year-month-day with dashes; the widths are minimums, so a five-digit year keeps
// all its digits.
QString dayKey(const QDate& date) {
    const auto pad = [](int v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); };
    return pad(date.year(), 4) + QLatin1Char('-') + pad(date.month(), 2) + QLatin1Char('-') + pad(date.day(), 2);
}

// ---- Detail --------------------------------------------------------------------------------------

std::int64_t ContractorLedgerDetail::minutes() const { return clampedMinutes(companion->workMinutes); }

// Minutes are clamped first, then turned into the rule's units, which labor() turns into man-days.
std::int64_t ContractorLedgerDetail::units() const { return rule().units(minutes()); }

double ContractorLedgerDetail::labor() const { return rule().days(units()); }

std::optional<std::int64_t> ContractorLedgerDetail::projectedCost() const { return entryCost(*companion, rule()); }

// ---- Possible duplicates -------------------------------------------------------------------------

void PossibleDuplicates::add(const std::optional<std::int64_t>& entryCost) {
    ++count;
    // Once one entry has no cost, the sum stays none for good while the count still rises: costs
    // 100 and none give count 2 and cost none.
    cost = cost && entryCost ? std::optional<std::int64_t>(saturatingAdd(*cost, *entryCost)) : std::nullopt;
}

PossibleDuplicates possibleDuplicatesOf(const std::vector<ContractorLedgerDetail>& details) {
    PossibleDuplicates out;
    for (const auto& d : details)
        if (d.possibleDuplicate) out.add(d.projectedCost());
    return out;
}

QString possibleDuplicateMark() { return QStringLiteral("同日・同現場の重複の可能性"); }

// Without a known cost the text says 算出未完了 instead of a misleading partial yen figure.
QString possibleDuplicatesText(const PossibleDuplicates& duplicates) {
    return possibleDuplicateMark() +
           QStringLiteral(" %1件（%2）")
               .arg(duplicates.count)
               .arg(duplicates.cost ? format::yen(*duplicates.cost) : QStringLiteral("算出未完了"));
}

// ---- Totals --------------------------------------------------------------------------------------

int ContractorLedgerTotals::attendanceDays() const {
    // Counts distinct dates regardless of person: three people on one day give 1.
    QSet<QDate> days;
    for (const auto& d : details) days.insert(d.date());
    return int(days.size());
}

int ContractorLedgerTotals::extendedPeople() const {
    QSet<std::pair<QString, qint64>> personDays;
    // Counts person-day pairs: one person twice on a day gives 1, two people on a day give 2.
    for (const auto& d : details) personDays.insert({d.personId, d.date().toJulianDay()});
    return int(personDays.size());
}

std::int64_t ContractorLedgerTotals::totalMinutes() const {
    std::int64_t sum = 0;
    // Plain addition, since each detail's minutes are clamped, unlike units and cost, which
    // saturate.
    for (const auto& d : details) sum += d.minutes();
    return sum;
}

std::int64_t ContractorLedgerTotals::totalUnits() const {
    std::int64_t sum = 0;
    for (const auto& d : details) sum = saturatingAdd(sum, d.units());
    return sum;
}

double ContractorLedgerTotals::totalLabor() const { return rule().days(totalUnits()); }

bool ContractorLedgerTotals::hasMissingRate() const {
    return std::any_of(details.begin(), details.end(), [](const auto& d) { return !d.companion->appliedRate; });
}

std::optional<std::int64_t> ContractorLedgerTotals::projectedCost() const {
    std::int64_t sum = 0;
    for (const auto& d : details) {
        const auto cost = d.projectedCost();
        // A single detail without a cost makes the whole total none rather than a sum that leaves
        // it out.
        if (!cost) return std::nullopt;
        sum = saturatingAdd(sum, *cost);
    }
    return sum;
}

int ContractorLedgerTotals::missingRatePeople() const {
    QSet<QString> people;
    for (const auto& d : details)
        if (!d.companion->appliedRate) people.insert(d.personId);
    return int(people.size());
}

ContractorLedgerTotals ContractorLedgerResult::totals() const {
    ContractorLedgerTotals all;
    // The totals own a copy of the details and the rule, so they stay valid apart from the result.
    all.details = details;
    all.minutesPerDay = rule.minutesPerDay;
    all.rounding = rule.rounding;
    return all;
}

int ContractorSiteLedger::contractorCount() const {
    QSet<QString> people;
    for (const auto& d : details) people.insert(d.personId);
    return int(people.size());
}

// ---- Calculation ---------------------------------------------------------------------------------

ContractorLedger::SupportTable ContractorLedger::supportTable(const Data& data) {
    SupportTable table;
    for (const auto& s : data.externalSupports) table.insert(s->id, s.get());
    return table;
}

QString ContractorLedger::canonicalId(const SupportTable& supports, const QString& id) {
    // The usual case, a support not merged into another: no chain to follow.
    if (const ExternalSupport* s = supports.value(id, nullptr);
        !s || !s->mergedIntoPersonId || s->mergedIntoPersonId->isEmpty())
        return id;
    QSet<QString> visited;
    QString current = id;
    for (;;) {
        // Stops on a merge cycle at the first id seen again: from A with A→B and B→A, it visits A,
        // then B, then meets A and returns A.
        if (visited.contains(current)) return current;
        visited.insert(current);
        const ExternalSupport* s = supports.value(current, nullptr);
        // The chain ends at an unknown id or one not merged; a merge into an id missing from the
        // table returns that missing id.
        if (!s || !s->mergedIntoPersonId || s->mergedIntoPersonId->isEmpty()) return current;
        current = *s->mergedIntoPersonId;
    }
}

QString ContractorLedger::canonicalId(const Data& data, const QString& id) {
    return canonicalId(supportTable(data), id);
}

namespace {

// Buckets in first-seen order; each keeps its details in the order given.
template <class Ledger, class KeyFn>
std::vector<Ledger> bucketed(const std::vector<ContractorLedgerDetail>& details, const LaborRule& rule, KeyFn key) {
    std::vector<Ledger> out;
    QHash<QString, std::size_t> index;
    for (const auto& d : details) {
        const QString k = key(d);
        auto it = index.find(k);
        if (it == index.end()) {
            // A key seen for the first time opens a new bucket at the end, which keeps the
            // first-seen order.
            it = index.insert(k, out.size());
            out.emplace_back();
            // Each bucket carries the rule so its own totals can be computed without the result.
            out.back().minutesPerDay = rule.minutesPerDay;
            out.back().rounding = rule.rounding;
        }
        out[*it].details.push_back(d);
    }
    return out;
}

}  // namespace

ContractorLedgerResult ContractorLedger::calculate(const Data& data, const LedgerDateRange& range) {
    const SupportTable supports = supportTable(data);
    QHash<QString, const ExternalSupportCompany*> companies;
    for (const auto& c : data.externalSupportCompanies) companies.insert(c->id, c.get());
    QHash<QString, const Site*> sites;
    for (const auto& s : data.sites) sites.insert(s->id, s.get());

    // The unlinked and duplicate counts start at zero and count entries that are left out of the
    // details.
    ContractorLedgerResult result{range, {}, {}, {}, 0, 0, LaborRule::of(data)};
    QSet<QString> seen;
    SameDaySiteIndex helperDays;
    for (const std::shared_ptr<Report>& report : data.reports) {
        if (!range.contains(report->date)) continue;
        for (const Work& work : report->works) {
            for (const CompanionDetail& entry : work.companionDetails) {
                if (entry.type != CompanionType::externalSupport) continue;
                // An external-support entry with no or an empty support id is counted as unlinked,
                // not listed.
                if (!entry.externalSupportId || entry.externalSupportId->isEmpty()) {
                    ++result.unlinkedCount;
                    continue;
                }
                const QString p = canonicalId(supports, *entry.externalSupportId);
                // The key uses the resolved id, so two entries in one block naming supports merged
                // into one person count once.
                const QString key = report->id + QLatin1Char('|') + work.id + QLatin1Char('|') + p;
                if (seen.contains(key)) {
                    ++result.duplicateCount;
                    continue;
                }
                seen.insert(key);

                const ExternalSupport* master = supports.value(p, nullptr);
                // Falls back to the id as written when the resolved id has no master, as when a
                // merge points to a missing record.
                if (!master) master = supports.value(*entry.externalSupportId, nullptr);

                ContractorLedgerDetail d;
                d.report = report;
                d.work = std::shared_ptr<const Work>(report, &work);
                d.companion = std::shared_ptr<const CompanionDetail>(report, &entry);
                d.personId = p;
                d.personName = master ? master->name : entry.name;
                if (master) d.companyId = master->companyId;
                // The company comes only from the master. When that company is missing from the
                // table, the entry's written affiliation is shown instead.
                if (d.companyId) {
                    const ExternalSupportCompany* company = companies.value(*d.companyId, nullptr);
                    d.companyName = company ? company->name : entry.affiliation;
                }
                const Site* site = work.siteId ? sites.value(*work.siteId, nullptr) : nullptr;
                // The master site's name, else the site text written on the block.
                d.siteName = site ? site->name : work.sourceSite;
                d.minutesPerDay = data.laborMinutesPerDay;
                d.rounding = data.laborRounding;
                // The flag is decided by the index built up across the reports in the order of
                // data.reports, so that order decides which entry gets it.
                d.possibleDuplicate = helperDays.noteRepeats(p, *report, work);
                result.details.push_back(std::move(d));
            }
        }
    }

    {
        // Each date once: turning an instant into a local date is far dearer than comparing two.
        std::vector<std::pair<QDate, std::size_t>> keys;
        keys.reserve(result.details.size());
        for (std::size_t i = 0; i < result.details.size(); ++i) keys.emplace_back(result.details[i].date(), i);
        // Sorted by date, then person name; the stable sort keeps report order for equal date and
        // name.
        std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return result.details[a.second].personName < result.details[b.second].personName;
        });
        std::vector<ContractorLedgerDetail> sorted;
        sorted.reserve(keys.size());
        // Each detail is moved once into its sorted place, and the moved-from vector is then
        // replaced.
        for (const auto& k : keys) sorted.push_back(std::move(result.details[k.second]));
        result.details = std::move(sorted);
    }

    // Prefixes keep a company id and a person id with the same text in separate groups.
    result.groups = bucketed<ContractorLedgerGroup>(result.details, result.rule, [](const auto& d) {
        return d.companyId ? QStringLiteral("company:") + *d.companyId : QStringLiteral("person:") + d.personId;
    });
    for (auto& g : result.groups) {
        // Every bucket has at least one detail, and the earliest after the sort names the group.
        const ContractorLedgerDetail& first = g.details.front();
        g.companyId = first.companyId;
        g.name = first.companyId ? first.companyName : first.personName;
    }
    // The stable sort keeps first-seen order for groups of equal name.
    std::stable_sort(result.groups.begin(), result.groups.end(),
                     [](const auto& a, const auto& b) { return a.name < b.name; });

    result.sites = bucketed<ContractorSiteLedger>(result.details, result.rule, [](const auto& d) {
        // Prefixed both ways so that no site id can meet a site text.
        return d.work->siteId ? QStringLiteral("site:") + *d.work->siteId : QStringLiteral("source:") + d.siteName;
    });
    // The site name comes from the bucket's first detail; every detail of a bucket with a site id
    // shares it.
    for (auto& s : result.sites) s.siteName = s.details.front().siteName;
    std::stable_sort(result.sites.begin(), result.sites.end(),
                     [](const auto& a, const auto& b) { return a.siteName < b.siteName; });
    return result;
}

}  // namespace kobarun
