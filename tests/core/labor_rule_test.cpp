#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "core/labour/labor.h"
#include "core/labour/person_merge.h"
#include "core/labour/rate_backfill.h"
#include "core/ledger/attendance_sheet.h"
#include "core/ledger/contractor_ledger.h"
#include "core/ledger/site_summary.h"
#include "core/ledger/support_summary.h"
#include "core/model/format.h"
#include "core/output/exporter.h"
#include "core/storage/change_record.h"
#include "core/storage/data_file.h"
#include "core/storage/data_snapshot.h"
#include "core/storage/journal.h"
#include "core/storage/store.h"
#include "support/record_builders.h"
#include "support/report_builders.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

using Dir = LaborRoundingDirection;

LaborRule rounding(int unit, Dir direction, std::int64_t basis = 480) {
    return {basis, LaborRounding{unit, direction}};
}

// ---- Units: every unit and direction ----------------------------------------------------------------

// Man-days in hundredths for (nearest, up, down), worked out by hand: minutes ÷ basis, then to the unit.
struct UnitCase {
    std::int64_t basis;
    std::int64_t minutes;
    int unit;
    std::int64_t nearest, up, down;
};

TEST(LaborRule, EveryUnitAndDirectionRoundsEachEntryAsByHand) {
    const UnitCase cases[] = {
        // 0 minutes are 0 whatever the rule.
        {480, 0, 1, 0, 0, 0},
        {480, 0, 50, 0, 0, 0},
        // 60 min = 0.125: a half of 0.01 and of 0.25 goes up, 0.1 and 0.5 are no ties.
        {480, 60, 1, 13, 13, 12},
        {480, 60, 10, 10, 20, 10},
        {480, 60, 25, 25, 25, 0},
        {480, 60, 50, 0, 50, 0},
        // 180 min = 0.375: 0.25 → 0.5 (a half of a quarter).
        {480, 180, 1, 38, 38, 37},
        {480, 180, 10, 40, 40, 30},
        {480, 180, 25, 50, 50, 25},
        {480, 180, 50, 50, 50, 0},
        // 450 min = 0.9375.
        {480, 450, 1, 94, 94, 93},
        {480, 450, 10, 90, 100, 90},
        {480, 450, 25, 100, 100, 75},
        {480, 450, 50, 100, 100, 50},
        // 540 min = 1.125.
        {480, 540, 1, 113, 113, 112},
        {480, 540, 10, 110, 120, 110},
        {480, 540, 25, 125, 125, 100},
        {480, 540, 50, 100, 150, 100},
        // 24 min = 0.05: exact at 0.01, a half of 0.1.
        {480, 24, 1, 5, 5, 5},
        {480, 24, 10, 10, 10, 0},
        {480, 24, 25, 0, 25, 0},
        {480, 24, 50, 0, 50, 0},
        // 1440 min (a whole day, the most an entry holds) = 3.00 exactly.
        {480, 1440, 1, 300, 300, 300},
        {480, 1440, 10, 300, 300, 300},
        {480, 1440, 25, 300, 300, 300},
        {480, 1440, 50, 300, 300, 300},
        // A basis of 450 (7 h 30 min): 450 min are one man-day; 57 min = 0.12666…, 56 min = 0.12444….
        {450, 450, 1, 100, 100, 100},
        {450, 450, 25, 100, 100, 100},
        {450, 57, 1, 13, 13, 12},
        {450, 57, 10, 10, 20, 10},
        {450, 57, 25, 25, 25, 0},
        {450, 57, 50, 0, 50, 0},
        {450, 56, 1, 12, 13, 12},
        {450, 56, 25, 0, 25, 0},
    };
    for (const UnitCase& c : cases) {
        const struct {
            Dir direction;
            std::int64_t expected;
        } directions[] = {{Dir::nearest, c.nearest}, {Dir::up, c.up}, {Dir::down, c.down}};
        for (const auto& d : directions) {
            const LaborRule rule = rounding(c.unit, d.direction, c.basis);
            EXPECT_EQ(rule.units(c.minutes), d.expected)
                << c.minutes << " min, basis " << c.basis << ", unit " << c.unit << ", " << int(d.direction);
            EXPECT_DOUBLE_EQ(rule.days(rule.units(c.minutes)), double(d.expected) / 100.0);
        }
    }
}

TEST(LaborRule, TheStandardRuleIsMinutesOverTheBasisAsBefore) {
    const LaborRule standard{480, std::nullopt};
    EXPECT_FALSE(standard.rounds());
    for (std::int64_t m : {0, 7, 450, 540, 1440}) {
        EXPECT_EQ(standard.units(m), m);
        EXPECT_DOUBLE_EQ(standard.days(m), laborDays(m, 480));
        for (std::int64_t rate : {0, 1000, 18000, 22000}) EXPECT_EQ(standard.cost(m, rate), laborCost(m, rate, 480));
    }
    // A damaged basis: nothing is divided by it, under either rule.
    for (const LaborRule& broken : {LaborRule{0, std::nullopt}, rounding(25, Dir::up, 0), rounding(1, Dir::up, -5)}) {
        EXPECT_EQ(broken.days(broken.units(480)), 0.0);
        EXPECT_EQ(broken.cost(480, 18000), 0);
    }
}

// Costs are the rounded man-days × the frozen rate, whole yen, halves away from zero.
TEST(LaborRule, CostIsRoundedDaysTimesTheRate) {
    const struct {
        LaborRule rule;
        std::int64_t minutes, rate, expected;
    } cases[] = {
        {rounding(25, Dir::nearest), 450, 18000, 18000},  // 1.00 × 18,000
        {rounding(1, Dir::nearest), 450, 18000, 16920},   // 0.94 × 18,000
        {rounding(1, Dir::nearest), 60, 18050, 2347},     // 0.13 × 18,050 = 2,346.5 → up
        {rounding(1, Dir::nearest), 60, 18010, 2341},     // 0.13 × 18,010 = 2,341.3
        {rounding(1, Dir::down), 24, 50, 3},              // 0.05 × 50 = 2.5 → 3
        {rounding(1, Dir::down), 24, 49, 2},              // 0.05 × 49 = 2.45
        {rounding(50, Dir::down), 180, 18000, 0},         // 0 man-days cost nothing
        {rounding(25, Dir::up), 1, 22000, 5500},          // one minute is a quarter of a day
        {rounding(10, Dir::nearest), 540, 0, 0},          // a rate of 0 is a real rate
        // 1.13 × ¥18,000 and 12.34 × ¥22,000 as a calculator gives them.
        {rounding(1, Dir::nearest), 540, 18000, 20340},
        {rounding(1, Dir::nearest), 5923, 22000, 271480},   // 5,923 min = 12.3396 → 12.34
        {LaborRule{480, std::nullopt}, 540, 18000, 20250},  // the standard rule: exact minutes
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rule.cost(c.minutes, c.rate), c.expected) << c.rule.label().toStdString() << " " << c.minutes;
}

TEST(LaborRule, ArithmeticHoldsAtTheEndsOfTheRange) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const LaborRule rule = rounding(1, Dir::up, 1);
    EXPECT_EQ(rule.units(kMax), kMax);
    EXPECT_EQ(rule.units(-kMax - 1), -kMax);
    EXPECT_EQ(rule.unitsCost(kMax, kMax), kMax);
    EXPECT_EQ(rule.unitsCost(-kMax, kMax), -kMax);
    // A negative entry of a damaged file rounds as its positive twin, mirrored.
    EXPECT_EQ(rounding(25, Dir::nearest).units(-180), -50);
    EXPECT_EQ(rounding(25, Dir::down).units(-180), -25);
}

TEST(LaborBasis, AWholeNumberOfMinutesWithinADayIsAccepted) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"480", 480},
        {"\t 0480\n", 480},
        {"+60", 60},
        {"　４５０　", 450},  // full-width digits and blanks
        {"1", 1},
        {"1440", 1440},
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"1441", std::nullopt},
        {"", std::nullopt},
        {"480.5", std::nullopt},
        {"1e3", std::nullopt},
        {"4 80", std::nullopt},
        {"480分", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& [text, minutes] : cases) EXPECT_EQ(parseLaborBasis(QString::fromUtf8(text)), minutes) << text;
}

TEST(LaborRule, TextsSayTheRuleWithTheBasis) {
    EXPECT_EQ(LaborRule({480, std::nullopt}).explanation(),
              "人工＝作業時間÷8時間、人工代は明細ごとに円未満四捨五入（人工は小数第2位で表示）");
    EXPECT_EQ(LaborRule({450, std::nullopt}).explanation(),
              "人工＝作業時間÷7時間30分、人工代は明細ごとに円未満四捨五入（人工は小数第2位で表示）");
    EXPECT_EQ(rounding(25, Dir::nearest).explanation(),
              "人工＝明細ごとに作業時間÷8時間を0.25人工単位で四捨五入、人工代＝人工×単価（円未満四捨五入）");
    EXPECT_EQ(rounding(10, Dir::up, 45).explanation(),
              "人工＝明細ごとに作業時間÷45分を0.1人工単位で切り上げ、人工代＝人工×単価（円未満四捨五入）");
    EXPECT_EQ(LaborRule({480, std::nullopt}).label(), "分単位で計算（標準）");
    EXPECT_EQ(rounding(1, Dir::down).label(), "0.01人工単位で切り捨て");
    EXPECT_EQ(rounding(50, Dir::nearest).label(), "0.5人工単位で四捨五入");
}

// ---- A month counted by hand --------------------------------------------------------------------

// A month of one employee and one helper of 丸山建設 at two sites:
//   6/2  山田 (¥18,000) 本町 450 min, with 佐藤 (¥20,000) 400 min
//   6/3  山田: 本町 300 min with 佐藤 180 min, and 北浜 240 min with 佐藤 200 min (one report, two blocks;
//        the helper at two sites)
// Man-days of the six entries: 0.9375, 0.8333…, 0.625, 0.375, 0.5, 0.41666….
class HandCountedMonth : public ::testing::Test {
protected:
    void SetUp() override {
        yamada = addEmployee(data, QStringLiteral("山田"), 18000);
        maruyama = addCompany(data, QStringLiteral("丸山建設"));
        sato = addSupport(data, QStringLiteral("佐藤"), maruyama, 20000);
        honcho = addSite(data, QStringLiteral("本町"));
        kitahama = addSite(data, QStringLiteral("北浜"));
        first = addReport(data, yamada->id, DateTime::local(2025, 6, 2, 8),
                          {at(honcho, workBlock(450, {supportEntry(sato, 400, 20000)}))}, 18000);
        twoBlocks = addReport(data, yamada->id, DateTime::local(2025, 6, 3, 8),
                              {at(honcho, workBlock(300, {supportEntry(sato, 180, 20000)})),
                               at(kitahama, workBlock(240, {supportEntry(sato, 200, 20000)}))},
                              18000);
    }

    static Work at(const std::shared_ptr<Site>& site, Work w) {
        w.siteId = site->id;
        w.sourceSite = site->name;
        return w;
    }

    const AttendanceRow& row(const AttendanceSheet& s, const QString& name) {
        for (const AttendanceRow& r : s.rows)
            if (r.name == name && !r.isSubtotal()) return r;
        ADD_FAILURE() << name.toStdString();
        return s.rows.front();
    }

    Data data;
    std::shared_ptr<Employee> yamada;
    std::shared_ptr<ExternalSupportCompany> maruyama;
    std::shared_ptr<ExternalSupport> sato;
    std::shared_ptr<Site> honcho, kitahama;
    std::shared_ptr<Report> first, twoBlocks;
};

// Totals by person, company, site and the whole month, written down by hand for each rule.
struct MonthCase {
    const char* rule;
    std::optional<LaborRounding> rounding;
    double yamadaDays;
    std::int64_t yamadaCost;
    double satoDays;
    std::int64_t satoCost;
    double honchoDays;
    std::int64_t honchoCost;
    double kitahamaDays;
    std::int64_t kitahamaCost;
    double twoBlockDays;  // the report with two blocks
    std::int64_t twoBlockCost;
};

TEST_F(HandCountedMonth, TotalsAreTheSumsOfTheRoundedEntriesUnderEveryRule) {
    const MonthCase cases[] = {
        // Standard: 990 min = 2.0625; ¥16,875 + ¥11,250 + ¥9,000. 佐藤 780 min = 1.625; ¥16,667 + ¥7,500 +
        // ¥8,333. 本町 1,330 min; 北浜 440 min. The report 540 min at once: ¥20,250.
        {"standard", std::nullopt, 2.0625, 37125, 1.625, 32500, 1330.0 / 480, 52292, 440.0 / 480, 17333, 1.125, 20250},
        {"0.01 nearest", LaborRounding{1, Dir::nearest}, 2.07, 37260, 1.63, 32600, 2.78, 52460, 0.92, 17400, 1.13,
         20340},
        {"0.01 up", LaborRounding{1, Dir::up}, 2.07, 37260, 1.64, 32800, 2.79, 52660, 0.92, 17400, 1.13, 20340},
        {"0.01 down", LaborRounding{1, Dir::down}, 2.05, 36900, 1.61, 32200, 2.75, 51900, 0.91, 17200, 1.12, 20160},
        {"0.1 nearest", LaborRounding{10, Dir::nearest}, 2.0, 36000, 1.6, 32000, 2.7, 51000, 0.9, 17000, 1.1, 19800},
        {"0.1 up", LaborRounding{10, Dir::up}, 2.2, 39600, 1.8, 36000, 3.0, 56600, 1.0, 19000, 1.2, 21600},
        {"0.1 down", LaborRounding{10, Dir::down}, 2.0, 36000, 1.5, 30000, 2.6, 49000, 0.9, 17000, 1.1, 19800},
        {"0.25 nearest", LaborRounding{25, Dir::nearest}, 2.25, 40500, 1.75, 35000, 3.0, 56500, 1.0, 19000, 1.25,
         22500},
        {"0.25 up", LaborRounding{25, Dir::up}, 2.25, 40500, 2.0, 40000, 3.25, 61500, 1.0, 19000, 1.25, 22500},
        {"0.25 down", LaborRounding{25, Dir::down}, 1.75, 31500, 1.25, 25000, 2.25, 42500, 0.75, 14000, 1.0, 18000},
        {"0.5 nearest", LaborRounding{50, Dir::nearest}, 2.0, 36000, 2.0, 40000, 3.0, 57000, 1.0, 19000, 1.0, 18000},
        {"0.5 up", LaborRounding{50, Dir::up}, 2.5, 45000, 2.0, 40000, 3.5, 66000, 1.0, 19000, 1.5, 27000},
        {"0.5 down", LaborRounding{50, Dir::down}, 1.5, 27000, 0.5, 10000, 1.5, 28000, 0.5, 9000, 1.0, 18000},
    };
    for (const MonthCase& c : cases) {
        SCOPED_TRACE(c.rule);
        data.laborRounding = c.rounding;
        const LaborRule rule = LaborRule::of(data);
        const auto sameDays = [&](double actual, double expected) {
            // Rounded man-days are exact hundredths; the standard rule's are exact quotients.
            EXPECT_NEAR(actual, expected, 1e-9);
        };

        // The 出面表: person rows, and the month over everybody.
        const AttendanceSheet sheet = attendanceSheet(data, QDate(2025, 6, 1), {});
        const AttendanceRow& y = row(sheet, QStringLiteral("山田"));
        const AttendanceRow& s = row(sheet, QStringLiteral("佐藤"));
        sameDays(sheet.labor(y.totalUnits), c.yamadaDays);
        EXPECT_EQ(y.cost, c.yamadaCost);
        sameDays(sheet.labor(s.totalUnits), c.satoDays);
        EXPECT_EQ(s.cost, c.satoCost);
        sameDays(sheet.labor(sheet.totalUnits), c.yamadaDays + c.satoDays);
        EXPECT_EQ(sheet.totalCost, c.yamadaCost + c.satoCost);
        // Each day's cell is the sum of that day's entries, and the days add up to the row.
        std::int64_t daySum = 0;
        for (std::int64_t u : y.units) daySum += u;
        EXPECT_EQ(daySum, y.totalUnits);

        // The contractor ledger: the company, and the helper at each of his two sites.
        const ContractorLedgerResult ledger =
            ContractorLedger::calculate(data, LedgerDateRange(QDate(2025, 6, 1), QDate(2025, 6, 30)));
        ASSERT_EQ(ledger.groups.size(), 1u);
        sameDays(ledger.groups[0].totalLabor(), c.satoDays);
        EXPECT_EQ(ledger.groups[0].projectedCost(), c.satoCost);
        ASSERT_EQ(ledger.sites.size(), 2u);
        double siteDays = 0;
        std::int64_t siteCost = 0;
        for (const ContractorSiteLedger& site : ledger.sites) {
            siteDays += site.totalLabor();
            siteCost += *site.projectedCost();
        }
        sameDays(siteDays, c.satoDays);
        EXPECT_EQ(siteCost, c.satoCost);
        // A ledger total is the sum of its details' yen.
        std::int64_t detailCost = 0;
        for (const ContractorLedgerDetail& d : ledger.details) detailCost += *d.projectedCost();
        EXPECT_EQ(detailCost, c.satoCost);

        // The site summaries: reporter and helper together.
        const SiteSummary h = summarizeSite(data, honcho->id, {});
        sameDays(h.labor.totalLabor(), c.honchoDays);
        EXPECT_EQ(h.labor.totalCost(), c.honchoCost);
        const SiteSummary k = summarizeSite(data, kitahama->id, {});
        sameDays(k.labor.totalLabor(), c.kitahamaDays);
        EXPECT_EQ(k.labor.totalCost(), c.kitahamaCost);

        // The report with two blocks: its man-days and the reporter's yen (Store::cost counts the whole
        // report at once under the standard rule, block by block when rounding).
        sameDays(rule.days(rule.reportUnits(*twoBlocks)), c.twoBlockDays);
        Store store;
        store.data.laborMinutesPerDay = data.laborMinutesPerDay;
        store.data.laborRounding = data.laborRounding;
        EXPECT_EQ(store.cost(*twoBlocks), c.twoBlockCost);

        // The people page's figures and the report ledger lines follow the same entries.
        const PersonMergeStats stats = PersonMerge::employeeStats(data, yamada->id);
        sameDays(rule.days(stats.work.units), c.yamadaDays);
        const SupportSummary support = summarizeSupport(data, sato->id);
        sameDays(rule.days(support.total.units), c.satoDays);
        EXPECT_EQ(support.total.cost, c.satoCost);
    }
}

// Under rounding every man-day shown is exact, so the rows a clerk adds give the total to the hundredth.
TEST_F(HandCountedMonth, RoundedRowsAddUpToTheirTotalsOnEveryOutput) {
    data.laborRounding = LaborRounding{25, Dir::nearest};
    const AttendanceSheet sheet = attendanceSheet(data, QDate(2025, 6, 1), {});
    double cells = 0;
    for (const AttendanceRow& r : sheet.rows)
        if (!r.isSubtotal())
            for (std::size_t d = 0; d < r.units.size(); ++d)
                if (r.entries[d] > 0) cells += format::manDays(sheet.labor(r.units[d])).toDouble();
    EXPECT_EQ(format::manDays(cells), format::manDays(sheet.labor(sheet.totalUnits)));
    EXPECT_EQ(format::manDays(sheet.labor(sheet.totalUnits)), "4.00");

    // The report CSV's 人工 and 総人工 columns add up to the month, and its minutes stand beside them.
    Store store;
    store.data.laborRounding = data.laborRounding;
    const QStringList lines = Exporter::csv(store, data.reports).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4);
    double reporter = 0, total = 0;
    std::int64_t minutes = 0;
    for (int i = 1; i < lines.size(); ++i) {
        QStringList fields = lines[i].split(QStringLiteral("\",\""));
        fields.front().remove(0, 1);
        fields.back().chop(1);
        ASSERT_EQ(fields.size(), 20);
        reporter += fields[4].toDouble();
        total += fields[11].toDouble();
        minutes += fields[15].toLongLong();
    }
    EXPECT_EQ(format::manDays(reporter), "2.25");
    EXPECT_EQ(format::manDays(total), "4.00");
    EXPECT_EQ(minutes, 990);
}

// The rate backfill preview counts each block and entry by the rule, as the pages do.
TEST_F(HandCountedMonth, BackfillPreviewFollowsTheRule) {
    first->appliedRate.reset();
    twoBlocks->appliedRate.reset();
    const auto plan = [&] { return RateBackfillPlan::forEmployee(data, *yamada); };
    EXPECT_DOUBLE_EQ(plan().totalLabor(), 2.0625);
    EXPECT_EQ(plan().projectedCost(18000), 37125);
    data.laborRounding = LaborRounding{25, Dir::nearest};
    EXPECT_DOUBLE_EQ(plan().totalLabor(), 2.25);
    EXPECT_EQ(plan().projectedCost(18000), 40500);
    EXPECT_EQ(plan().totalMinutes(), 990) << "the minutes stay exact";
}

// ---- The data key --------------------------------------------------------------------------------

TEST(LaborRoundingKey, WrittenAfterTheBasisOnlyWhenSetAndReadBack) {
    Data d;
    EXPECT_FALSE(d.toJson().contains("laborRounding"));
    EXPECT_EQ(encodeDataFile(d), d.toJson().dump(2));
    EXPECT_EQ(encodeDataFile(d).find("laborRounding"), std::string::npos);

    d.laborRounding = LaborRounding{25, Dir::up};
    const std::string text = encodeDataFile(d);
    EXPECT_EQ(text, d.toJson().dump(2));
    EXPECT_NE(text.find("  \"laborMinutesPerDay\": 480,\n  \"laborRounding\": {\n    \"unit\": 25,\n"
                        "    \"direction\": \"up\"\n  }\n}"),
              std::string::npos)
        << text;
    const Data back = Store::validatedSavedData(text);
    EXPECT_EQ(back.laborRounding, d.laborRounding);
    EXPECT_EQ(encodeDataFile(back), text);
    EXPECT_EQ(encodeDataFile(d.clone()), text);

    for (int unit : LaborRounding::units())
        for (Dir dir : {Dir::nearest, Dir::up, Dir::down}) {
            Data x;
            x.laborRounding = LaborRounding{unit, dir};
            EXPECT_EQ(Data::fromJson(x.toJson()).laborRounding, x.laborRounding);
        }
}

TEST(LaborRoundingKey, NullIsTheStandardRuleAndBadValuesAreRefused) {
    EXPECT_FALSE(Data::fromJson(Json::parse(R"({"laborRounding": null})")).laborRounding);
    EXPECT_THROW(Data::fromJson(Json::parse(R"({"laborRounding": {"unit": 30, "direction": "up"}})")), ArgumentError);
    EXPECT_THROW(Data::fromJson(Json::parse(R"({"laborRounding": {"unit": 25, "direction": "half"}})")), ArgumentError);
    EXPECT_THROW(Data::fromJson(Json::parse(R"({"laborRounding": {"unit": "25", "direction": "up"}})")), TypeError);
    EXPECT_THROW(Data::fromJson(Json::parse(R"({"laborRounding": {"direction": "up"}})")), TypeError);
    EXPECT_THROW(Data::fromJson(Json::parse(R"({"laborRounding": 25})")), TypeError);
    try {
        Data::fromJson(Json::parse(R"({"laborRounding": {"unit": 30, "direction": "up"}})"));
    } catch (const ArgumentError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("laborRounding"))) << e.message().toStdString();
    }
}

// A loaded data root of the standard rule.
class StoredRule : public ::testing::Test {
protected:
    void SetUp() override { loadWithoutBackup(store, tmp.path(), Data(), kNow); }

    static inline const DateTime kNow = DateTime::local(2025, 6, 10, 9);
    TempRoot tmp;
    FixedClock clock{kNow};
    Store store;
};

TEST_F(StoredRule, AChangeTravelsThroughTheJournalAndBackToTheStandardRule) {
    const std::string standardFile = tmp.read("data.json");

    store.change(OnSaveFailure::keep, [&] { store.data.laborRounding = LaborRounding{50, Dir::down}; });
    EXPECT_EQ(tmp.read("data.json"), standardFile) << "the change went to the journal";
    ASSERT_EQ(journal::files(tmp.path()).size(), 1);
    EXPECT_EQ(Store::storedData(tmp.path()).laborRounding, (LaborRounding{50, Dir::down}));

    store.change(OnSaveFailure::keep, [&] { store.data.laborRounding.reset(); });
    EXPECT_FALSE(Store::storedData(tmp.path()).laborRounding);
    store.change(OnSaveFailure::keep, [&] { store.data.laborRounding = LaborRounding{1, Dir::nearest}; });
    Store next;
    next.load(tmp.path());
    EXPECT_EQ(next.data.laborRounding, (LaborRounding{1, Dir::nearest}));
    next.compact();
    EXPECT_NE(tmp.read("data.json").find("\"laborRounding\""), std::string::npos);
    EXPECT_EQ(tmp.read("data.json"), encodeDataFile(next.data));

    // A record whose rule this program would not write is refused whole.
    Data target;
    const std::string bad = R"({"format":"kobarun-journal","version":1,"blobs":[],"laborRounding":{"unit":3}})"
                            "\n";
    EXPECT_THROW(applyChangeRecord(target, bad), FormatError);
    EXPECT_FALSE(target.laborRounding);
}

TEST_F(StoredRule, ABackupCarriesTheRuleAndARestoreBringsItBack) {
    store.change(OnSaveFailure::keep, [&] { store.data.laborRounding = LaborRounding{10, Dir::up}; });
    const QString archive = store.backup();
    store.change(OnSaveFailure::keep, [&] { store.data.laborRounding.reset(); });
    store.restore(archive);
    EXPECT_EQ(store.data.laborRounding, (LaborRounding{10, Dir::up}));
    Store next;
    next.load(tmp.path());
    EXPECT_EQ(next.data.laborRounding, (LaborRounding{10, Dir::up}));
}

}  // namespace
