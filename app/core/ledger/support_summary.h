#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/labour/labor.h"
#include "core/labour/person_merge.h"
#include "core/ledger/day_period.h"
#include "core/model/models.h"

namespace kobarun {

// The external supports as the people page lists them: one group per company in stored order (every
// status, also without members), then the supports without a known company. Merged supports are left out.
struct SupportGroups {
    struct Company {
        std::shared_ptr<ExternalSupportCompany> company;
        RecordList<ExternalSupport> members;
    };
    std::vector<Company> companies;
    RecordList<ExternalSupport> unassigned;
};
SupportGroups groupSupports(const Data& data);

// The supports of a company that are not merged into another, in stored order.
RecordList<ExternalSupport> companyMembers(const Data& data, const QString& companyId);

// A company group's figures: the figures of its members (PersonMerge::allSupportStats) added up.
CostedMinutes companyTotal(const RecordList<ExternalSupport>& members, const QHash<QString, PersonMergeStats>& stats);

// One companion entry of a support, with the report and the site it stands under.
struct SupportEntry {
    std::shared_ptr<Report> report;
    QString site;
    QString companionName;
    std::int64_t minutes = 0;
    std::int64_t units = 0;  // its man-days by the rule
};

// What the support details show: the entries in stored order (reports, blocks, entries), their figures
// counted as the support rows count them (PersonMergeStats), and the units of the rule per site name in
// order of first occurrence.
struct SupportSummary {
    std::vector<SupportEntry> entries;
    CostedMinutes total;
    QList<std::pair<QString, std::int64_t>> siteUnits;
    LaborRule rule;
};

// Every entry linked to the support, over all dates.
SupportSummary summarizeSupport(const Data& data, const QString& supportId);
// The support entries of the company's members (companyMembers) dated in `period`.
SupportSummary summarizeSupportCompany(const Data& data, const QString& companyId, const DayPeriod& period);

}  // namespace kobarun
