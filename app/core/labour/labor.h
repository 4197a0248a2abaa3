#pragma once

#include <QDate>
#include <QHash>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/model/models.h"

namespace kobarun {

// a + b held at the ends of the 64-bit range. Sums of amounts and minutes use it: a damaged data file (a
// hand-edited rate or minutes of 10^18) then shows the largest figure, never a wrapped negative one.
constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
    if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b) return std::numeric_limits<std::int64_t>::min();
    return a + b;
}

// Cost of `minutes` at `rate` yen per man-day: minutes × rate ÷ minutesPerDay, rounded half away from
// zero, held within the 64-bit range. 0 when the basis is not positive (nothing may divide by it).
std::int64_t laborCost(std::int64_t minutes, std::int64_t rate, std::int64_t minutesPerDay);
// Minutes as man-days; 0.0 when the basis is not positive.
double laborDays(std::int64_t minutes, std::int64_t minutesPerDay);
// Companion minutes clamped to 0..1440.
std::int64_t clampedMinutes(std::int64_t minutes);

// The minutes of one man-day the firm may set: one minute up to a whole day.
inline constexpr int kMinLaborBasis = 1;
inline constexpr int kMaxLaborBasis = 1440;
// The basis typed in its setting, or none: a whole decimal number within those limits, blanks around it
// ignored (full-width digits and blanks count as their ASCII forms).
std::optional<int> parseLaborBasis(const QString& text);

// The firm's rule for man-days and their cost, applied to each entry (a reporter's block or a companion
// entry) on its own; every figure of the program is built from it.
//
// An entry's man-days are held as whole "units" of the rule, so that sums by site, person, company or day
// add integers and a total's man-days are `days(sum of units)`:
// - the standard rule (no rounding): a unit is a minute; days = minutes ÷ basis, unrounded, and an entry
//   costs minutes × rate ÷ basis rounded to whole yen;
// - rounding: a unit is a hundredth of a man-day; an entry's man-days (minutes ÷ basis) are rounded to the
//   chosen unit in the chosen direction, and it costs those man-days × rate rounded to whole yen (halves
//   away from zero). Integer arithmetic throughout: no floating point tie decides a figure.
// A basis that is not positive (only a damaged file holds one) gives 0 man-days and ¥0.
struct LaborRule {
    std::int64_t minutesPerDay = 480;
    std::optional<LaborRounding> rounding;

    static LaborRule of(const Data& data) { return {data.laborMinutesPerDay, data.laborRounding}; }

    bool rounds() const { return rounding.has_value(); }
    // An entry's man-days in the rule's units.
    std::int64_t units(std::int64_t minutes) const;
    // Units as man-days, for display and for spreadsheets.
    double days(std::int64_t units) const;
    // An entry's yen at `rate`.
    std::int64_t cost(std::int64_t minutes, std::int64_t rate) const { return unitsCost(units(minutes), rate); }
    std::int64_t unitsCost(std::int64_t units, std::int64_t rate) const;
    // One whole man-day in the rule's units; 0 without a positive basis.
    std::int64_t dayUnits() const { return minutesPerDay <= 0 ? 0 : rounding ? 100 : minutesPerDay; }
    // A report's own man-days (its blocks, each an entry) and its reporter's yen: the standard rule
    // prices the report's minutes at once, rounding counts block by block.
    std::int64_t reportUnits(const Report& report) const;
    std::int64_t reportCost(const Report& report, std::int64_t rate) const;
    // Decimals to show man-days with where `preferred` would do: rounded man-days are shown whole (two).
    int decimals(int preferred) const { return rounds() ? std::max(preferred, 2) : preferred; }

    // The choice in words, for the setting and its history line: "分単位で計算（標準）",
    // "0.25人工単位で四捨五入".
    QString label() const;
    // The one line that pages and outputs show beside their figures.
    QString explanation() const;

    bool operator==(const LaborRule&) const = default;
};

// The basis as a length of time: "8時間", "7時間30分", "45分".
QString basisText(std::int64_t minutesPerDay);
// A unit of rounding in man-days: "0.25".
QString roundingUnitText(int hundredths);

// Minutes, their man-days in the rule's units and their cost at the rate snapshot of each record counted.
// A record without a snapshot still adds its minutes; its cost cannot be known, so `missingRate` tells that
// `cost` falls short.
struct CostedMinutes {
    std::int64_t minutes = 0;
    std::int64_t units = 0;
    std::int64_t cost = 0;
    bool missingRate = false;

    // One entry of `recordMinutes`.
    void add(std::int64_t recordMinutes, const std::optional<std::int64_t>& rate, const LaborRule& rule);
    // A report's own work (its blocks).
    void addReport(const Report& report, const LaborRule& rule);
    void add(const CostedMinutes& other);
};

// One work block of one report, as passed to summarizeLabor.
struct ReportWork {
    const Report* report;
    const Work* work;
};

// The minutes are the entries' exact minutes; the units their man-days under the rule (see LaborRule), from
// which the man-day getters are made, so that a total is the sum of its parts' units.
struct LaborSummary {
    std::int64_t minutesPerDay = 480;
    std::optional<LaborRounding> rounding;
    std::int64_t reporterMinutes = 0;
    std::int64_t companyCompanionMinutes = 0;
    std::int64_t supportMinutes = 0;
    std::int64_t otherMinutes = 0;
    std::int64_t reporterUnits = 0;
    std::int64_t companyCompanionUnits = 0;
    std::int64_t supportUnits = 0;
    std::int64_t otherUnits = 0;
    std::int64_t reporterCost = 0;
    std::int64_t companyCompanionCost = 0;
    std::int64_t supportCost = 0;
    bool missingSupportRate = false;
    bool possibleDuplicate = false;

    LaborRule rule() const { return {minutesPerDay, rounding}; }
    std::int64_t companyUnits() const { return saturatingAdd(reporterUnits, companyCompanionUnits); }
    std::int64_t totalUnits() const { return saturatingAdd(companyUnits(), saturatingAdd(supportUnits, otherUnits)); }
    double companyLabor() const { return rule().days(companyUnits()); }
    double supportLabor() const { return rule().days(supportUnits); }
    double otherLabor() const { return rule().days(otherUnits); }
    double totalLabor() const { return rule().days(totalUnits()); }
    std::int64_t companyCost() const { return saturatingAdd(reporterCost, companyCompanionCost); }
    std::int64_t totalCost() const { return saturatingAdd(companyCost(), supportCost); }
};

// Cost of one companion entry as the ledgers count it: its minutes clamped to 0..1440 at its rate snapshot,
// by the rule; none without a snapshot or without a positive basis.
std::optional<std::int64_t> entryCost(const CompanionDetail& c, const LaborRule& rule);

// Where and when the work of a block was done, as the duplicate warnings compare it: the local calendar day
// of its report and its site (unlinked blocks all count as one site). One person's work noted under the same
// DaySite in two different reports may be counted twice.
struct DaySite {
    QDate day;
    std::optional<QString> siteId;
    bool operator==(const DaySite&) const = default;
};
DaySite daySite(const Report& report, const Work& work);

// The same-day-and-site rule over many blocks at once: notes of (person, report, block), each answered
// against the notes taken before it.
class SameDaySiteIndex {
public:
    // Notes that the person worked in `work` of `report`.
    void note(const QString& person, const Report& report, const Work& work);
    // Whether the person was noted in a report other than `report` on that day at that site.
    bool inOtherReport(const QString& person, const Report& report, const Work& work) const;
    // inOtherReport, asked before noting: true when this note repeats the person's work already noted for
    // that day and site from an earlier report.
    bool noteRepeats(const QString& person, const Report& report, const Work& work);

private:
    struct Key {
        QString person;
        DaySite at;
        bool operator==(const Key&) const = default;
        friend size_t qHash(const Key& k, size_t seed = 0) {
            return qHashMulti(seed, k.person, k.at.day, int(k.at.siteId.has_value()), k.at.siteId.value_or(QString()));
        }
    };
    struct Noted {
        QString first;      // the id of the first report noted
        bool more = false;  // another report was noted too
    };
    QHash<Key, Noted> notes_;
};

// True when the own-company companion entry `c` of block `w` in report `r` names a person whose own report
// of the same calendar date has a block at the same site (so his minutes already count as a reporter).
bool isDuplicateCompanion(const Data& data, const Report& r, const Work& w, const CompanionDetail& c);

LaborSummary summarizeLabor(const Data& data, const std::vector<ReportWork>& pairs);

// isDuplicateCompanion for the companion entries of a set of pairs, without a walk over all reports for
// each entry: the own reports of the employees named by those entries are gathered once. For summaries over
// many blocks (a busy site over years); it answers for entries of `pairs` only and must not outlive `data`'s
// current reports.
class CompanionDuplicates {
public:
    CompanionDuplicates(const Data& data, const std::vector<ReportWork>& pairs);
    bool isDuplicate(const Report& r, const Work& w, const CompanionDetail& c) const;

private:
    SameDaySiteIndex ownBlocks_;  // the blocks of the own reports of the employees named, by employee id
};

// summarizeLabor with the duplicate rule answered by `duplicates` (made for the same pairs).
LaborSummary summarizeLabor(const Data& data, const std::vector<ReportWork>& pairs,
                            const CompanionDuplicates& duplicates);

}  // namespace kobarun
