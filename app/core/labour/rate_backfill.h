#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/labour/labor.h"
#include "core/model/models.h"

namespace kobarun {

// The answer of the backfill question.
enum class RateBackfillDecision { futureOnly, apply, cancel };

// One unpriced companion entry: its report as listed, and the entry's block and place in it by id, so that
// a plan that waited for the user finds the entry again in the report as stored then.
struct UnpricedCompanion {
    std::shared_ptr<Report> report;
    QString workId;
    CompanionKey companion;
    // Whether the ledgers and the 出面表 count the entry. They do not when the person's own report of that
    // day and site already counts her, nor when a support is named again in the same block. Such an entry
    // is priced all the same (it counts again once its own report or the other mention is gone), but it is
    // no part of what the preview says the rate will cost.
    bool counted = true;

    // The entry in the listed report, or nullptr.
    CompanionDetail* detail() const;
};

// A person's past records whose rate snapshot is still empty, and what filling them with a rate would mean.
// The lists hold the stored records, so `apply` changes the data in place.
class RateBackfillPlan {
public:
    static RateBackfillPlan forEmployee(const Data& data, const Employee& employee);
    static RateBackfillPlan forExternalSupport(const Data& data, const ExternalSupport& support);

    const Data* sourceData = nullptr;
    QString personName;
    RecordList<Report> unpricedReports;  // own reports; always empty for an external support
    std::vector<UnpricedCompanion> unpricedCompanions;

    int count() const { return int(unpricedReports.size() + unpricedCompanions.size()); }
    bool isEmpty() const { return count() == 0; }
    // Earliest / latest date of the unpriced reports and of the reports holding the unpriced entries.
    std::optional<DateTime> firstDate() const;
    std::optional<DateTime> lastDate() const;
    // The preview counts what the ledgers and the 出面表 will show for the records priced: the own reports'
    // blocks and the counted companion entries, their minutes clamped to 0..1440 as the ledgers clamp them.
    std::int64_t totalMinutes() const;
    // The same records' man-days by the rule, in its units: each block and each entry on its own.
    std::int64_t totalUnits() const;
    double totalLabor() const;  // 0 when the man-day basis is below 1
    // Cost at `rate` by the rule: one rounding per block of an own report, one per companion entry.
    std::int64_t projectedCost(std::int64_t rate) const;
    // The entries priced but not counted (see UnpricedCompanion::counted), and their man-days by the rule.
    int uncountedCount() const;
    std::int64_t uncountedUnits() const;
    // The one line the question shows about them; empty when there are none.
    QString uncountedNote() const;
    LaborRule rule() const { return sourceData ? LaborRule::of(*sourceData) : LaborRule{0, std::nullopt}; }

    // Writes `rate` into every listed snapshot, found again by id in the data as it is now (an import may
    // have replaced a report by its revision meanwhile), that is still empty and still belongs to the
    // person; returns how many were written. Neither logs nor saves.
    int apply(std::int64_t rate);
    // The note of the history line "過去未設定単価適用".
    QString auditNote(std::int64_t rate, int written) const;

private:
    static RateBackfillPlan forPerson(const Data& data, const QString& name, const QString& id, bool employee);
    bool namesPerson(const CompanionDetail& c) const;
    // Marks the companion entries that the 出面表 of their month leaves out.
    void markUncounted(const Data& data);
    // Units of the listed records, counted ones or the others.
    std::int64_t unitsOf(bool counted) const;
    // The date of all listed records that no other is `beyond`.
    std::optional<DateTime> extremeDate(bool (*beyond)(const DateTime&, const DateTime&)) const;

    QString personId_;
    bool employee_ = true;
};

// The unpriced external support entries of a site, grouped for the dialog "応援単価の未適用実績".
struct MissingSupportRateGroup {
    QString key;                               // support id, else companion id, else "name:{name}:{affiliation}"
    std::shared_ptr<ExternalSupport> support;  // the stored support of the first entry, if linked and present
    QString title;                             // the support's name, else the first entry's name
    QString affiliation;                       // the first entry's, else the support's, else "所属未設定"
    std::int64_t minutes = 0;                  // raw minutes of all entries of the group
    std::int64_t units = 0;                    // their man-days by the rule, entry by entry
    double labor = 0.0;                        // those units as man-days
    int entries = 0;

    std::optional<std::int64_t> currentRate() const { return support ? support->rate : std::optional<std::int64_t>(); }
};

// The grouping key of one unpriced support entry.
QString missingSupportRateKey(const CompanionDetail& entry);
// Entries of type externalSupport without a snapshot over the pairs in order, grouped by key in the order
// of each group's first entry.
std::vector<MissingSupportRateGroup> missingSupportRateGroups(const Data& data, const std::vector<ReportWork>& pairs);

}  // namespace kobarun
