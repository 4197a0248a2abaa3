#include <gtest/gtest.h>

#include "core/ledger/attendance_sheet.h"
#include "core/ledger/contractor_ledger.h"
#include "core/ledger/site_summary.h"

using namespace kobarun;

namespace {

CompanionDetail companion(CompanionType type, const QString& id, std::int64_t minutes, std::optional<std::int64_t> rate,
                          const QString& name = QStringLiteral("同行者"), const QString& affiliation = QString()) {
    CompanionDetail c;
    c.type = type;
    if (!id.isEmpty()) {
        if (type == CompanionType::employee) c.employeeId = id;
        if (type == CompanionType::externalSupport) c.externalSupportId = id;
    }
    c.workMinutes = minutes;
    c.appliedRate = rate;
    c.name = name;
    c.affiliation = affiliation;
    return c;
}

CompanionDetail support(const QString& id, std::int64_t minutes, std::optional<std::int64_t> rate = 20000) {
    return companion(CompanionType::externalSupport, id, minutes, rate);
}

Work block(const QString& siteId, std::int64_t minutes, std::vector<CompanionDetail> companions = {}) {
    Work w;
    w.id = newUuid();
    w.siteId = siteId;
    w.sourceSite = siteId + QStringLiteral("（現場名）");
    w.start = 480;
    w.end = 480 + minutes;
    w.companionDetails = std::move(companions);
    return w;
}

class AttendanceFixture : public ::testing::Test {
protected:
    Data data;

    AttendanceFixture() {
        addEmployee(QStringLiteral("e1"), QStringLiteral("山田太郎"));
        addEmployee(QStringLiteral("e2"), QStringLiteral("田中一郎"));
        addCompany(QStringLiteral("c1"), QStringLiteral("鈴木工業"));
        addCompany(QStringLiteral("c2"), QStringLiteral("丸山建設"));
        addSupport(QStringLiteral("s1"), QStringLiteral("佐藤"), QStringLiteral("c1"));
        addSupport(QStringLiteral("s2"), QStringLiteral("高橋"), QStringLiteral("c1"));
        addSupport(QStringLiteral("s3"), QStringLiteral("伊藤"), QStringLiteral("c2"));
        for (const QString& id : {QStringLiteral("A"), QStringLiteral("B")})
            data.sites.push_back(std::make_shared<Site>(id, QStringLiteral("現場") + id, DateTime::local(2024, 1, 1)));
    }

    void addEmployee(const QString& id, const QString& name) {
        data.employees.push_back(std::make_shared<Employee>(id, name, DateTime::local(2024, 1, 1)));
    }
    void addCompany(const QString& id, const QString& name) {
        auto c = std::make_shared<ExternalSupportCompany>();
        c->id = id;
        c->name = name;
        data.externalSupportCompanies.push_back(c);
    }
    void addSupport(const QString& id, const QString& name, std::optional<QString> companyId) {
        auto s = std::make_shared<ExternalSupport>(id, name, QString(), DateTime::local(2024, 1, 1));
        s->companyId = std::move(companyId);
        data.externalSupports.push_back(s);
    }
    std::shared_ptr<Report> addReport(std::optional<QString> employeeId, const DateTime& date, std::vector<Work> works,
                                      std::optional<std::int64_t> rate = 18000) {
        auto r = std::make_shared<Report>();
        r->id = newUuid();
        r->worker = QStringLiteral("報告者");
        r->employeeId = std::move(employeeId);
        r->date = date;
        r->works = std::move(works);
        r->appliedRate = rate;
        data.reports.push_back(r);
        return r;
    }
    AttendanceSheet sheet(const QDate& month, AttendanceFilter filter = {}) {
        return attendanceSheet(data, month, filter);
    }
    static const AttendanceRow& row(const AttendanceSheet& s, const QString& name) {
        for (const auto& r : s.rows)
            if (r.name == name) return r;
        throw std::runtime_error("no row " + name.toStdString());
    }
    static bool hasRow(const AttendanceSheet& s, const QString& name) {
        for (const auto& r : s.rows)
            if (r.name == name) return true;
        return false;
    }
};

}  // namespace

TEST_F(AttendanceFixture, CellsAddUpEveryBlockOfTheDayAndFollowTheSiteFilter) {
    // Two sites on one day: the cell holds both, each site alone holds its part; the cost is rounded per
    // block as the site summary rounds it (7 minutes at 1000 yen: 14.58 → 15, twice).
    addReport(QStringLiteral("e1"), DateTime::local(2025, 6, 3, 7), {block("A", 240), block("B", 240)});
    addReport(QStringLiteral("e1"), DateTime::local(2025, 6, 4), {block("A", 7), block("B", 7)}, 1000);

    const AttendanceSheet all = sheet(QDate(2025, 6, 1));
    ASSERT_EQ(all.days.size(), 30u);
    const AttendanceRow& yamada = row(all, QStringLiteral("山田太郎"));
    EXPECT_EQ(yamada.minutes[2], 480);
    EXPECT_DOUBLE_EQ(all.labor(yamada.minutes[2]), 1.0);
    EXPECT_EQ(yamada.entries[2], 2);
    EXPECT_EQ(yamada.attendanceDays, 2);
    EXPECT_EQ(yamada.cost, 18000 + 30);
    EXPECT_EQ(all.entriesAt(int(&yamada - all.rows.data()), 2).size(), 2u);
    // Active employees without work are listed (blank) when every site is shown.
    EXPECT_EQ(row(all, QStringLiteral("田中一郎")).attendanceDays, 0);

    AttendanceFilter onA;
    onA.site = AttendanceSite{QStringLiteral("A"), QString(), QStringLiteral("現場A")};
    const AttendanceSheet a = sheet(QDate(2025, 6, 1), onA);
    EXPECT_EQ(row(a, QStringLiteral("山田太郎")).minutes[2], 240);
    EXPECT_FALSE(hasRow(a, QStringLiteral("田中一郎")));
    EXPECT_EQ(a.filterLabel, QStringLiteral("現場A・全員"));
}

TEST_F(AttendanceFixture, DuplicateEntriesAreLeftOutAsTheSiteSummaryAndTheLedgerDo) {
    // 田中 names 山田 as a companion at site A while 山田 filed his own report there: counted once, from his
    // own report. A helper named twice in one block counts once. Named on another site, 山田 counts.
    addReport(QStringLiteral("e1"), DateTime::local(2025, 6, 10), {block("A", 480)});
    addReport(QStringLiteral("e2"), DateTime::local(2025, 6, 10),
              {block("A", 480,
                     {companion(CompanionType::employee, "e1", 480, 18000), support("s1", 480), support("s1", 480)}),
               block("B", 60, {companion(CompanionType::employee, "e1", 60, 18000)})});

    const AttendanceSheet s = sheet(QDate(2025, 6, 1));
    EXPECT_EQ(row(s, QStringLiteral("山田太郎")).minutes[9], 540);
    EXPECT_EQ(s.ownDuplicateCount, 1);
    EXPECT_EQ(row(s, QStringLiteral("佐藤")).minutes[9], 480);
    EXPECT_EQ(s.duplicateCount, 1);
    EXPECT_EQ(s.dayPeople[9], 3);  // 山田, 田中, 佐藤
    EXPECT_EQ(s.dayMinutes[9], 540 + 540 + 480);

    // The own-company side equals the site summary's own-company man-days at a site.
    AttendanceFilter onA;
    onA.site = AttendanceSite{QStringLiteral("A"), QString(), QString()};
    onA.people = AttendancePeople::employees;
    const AttendanceSheet a = sheet(QDate(2025, 6, 1), onA);
    const SiteSummary summary = summarizeSite(data, QStringLiteral("A"), {QDate(2025, 6, 1), QDate(2025, 6, 30)});
    EXPECT_EQ(a.totalMinutes, summary.labor.reporterMinutes + summary.labor.companyCompanionMinutes);
    EXPECT_EQ(a.totalCost, summary.labor.companyCost());
}

TEST_F(AttendanceFixture, MergedPeopleAreFoldedIntoTheirTarget) {
    data.externalSupports[1]->mergedIntoPersonId = QStringLiteral("s1");  // 高橋 → 佐藤
    addEmployee(QStringLiteral("e3"), QStringLiteral("山田（旧）"));
    data.employees.back()->mergedIntoPersonId = QStringLiteral("e1");
    addReport(QStringLiteral("e3"), DateTime::local(2025, 6, 2),
              {block("A", 480, {support("s2", 240), support("s1", 120)})});
    addReport(QStringLiteral("e1"), DateTime::local(2025, 6, 3), {block("A", 480, {support("s2", 480)})});

    const AttendanceSheet s = sheet(QDate(2025, 6, 1));
    EXPECT_FALSE(hasRow(s, QStringLiteral("高橋")));
    EXPECT_FALSE(hasRow(s, QStringLiteral("山田（旧）")));
    EXPECT_EQ(row(s, QStringLiteral("山田太郎")).attendanceDays, 2);
    const AttendanceRow& sato = row(s, QStringLiteral("佐藤"));
    EXPECT_EQ(sato.minutes[1], 240);  // the second entry of the same person in the block is a repeat
    EXPECT_EQ(sato.minutes[2], 480);
    EXPECT_EQ(s.duplicateCount, 1);
}

TEST_F(AttendanceFixture, RowsComeInSectionsWithSubtotals) {
    addReport(QStringLiteral("e2"), DateTime::local(2025, 6, 5),
              {block("A", 480,
                     {support("s3", 480), support("s2", 240, std::nullopt), support("s1", 480),
                      companion(CompanionType::externalSupport, QString(), 300, std::nullopt, QStringLiteral("木村"),
                                QStringLiteral("木村塗装")),
                      companion(CompanionType::other, QString(), 480, std::nullopt, QStringLiteral("見学者"))})});
    addReport(std::nullopt, DateTime::local(2025, 6, 5), {block("B", 420)});

    const AttendanceSheet s = sheet(QDate(2025, 6, 1));
    QStringList names;
    for (const auto& r : s.rows) names << r.name;
    EXPECT_EQ(names, (QStringList{"山田太郎", "田中一郎", "報告者", "社員 計", "伊藤", "丸山建設 計", "佐藤", "高橋",
                                  "鈴木工業 計", "木村", "木村塗装 計"}));
    EXPECT_TRUE(row(s, QStringLiteral("報告者")).unlinked);
    const AttendanceRow& suzuki = row(s, QStringLiteral("鈴木工業 計"));
    EXPECT_EQ(suzuki.minutes[4], 720);
    EXPECT_EQ(suzuki.personDays, 2);
    EXPECT_EQ(suzuki.cost, std::nullopt);  // 高橋 has no rate
    EXPECT_EQ(row(s, QStringLiteral("高橋")).missingRateDays, 1);
    EXPECT_EQ(row(s, QStringLiteral("佐藤")).cost, 20000);
    EXPECT_EQ(s.entriesAt(int(&suzuki - s.rows.data()), 4).size(), 2u);
    EXPECT_EQ(s.totalCost, std::nullopt);

    AttendanceFilter company;
    company.people = AttendancePeople::company;
    company.companyId = QStringLiteral("c2");
    const AttendanceSheet c2 = sheet(QDate(2025, 6, 1), company);
    ASSERT_EQ(c2.rows.size(), 2u);
    EXPECT_EQ(c2.rows[0].name, QStringLiteral("伊藤"));
    EXPECT_EQ(c2.filterLabel, QStringLiteral("全現場・丸山建設"));
}

TEST_F(AttendanceFixture, DaysCarryTheirHolidaysAndLeapFebruaryHasTwentyNineDays) {
    auto holiday = std::make_shared<CompanyHoliday>();
    holiday->date = DateTime::local(2025, 7, 1, 9);
    holiday->name = QStringLiteral("創立記念日");
    data.companyHolidays.push_back(holiday);
    const AttendanceSheet july = sheet(QDate(2025, 7, 20));  // any day picks its month
    ASSERT_EQ(july.days.size(), 31u);
    EXPECT_EQ(july.month, QDate(2025, 7, 1));
    const AttendanceDay& umi = july.days[20];  // Monday 21 July 2025, 海の日
    EXPECT_EQ(umi.weekday(), QStringLiteral("月"));
    EXPECT_EQ(umi.holidayName, QStringLiteral("海の日"));
    EXPECT_TRUE(umi.isHoliday());
    EXPECT_TRUE(july.days[0].isHoliday());
    EXPECT_EQ(july.days[0].companyHolidayName, QStringLiteral("創立記念日"));
    EXPECT_TRUE(july.days[5].isSunday() && july.days[5].isHoliday());
    EXPECT_FALSE(july.days[4].isHoliday());  // Saturday
    EXPECT_EQ(july.monthLabel(), QStringLiteral("2025年7月"));

    addReport(QStringLiteral("e1"), DateTime::local(2024, 2, 29, 23, 59), {block("A", 480)});
    addReport(QStringLiteral("e1"), DateTime::local(2024, 3, 1), {block("A", 480)});
    const AttendanceSheet february = sheet(QDate(2024, 2, 1));
    ASSERT_EQ(february.days.size(), 29u);
    const AttendanceRow& yamada = row(february, QStringLiteral("山田太郎"));
    EXPECT_EQ(yamada.minutes[28], 480);
    EXPECT_EQ(yamada.totalMinutes, 480);
}

TEST_F(AttendanceFixture, SupportTotalsAgreeWithTheContractorLedger) {
    // A month of mixed work: repeats in a block, a merged helper, missing rates, odd minutes, two sites.
    data.externalSupports[1]->mergedIntoPersonId = QStringLiteral("s3");
    for (int d = 1; d <= 30; ++d) {
        const DateTime date = DateTime::local(2025, 6, d, 8);
        const QString site = d % 3 ? QStringLiteral("A") : QStringLiteral("B");
        addReport(QStringLiteral("e1"), date,
                  {block(site, 480,
                         {support("s1", 480 - d),
                          support("s2", 300, d % 7 ? std::optional<std::int64_t>(21000) : std::nullopt)}),
                   block("B", 120, {support("s1", 120), support("s1", 60), support("s3", 2000)})});
        if (d % 4 == 0) addReport(QStringLiteral("e2"), date, {block(site, 480, {support("s1", 480)})});
    }
    addReport(QStringLiteral("e1"), DateTime::local(2025, 7, 1), {block("A", 480, {support("s1", 480)})});

    const LedgerDateRange june(QDate(2025, 6, 1), QDate(2025, 6, 30));
    const ContractorLedgerResult ledger = ContractorLedger::calculate(data, june);
    const auto expectAgree = [&](const AttendanceSheet& s, const ContractorLedgerTotals& totals) {
        EXPECT_EQ(s.totalMinutes, totals.totalMinutes());
        EXPECT_EQ(s.personDays, totals.extendedPeople());
        EXPECT_EQ(s.totalCost, totals.projectedCost());
    };

    AttendanceFilter supports;
    supports.people = AttendancePeople::supports;
    ContractorLedgerTotals everything;
    everything.details = ledger.details;
    everything.minutesPerDay = data.laborMinutesPerDay;
    const AttendanceSheet all = sheet(QDate(2025, 6, 1), supports);
    expectAgree(all, everything);
    EXPECT_EQ(all.duplicateCount, ledger.duplicateCount);

    for (const ContractorLedgerGroup& g : ledger.groups) {
        SCOPED_TRACE(g.name.toStdString());
        AttendanceFilter company;
        company.people = AttendancePeople::company;
        company.companyId = *g.companyId;
        const AttendanceSheet s = sheet(QDate(2025, 6, 1), company);
        expectAgree(s, g);
        EXPECT_EQ(s.rows.back().attendanceDays, g.attendanceDays());
    }
    for (const AttendanceSite& site : attendanceSites(data, QDate(2025, 6, 1))) {
        SCOPED_TRACE(site.name.toStdString());
        AttendanceFilter at = supports;
        at.site = site;
        const AttendanceSheet s = sheet(QDate(2025, 6, 1), at);
        const auto ledgerSite = std::find_if(ledger.sites.begin(), ledger.sites.end(),
                                             [&](const auto& l) { return l.siteName == site.name; });
        ASSERT_NE(ledgerSite, ledger.sites.end());
        expectAgree(s, *ledgerSite);
    }
}

TEST_F(AttendanceFixture, SiteChoicesAreTheSitesOfTheMonth) {
    addReport(QStringLiteral("e1"), DateTime::local(2025, 6, 2), {block("B", 60), block("A", 60)});
    Work loose = block("A", 60);
    loose.siteId.reset();
    loose.sourceSite = QStringLiteral("未登録の現場");
    addReport(QStringLiteral("e1"), DateTime::local(2025, 6, 3), {loose});
    addReport(QStringLiteral("e1"), DateTime::local(2025, 5, 31), {block("C", 60)});

    const std::vector<AttendanceSite> sites = attendanceSites(data, QDate(2025, 6, 1));
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].name, QStringLiteral("現場A"));
    EXPECT_EQ(sites[1].name, QStringLiteral("現場B"));
    EXPECT_FALSE(sites[2].siteId);
    AttendanceFilter f;
    f.site = sites[2];
    EXPECT_EQ(row(sheet(QDate(2025, 6, 1), f), QStringLiteral("山田太郎")).minutes[2], 60);
}

// 出勤日数 has one meaning: a person's days worked, added up on the subtotal and footer rows (person-days,
// marked 延べ), so that each total is the sum of the figures above it.
TEST_F(AttendanceFixture, DaysWorkedAddUpToPersonDaysOnEveryTotalRow) {
    // 山田 2, 3, 4 June; 田中 2 and 3 June; 佐藤 (鈴木工業) with 山田 on 2 and 3 June; 伊藤 (丸山建設) with
    // 田中 on 3 June. The sections' distinct days are 3, 2 and 1; their person-days 5, 2 and 1.
    addReport(QStringLiteral("e1"), DateTime::local(2025, 6, 2), {block("A", 480, {support("s1", 480)})});
    addReport(QStringLiteral("e1"), DateTime::local(2025, 6, 3), {block("A", 480, {support("s1", 480)})});
    addReport(QStringLiteral("e1"), DateTime::local(2025, 6, 4), {block("A", 240)});
    addReport(QStringLiteral("e2"), DateTime::local(2025, 6, 2), {block("A", 480)});
    addReport(QStringLiteral("e2"), DateTime::local(2025, 6, 3), {block("B", 480, {support("s3", 240)})});

    const AttendanceSheet s = sheet(QDate(2025, 6, 1));
    const int days = int(s.days.size());
    const auto at = [&](const QString& name) {
        for (std::size_t i = 0; i < s.rows.size(); ++i)
            if (s.rows[i].name == name) return int(i);
        return -1;
    };
    const struct {
        const char* row;
        const char* daysWorked;
    } rows[] = {
        {"山田太郎", "3"},        {"田中一郎", "2"}, {"社員 計", "延べ5"},     {"伊藤", "1"},
        {"丸山建設 計", "延べ1"}, {"佐藤", "2"},     {"鈴木工業 計", "延べ2"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(attendanceCellText(s, at(QString::fromUtf8(r.row)), days), QString::fromUtf8(r.daysWorked)) << r.row;
    const int labor = int(s.rows.size()), people = labor + 1;
    EXPECT_EQ(attendanceGridRows(s), people + 1);
    // The day's people: 3 + 4 + 1 = 8 person-days, the sum of the subtotals.
    EXPECT_EQ(attendanceCellText(s, people, 1), QStringLiteral("3"));
    EXPECT_EQ(attendanceCellText(s, people, 2), QStringLiteral("4"));
    EXPECT_EQ(attendanceCellText(s, people, 3), QStringLiteral("1"));
    EXPECT_EQ(attendanceCellText(s, people, days), QStringLiteral("延べ8"));
    EXPECT_EQ(s.personDays, 8);
    // The man-day footer has no count of days: a count of calendar days would be a third meaning.
    EXPECT_EQ(attendanceCellText(s, labor, days), QString());
    EXPECT_EQ(attendanceCellText(s, labor, days + 1), QStringLiteral("7.00"));  // 1200 + 960 + 960 + 240 minutes
    EXPECT_EQ(attendanceCellText(s, labor, 2), QStringLiteral("3.50"));         // 480 + 480 + 480 + 240

    // Someone who did not work has no totals; a month without anyone shows 延べ0 in the footer.
    const AttendanceSheet may = sheet(QDate(2025, 5, 1));
    ASSERT_EQ(may.rows.size(), 3u);  // the two active employees and their subtotal
    for (int c = 0; c < attendanceGridColumns(may); ++c) EXPECT_EQ(attendanceCellText(may, 0, c), QString()) << c;
    EXPECT_EQ(attendanceCellText(may, 2, int(may.days.size())), QString());
    EXPECT_EQ(attendanceCellText(may, 4, int(may.days.size())), QStringLiteral("延べ0"));
}

// Two marks, neither of which changes a figure: a cell holding an entry the duplicate rule flags, and a
// person's day of more than one man-day under the firm's rule.
TEST_F(AttendanceFixture, MarksFlagPossibleDuplicatesAndDaysOfMoreThanOneManDay) {
    // 10 June: 佐藤 named at site A by both 山田 and 田中 (2.00 and a duplicate mark).
    addReport(QStringLiteral("e1"), DateTime::local(2025, 6, 10), {block("A", 480, {support("s1", 480)})});
    addReport(QStringLiteral("e2"), DateTime::local(2025, 6, 10), {block("A", 480, {support("s1", 480)})});
    // 11 June: 山田 360 minutes at A in his own report, named by 田中 at B for 360 more (1.50, two sites and
    // two reports); 佐藤 at A and B in one report of 田中 (not the same site: no duplicate).
    addReport(QStringLiteral("e1"), DateTime::local(2025, 6, 11), {block("A", 360)});
    addReport(QStringLiteral("e2"), DateTime::local(2025, 6, 11),
              {block("B", 360, {companion(CompanionType::employee, "e1", 360, 18000), support("s1", 240)}),
               block("A", 120, {support("s1", 240)})});
    // 12 June: 田中 exactly one man-day in two blocks; 13 June: 田中 490 minutes.
    addReport(QStringLiteral("e2"), DateTime::local(2025, 6, 12), {block("A", 240), block("B", 240)});
    addReport(QStringLiteral("e2"), DateTime::local(2025, 6, 13), {block("A", 490)});

    const struct {
        std::optional<LaborRounding> rounding;
        const char* name;
        int day;
        const char* shown;
        bool duplicate, over;
    } cases[] = {
        {std::nullopt, "佐藤", 9, "2.00", true, true},
        {std::nullopt, "山田太郎", 10, "1.50", false, true},
        {std::nullopt, "佐藤", 10, "1.00", false, false},
        {std::nullopt, "田中一郎", 11, "1.00", false, false},
        // 490 minutes are more than a man-day under the standard rule, shown 1.02.
        {std::nullopt, "田中一郎", 12, "1.02", false, true},
        // Rounded to 0.25 man-days, 490 minutes are 1.00 (not more); rounded up, 1.25.
        {LaborRounding{25, LaborRoundingDirection::nearest}, "田中一郎", 12, "1.00", false, false},
        {LaborRounding{25, LaborRoundingDirection::up}, "田中一郎", 12, "1.25", false, true},
        {LaborRounding{25, LaborRoundingDirection::nearest}, "山田太郎", 10, "1.50", false, true},
        {LaborRounding{25, LaborRoundingDirection::nearest}, "佐藤", 9, "2.00", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " day " + std::to_string(c.day + 1) + (c.rounding ? " rounded" : ""));
        data.laborRounding = c.rounding;
        const AttendanceSheet s = sheet(QDate(2025, 6, 1));
        const AttendanceRow& r = row(s, QString::fromUtf8(c.name));
        const int index = int(&r - s.rows.data());
        EXPECT_EQ(attendanceCellText(s, index, c.day), QString::fromUtf8(c.shown));
        EXPECT_EQ(r.marked(c.day, duplicateMark), c.duplicate);
        EXPECT_EQ(r.marked(c.day, overOneDayMark), c.over);
        EXPECT_EQ(attendanceMarkSigns(r, c.day),
                  QString(c.duplicate ? QStringLiteral("※") : QString()) + (c.over ? QStringLiteral("！") : QString()));
    }

    // Subtotals carry no marks; the counts are of person days.
    data.laborRounding.reset();
    const AttendanceSheet s = sheet(QDate(2025, 6, 1));
    for (const AttendanceRow& r : s.rows) {
        if (r.isSubtotal()) {
            EXPECT_EQ(r.marks, std::vector<std::uint8_t>(s.days.size(), 0)) << r.name.toStdString();
        }
    }
    EXPECT_EQ(s.possibleDuplicateCells, 1);
    EXPECT_EQ(s.overOneDayCells, 3);  // 佐藤 10th, 山田 11th, 田中 13th
    EXPECT_TRUE(attendanceLegend().contains(QStringLiteral("※ 同日・同現場の重複の可能性")));
    EXPECT_TRUE(attendanceLegend().contains(QStringLiteral("！ 1日に1人工を超える")));
}
