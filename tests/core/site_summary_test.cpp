/*
 * Checks summarizeSite and its helpers on documents built with addReport. The tests cover which
 * report and block pairs fall in a site and period, and how minutes and costs are totalled. They
 * also cover which persons count as missing an own or support rate or as unlinked companions, and
 * how companions with their own report or helpers named twice in a day are flagged. Further tests
 * compare the CompanionDuplicates index with isDuplicateCompanion entry by entry, check
 * siteReportsOf and firstReportDate over all dates, and price single pairs with reportWorkCost
 * under several LaborRule values.
 */
#include <gtest/gtest.h>

#include "core/ledger/site_summary.h"
#include "support/record_builders.h"
#include "support/report_builders.h"

using namespace kobarun;
using kobarun::testing::addReport;
using kobarun::testing::employeeEntry;
using kobarun::testing::supportEntry;
using kobarun::testing::workBlock;

namespace {

const QString kSite = QStringLiteral("site-1");
const QString kOther = QStringLiteral("site-2");

// A work block of `minutes` at `siteId`; the companions are passed to workBlock unchanged.
Work at(const QString& siteId, std::int64_t minutes, std::vector<CompanionDetail> companions = {}) {
    Work w = workBlock(minutes, std::move(companions));
    w.siteId = siteId;
    return w;
}

// Local time on the given day of May 2025, at midnight unless an hour is given.
DateTime day(int d, int hour = 0) { return DateTime::local(2025, 5, d, hour); }

// A period with no start date that ends on the given day of May 2025, so it includes every earlier
// report.
SitePeriod allOf(int lastDay = 31) { return {std::nullopt, QDate(2025, 5, lastDay)}; }

}  // namespace

// e1 works 480 minutes at rate 24000 and e2 works 240 minutes with no rate. That gives
// reporterMinutes 720 and companyLabor 720 / 480 = 1.5. Only e1 is priced, so the cost is 24000
// and e2 is listed as missing.
TEST(SiteSummaryTest, OwnReportWithoutRateLeavesTheCompanyCostIncomplete) {
    Data data;
    addReport(data, QStringLiteral("e1"), day(1), {at(kSite, 480)}, 24000);
    addReport(data, QStringLiteral("e2"), day(2), {at(kSite, 240)});
    addReport(data, std::nullopt, day(3), {at(kOther, 480)});  // another site: not counted

    const SiteSummary s = summarizeSite(data, kSite, allOf());
    EXPECT_EQ(s.pairs.size(), 2u);
    EXPECT_EQ(s.reportCount, 2);
    EXPECT_EQ(s.missingOwnRates, QStringList{"e2"});
    EXPECT_TRUE(s.missingSupportRates.isEmpty());
    EXPECT_TRUE(s.rateWarning());
    EXPECT_EQ(s.missingRateReasons(), "社員単価 1名未設定");
    EXPECT_EQ(s.labor.reporterMinutes, 720);
    EXPECT_EQ(s.labor.companyCost(), 24000);
    EXPECT_DOUBLE_EQ(s.labor.companyLabor(), 1.5);
}

// x1 has no rate and appears in both reports, yet is listed once. x2 is priced at 20000 for a full
// 480 minutes, so supportCost is 20000. The byId entry appears twice but counts as one unlinked
// companion, c-9.
TEST(SiteSummaryTest, MissingRatesCountPersonsNotEntries) {
    Data data;
    // The same support person twice without a rate, by link and by the phone's id; one priced support.
    CompanionDetail byId = supportEntry("鈴木", std::nullopt, 120);
    byId.companionId = QStringLiteral("c-9");
    addReport(
        data, QStringLiteral("e1"), day(1),
        {at(kSite, 480,
            {supportEntry("佐藤", QStringLiteral("x1"), 480), supportEntry("高橋", QStringLiteral("x2"), 480, 20000)})},
        24000);
    addReport(data, QStringLiteral("e1"), day(2),
              {at(kSite, 480, {supportEntry("佐藤", QStringLiteral("x1"), 240), byId, byId})}, 24000);

    SiteSummary s = summarizeSite(data, kSite, allOf());
    // 鈴木 is linked to nobody yet: his cost is missing for want of a link, not of a rate.
    EXPECT_EQ(s.missingSupportRates, QStringList{"x1"});
    EXPECT_EQ(s.unlinkedSupportCompanions, QStringList{"c-9"});
    EXPECT_TRUE(s.missingOwnRates.isEmpty());
    EXPECT_EQ(s.missingRateReasons(), "未紐付けの同行者 1名／応援単価 1名未設定");
    EXPECT_TRUE(s.labor.missingSupportRate);
    EXPECT_EQ(s.labor.supportCost, 20000);

    // Both kinds: an unlinked reporter (keyed by his name) and an unlinked companion without id (by name).
    addReport(data, std::nullopt, day(3), {at(kSite, 60, {employeeEntry("田中", std::nullopt, 60)})});
    s = summarizeSite(data, kSite, allOf());
    EXPECT_EQ(s.missingOwnRates, QStringList{"送信者"});
    EXPECT_EQ(s.unlinkedOwnCompanions, QStringList{"田中"});
    EXPECT_TRUE(s.ownIncomplete());
    EXPECT_EQ(s.missingRateReasons(), "未紐付けの同行者 2名／社員単価 1名未設定／応援単価 1名未設定");
}

// One companion has a companionId but no person link, and the support entry has neither, so both
// sides are incomplete while neither rate list has a name.
TEST(SiteSummaryTest, UnlinkedCompanionsAloneAreNotCalledMissingRates) {
    Data data;
    // Every linked person has a rate; only the companions nobody has linked leave the cost open.
    CompanionDetail sato = employeeEntry("佐藤", std::nullopt, 480);
    sato.companionId = QStringLiteral("c-1");
    addReport(data, QStringLiteral("e1"), day(1), {at(kSite, 480, {sato, supportEntry("鈴木", std::nullopt, 480)})},
              24000);
    const SiteSummary s = summarizeSite(data, kSite, allOf());
    EXPECT_TRUE(s.missingOwnRates.isEmpty());
    EXPECT_TRUE(s.missingSupportRates.isEmpty());
    EXPECT_TRUE(s.ownIncomplete());
    EXPECT_TRUE(s.supportIncomplete());
    EXPECT_EQ(s.unlinkedCompanions(), 2);
    EXPECT_EQ(s.missingRateReasons(), "未紐付けの同行者 2名");
}

// e1's report has no rate, so the own rate is missing for 1 person. x1 and x2 have no support
// rate, so 2 persons are missing, although x1 has two entries.
TEST(SiteSummaryTest, BothKindsMissingNameBothReasons) {
    Data data;
    addReport(data, QStringLiteral("e1"), day(5),
              {at(kSite, 480,
                  {supportEntry("佐藤", QStringLiteral("x1"), 480), supportEntry("鈴木", QStringLiteral("x2"), 480),
                   supportEntry("佐藤", QStringLiteral("x1"), 60)})});
    const SiteSummary s = summarizeSite(data, kSite, allOf());
    EXPECT_EQ(s.missingRateReasons(), "社員単価 1名未設定／応援単価 2名未設定");
}

// On day 7, e2 rides with e1 without a rate but also files his own report at 20000. His companion
// minutes drop to 0, the cost is 24000 + 20000 = 44000, and possibleDuplicate is set. On day 8 he
// has no report of his own, so his 300 minutes count and he is missing.
TEST(SiteSummaryTest, DuplicateCompanionIsNotMissingButFlagged) {
    Data data;
    // e2 rode along with e1 without a rate, but filed his own priced report for the same day and site.
    addReport(data, QStringLiteral("e1"), day(7, 8),
              {at(kSite, 480, {employeeEntry("二郎", QStringLiteral("e2"), 480)})}, 24000);
    addReport(data, QStringLiteral("e2"), day(7, 17), {at(kSite, 480)}, 20000);
    // The same companion on another day, without his own report, is missing.
    SiteSummary s = summarizeSite(data, kSite, allOf(7));
    EXPECT_TRUE(s.missingOwnRates.isEmpty());
    EXPECT_FALSE(s.rateWarning());
    EXPECT_TRUE(s.labor.possibleDuplicate);
    EXPECT_EQ(s.labor.companyCompanionMinutes, 0);
    EXPECT_EQ(s.labor.companyCost(), 44000);

    addReport(data, QStringLiteral("e1"), day(8), {at(kSite, 480, {employeeEntry("二郎", QStringLiteral("e2"), 300)})},
              24000);
    s = summarizeSite(data, kSite, allOf(8));
    EXPECT_EQ(s.missingOwnRates, QStringList{"e2"});
    EXPECT_EQ(s.labor.companyCompanionMinutes, 300);
}

// Three reports fall on the boundaries: the very start of May 10, the last microsecond of May 12
// local time, and a UTC time on May 13. Each period case gives the number of reports it must
// include.
TEST(SiteSummaryTest, PeriodCountsWholeDaysAndNothingOutside) {
    Data data;
    addReport(data, QStringLiteral("e1"), day(10), {at(kSite, 480)}, 24000);
    addReport(data, QStringLiteral("e2"), DateTime::local(2025, 5, 12, 23, 59, 59, 999999), {at(kSite, 240)}, 24000);
    addReport(data, QStringLiteral("e3"), DateTime::utc(2025, 5, 13, 15, 0), {at(kSite, 120)},
              24000);  // 5/14 00:00 local

    struct Case {
        std::optional<QDate> start;
        QDate end;
        int reports;
    };
    const Case cases[] = {
        {std::nullopt, QDate(2025, 5, 31), 3},
        {QDate(2025, 5, 10), QDate(2025, 5, 10), 1},  // the first and the last day both count
        {QDate(2025, 5, 11), QDate(2025, 5, 12), 1},  // the last microsecond of the end day
        {QDate(2025, 5, 13), QDate(2025, 5, 13), 0},  // a UTC date counts on its local day
        {QDate(2025, 5, 14), QDate(2025, 5, 14), 1},
        {std::nullopt, QDate(2025, 5, 9), 0},         // end before the first report
        {QDate(2025, 5, 14), QDate(2025, 5, 10), 0},  // start after end
    };
    for (const Case& c : cases) {
        const SiteSummary s = summarizeSite(data, kSite, {c.start, c.end});
        EXPECT_EQ(s.reportCount, c.reports) << c.end.toString(Qt::ISODate).toStdString();
        // An empty period must also give empty pairs and participants, zero totals and no rate
        // warning.
        if (c.reports == 0) {
            EXPECT_TRUE(s.pairs.empty());
            EXPECT_EQ(s.labor.totalLabor(), 0.0);
            EXPECT_EQ(s.labor.totalCost(), 0);
            EXPECT_FALSE(s.rateWarning());
            EXPECT_TRUE(s.participants.isEmpty());
        }
    }
}

// e2's first report has three blocks, two at the site, which gives 2 pairs. With three one-block
// reports that makes 5 pairs from 4 reports. pairs[1] points at works[2] because the block at the
// other site is skipped.
TEST(SiteSummaryTest, CountsReportsParticipantsAndCompanions) {
    Data data;
    CompanionDetail other;
    other.type = CompanionType::unknown;
    other.name = QStringLiteral("謎の人");
    other.workMinutes = 60;
    // Two blocks at the site in one report count as one report and two pairs.
    addReport(data, QStringLiteral("e2"), day(1),
              {at(kSite, 240, {supportEntry("佐藤", QStringLiteral("x1"), 240, 1000)}), at(kOther, 60),
               at(kSite, 120, {other, supportEntry("佐藤", QStringLiteral("x1"), 120, 1000)})},
              24000);
    addReport(data, std::nullopt, day(2), {at(kSite, 60)}, 24000);
    addReport(data, QStringLiteral("e1"), day(3), {at(kSite, 60)}, 24000);
    addReport(data, QStringLiteral("e2"), day(4), {at(kSite, 60)}, 24000);

    const SiteSummary s = summarizeSite(data, kSite, allOf());
    ASSERT_EQ(s.pairs.size(), 5u);
    EXPECT_EQ(s.pairs[1].work, &data.reports[0]->works[2]);
    EXPECT_EQ(s.reportCount, 4);
    // Participants are listed in order of first appearance without repeats, and the report without
    // a reporter adds no one.
    EXPECT_EQ(s.participants, (QStringList{"e2", "e1"}));
    // Companion names are also listed in first-seen order with duplicates dropped: 佐藤 from
    // works[0], then 謎の人 from works[2].
    EXPECT_EQ(s.companionNames, (QStringList{"佐藤", "謎の人"}));
    EXPECT_EQ(s.labor.otherMinutes, 60);
    // 240 + 120 minutes of 佐藤 give 360 support minutes. The unknown-type companion's 60 minutes go
    // to otherMinutes.
    EXPECT_EQ(s.labor.supportMinutes, 360);
    EXPECT_FALSE(s.rateWarning());
}

// siteReportsOf keeps the order of data.reports and counts a report when any of its blocks is at
// the site: a matches through its second block. firstReportDate takes the earliest date whatever
// the order, and gives nullopt for a site with no reports.
TEST(SiteSummaryTest, SiteReportsAndFirstDateSpanAllDates) {
    Data data;
    auto a = addReport(data, QStringLiteral("e1"), DateTime::local(2024, 3, 1), {at(kOther, 60), at(kSite, 60)});
    addReport(data, QStringLiteral("e2"), DateTime::local(2023, 1, 5), {at(kSite, 60)});
    addReport(data, QStringLiteral("e1"), DateTime::local(2022, 1, 1), {at(kOther, 60)});
    auto c = addReport(data, QStringLiteral("e1"), DateTime::local(2025, 6, 1), {at(kSite, 60)});

    EXPECT_EQ(siteReportsOf(data, kSite, QStringLiteral("e1")), (std::vector<std::shared_ptr<Report>>{a, c}));
    EXPECT_TRUE(siteReportsOf(data, kSite, QStringLiteral("gone")).empty());
    EXPECT_EQ(firstReportDate(data, kSite), QDate(2023, 1, 5));
    EXPECT_EQ(firstReportDate(data, QStringLiteral("none")), std::nullopt);
}

// The helper named by two team mates at this site on one day stays in the figures and is marked, by the
// same rule and the same count as in the contractor ledger.
TEST(SiteSummaryTest, HelpersNamedInTwoReportsOfTheDayAreMarkedAndStillCounted) {
    Data data;
    auto merged = std::make_shared<ExternalSupport>(QStringLiteral("x-old"), QStringLiteral("高橋"), QString(), day(1));
    merged->mergedIntoPersonId = QStringLiteral("x1");
    data.externalSupports.push_back(merged);
    for (int d = 1; d <= 4; ++d) {
        addReport(data, QStringLiteral("e1"), day(d, 8),
                  {at(kSite, 480, {supportEntry("高橋", QStringLiteral("x1"), 480, 22000)})}, 24000);
        addReport(data, QStringLiteral("e2"), day(d, 9),
                  {at(kSite, 480,
                      {supportEntry("高橋", d == 4 ? QStringLiteral("x-old") : QStringLiteral("x1"), 480, 22000)})},
                  24000);
    }
    // Not marked: another site the same day, an unlinked entry, and the helper in the same report twice.
    addReport(data, QStringLiteral("e3"), day(1),
              {at(kOther, 480, {supportEntry("高橋", QStringLiteral("x1"), 480, 22000)})});
    addReport(data, QStringLiteral("e3"), day(2), {at(kSite, 480, {supportEntry("高橋", std::nullopt, 480, 22000)})});
    addReport(data, QStringLiteral("e3"), day(5),
              {at(kSite, 240, {supportEntry("伊藤", QStringLiteral("x2"), 240, 20000)}),
               at(kSite, 240, {supportEntry("伊藤", QStringLiteral("x2"), 240, 20000)})});

    const SiteSummary s = summarizeSite(data, kSite, allOf());
    EXPECT_EQ(s.supportDuplicates.count, 4);
    EXPECT_EQ(s.supportDuplicates.cost, 88000);
    EXPECT_EQ(s.labor.supportCost, 9 * 22000 + 2 * 10000) << "the figures keep every entry";
    EXPECT_FALSE(s.labor.possibleDuplicate);
    EXPECT_TRUE(summarizeSite(data, kOther, allOf()).supportDuplicates.count == 0);
}

// Every companion entry across all reports must get the same answer from the index and from the
// rule, and exactly 5 entries are duplicates under the rule. summarizeLabor with and without the
// index must agree on companion minutes and the duplicate flag.
TEST(CompanionDuplicatesTest, AgreesWithTheRuleOnEveryCase) {
    Data data;
    auto entry = [](std::optional<QString> id) { return employeeEntry("二郎", std::move(id), 60); };
    Work unlinked = workBlock(60, {entry(QStringLiteral("e2"))});  // no site on either side
    Work own = workBlock(60);
    // Reports of e2 that make an entry a duplicate, or not.
    addReport(data, QStringLiteral("e2"), DateTime::local(2025, 5, 7, 23, 59), {at(kSite, 60)});
    addReport(data, QStringLiteral("e2"), DateTime::utc(2025, 5, 8, 15, 30), {at(kOther, 60)});  // 5/9 00:30 local
    addReport(data, QStringLiteral("e2"), DateTime::local(2025, 5, 10), {own});
    addReport(data, QStringLiteral("e3"), DateTime::local(2025, 5, 11), {at(kSite, 60)});
    // The entries, each in a report of e1.
    const std::vector<std::pair<DateTime, Work>> cases = {
        {DateTime::local(2025, 5, 7, 6, 0), at(kSite, 480, {entry(QStringLiteral("e2"))})},    // same day and site
        {DateTime::local(2025, 5, 8), at(kSite, 480, {entry(QStringLiteral("e2"))})},          // next day
        {DateTime::local(2025, 5, 9, 20, 0), at(kOther, 480, {entry(QStringLiteral("e2"))})},  // UTC date, local day
        {DateTime::local(2025, 5, 9), at(kSite, 480, {entry(QStringLiteral("e2"))})},          // other site
        {DateTime::local(2025, 5, 10, 9, 0), unlinked},                                        // both unlinked
        {DateTime::local(2025, 5, 11), at(kSite, 480, {entry(std::nullopt)})},                 // entry not linked
        {DateTime::local(2025, 5, 11), at(kSite, 480, {entry(QStringLiteral("e3"))})},
        {DateTime::local(2025, 5, 11), at(kSite, 480, {entry(QStringLiteral("e1"))})},  // e1's other reports that day
    };
    for (const auto& [date, work] : cases) addReport(data, QStringLiteral("e1"), date, {work});
    std::vector<ReportWork> pairs;
    // The pairs include e2's own reports, whose blocks have no companions; they matter only as the
    // reports the rule looks up.
    for (const auto& r : data.reports)
        for (const Work& w : r->works) pairs.push_back({r.get(), &w});
    const CompanionDuplicates index(data, pairs);
    int duplicates = 0;
    for (const ReportWork& p : pairs)
        for (const CompanionDetail& c : p.work->companionDetails) {
            const bool expected = isDuplicateCompanion(data, *p.report, *p.work, c);
            EXPECT_EQ(index.isDuplicate(*p.report, *p.work, c), expected) << p.report->date.toIsoString().toStdString();
            duplicates += expected;
        }
    EXPECT_EQ(duplicates, 5);
    const LaborSummary a = summarizeLabor(data, pairs), b = summarizeLabor(data, pairs, index);
    EXPECT_EQ(a.companyCompanionMinutes, b.companyCompanionMinutes);
    EXPECT_EQ(a.possibleDuplicate, b.possibleDuplicate);
}

// On the standard basis, 100 minutes at 24000 is 100 / 480 × 24000 = 5000 yen. A quarter rounding
// turns 100 / 480 ≈ 0.208 man-days into 0.25, which gives 6000. A missing rate, a zero rate or a
// basis of 0 gives 0 yen.
TEST(SiteSummaryTest, ReportWorkCostPricesTheReporterAndCountsAMissingRateAsZero) {
    struct Case {
        const char* name;
        std::int64_t minutes;
        std::optional<std::int64_t> rate;
        LaborRule rule;
        std::int64_t yen;
    };
    const LaborRule standard;
    const LaborRule quarter{480, LaborRounding{25, LaborRoundingDirection::nearest}};
    const Case cases[] = {
        {"a day at the rate", 480, 24000, standard, 24000},
        {"part of a day, to the yen", 100, 24000, standard, 5000},
        {"no rate", 480, std::nullopt, standard, 0},
        {"a rate of zero", 480, 0, standard, 0},
        {"no man-day basis", 480, 24000, LaborRule{0, std::nullopt}, 0},
        {"rounded to a quarter day", 100, 24000, quarter, 6000},
        {"rounded, no rate", 100, std::nullopt, quarter, 0},
    };
    for (const Case& c : cases) {
        Data data;
        const auto report = addReport(data, QStringLiteral("e1"), day(1), {at(kSite, c.minutes)}, c.rate);
        EXPECT_EQ(reportWorkCost({report.get(), &report->works.front()}, c.rule), c.yen) << c.name;
    }
}
