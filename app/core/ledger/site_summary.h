#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/labour/labor.h"
#include "core/ledger/contractor_ledger.h"
#include "core/ledger/day_period.h"
#include "core/model/models.h"

namespace kobarun {

// The summary period of the site detail.
using SitePeriod = DayPeriod;

// One companion entry a duplicate warning is about.
struct SiteEntry {
    std::shared_ptr<const Report> report;
    const Work* work = nullptr;
    const CompanionDetail* companion = nullptr;

    // "2025/06/02　川口　北浜倉庫　山田さんの日報（同行）"
    QString describe(const Data& data) const;
};

// Everything the site detail shows about one site in a period, computed from the data as it is.
struct SiteSummary {
    // The blocks at the site whose report falls in the period: reports in stored order, blocks in order.
    std::vector<ReportWork> pairs;
    // Holds the reports of `pairs`, so the pointers stay valid while a dialog waits and the data changes.
    std::vector<std::shared_ptr<Report>> reports;
    LaborSummary labor;
    int reportCount = 0;
    QStringList participants;    // employee ids of the reporting persons, first seen first
    QStringList companionNames;  // distinct companion names of the blocks
    // Keys of the persons whose own-company minutes have no rate snapshot (employee id, else the report's
    // worker), and of the linked support companions without one.
    QStringList missingOwnRates;
    QStringList missingSupportRates;
    // Keys (companion id, else name) of the employee and support companions not linked to anyone yet: their
    // cost is missing because nobody knows who they are, not for want of a rate.
    QStringList unlinkedOwnCompanions;
    QStringList unlinkedSupportCompanions;
    // Support entries whose helper an earlier report of the same day at this site names already; they are
    // counted in the figures all the same, as the contractor ledger pays them.
    PossibleDuplicates supportDuplicates;
    std::vector<SiteEntry> supportDuplicateEntries;
    // Own-company companion entries left out because the person's own report of that day has a block at the
    // site (labor.possibleDuplicate): the entries behind "人工が重複している可能性があります".
    std::vector<SiteEntry> ownDuplicateEntries;

    bool ownIncomplete() const { return !missingOwnRates.isEmpty() || !unlinkedOwnCompanions.isEmpty(); }
    bool supportIncomplete() const { return !missingSupportRates.isEmpty() || !unlinkedSupportCompanions.isEmpty(); }
    bool rateWarning() const { return ownIncomplete() || supportIncomplete(); }
    int unlinkedCompanions() const { return int(unlinkedOwnCompanions.size() + unlinkedSupportCompanions.size()); }
    // "未紐付けの同行者 2名／社員単価 1名未設定／応援単価 2名未設定", naming only the causes there are.
    QString missingRateReasons() const;
};

SiteSummary summarizeSite(const Data& data, const QString& siteId, const SitePeriod& period);

// The 人工代 of one block in the site's report list: the reporting person's minutes at the report's rate. A
// report without a rate counts as ¥0 there; the summary's warnings tell that the figures are incomplete.
std::int64_t reportWorkCost(const ReportWork& row, const LaborRule& rule);

// The earliest local date of a report with a block at the site, over all periods.
std::optional<QDate> firstReportDate(const Data& data, const QString& siteId);

// The reports filed by `employeeId` with a block at the site, from all dates, in stored order.
std::vector<std::shared_ptr<Report>> siteReportsOf(const Data& data, const QString& siteId, const QString& employeeId);

}  // namespace kobarun
