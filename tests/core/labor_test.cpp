/*
 * Checks the labour arithmetic: how block and report minutes are clamped, how laborCost rounds and
 * saturates, how summarizeLabor splits minutes and costs by companion type, and when a companion
 * entry is dropped as a duplicate of that companion's own report. Builders in the anonymous
 * namespace make Work, CompanionDetail and Report values with fresh ids. pairsOf flattens reports
 * into the ReportWork pairs that summarizeLabor takes. Those pairs hold raw pointers into the
 * reports, so the reports must outlive them and their works must not be resized after pairing. The
 * last test stores figures near the 64-bit limit and expects summaries, person stats, backfill
 * plans, ledgers and exports to hold at the largest value.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/labour/labor.h"
#include "core/labour/person_merge.h"
#include "core/labour/rate_backfill.h"
#include "core/ledger/contractor_ledger.h"
#include "core/model/format.h"
#include "core/output/exporter.h"
#include "core/storage/store.h"

using namespace kobarun;

namespace {

// The int64 extremes stand for damaged stored values; the minute and cost arithmetic is expected
// neither to overflow nor to wrap on them.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Builds one block with a fresh id, with start and end counted in minutes. An empty siteId gives a
// block linked to no site, and the duplicate tests expect two such blocks to match.
Work block(std::int64_t start, std::int64_t end, std::int64_t breakMinutes, std::optional<QString> siteId = {}) {
    Work w;
    w.id = newUuid();
    w.sourceSite = QStringLiteral("現場");
    w.siteId = std::move(siteId);
    w.start = start;
    w.end = end;
    w.breakMinutes = breakMinutes;
    return w;
}

// Leaving rate empty models an entry with no stored rate. employeeId links the entry to an
// employee, which the duplicate check needs before it can search for that employee's own report.
CompanionDetail companion(CompanionType type, std::int64_t minutes, std::optional<std::int64_t> rate = {},
                          std::optional<QString> employeeId = {}) {
    CompanionDetail c;
    c.name = QStringLiteral("同行者");
    c.type = type;
    c.workMinutes = minutes;
    c.appliedRate = rate;
    c.employeeId = std::move(employeeId);
    return c;
}

// The date also serves as the update and receive time. rate is the reporting person's own rate,
// and employeeId ties the report to an employee.
std::shared_ptr<Report> report(DateTime date, std::vector<Work> works, std::optional<std::int64_t> rate = {},
                               std::optional<QString> employeeId = {}) {
    auto r = std::make_shared<Report>();
    r->id = newUuid();
    r->personId = newUuid();
    r->worker = QStringLiteral("山田太郎");
    r->date = date;
    r->updatedAt = date;
    r->receivedAt = date;
    r->works = std::move(works);
    r->appliedRate = rate;
    r->employeeId = std::move(employeeId);
    return r;
}

// Every block of the given reports, as the pages pass them.
std::vector<ReportWork> pairsOf(const std::vector<std::shared_ptr<Report>>& reports) {
    // Each pair points into the report's own works vector, so a later change to that report is
    // seen through the pair.
    std::vector<ReportWork> pairs;
    for (const auto& r : reports)
        for (const Work& w : r->works) pairs.push_back({r.get(), &w});
    return pairs;
}

// Eight in the morning, local time, shared by most reports; the duplicate tests compare only its
// calendar day.
const DateTime kDay = DateTime::local(2025, 5, 3, 8, 0);

}  // namespace

// A block's minutes are end minus start minus break, clamped to 0..1440. For example 1020 - 480 -
// 60 = 480, a span from 0 to 2000 caps at 1440, and a break longer than the span gives 0.
TEST(LaborMinutesTest, BlockMinutesAreClampedWithoutOverflow) {
    struct Case {
        std::int64_t start, end, breakMinutes, expected;
    };
    // The extreme rows expect the clamp to hold even where end - start itself would overflow
    // int64. For instance kMin to kMax gives 1440, while kMax - 1000 to kMax with a 520 break
    // stays exact at 480.
    const Case cases[] = {
        {480, 1020, 60, 480},
        {600, 540, 0, 0},    // end before start: no wrap past midnight
        {480, 540, 90, 0},   // break longer than the span
        {0, 2000, 0, 1440},  // more than a day
        {480, 480, 0, 0},
        {480, 500, -30, 50},    // a negative break adds, as written
        {kMin, kMax, 0, 1440},  // damaged files: no signed overflow
        {kMax, kMin, 0, 0},
        {0, 0, kMin, 1440},
        {kMax - 1000, kMax, 520, 480},  // huge values that cancel stay exact
        {kMin, kMin + 1000, 520, 480},
        {std::int64_t(1) << 62, (std::int64_t(1) << 62) + 500, 20, 480},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(block(c.start, c.end, c.breakMinutes).minutes(), c.expected)
            << c.start << " " << c.end << " " << c.breakMinutes;
    }
}

// Each block is clamped before the sum, but the sum itself is not. So 600 + 1440 = 2040, and two
// over-long blocks give 1440 + 1440 = 2880. A reversed block adds 0, and an empty report gives 0.
TEST(LaborMinutesTest, ReportMinutesSumClampedBlocksWithoutClampingTheSum) {
    EXPECT_EQ(report(kDay, {block(0, 600, 0), block(0, 1440, 0)})->minutes(), 2040);
    EXPECT_EQ(report(kDay, {block(0, 2000, 0), block(0, 3000, 0)})->minutes(), 2880);
    EXPECT_EQ(report(kDay, {block(600, 0, 0), block(480, 1020, 60)})->minutes(), 480);
    EXPECT_EQ(report(kDay, {})->minutes(), 0);
}

// laborCost is minutes × rate / basis, rounded half away from zero. So 12 × 20 / 480 = 0.5 gives
// 1, -0.5 gives -1, and 7 × 1000 / 480 = 14.58 gives 15. A basis of 0 or below yields 0, and a
// product beyond int64 saturates at kMax or kMin.
TEST(LaborCostTest, RoundsHalvesAwayFromZeroAndNeverDividesByANonPositiveBasis) {
    struct Case {
        std::int64_t minutes, rate, basis, expected;
    };
    const Case cases[] = {
        {12, 20, 480, 1},                                                        // 0.5
        {-12, 20, 480, -1},                                                      // -0.5
        {36, 20, 480, 2},                                                        // 1.5
        {450, 18000, 480, 16875}, {7, 1000, 480, 15},                            // 14.58
        {14, 1000, 480, 29},                                                     // 29.17
        {11, 20, 480, 0},                                                        // 0.458
        {480, 0, 480, 0},                                                        // a rate of 0 is a real rate
        {480, 18000, 0, 0},       {480, 18000, -480, 0}, {1440, kMax, 1, kMax},  // saturates instead of overflowing
        {1440, kMin, 1, kMin},
    };
    for (const Case& c : cases)
        EXPECT_EQ(laborCost(c.minutes, c.rate, c.basis), c.expected) << c.minutes << " " << c.rate << " " << c.basis;
    // laborDays divides without rounding, so 540 / 480 = 1.125. A non-positive basis gives 0.0.
    EXPECT_EQ(laborDays(540, 480), 1.125);
    EXPECT_EQ(laborDays(540, 0), 0.0);
    EXPECT_EQ(laborDays(540, -1), 0.0);
}

// The block gives the reporter 480 minutes at 20000 per 480, so the cost is 20000. Employee
// companions add up to 480 + 240 = 720 minutes, but only the priced one costs 16000. Support costs
// 450 × 18000 / 480 = 16875, and the other and unknown entries share 120 + 60 = 180 uncosted
// minutes.
TEST(LaborSummaryTest, BucketsMinutesAndCostsByCompanionType) {
    Data data;
    Work w = block(480, 1020, 60);
    w.companionDetails = {
        companion(CompanionType::employee, 480, 16000),
        companion(CompanionType::employee, 240),  // own company without a rate: minutes, no cost, no flag
        companion(CompanionType::externalSupport, 450, 18000),
        companion(CompanionType::other, 120, 99999),  // never costed, whatever its snapshot says
        companion(CompanionType::unknown, 60),
    };
    data.reports.push_back(report(kDay, {w}, 20000));
    const LaborSummary s = summarizeLabor(data, pairsOf(data.reports));
    EXPECT_EQ(s.minutesPerDay, 480);
    EXPECT_EQ(s.reporterMinutes, 480);
    EXPECT_EQ(s.reporterCost, 20000);
    EXPECT_EQ(s.companyCompanionMinutes, 720);
    EXPECT_EQ(s.companyCompanionCost, 16000);
    EXPECT_EQ(s.supportMinutes, 450);
    EXPECT_EQ(s.supportCost, 16875);
    EXPECT_EQ(s.otherMinutes, 180);
    EXPECT_FALSE(s.missingSupportRate);
    EXPECT_FALSE(s.possibleDuplicate);
    // Man-days divide by the 480-minute basis. Company labour counts the reporter and the employee
    // companions together, 480 + 720 = 1200 minutes.
    EXPECT_DOUBLE_EQ(s.companyLabor(), 1200.0 / 480);
    EXPECT_DOUBLE_EQ(s.supportLabor(), 450.0 / 480);
    EXPECT_DOUBLE_EQ(s.otherLabor(), 180.0 / 480);
    EXPECT_DOUBLE_EQ(s.totalLabor(), 1830.0 / 480);
    // companyCost is the reporter's cost plus the employee companions' cost, 20000 + 16000 =
    // 36000. totalCost adds support on top: 36000 + 16875 = 52875.
    EXPECT_EQ(s.companyCost(), 36000);
    EXPECT_EQ(s.totalCost(), 52875);
}

// The unpriced support entry still counts its 300 minutes and sets missingSupportRate. The
// unpriced reporter costs 0 but raises no flag.
TEST(LaborSummaryTest, MissingRatesKeepMinutesAndOnlySupportSetsTheFlag) {
    Data data;
    Work w = block(480, 1020, 60);
    w.companionDetails = {companion(CompanionType::externalSupport, 300),
                          companion(CompanionType::externalSupport, 480, 24000)};
    data.reports.push_back(report(kDay, {w}));  // reporting person without a rate
    const LaborSummary s = summarizeLabor(data, pairsOf(data.reports));
    EXPECT_EQ(s.reporterMinutes, 480);
    EXPECT_EQ(s.reporterCost, 0);
    EXPECT_DOUBLE_EQ(s.companyLabor(), 1.0);
    EXPECT_EQ(s.supportMinutes, 780);
    EXPECT_EQ(s.supportCost, 24000);
    EXPECT_TRUE(s.missingSupportRate);

    // With no support entries at all, the flag stays false.
    Data noSupport;
    noSupport.reports.push_back(report(kDay, {block(480, 1020, 60)}));
    EXPECT_FALSE(summarizeLabor(noSupport, pairsOf(noSupport.reports)).missingSupportRate);
}

// Companion minutes are clamped like block minutes. -30 becomes 0, so its rate costs nothing; 2000
// becomes 1440 and, at 480 per 480, costs 1440; kMax also becomes 1440.
TEST(LaborSummaryTest, CompanionMinutesAreClamped) {
    Data data;
    Work w = block(0, 0, 0);
    w.companionDetails = {companion(CompanionType::employee, -30, 1000),
                          companion(CompanionType::externalSupport, 2000, 480),
                          companion(CompanionType::unknown, kMax)};
    data.reports.push_back(report(kDay, {w}));
    const LaborSummary s = summarizeLabor(data, pairsOf(data.reports));
    EXPECT_EQ(s.companyCompanionMinutes, 0);
    EXPECT_EQ(s.companyCompanionCost, 0);
    EXPECT_EQ(s.supportMinutes, 1440);
    EXPECT_EQ(s.supportCost, 1440);
    EXPECT_EQ(s.otherMinutes, 1440);
}

// The report has two 7-minute blocks at 1000 per 480. The summary rounds per block, 14.58 to 15
// twice for 30, while Store::cost rounds the report's 14 minutes once, 29.17 to 29.
TEST(LaborSummaryTest, RoundsPerBlockWhileStoreCostRoundsPerReport) {
    Store store;
    store.data.reports.push_back(report(kDay, {block(480, 487, 0), block(600, 607, 0)}, 1000));
    const Report& r = *store.data.reports[0];
    EXPECT_EQ(summarizeLabor(store.data, pairsOf(store.data.reports)).reporterCost, 30);
    EXPECT_EQ(store.cost(r), 29);

    // A copy without appliedRate costs 0 rather than being priced at some default.
    Report unpriced = r;
    unpriced.appliedRate.reset();
    EXPECT_EQ(store.cost(unpriced), 0);
}

// A laborMinutesPerDay of 0 or below keeps all minutes but zeroes every cost and man-day figure,
// Store::cost included. The support entry is priced, so no missing rate is flagged.
TEST(LaborSummaryTest, NonPositiveBasisGivesNoCostsAndZeroManDays) {
    for (std::int64_t basis : {0, -480}) {
        Store store;
        store.data.laborMinutesPerDay = basis;
        Work w = block(480, 1020, 60);
        w.companionDetails = {companion(CompanionType::employee, 480, 16000),
                              companion(CompanionType::externalSupport, 480, 18000),
                              companion(CompanionType::other, 480)};
        store.data.reports.push_back(report(kDay, {w}, 20000));
        const LaborSummary s = summarizeLabor(store.data, pairsOf(store.data.reports));
        EXPECT_EQ(s.reporterMinutes, 480);
        EXPECT_EQ(s.supportMinutes, 480);
        EXPECT_EQ(s.totalCost(), 0);
        EXPECT_FALSE(s.missingSupportRate);
        EXPECT_EQ(s.companyLabor(), 0.0);
        EXPECT_EQ(s.supportLabor(), 0.0);
        EXPECT_EQ(s.otherLabor(), 0.0);
        EXPECT_EQ(s.totalLabor(), 0.0);
        EXPECT_EQ(store.cost(*store.data.reports[0]), 0);
    }
}

// The companion E (employee "e") in a report of another person on 2025-05-03 at site "s".
class DuplicateCompanionTest : public ::testing::Test {
protected:
    // Holds every report, including the own reports that withOwnReport adds.
    Data data;
    // The report listing employee e as a companion; it is the only report summarized.
    std::shared_ptr<Report> other;

    void SetUp() override {
        Work w = block(480, 1020, 60, QStringLiteral("s"));
        w.companionDetails = {companion(CompanionType::employee, 480, 16000, QStringLiteral("e"))};
        // The reporter has an employee id of its own, so its report is not e's unless a test
        // changes that.
        other = report(kDay, {w}, 20000, QStringLiteral("reporter"));
        data.reports.push_back(other);
    }

    // Adds E's own report; the summary is taken over the other report only.
    LaborSummary withOwnReport(DateTime date, std::optional<QString> siteId) {
        // e's report has one block at site x and a one-hour block at siteId. Only the second block
        // can match the other report's block, so siteId and the date decide the outcome.
        data.reports.push_back(report(date, {block(480, 1020, 60, QStringLiteral("x")), block(0, 60, 0, siteId)}, 16000,
                                      QStringLiteral("e")));
        return summarizeLabor(data, pairsOf({other}));
    }
};

// A report by e late on the same local day at site s marks the companion entry a possible
// duplicate. The entry is dropped from every bucket, while the reporter's own 480 minutes stay.
TEST_F(DuplicateCompanionTest, OwnReportOnTheSameDayAndSiteMakesTheEntryADuplicate) {
    const LaborSummary s = withOwnReport(DateTime::local(2025, 5, 3, 23, 59), QStringLiteral("s"));
    EXPECT_TRUE(s.possibleDuplicate);
    EXPECT_EQ(s.companyCompanionMinutes, 0);
    EXPECT_EQ(s.companyCompanionCost, 0);
    EXPECT_EQ(s.otherMinutes + s.supportMinutes, 0);
    EXPECT_EQ(s.reporterMinutes, 480);
}

TEST_F(DuplicateCompanionTest, ComparesLocalCalendarDatesAlsoForUtcValues) {
    // 2025-05-02T15:30Z is 2025-05-03 00:30 in Tokyo.
    EXPECT_TRUE(withOwnReport(DateTime::utc(2025, 5, 2, 15, 30), QStringLiteral("s")).possibleDuplicate);
}

// Each own report is popped before the next one is added, so the data never holds more than one
// own report at a time.
TEST_F(DuplicateCompanionTest, OtherDayOtherSiteOrUnlinkedEntryCounts) {
    EXPECT_FALSE(withOwnReport(DateTime::local(2025, 5, 4), QStringLiteral("s")).possibleDuplicate);
    data.reports.pop_back();
    // On another site the entry counts fully, with 480 minutes and a cost of 16000.
    const LaborSummary otherSite = withOwnReport(kDay, QStringLiteral("t"));
    EXPECT_FALSE(otherSite.possibleDuplicate);
    EXPECT_EQ(otherSite.companyCompanionMinutes, 480);
    EXPECT_EQ(otherSite.companyCompanionCost, 16000);
    data.reports.pop_back();

    // Without an employeeId, the entry cannot be tied to any report, so even the same day and site
    // give no duplicate.
    other->works[0].companionDetails[0].employeeId.reset();
    EXPECT_FALSE(withOwnReport(kDay, QStringLiteral("s")).possibleDuplicate);
}

TEST_F(DuplicateCompanionTest, UnlinkedBlocksMatchEachOther) {
    // With siteId cleared here and none passed below, the comparison is between two unlinked
    // blocks.
    other->works[0].siteId.reset();
    EXPECT_TRUE(withOwnReport(kDay, std::nullopt).possibleDuplicate);
}

TEST_F(DuplicateCompanionTest, TheSameReportIsNeverItsOwnDuplicate) {
    // The reporter named himself as a companion: his own report is excluded from the search.
    other->employeeId = QStringLiteral("e");
    // The only report matching employee e is the one being summarized, so the entry keeps its 480
    // minutes.
    const LaborSummary s = summarizeLabor(data, pairsOf({other}));
    EXPECT_FALSE(s.possibleDuplicate);
    EXPECT_EQ(s.companyCompanionMinutes, 480);
}

// A hand-edited data file with rates and minutes near the 64-bit limit: every sum of amounts and minutes
// that a page, a dialog or an export shows holds at the largest figure instead of wrapping to a negative one.
TEST(DamagedFiguresTest, HugeStoredRatesAndMinutesNeverWrapToNegativeSums) {
    Store store;
    Data& data = store.data;
    auto company = std::make_shared<ExternalSupportCompany>();
    company->id = QStringLiteral("c");
    company->name = QStringLiteral("鈴木工業");
    data.externalSupportCompanies.push_back(company);
    auto support = std::make_shared<ExternalSupport>(QStringLiteral("s"), QStringLiteral("高橋"), company->name, kDay);
    support->companyId = company->id;
    data.externalSupports.push_back(support);
    // Support entries linked to support record s, so that the person stats, the backfill plan and
    // the ledger find them.
    const auto helper = [](std::int64_t minutes, std::optional<std::int64_t> rate) {
        CompanionDetail c = companion(CompanionType::externalSupport, minutes, rate);
        c.externalSupportId = QStringLiteral("s");
        return c;
    };
    // Three reports, each with an employee companion and two support entries at kMax, plus a
    // second block repeating the helper. Sums over them would exceed int64 many times over.
    for (int day = 1; day <= 3; ++day) {
        Work w = block(0, 1440, 0, QStringLiteral("site"));
        w.companionDetails = {companion(CompanionType::employee, kMax, kMax, QStringLiteral("mate")),
                              helper(kMax, kMax), helper(kMax, std::nullopt)};
        // The helper once more in a block of its own, so that the ledger counts him again.
        Work second = block(0, 1440, 0, QStringLiteral("site"));
        second.companionDetails = {helper(1440, kMax)};
        data.reports.push_back(report(DateTime::local(2025, 5, day, 8), {w, second}, kMax, QStringLiteral("e")));
    }

    const LaborSummary s = summarizeLabor(data, pairsOf(data.reports));
    // Every cost bucket and total must hold at kMax rather than wrap to a negative value.
    for (const std::int64_t figure :
         {s.reporterCost, s.companyCompanionCost, s.supportCost, s.companyCost(), s.totalCost()})
        EXPECT_EQ(figure, kMax);
    EXPECT_EQ(store.cost(*data.reports[0]), kMax);

    // Per-person stats over all reports saturate the same way for reporter e, employee companion
    // mate and support person s.
    const PersonMergeStats own = PersonMerge::employeeStats(data, QStringLiteral("e"));
    EXPECT_EQ(own.work.cost, kMax);
    const PersonMergeStats mate = PersonMerge::employeeStats(data, QStringLiteral("mate"));
    EXPECT_EQ(mate.work.minutes, kMax);
    EXPECT_EQ(mate.work.cost, kMax);
    const PersonMergeStats helperStats = PersonMerge::supportStats(data, QStringLiteral("s"));
    EXPECT_EQ(helperStats.work.minutes, kMax);
    EXPECT_EQ(helperStats.work.cost, kMax);
    EXPECT_EQ(PersonMerge::allSupportStats(data).value(QStringLiteral("s")).work.cost, kMax);

    // There is one unpriced support entry per report, which gives the plan its three entries.
    const RateBackfillPlan plan = RateBackfillPlan::forExternalSupport(data, *support);
    ASSERT_EQ(plan.count(), 3);
    // Each unpriced entry repeats the helper in its block: priced, but no part of what the ledgers count.
    EXPECT_EQ(plan.uncountedCount(), 3);
    EXPECT_EQ(plan.totalMinutes(), 0);
    EXPECT_EQ(plan.projectedCost(kMax), 0);
    // A wrapped figure would print a minus sign, so the audit note must contain none.
    EXPECT_FALSE(plan.auditNote(kMax, 3).contains(QLatin1Char('-'))) << plan.auditNote(kMax, 3).toStdString();
    EXPECT_EQ(missingSupportRateGroups(data, pairsOf(data.reports)).at(0).minutes, kMax);

    // Fully priced entries only: the ledger's sums stay whole.
    for (const auto& r : data.reports) r->works[0].companionDetails.pop_back();
    // The range spans all three reports and yields a single support group, whose projected cost
    // must stay at kMax.
    const ContractorLedgerResult ledger =
        ContractorLedger::calculate(data, LedgerDateRange(QDate(2025, 5, 1), QDate(2025, 5, 31)));
    ASSERT_EQ(ledger.groups.size(), 1u);
    EXPECT_EQ(ledger.groups[0].projectedCost(), kMax);
    EXPECT_EQ(ledger.sites.at(0).projectedCost(), kMax);
    // format::yen prints the saturated figure with digit grouping and no sign.
    EXPECT_EQ(format::yen(*ledger.groups[0].projectedCost()), QStringLiteral("¥9,223,372,036,854,775,807"));
    // Both exports are joined and checked for any quoted field that starts with a minus.
    const QString csv = Exporter::csv(store, data.reports) + Exporter::contractorLedgerCsv(ledger);
    EXPECT_FALSE(csv.contains(QStringLiteral("\"-"))) << csv.toStdString();
}
