/*
 * Builds small data sets with the report helpers, then checks that the site labor views agree with
 * summarizeSite: the series of a site's summary, month by month or year by year, must add up to
 * that summary field by field, and laborBySite must give each site of a month the same figures as
 * that site's own summary. Any blocks of no known site are gathered in a last entry with no site.
 * rankSites then splits those per-site results into a top list and one gathered rest.
 * expectSameLabor and sumOf are the shared tools that make every comparison exact.
 */
#include <gtest/gtest.h>

#include "core/ledger/labor_series.h"
#include "core/ledger/site_summary.h"
#include "support/report_builders.h"

using namespace kobarun;
using kobarun::testing::addReport;
using kobarun::testing::workBlock;

namespace {

// Links a block to a site by id only; the site need not exist in data.sites, which is how the
// deleted-site case is made.
Work at(const QString& siteId, std::int64_t minutes, std::vector<CompanionDetail> companions = {}) {
    Work w = workBlock(minutes, std::move(companions));
    w.siteId = siteId;
    return w;
}

// No siteId is set, so laborBySite counts this block in its entry with no site.
Work unlinked(std::int64_t minutes) { return workBlock(minutes); }

// The id lands in employeeId only for employee companions and in externalSupportId only for
// external supports; for unknown and other types it is dropped. A nullopt id makes an unlinked
// companion, and a nullopt rate an unpriced one.
CompanionDetail companion(CompanionType type, const QString& name, std::optional<QString> id, std::int64_t minutes,
                          std::optional<std::int64_t> rate) {
    CompanionDetail c;
    c.type = type;
    c.name = name;
    if (type == CompanionType::employee) c.employeeId = std::move(id);
    if (type == CompanionType::externalSupport) c.externalSupportId = std::move(id);
    c.workMinutes = minutes;
    c.appliedRate = rate;
    return c;
}

// Appends in call order; laborBySite breaks ties between equal sites by this stored order.
std::shared_ptr<Site> addSite(Data& data, const QString& id, const QString& name) {
    auto s = std::make_shared<Site>(id, name, DateTime::local(2024, 1, 1));
    data.sites.push_back(s);
    return s;
}

// Every field, so that a part summed differently from the summary shows which figure differs.
void expectSameLabor(const LaborSummary& a, const LaborSummary& b, const std::string& what) {
    EXPECT_EQ(a.minutesPerDay, b.minutesPerDay) << what;
    EXPECT_EQ(a.reporterMinutes, b.reporterMinutes) << what;
    EXPECT_EQ(a.companyCompanionMinutes, b.companyCompanionMinutes) << what;
    EXPECT_EQ(a.supportMinutes, b.supportMinutes) << what;
    EXPECT_EQ(a.otherMinutes, b.otherMinutes) << what;
    EXPECT_EQ(a.rounding, b.rounding) << what;
    EXPECT_EQ(a.reporterUnits, b.reporterUnits) << what;
    EXPECT_EQ(a.companyCompanionUnits, b.companyCompanionUnits) << what;
    EXPECT_EQ(a.supportUnits, b.supportUnits) << what;
    EXPECT_EQ(a.otherUnits, b.otherUnits) << what;
    EXPECT_EQ(a.reporterCost, b.reporterCost) << what;
    EXPECT_EQ(a.companyCompanionCost, b.companyCompanionCost) << what;
    EXPECT_EQ(a.supportCost, b.supportCost) << what;
    EXPECT_EQ(a.missingSupportRate, b.missingSupportRate) << what;
    EXPECT_EQ(a.possibleDuplicate, b.possibleDuplicate) << what;
}

// Minutes, units and costs are added, and the two flags are ORed. minutesPerDay and rounding are
// overwritten by each step, so the sum carries the last step's values; every step of one series is
// expected to share them.
LaborSummary sumOf(const LaborSeries& series) {
    LaborSummary sum;
    for (const StepLabor& s : series.steps) {
        sum.minutesPerDay = s.labor.minutesPerDay;
        sum.rounding = s.labor.rounding;
        sum.reporterUnits += s.labor.reporterUnits;
        sum.companyCompanionUnits += s.labor.companyCompanionUnits;
        sum.supportUnits += s.labor.supportUnits;
        sum.otherUnits += s.labor.otherUnits;
        sum.reporterMinutes += s.labor.reporterMinutes;
        sum.companyCompanionMinutes += s.labor.companyCompanionMinutes;
        sum.supportMinutes += s.labor.supportMinutes;
        sum.otherMinutes += s.labor.otherMinutes;
        sum.reporterCost += s.labor.reporterCost;
        sum.companyCompanionCost += s.labor.companyCompanionCost;
        sum.supportCost += s.labor.supportCost;
        sum.missingSupportRate = sum.missingSupportRate || s.labor.missingSupportRate;
        sum.possibleDuplicate = sum.possibleDuplicate || s.labor.possibleDuplicate;
    }
    return sum;
}

// kOther only holds a block that must stay out of kSite's figures.
const QString kSite = QStringLiteral("site-1");
const QString kOther = QStringLiteral("site-2");

}  // namespace

// Each day maps to the first and last day of its month, including the 29th of a leap February.
TEST(LaborSeriesTest, MonthPeriodCoversTheWholeCalendarMonth) {
    struct Case {
        QDate day;
        QDate first, last;
    };
    const Case cases[] = {
        {QDate(2024, 2, 10), QDate(2024, 2, 1), QDate(2024, 2, 29)},  // leap year
        {QDate(2025, 2, 28), QDate(2025, 2, 1), QDate(2025, 2, 28)},
        {QDate(2025, 12, 31), QDate(2025, 12, 1), QDate(2025, 12, 31)},
        {QDate(2025, 1, 1), QDate(2025, 1, 1), QDate(2025, 1, 31)},
    };
    for (const Case& c : cases) {
        const SitePeriod p = monthPeriod(c.day);
        EXPECT_EQ(p.start, c.first) << c.day.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(p.end, c.last) << c.day.toString(Qt::ISODate).toStdString();
    }
}

// Reporter costs follow minutes ÷ 480 × rate: e1's 240 min at ¥24,000 give ¥12,000 and e2's 240
// min at ¥18,000 give ¥9,000. 佐藤's 480 min at ¥20,000 give ¥20,000. The unknown companion's 60 min
// count as other minutes with no cost.
TEST(LaborSeriesTest, SiteSeriesGoesMonthByMonthAndAddsUpToTheSummary) {
    Data data;
    const QString e1 = QStringLiteral("e1"), e2 = QStringLiteral("e2");
    // March: a priced report with a priced support and an unknown companion; a block elsewhere.
    addReport(data, e1, DateTime::local(2025, 3, 31, 23, 59),
              {at(kSite, 480,
                  {companion(CompanionType::externalSupport, "佐藤", QStringLiteral("x1"), 480, 20000),
                   companion(CompanionType::unknown, "謎", std::nullopt, 60, std::nullopt)}),
               at(kOther, 120)},
              24000);
    // April: nothing. May: e2 rode along with e1 and filed his own report that day (counted once), and a
    // support without a rate; a UTC date that is June 1 locally belongs to June.
    addReport(data, e1, DateTime::local(2025, 5, 2, 8),
              {at(kSite, 240,
                  {companion(CompanionType::employee, "二郎", e2, 240, std::nullopt),
                   companion(CompanionType::externalSupport, "鈴木", QStringLiteral("x2"), 120, std::nullopt)})},
              24000);
    // e2's own report of the same day; his minutes as e1's companion are therefore not counted
    // again, so company companion minutes stay 0.
    addReport(data, e2, DateTime::local(2025, 5, 2, 18), {at(kSite, 240)}, 18000);
    // By the test's own note this UTC time is June 1 locally, so it counts in June, not May.
    addReport(data, e2, DateTime::utc(2025, 5, 31, 15, 0), {at(kSite, 480)}, 18000);

    // An open start with an end of June 30: the series runs from the first month with work to the
    // last.
    const SitePeriod period{std::nullopt, QDate(2025, 6, 30)};
    const SiteSummary summary = summarizeSite(data, kSite, period);
    const LaborSeries series = siteLaborSeries(data, summary);
    EXPECT_EQ(series.step, SeriesStep::month);
    // March to June is four steps; April appears, empty, because it lies between months with work.
    ASSERT_EQ(series.steps.size(), 4u);
    struct Expected {
        QDate start;
        std::int64_t reporter, company, support, other, cost;
        bool incomplete;
    };
    // May is incomplete because 鈴木's 120 support minutes have no rate, so they add minutes but no
    // yen.
    const Expected expected[] = {
        {QDate(2025, 3, 1), 480, 0, 480, 60, 24000 + 20000, false},
        {QDate(2025, 4, 1), 0, 0, 0, 0, 0, false},
        {QDate(2025, 5, 1), 480, 0, 120, 0, 12000 + 9000, true},
        {QDate(2025, 6, 1), 480, 0, 0, 0, 18000, false},
    };
    for (std::size_t i = 0; i < series.steps.size(); ++i) {
        const StepLabor& s = series.steps[i];
        const Expected& x = expected[i];
        const std::string at = s.start.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(s.start, x.start) << at;
        EXPECT_EQ(s.labor.reporterMinutes, x.reporter) << at;
        EXPECT_EQ(s.labor.companyCompanionMinutes, x.company) << at;
        EXPECT_EQ(s.labor.supportMinutes, x.support) << at;
        EXPECT_EQ(s.labor.otherMinutes, x.other) << at;
        EXPECT_EQ(s.labor.totalCost(), x.cost) << at;
        EXPECT_EQ(s.costIncomplete, x.incomplete) << at;
    }
    // The ride-along of e2 in e1's report while e2 filed his own is flagged as a possible
    // duplicate in May.
    EXPECT_TRUE(series.steps[2].labor.possibleDuplicate);
    expectSameLabor(sumOf(series), summary.labor, "sum of the months");
    // One unpriced month is enough for the whole summary to warn about rates.
    EXPECT_TRUE(summary.rateWarning());

    // A period's bounds cut the series to the months with work in it.
    const SiteSummary may = summarizeSite(data, kSite, {QDate(2025, 4, 1), QDate(2025, 5, 31)});
    // From April to May only May has work, so the empty April at the start gives no step.
    const LaborSeries maySeries = siteLaborSeries(data, may);
    ASSERT_EQ(maySeries.steps.size(), 1u);
    EXPECT_EQ(maySeries.steps[0].start, QDate(2025, 5, 1));
    expectSameLabor(maySeries.steps[0].labor, may.labor, "May alone");

    // Nothing in the period: no steps at all.
    EXPECT_TRUE(
        siteLaborSeries(data, summarizeSite(data, kSite, {QDate(2025, 4, 1), QDate(2025, 4, 30)})).steps.empty());

    // Under a rounding rule the months still add up to the summary, unit for unit and yen for yen.
    data.laborRounding = LaborRounding{25, LaborRoundingDirection::up};
    // With a quarter-day unit rounding up, each support entry is rounded on its own before the
    // months are added.
    const SiteSummary rounded = summarizeSite(data, kSite, period);
    expectSameLabor(sumOf(siteLaborSeries(data, rounded)), rounded.labor, "rounded months");
    EXPECT_EQ(rounded.labor.supportUnits, 100 + 25);  // 480 min are 1.00, 120 min 0.25
}

// Each case holds one 480-minute report. The series step, the summary's rate warning and
// laborBySite must all agree on whether the cost is incomplete.
TEST(LaborSeriesTest, IncompleteCostsFollowTheSummaryRule) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> reporterRate;
        std::vector<CompanionDetail> companions;
        bool incomplete;
    };
    // An own-company companion with no employee id and no rate.
    CompanionDetail unlinkedOwn = companion(CompanionType::employee, "田中", std::nullopt, 60, std::nullopt);
    const Case cases[] = {
        {"all priced",
         24000,
         {companion(CompanionType::externalSupport, "佐藤", QStringLiteral("x1"), 60, 1000)},
         false},
        {"reporter without rate", std::nullopt, {}, true},
        {"support without rate",
         24000,
         {companion(CompanionType::externalSupport, "佐藤", QStringLiteral("x1"), 60, std::nullopt)},
         true},
        {"unlinked support",
         24000,
         {companion(CompanionType::externalSupport, "佐藤", std::nullopt, 60, std::nullopt)},
         true},
        {"own companion without rate",
         24000,
         {companion(CompanionType::employee, "二郎", QStringLiteral("e9"), 60, std::nullopt)},
         true},
        {"unlinked own companion", 24000, {unlinkedOwn}, true},
        {"others never have a cost",
         24000,
         {companion(CompanionType::other, "友人", std::nullopt, 60, std::nullopt)},
         false},
    };
    for (const Case& c : cases) {
        Data data;
        // The reporter rate may be nullopt here, which is the "reporter without rate" case.
        addReport(data, QStringLiteral("e1"), DateTime::local(2025, 5, 2), {at(kSite, 480, c.companions)},
                  c.reporterRate);
        const SiteSummary summary = summarizeSite(data, kSite, {std::nullopt, QDate(2025, 5, 31)});
        const LaborSeries series = siteLaborSeries(data, summary);
        ASSERT_EQ(series.steps.size(), 1u) << c.name;
        EXPECT_EQ(series.steps[0].costIncomplete, c.incomplete) << c.name;
        EXPECT_EQ(summary.rateWarning(), c.incomplete) << c.name;
        // The same report seen through the month ranking must mark the same incompleteness.
        const std::vector<SiteLabor> bySite = laborBySite(data, monthPeriod(QDate(2025, 5, 1)));
        ASSERT_EQ(bySite.size(), 1u) << c.name;
        EXPECT_EQ(bySite[0].costIncomplete, c.incomplete) << c.name;
    }
}

// Ten years and 120 months from January 2015 to December 2024 still go by months. One month more,
// January 2025, switches to years: 11 steps, 2015 to 2025.
TEST(LaborSeriesTest, LongSpansGoByYears) {
    struct Case {
        DateTime first, last;
        SeriesStep step;
        std::size_t steps;
    };
    const Case cases[] = {
        {DateTime::local(2015, 1, 10), DateTime::local(2024, 12, 20), SeriesStep::month, 120},
        {DateTime::local(2015, 1, 10), DateTime::local(2025, 1, 5), SeriesStep::year, 11},
        {DateTime::local(2025, 6, 30), DateTime::local(2025, 6, 1), SeriesStep::month, 1},
    };
    for (const Case& c : cases) {
        Data data;
        addReport(data, QStringLiteral("e1"), c.first, {at(kSite, 480)}, 10000);
        addReport(data, QStringLiteral("e1"), c.last, {at(kSite, 240)}, 10000);
        // An end far past the data with an open start, so the reports alone set the span.
        const SiteSummary summary = summarizeSite(data, kSite, {std::nullopt, QDate(2030, 1, 1)});
        const LaborSeries series = siteLaborSeries(data, summary);
        const std::string what = c.last.toIsoString().toStdString();
        EXPECT_EQ(series.step, c.step) << what;
        ASSERT_EQ(series.steps.size(), c.steps) << what;
        if (c.step == SeriesStep::year) {
            EXPECT_EQ(series.steps.front().start, QDate(2015, 1, 1));
            EXPECT_EQ(series.steps.back().start, QDate(2025, 1, 1));
        }
        // Whatever the step, the steps must add back to the summary exactly.
        expectSameLabor(sumOf(series), summary.labor, what);
    }
}

// In May, b has e1's 480 min and e2's own 480 min with 佐藤's 480 support minutes: 1,440 min ÷ 480 =
// 3.0 man-days. a and c have 120 min each, and d has none.
TEST(LaborSeriesTest, LaborBySiteMatchesEachSiteSummaryOfTheMonth) {
    Data data;
    auto a = addSite(data, QStringLiteral("a"), QStringLiteral("本町"));
    auto b = addSite(data, QStringLiteral("b"), QStringLiteral("北浜"));
    auto c = addSite(data, QStringLiteral("c"), QStringLiteral("梅田"));
    addSite(data, QStringLiteral("d"), QStringLiteral("難波"));  // no work this month
    const QString e2 = QStringLiteral("e2");
    // b: the most; with a companion counted in his own report at b, and a support.
    addReport(data, QStringLiteral("e1"), DateTime::local(2025, 5, 2, 8),
              {at(b->id, 480,
                  {companion(CompanionType::employee, "二郎", e2, 480, 20000),
                   companion(CompanionType::externalSupport, "佐藤", QStringLiteral("x1"), 480, 18000)}),
               at(a->id, 120)},
              24000);
    // e2's own report at b; his 480 min as e1's companion are not counted again.
    addReport(data, e2, DateTime::local(2025, 5, 2, 18), {at(b->id, 480)}, 20000);
    // a and c equal: stored order decides. Blocks of no known site: unlinked, and a deleted site.
    addReport(data, e2, DateTime::local(2025, 5, 31, 23, 59), {at(c->id, 120), unlinked(60)}, std::nullopt);
    // A site id that is not in data.sites, counted with the unlinked block.
    addReport(data, e2, DateTime::local(2025, 5, 20), {at(QStringLiteral("deleted"), 30)}, 20000);
    // Outside the month: the last day of April, and June 1 as a UTC date of May 31.
    addReport(data, e2, DateTime::local(2025, 4, 30, 23, 59), {at(a->id, 480)}, 20000);
    addReport(data, e2, DateTime::utc(2025, 5, 31, 15, 0), {at(a->id, 480)}, 20000);

    // Any day of May gives the whole month as the period.
    const SitePeriod may = monthPeriod(QDate(2025, 5, 15));
    const std::vector<SiteLabor> bySite = laborBySite(data, may);
    // Three sites with work plus one entry with no site; d has no work and is left out.
    ASSERT_EQ(bySite.size(), 4u);
    EXPECT_EQ(bySite[0].site, b);
    EXPECT_EQ(bySite[1].site, a);
    EXPECT_EQ(bySite[2].site, c);
    // The no-site entry counts no sites and holds the unlinked 60 min plus the deleted site's 30
    // min, 90 in all.
    EXPECT_EQ(bySite[3].site, nullptr);
    EXPECT_EQ(bySite[3].sites, 0);
    EXPECT_EQ(bySite[3].labor.reporterMinutes, 90);
    // Only the first three have a site to summarize.
    for (std::size_t i = 0; i < 3; ++i) {
        const SiteSummary summary = summarizeSite(data, bySite[i].site->id, may);
        expectSameLabor(bySite[i].labor, summary.labor, bySite[i].site->name.toStdString());
        EXPECT_EQ(bySite[i].costIncomplete, summary.rateWarning()) << bySite[i].site->name.toStdString();
        EXPECT_EQ(bySite[i].sites, 1);
    }
    EXPECT_TRUE(bySite[0].labor.possibleDuplicate);
    EXPECT_DOUBLE_EQ(bySite[0].labor.totalLabor(), 3.0);

    // No report falls in March, so there are no entries at all.
    EXPECT_TRUE(laborBySite(data, monthPeriod(QDate(2025, 3, 1))).empty());
}

// Site i has 60 × (i + 1) minutes, from 60 to 300 and 900 in all. Only 現場0 has no rate, and 30
// unlinked minutes go to the entry with no site.
TEST(LaborSeriesTest, RankingKeepsTheLargestAndGathersTheRest) {
    Data data;
    std::vector<std::shared_ptr<Site>> sites;
    for (int i = 0; i < 5; ++i) {
        sites.push_back(addSite(data, QStringLiteral("s%1").arg(i), QStringLiteral("現場%1").arg(i)));
        addReport(data, QStringLiteral("e1"), DateTime::local(2025, 5, 1 + i), {at(sites.back()->id, 60 * (i + 1))},
                  i == 0 ? std::nullopt : std::optional<std::int64_t>(4800));
    }
    addReport(data, QStringLiteral("e1"), DateTime::local(2025, 5, 9), {unlinked(30)}, 4800);
    const std::vector<SiteLabor> bySite = laborBySite(data, monthPeriod(QDate(2025, 5, 1)));

    struct Case {
        std::size_t count;
        std::vector<int> top;  // site numbers
        std::int64_t restMinutes;
        int restSites;
        bool restIncomplete;
    };
    // With a count above the number of sites, all five lead and the rest holds only the 30
    // unlinked minutes with no sites. A count of 3 leaves 現場1 and 現場0 (120 + 60) in the rest. A
    // count of 0 puts all 930 minutes there.
    const Case cases[] = {
        {8, {4, 3, 2, 1, 0}, 30, 0, false},      // the unknown site is always in the rest
        {3, {4, 3, 2}, 120 + 60 + 30, 2, true},  // 現場0 has no rate
        {0, {}, 900 + 30, 5, true},
    };
    for (const Case& c : cases) {
        const RankedSites ranked = rankSites(bySite, c.count);
        std::vector<int> top;
        // Site ids are "s" followed by the number, so mid(1) recovers it.
        for (const SiteLabor& s : ranked.top) top.push_back(s.site->id.mid(1).toInt());
        EXPECT_EQ(top, c.top) << c.count;
        ASSERT_TRUE(ranked.rest.has_value()) << c.count;
        EXPECT_EQ(ranked.rest->site, nullptr);
        EXPECT_EQ(ranked.rest->labor.reporterMinutes, c.restMinutes) << c.count;
        EXPECT_EQ(ranked.rest->labor.minutesPerDay, 480);
        EXPECT_EQ(ranked.rest->sites, c.restSites) << c.count;
        EXPECT_EQ(ranked.rest->costIncomplete, c.restIncomplete) << c.count;
        EXPECT_TRUE(ranked.restHasUnknownSite);
    }
    // Nothing left over: no rest.
    std::vector<SiteLabor> known(bySite.begin(), bySite.end() - 1);
    // A count equal to the number of sites leaves nothing over, so there is no rest and no unknown
    // site in it.
    const RankedSites all = rankSites(known, 5);
    EXPECT_EQ(all.top.size(), 5u);
    EXPECT_FALSE(all.rest.has_value());
    EXPECT_FALSE(all.restHasUnknownSite);
}
