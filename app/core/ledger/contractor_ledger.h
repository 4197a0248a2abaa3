#pragma once

#include <QDate>
#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/labour/labor.h"
#include "core/ledger/day_period.h"
#include "core/model/models.h"

namespace kobarun {

// A period of whole calendar days, both ends included.
class LedgerDateRange {
public:
    // Keeps only the calendar dates; ArgumentError "終了日は開始日以降にしてください" when end < start.
    LedgerDateRange(const DateTime& start, const DateTime& end);
    LedgerDateRange(const QDate& start, const QDate& end);

    // Local midnight of the first and of the last day.
    DateTime start() const { return DateTime::localDate(start_); }
    DateTime end() const { return DateTime::localDate(end_); }
    QDate startDate() const { return start_; }
    QDate endDate() const { return end_; }

    bool contains(const DateTime& dateTime) const;
    // A calendar month from its first to its last day; a calendar year from 1 January to 31 December.
    bool isWholeMonth() const;
    bool isWholeYear() const;

private:
    QDate start_;
    QDate end_;
};

// The first and last day of `period` on `today`. A custom period runs from `customStart` to `customEnd`, an
// end not picked yet being that of today's month; ArgumentError when the picked end is before the start.
LedgerDateRange ledgerPeriodRange(LedgerPeriod period, const QDate& today, const std::optional<QDate>& customStart = {},
                                  const std::optional<QDate>& customEnd = {});

// One counted external support entry. The pointers keep the report alive (the work and the companion
// share its ownership), so a result stays valid while the data changes under it.
struct ContractorLedgerDetail {
    std::shared_ptr<const Report> report;
    std::shared_ptr<const Work> work;
    std::shared_ptr<const CompanionDetail> companion;
    QString personId;
    QString personName;
    std::optional<QString> companyId;
    QString companyName;
    QString siteName;
    std::int64_t minutesPerDay = 480;
    std::optional<LaborRounding> rounding;
    // The same helper is named in an earlier report of the same day at the same site (two team mates
    // each naming him): this entry may pay one day of work twice. It is counted all the same.
    bool possibleDuplicate = false;

    QDate date() const { return report->date.date(); }
    LaborRule rule() const { return {minutesPerDay, rounding}; }
    std::int64_t minutes() const;
    std::int64_t units() const;  // the man-days of the rule, in its units
    double labor() const;
    std::optional<std::int64_t> projectedCost() const;
    // companyName, or personName when the entry has no company: the "外注先" column of the outputs.
    QString contractor() const { return companyName.isEmpty() ? personName : companyName; }
};

// What the marks "同日・同現場の重複の可能性" add up to: how many entries, and their amount (absent when one
// of them has none, as the ledger's amounts are).
struct PossibleDuplicates {
    int count = 0;
    std::optional<std::int64_t> cost = 0;

    void add(const std::optional<std::int64_t>& entryCost);
    bool any() const { return count > 0; }
};
PossibleDuplicates possibleDuplicatesOf(const std::vector<ContractorLedgerDetail>& details);
// "同日・同現場の重複の可能性 4件（¥88,000）", or "…（算出未完了）" when the amount is absent.
QString possibleDuplicatesText(const PossibleDuplicates& duplicates);
// The mark of one entry: "同日・同現場の重複の可能性".
QString possibleDuplicateMark();

// Totals over a list of details, shared by contractor groups and site ledgers.
struct ContractorLedgerTotals {
    std::vector<ContractorLedgerDetail> details;
    std::int64_t minutesPerDay = 480;
    std::optional<LaborRounding> rounding;

    LaborRule rule() const { return {minutesPerDay, rounding}; }
    int attendanceDays() const;
    int extendedPeople() const;
    std::int64_t totalMinutes() const;
    std::int64_t totalUnits() const;  // the sum of the details' units
    double totalLabor() const;
    bool hasMissingRate() const;
    // Absent when any entry lacks a rate (or no cost can be computed at all).
    std::optional<std::int64_t> projectedCost() const;
    int missingRatePeople() const;
    PossibleDuplicates possibleDuplicates() const { return possibleDuplicatesOf(details); }
};

// One contractor: a support company, or one support worker without a company.
struct ContractorLedgerGroup : ContractorLedgerTotals {
    QString name;
    std::optional<QString> companyId;
};

struct ContractorSiteLedger : ContractorLedgerTotals {
    QString siteName;
    int contractorCount() const;  // distinct people
};

struct ContractorLedgerResult {
    LedgerDateRange range;
    std::vector<ContractorLedgerDetail> details;
    std::vector<ContractorLedgerGroup> groups;
    std::vector<ContractorSiteLedger> sites;
    int duplicateCount = 0;
    int unlinkedCount = 0;
    LaborRule rule;  // the rule the figures follow

    // The whole period over every contractor: the grand total of the outputs.
    ContractorLedgerTotals totals() const;
};

class ContractorLedger {
public:
    static ContractorLedgerResult calculate(const Data& data, const LedgerDateRange& range);

    using SupportTable = QHash<QString, const ExternalSupport*>;
    // Follows mergedIntoPersonId to the surviving support; a cycle ends at the first id met again.
    static QString canonicalId(const SupportTable& supports, const QString& id);
    static QString canonicalId(const Data& data, const QString& id);
    // Later records with the same id replace earlier ones.
    static SupportTable supportTable(const Data& data);
};

// "2024-03-05"
QString dayKey(const QDate& date);

}  // namespace kobarun
