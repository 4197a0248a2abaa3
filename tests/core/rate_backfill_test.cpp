/*
 * Tests RateBackfillPlan, which collects one person's unpriced records and can then write a rate
 * into them. For an employee these are their own reports without an applied rate plus companion
 * entries of employee type naming them; for an external support they are companion entries only.
 * The plan reports counts, minutes, labour in man-days, projected cost and a date range, and
 * explains entries counted for the rate but kept out of labour and cost, as the attendance sheet
 * does. apply rechecks each listed record against the data as it is now. missingSupportRateGroups
 * groups unpriced external-support entries for a set of work blocks.
 */
#include <gtest/gtest.h>

#include "core/labour/rate_backfill.h"
#include "core/ledger/attendance_sheet.h"
#include "core/model/format.h"
#include "support/record_builders.h"
#include "support/report_builders.h"

using namespace kobarun;
using kobarun::testing::addReport;
using kobarun::testing::workBlock;

namespace {

// Builds a companion entry naming an employee; no rate means the entry is unpriced.
CompanionDetail employeeEntry(const QString& employeeId, std::int64_t minutes,
                              std::optional<std::int64_t> rate = std::nullopt) {
    CompanionDetail c;
    c.type = CompanionType::employee;
    c.employeeId = employeeId;
    c.name = QStringLiteral("同行社員");
    c.workMinutes = minutes;
    c.appliedRate = rate;
    return c;
}

// Builds an external-support entry that may lack a link id; such entries can still be told apart
// by companionId or by name and affiliation.
CompanionDetail supportEntry(std::optional<QString> supportId, std::int64_t minutes,
                             std::optional<std::int64_t> rate = std::nullopt, std::optional<QString> companionId = {},
                             const QString& name = QStringLiteral("応援"), const QString& affiliation = {}) {
    CompanionDetail c;
    c.type = CompanionType::externalSupport;
    c.externalSupportId = std::move(supportId);
    c.companionId = std::move(companionId);
    c.name = name;
    c.affiliation = affiliation;
    c.workMinutes = minutes;
    c.appliedRate = rate;
    return c;
}

}  // namespace

// Minutes are 480 + 60 + 300 = 840. With 480 minutes per day, labour is 1.75 and cost at ¥20,000
// is 20000 + 2500 + 12500.
TEST(RateBackfillPlanTest, EmployeeExampleCountsMinutesAndCost) {
    Data data;
    Employee e(QStringLiteral("e1"), QStringLiteral("山田"), DateTime::local(2025, 1, 1));
    // Two own reports (480 and 60 minutes) and one companion entry make three records; a single report of
    // two such blocks would be one record with the same minutes and cost (see the next test).
    auto own = addReport(data, e.id, DateTime::local(2025, 5, 10), {workBlock(480)});
    auto own2 = addReport(data, e.id, DateTime::local(2025, 5, 1), {workBlock(60)});
    auto other = addReport(data, QStringLiteral("e2"), DateTime::local(2025, 4, 2),
                           {workBlock(480, {employeeEntry(e.id, 300)})});
    // Already priced records, even at 0, stay out of the plan.
    auto priced =
        addReport(data, e.id, DateTime::local(2025, 3, 1), {workBlock(480, {employeeEntry(e.id, 100, 0)})}, 0);
    // An entry of another type that happens to carry the id does not name the employee.
    CompanionDetail wrongType = employeeEntry(e.id, 50);
    // The entry keeps the employee id but takes another type, so the plan must skip it.
    wrongType.type = CompanionType::other;
    auto otherType = addReport(data, QStringLiteral("e3"), DateTime::local(2025, 1, 5), {workBlock(60, {wrongType})});

    RateBackfillPlan plan = RateBackfillPlan::forEmployee(data, e);
    EXPECT_EQ(plan.personName, QStringLiteral("山田"));
    EXPECT_EQ(plan.count(), 3);
    EXPECT_FALSE(plan.isEmpty());
    EXPECT_EQ(plan.totalMinutes(), 840);
    EXPECT_DOUBLE_EQ(plan.totalLabor(), 1.75);
    EXPECT_EQ(plan.projectedCost(20000), 35000);  // 20000 + 2500 + 12500
    // The earliest listed record is the companion entry on 4/2; the priced 3/1 report and the
    // other-type 1/5 entry play no part in the range.
    EXPECT_EQ(plan.firstDate(), DateTime::local(2025, 4, 2));
    EXPECT_EQ(plan.lastDate(), DateTime::local(2025, 5, 10));

    // apply returns the number of records it wrote.
    EXPECT_EQ(plan.apply(20000), 3);
    EXPECT_EQ(own->appliedRate, 20000);
    EXPECT_EQ(own2->appliedRate, 20000);
    EXPECT_EQ(other->works[0].companionDetails[0].appliedRate, 20000);
    // Both a report and an entry priced at 0 keep 0, because zero counts as set.
    EXPECT_EQ(priced->appliedRate, 0);
    EXPECT_EQ(priced->works[0].companionDetails[0].appliedRate, 0);
    EXPECT_FALSE(otherType->works[0].companionDetails[0].appliedRate);
    EXPECT_TRUE(plan.uncountedNote().isEmpty()) << "nothing is left out";
    EXPECT_EQ(plan.auditNote(20000, 3),
              QStringLiteral(
                  "適用単価 1人工 ¥20000 / 対象件数 3件 / 対象人工 1.75人工 / 変更前: 単価未設定 / 変更後金額 ¥35000"));

    // Nothing is left to fill now.
    EXPECT_TRUE(RateBackfillPlan::forEmployee(data, e).isEmpty());
    // Everything is priced now, so a second apply writes nothing and the earlier rate stays.
    EXPECT_EQ(plan.apply(30000), 0);
    EXPECT_EQ(own->appliedRate, 20000);
}

// The ledgers clamp an entry's minutes to one day; the preview says what they will show.
TEST(RateBackfillPlanTest, CompanionMinutesClampedAsTheLedgersCountThemAndRoundingPerBlock) {
    Data data;
    Employee e(QStringLiteral("e1"), QStringLiteral("山田"), DateTime::local(2025, 1, 1));
    // The 2000-minute entry is clamped to 1440, so total minutes are 1440 + 7 + 7 = 1454.
    addReport(data, QStringLiteral("e2"), DateTime::local(2025, 4, 2), {workBlock(480, {employeeEntry(e.id, 2000)})});
    addReport(data, e.id, DateTime::local(2025, 4, 3), {workBlock(7), workBlock(7)});
    RateBackfillPlan plan = RateBackfillPlan::forEmployee(data, e);
    EXPECT_EQ(plan.count(), 2);  // one report of two blocks is one record
    EXPECT_EQ(plan.totalMinutes(), 1454);
    // 1440 min at 1000/480 = 3000; each 7-minute block 14.58 -> 15.
    EXPECT_EQ(plan.projectedCost(1000), 3000 + 15 + 15);

    // The plan reads the data when queried, not when built, so this change affects results already
    // computed. Zero minutes per day yields zero labour and cost instead of a division, while raw
    // minutes and the 1440 clamp stay the same.
    data.laborMinutesPerDay = 0;
    EXPECT_EQ(plan.totalLabor(), 0.0);
    EXPECT_EQ(plan.projectedCost(1000), 0);
    EXPECT_EQ(plan.totalMinutes(), 1454);
}

// A month of June: 花子 reports on 6/2 and 6/3 at 本町; 太郎 names her on 6/2 at 本町 (her own report counts
// her there) and on 6/4 at 駅前; 木村 is named twice in one block of 太郎's and once in 次郎's report of the
// same day and site. Everything of 花子 and 木村 is unpriced. The preview equals what the 出面表 shows for them
// once the rates are in, under each rule.
TEST(RateBackfillPlanTest, PreviewCountsWhatTheAttendanceSheetCounts) {
    using Dir = LaborRoundingDirection;
    // The labour strings are what format::manDays prints for the expected man-days.
    struct Case {
        const char* name;
        std::optional<LaborRounding> rounding;
        const char* hanakoLabor;
        std::int64_t hanakoCost;  // at ¥20,000
        const char* hanakoLeftOut;
        const char* kimuraLabor;
        std::int64_t kimuraCost;  // at ¥18,000
        const char* kimuraLeftOut;
    };
    const Case cases[] = {
        // 480 + 240 + 270 = 990 min = 2.0625; ¥20,000 + ¥10,000 + ¥11,250. Left out: 300 min = 0.625.
        // 木村: 250 + 250 min = 1.0417; ¥9,375 twice. Left out: 250 min = 0.5208.
        {"standard", std::nullopt, "2.06", 41250, "0.63", "1.04", 18750, "0.52"},
        // 1.00 + 0.50 + 0.5625 -> 0.75; 0.5208 -> 0.75 each.
        {"0.25 up", LaborRounding{25, Dir::up}, "2.25", 45000, "0.75", "1.50", 27000, "0.75"},
        // 1.0 + 0.5 + 0.5625 -> 0.5; 0.5208 -> 0.5 each.
        {"0.5 nearest", LaborRounding{50, Dir::nearest}, "2.00", 40000, "0.50", "1.00", 18000, "0.50"},
    };
    // Each rounding rule gets fresh data, so no rates carry over between cases.
    for (const Case& c : cases) {
        Data data;
        data.laborRounding = c.rounding;
        auto hanako = kobarun::testing::addEmployee(data, QStringLiteral("花子"));
        // 太郎 and 次郎 have rates and their reports are added priced, so only 花子's and 木村's records
        // are unpriced.
        auto taro = kobarun::testing::addEmployee(data, QStringLiteral("太郎"), 15000);
        auto jiro = kobarun::testing::addEmployee(data, QStringLiteral("次郎"), 15000);
        auto kimura = kobarun::testing::addSupport(data, QStringLiteral("木村"),
                                                   kobarun::testing::addCompany(data, QStringLiteral("丸山建設")));
        // 花子 has no report of her own on 6/4, so this 駅前 entry counts fully toward her labour.
        Work ekimae = workBlock(480, {kobarun::testing::employeeEntry(hanako, 270)});
        ekimae.sourceSite = QStringLiteral("駅前");
        addReport(data, hanako->id, DateTime::local(2025, 6, 2, 8), {workBlock(480)});
        addReport(data, hanako->id, DateTime::local(2025, 6, 3, 8), {workBlock(240)});
        // The 300-minute entry for 花子 falls on a day and site her own report already covers, so it
        // is left out of labour. The second 木村 entry in the same block is a duplicate.
        addReport(
            data, taro->id, DateTime::local(2025, 6, 2, 18),
            {workBlock(480, {kobarun::testing::employeeEntry(hanako, 300), kobarun::testing::supportEntry(kimura, 250),
                             kobarun::testing::supportEntry(kimura, 250)})},
            15000);
        addReport(data, taro->id, DateTime::local(2025, 6, 4, 18), {ekimae}, 15000);
        // An entry in another person's report on the same day and site still counts, so 木村 has 250
        // + 250 counted minutes.
        addReport(data, jiro->id, DateTime::local(2025, 6, 2, 19),
                  {workBlock(480, {kobarun::testing::supportEntry(kimura, 250)})}, 15000);

        RateBackfillPlan forHanako = RateBackfillPlan::forEmployee(data, *hanako);
        // Four records: two own reports and two entries. The entry left out of labour is still
        // listed and gets the rate.
        EXPECT_EQ(forHanako.count(), 4) << c.name << ": the entry left out is priced all the same";
        EXPECT_EQ(forHanako.uncountedCount(), 1) << c.name;
        EXPECT_EQ(format::manDays(forHanako.totalLabor()), c.hanakoLabor) << c.name;
        EXPECT_EQ(forHanako.projectedCost(20000), c.hanakoCost) << c.name;
        EXPECT_EQ(forHanako.uncountedNote(),
                  QStringLiteral("うち1件（%1人工）は本人の日報で計上済みの同行記録のため、出面表・台帳と同じく対象人工"
                                 "と人工代に含めていません（単価は保存します）。")
                      .arg(c.hanakoLeftOut))
            << c.name;
        RateBackfillPlan forKimura = RateBackfillPlan::forExternalSupport(data, *kimura);
        EXPECT_EQ(forKimura.count(), 3) << c.name;
        EXPECT_EQ(format::manDays(forKimura.totalLabor()), c.kimuraLabor) << c.name;
        EXPECT_EQ(forKimura.projectedCost(18000), c.kimuraCost) << c.name;
        EXPECT_EQ(forKimura.uncountedNote(),
                  QStringLiteral("うち1件（%1人工）は同じ作業に重複して記載された記録のため、出面表・台帳と同じく"
                                 "対象人工と人工代に含めていません（単価は保存します）。")
                      .arg(c.kimuraLeftOut))
            << c.name;
        // When duplicates exist, the audit note gains a suffix with their count.
        EXPECT_EQ(forKimura.auditNote(18000, 3),
                  QStringLiteral("適用単価 1人工 ¥18000 / 対象件数 3件 / 対象人工 %1人工 / 変更前: 単価未設定 / "
                                 "変更後金額 ¥%2 / うち人工・金額に含めない重複 1件")
                      .arg(c.kimuraLabor)
                      .arg(c.kimuraCost))
            << c.name;

        // Once the rates are written, the June attendance sheet with no filter must show the same
        // labour and cost as the preview.
        EXPECT_EQ(forHanako.apply(20000), 4) << c.name;
        EXPECT_EQ(forKimura.apply(18000), 3) << c.name;
        const AttendanceSheet sheet = attendanceSheet(data, QDate(2025, 6, 1), {});
        // Finds the non-subtotal row with this name; on a miss it records a failure and returns
        // the first row so the loop can go on.
        const auto row = [&](const QString& name) -> const AttendanceRow& {
            for (const AttendanceRow& r : sheet.rows)
                if (!r.isSubtotal() && r.name == name) return r;
            ADD_FAILURE() << c.name << ": no row " << name.toStdString();
            return sheet.rows.front();
        };
        // sheet.labor turns the row's totalUnits into man-days under the active rounding rule.
        EXPECT_EQ(format::manDays(sheet.labor(row(QStringLiteral("花子")).totalUnits)), c.hanakoLabor) << c.name;
        EXPECT_EQ(row(QStringLiteral("花子")).cost, c.hanakoCost) << c.name;
        EXPECT_EQ(format::manDays(sheet.labor(row(QStringLiteral("木村")).totalUnits)), c.kimuraLabor) << c.name;
        EXPECT_EQ(row(QStringLiteral("木村")).cost, c.kimuraCost) << c.name;
    }
}

TEST(RateBackfillPlanTest, ExternalSupportHasNoReportsAndDatesFromEntries) {
    Data data;
    ExternalSupport s(QStringLiteral("s1"), QStringLiteral("木村"), QStringLiteral("田中工業"),
                      DateTime::local(2025, 1, 1));
    // A report whose employee id equals the support id is not the support's own report; the
    // support's plan never lists reports.
    addReport(data, QStringLiteral("s1"), DateTime::local(2025, 2, 1),
              {workBlock(480)});  // id clash with a report's employee
    auto a =
        addReport(data, QStringLiteral("e1"), DateTime::local(2025, 6, 9), {workBlock(480, {supportEntry(s.id, 240)})});
    auto b = addReport(data, QStringLiteral("e2"), DateTime::local(2025, 3, 4),
                       {workBlock(480, {supportEntry(s.id, 120, 15000)}), workBlock(60, {supportEntry(s.id, 60)})});
    // The 15000-priced entry is skipped, leaving 240 + 60 = 300 minutes across two entries.
    RateBackfillPlan plan = RateBackfillPlan::forExternalSupport(data, s);
    EXPECT_TRUE(plan.unpricedReports.empty());
    ASSERT_EQ(plan.count(), 2);
    // Entries follow the order of data.reports, not date order, so a (6/9) comes before b (3/4).
    EXPECT_EQ(plan.unpricedCompanions[0].report, a);
    EXPECT_EQ(plan.unpricedCompanions[1].report, b);
    // workId ties the entry to the second block of b.
    EXPECT_EQ(plan.unpricedCompanions[1].workId, b->works[1].id);
    EXPECT_EQ(plan.firstDate(), DateTime::local(2025, 3, 4));
    EXPECT_EQ(plan.lastDate(), DateTime::local(2025, 6, 9));
    EXPECT_EQ(plan.totalMinutes(), 300);
    const Data empty;
    // With no records the date range is empty rather than a default date.
    EXPECT_FALSE(RateBackfillPlan::forExternalSupport(empty, s).firstDate());
    EXPECT_FALSE(RateBackfillPlan::forExternalSupport(empty, s).lastDate());
}

// After the plan is built, one entry is priced elsewhere, one is removed by a revision and one is
// relinked to another support.
TEST(RateBackfillPlanTest, ApplyRechecksEachSnapshotAfterTheWait) {
    Data data;
    ExternalSupport s(QStringLiteral("s1"), QStringLiteral("木村"), QString(), DateTime::local(2025, 1, 1));
    auto a = addReport(data, std::nullopt, DateTime::local(2025, 6, 9), {workBlock(480, {supportEntry(s.id, 240)})});
    auto b = addReport(data, std::nullopt, DateTime::local(2025, 6, 10), {workBlock(480, {supportEntry(s.id, 240)})});
    auto c = addReport(data, std::nullopt, DateTime::local(2025, 6, 11), {workBlock(480, {supportEntry(s.id, 240)})});
    RateBackfillPlan plan = RateBackfillPlan::forExternalSupport(data, s);
    ASSERT_EQ(plan.count(), 3);

    // Meanwhile: one snapshot filled by a link, one report replaced by a revision without that entry, one
    // relinked to another person.
    a->works[0].companionDetails[0].appliedRate = 9000;
    b->works = {workBlock(480)};
    c->works[0].companionDetails[0].externalSupportId = QStringLiteral("s2");

    // apply writes only where the entry still exists, still names this person and is still
    // unpriced, so none of the three changes and it returns 0.
    EXPECT_EQ(plan.apply(12000), 0);
    EXPECT_EQ(a->works[0].companionDetails[0].appliedRate, 9000);
    EXPECT_FALSE(c->works[0].companionDetails[0].appliedRate);
}

// An import replaces a report by its revision (another record with the same ids) while the backfill question
// waits: the rate goes into the revision as stored now, never into the record it replaced.
TEST(RateBackfillPlanTest, ApplyWritesIntoTheRevisionThatReplacedAListedReport) {
    Data data;
    Employee e(QStringLiteral("e1"), QStringLiteral("山田"), DateTime::local(2025, 1, 1));
    auto own = addReport(data, e.id, DateTime::local(2025, 6, 9), {workBlock(480)});
    auto other =
        addReport(data, QStringLiteral("e2"), DateTime::local(2025, 6, 10),
                  {workBlock(60), workBlock(480, {employeeEntry(QStringLiteral("e3"), 60),
                                                  supportEntry(std::nullopt, 60, std::nullopt, QStringLiteral("c9")),
                                                  employeeEntry(e.id, 300)})});
    RateBackfillPlan plan = RateBackfillPlan::forEmployee(data, e);
    ASSERT_EQ(plan.count(), 2);

    // The revision is a separate object with the same ids, put in the listed report's slot in
    // data.reports.
    auto ownRevised = std::make_shared<Report>(*own);
    ownRevised->works[0].end += 30;
    data.reports[0] = ownRevised;
    // The revision drops the first block and another companion: the entry is found by its block's id and place.
    auto otherRevised = std::make_shared<Report>(*other);
    // Dropping the first block moves the listed block from index 1 to index 0.
    otherRevised->works.erase(otherRevised->works.begin());
    data.reports[1] = otherRevised;

    EXPECT_EQ(plan.apply(20000), 2);
    EXPECT_EQ(ownRevised->appliedRate, 20000);
    // The rate lands in the revision's block, at the entry's place within that block.
    EXPECT_EQ(otherRevised->works[0].companionDetails[2].appliedRate, 20000);
    EXPECT_FALSE(own->appliedRate) << "the replaced record is not written";
    EXPECT_FALSE(other->works[1].companionDetails[2].appliedRate);
    EXPECT_TRUE(RateBackfillPlan::forEmployee(data, e).isEmpty());
}

// Group keys are the support link id when present, otherwise the companion id, otherwise
// "name:<name>:<affiliation>". Groups come in order of first appearance; priced entries and
// employee entries are ignored.
TEST(MissingSupportRatesTest, GroupsByLinkThenCompanionIdThenNameAndAffiliation) {
    Data data;
    auto linked = std::make_shared<ExternalSupport>(QStringLiteral("s1"), QStringLiteral("木村（マスター）"),
                                                    QStringLiteral("田中工業"), DateTime::local(2025, 1, 1));
    linked->rate = 18000;
    data.externalSupports.push_back(linked);
    auto r1 = addReport(
        data, QStringLiteral("e1"), DateTime::local(2025, 6, 9),
        {workBlock(
            480,
            {supportEntry(QStringLiteral("s1"), 240, std::nullopt, QStringLiteral("c1"), QStringLiteral("木村")),
             supportEntry(std::nullopt, 100, std::nullopt, QStringLiteral("c9"), QStringLiteral("佐藤"),
                          QStringLiteral("佐藤組")),
             supportEntry(std::nullopt, 30, std::nullopt, std::nullopt, QStringLiteral("森"), QStringLiteral("森建設")),
             supportEntry(QStringLiteral("s1"), 600, 20000),  // priced: not listed
             employeeEntry(QStringLiteral("e2"), 480)})});
    auto r2 = addReport(
        data, QStringLiteral("e1"), DateTime::local(2025, 6, 10),
        {workBlock(
            480,
            {supportEntry(std::nullopt, 2000, std::nullopt, QStringLiteral("c9"), QStringLiteral("佐藤二"),
                          QStringLiteral("別会社")),
             supportEntry(std::nullopt, 50, std::nullopt, std::nullopt, QStringLiteral("森"), QStringLiteral("森建設")),
             supportEntry(std::nullopt, 20, std::nullopt, std::nullopt, QStringLiteral("森"), QString()),
             supportEntry(QStringLiteral("gone"), 10, std::nullopt, std::nullopt, QStringLiteral("消えた人")),
             supportEntry(QStringLiteral("s1"), 240, std::nullopt, std::nullopt, QStringLiteral("木村"),
                          QStringLiteral("旧所属"))})});
    // Only the blocks named in these report and work pairs are scanned.
    const std::vector<ReportWork> pairs{{r1.get(), &r1->works[0]}, {r2.get(), &r2->works[0]}};

    const auto groups = missingSupportRateGroups(data, pairs);
    ASSERT_EQ(groups.size(), 5u);
    // Both unpriced s1 entries join one group: 240 + 240 = 480 minutes, which is 1.0 man-day. The
    // title and rate come from the linked support record.
    EXPECT_EQ(groups[0].key, QStringLiteral("s1"));
    EXPECT_EQ(groups[0].support, linked);
    EXPECT_EQ(groups[0].title, QStringLiteral("木村（マスター）"));
    EXPECT_EQ(groups[0].affiliation, QStringLiteral("田中工業"));  // entry has none: the support's
    EXPECT_EQ(groups[0].minutes, 480);
    EXPECT_EQ(groups[0].entries, 2);
    EXPECT_DOUBLE_EQ(groups[0].labor, 1.0);
    EXPECT_EQ(groups[0].currentRate(), 18000);

    // An unlinked entry with a companion id groups by that id, even when names and affiliations
    // differ. The title and affiliation come from the first entry.
    EXPECT_EQ(groups[1].key, QStringLiteral("c9"));  // two unlinked entries with the same companion id
    EXPECT_FALSE(groups[1].support);
    EXPECT_EQ(groups[1].title, QStringLiteral("佐藤"));
    EXPECT_EQ(groups[1].affiliation, QStringLiteral("佐藤組"));
    // Group minutes are not clamped to a day: 100 + 2000 = 2100.
    EXPECT_EQ(groups[1].minutes, 2100);  // raw minutes
    EXPECT_FALSE(groups[1].currentRate());

    // The two 森建設 entries without any id add up to 30 + 50 minutes.
    EXPECT_EQ(groups[2].key, QStringLiteral("name:森:森建設"));
    EXPECT_EQ(groups[2].minutes, 80);
    EXPECT_EQ(groups[3].key, QStringLiteral("name:森:"));
    // An empty affiliation makes its own name key and is shown with a placeholder label.
    EXPECT_EQ(groups[3].affiliation, QStringLiteral("所属未設定"));
    // A link to a support absent from data.externalSupports still keys the group, but it has no
    // support and takes its title from the entry.
    EXPECT_EQ(groups[4].key, QStringLiteral("gone"));  // linked to a support that no longer exists
    EXPECT_FALSE(groups[4].support);
    EXPECT_EQ(groups[4].title, QStringLiteral("消えた人"));

    // No work blocks means no groups.
    EXPECT_TRUE(missingSupportRateGroups(data, {}).empty());
}
