#include <gtest/gtest.h>

#include "core/ledger/home_figures.h"
#include "support/record_builders.h"
#include "support/report_builders.h"

using namespace kobarun;
using kobarun::testing::addEmployee;
using kobarun::testing::addReport;
using kobarun::testing::supportEntry;
using kobarun::testing::workBlock;

namespace {

const QDate kToday(2025, 6, 4);  // a Wednesday: reports are due

Work at(std::optional<QString> siteId, const QString& sourceSite, std::int64_t minutes,
        std::vector<CompanionDetail> companions = {}) {
    Work w = workBlock(minutes, std::move(companions));
    w.siteId = std::move(siteId);
    w.sourceSite = sourceSite;
    return w;
}

DateTime on(int month, int day) { return DateTime::local(2025, month, day, 8); }

// Three active employees and an excluded one; two of the active ones filed today.
struct HomeFiguresTest : ::testing::Test {
    Data data;
    QString a, b, c;

    void SetUp() override {
        a = addEmployee(data, QStringLiteral("山田"), 24000)->id;
        b = addEmployee(data, QStringLiteral("佐藤"), 20000)->id;
        c = addEmployee(data, QStringLiteral("鈴木"))->id;
        addEmployee(data, QStringLiteral("田中"), 24000, EmployeeStatus::excluded);
        data.introducedAt = DateTime::local(2025, 1, 1);
        // Today: a master site twice, and a site text that happens to equal that site's id.
        addReport(data, a, on(6, 4),
                  {at(QStringLiteral("s1"), QStringLiteral("本町"), 480), at({}, QStringLiteral("s1"), 120)}, 24000);
        addReport(data, b, on(6, 4), {at(QStringLiteral("s1"), QStringLiteral("北浜"), 240)}, 20000);
        // Earlier in the month, with a priced support companion (the 出面表 counts it, the own figures not).
        addReport(data, a, on(6, 2),
                  {at(QStringLiteral("s2"), QString(), 480, {supportEntry("高橋", std::nullopt, 480, 18000)})}, 24000);
        // Outside the month on both sides.
        addReport(data, a, on(5, 31), {at(QStringLiteral("s1"), QString(), 480)}, 24000);
        addReport(data, a, on(7, 1), {at(QStringLiteral("s1"), QString(), 480)}, 24000);
    }
};

TEST_F(HomeFiguresTest, TodayAndMonthFiguresKeepToTheirDayAndMonth) {
    const HomeFigures f = homeFigures(data, kToday);
    EXPECT_EQ(f.today.expected, 3);  // the excluded employee is not expected
    EXPECT_EQ(f.today.submitted, 2);
    EXPECT_EQ(f.today.missing, 1);
    EXPECT_EQ(f.todaySites, 2);  // a master site and a site text are different sites even when spelt alike
    EXPECT_EQ(f.todayWork.units, 840);
    EXPECT_EQ(f.todayWork.cost, 30000 + 10000);
    EXPECT_EQ(f.monthWork.units, 840 + 480);
    EXPECT_EQ(f.monthWork.cost, 40000 + 24000);
    EXPECT_FALSE(f.monthWork.missingRate);
    EXPECT_DOUBLE_EQ(f.sheetManDays, (840 + 480 + 480) / 480.0);
    EXPECT_EQ(f.sheetCost, std::optional<std::int64_t>(64000 + 18000));
}

TEST_F(HomeFiguresTest, AReportWithoutRateLeavesTheSheetCostOpenButCountsItsDays) {
    addReport(data, c, on(6, 3), {at(QStringLiteral("s1"), QString(), 240)});
    const HomeFigures f = homeFigures(data, kToday);
    EXPECT_EQ(f.monthWork.units, 840 + 480 + 240);
    EXPECT_EQ(f.monthWork.cost, 64000);  // the report without a rate adds no yen
    EXPECT_TRUE(f.monthWork.missingRate);
    EXPECT_DOUBLE_EQ(f.sheetManDays, (840 + 480 + 480 + 240) / 480.0);
    EXPECT_EQ(f.sheetCost, std::nullopt);
}

TEST_F(HomeFiguresTest, TheRuleOfTheDataSetsTheUnits) {
    data.laborRounding = LaborRounding{25, LaborRoundingDirection::nearest};
    const HomeFigures f = homeFigures(data, kToday);
    EXPECT_EQ(f.rule, LaborRule::of(data));
    // 600 minutes of one report in two blocks: 1.0 + 0.25 man-days; 240 minutes: 0.5.
    EXPECT_EQ(f.todayWork.units, 175);
}

TEST(HomeFiguresEmpty, ADayBeforeTheIntroductionExpectsNoOne) {
    Data data;
    addEmployee(data, QStringLiteral("山田"), 24000);
    data.introducedAt = DateTime::local(2025, 6, 10);
    const HomeFigures f = homeFigures(data, kToday);
    EXPECT_EQ(f.today.expected, 1);
    EXPECT_EQ(f.today.missing, 0);
    EXPECT_EQ(f.todaySites, 0);
    EXPECT_EQ(f.monthWork.units, 0);
    EXPECT_DOUBLE_EQ(f.sheetManDays, 0);
    EXPECT_EQ(f.sheetCost, std::optional<std::int64_t>(0));
}

}  // namespace
