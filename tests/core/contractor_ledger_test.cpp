/*
 * Checks ContractorLedger::calculate and its helpers: the inclusive date range, period ranges,
 * merging of people, grouping by company or person, site blocks, counts of dropped entries,
 * missing rates, clamped minutes and same-day duplicate marks. support builds one external-support
 * companion and work builds one work block from them. LedgerFixture stores people, companies,
 * sites and reports in a Data value. Each test fills the data, calls calc and inspects the
 * result's details, groups and sites, or calls canonicalId, dayKey or ledgerPeriodRange directly.
 */
#include <gtest/gtest.h>

#include "core/ledger/contractor_ledger.h"

using namespace kobarun;

namespace {

// A null id leaves externalSupportId unset, while an empty string sets it to empty;
// OnlyLinkedSupportEntriesCount uses both. name and affiliation are the entry's own text, which
// the ledger shows when no master record is found.
CompanionDetail support(const QString& supportId, std::int64_t minutes, std::optional<std::int64_t> rate,
                        const QString& name = QString(), const QString& affiliation = QString()) {
    CompanionDetail c;
    c.type = CompanionType::externalSupport;
    if (!supportId.isNull()) c.externalSupportId = supportId;
    c.workMinutes = minutes;
    c.appliedRate = rate;
    c.name = name;
    c.affiliation = affiliation;
    return c;
}

// Every work gets the same start, end and break, so the tests vary only the site link, the site
// text and the companions. A siteId of nullopt makes an unlinked block.
Work work(const QString& id, std::optional<QString> siteId, const QString& sourceSite,
          std::vector<CompanionDetail> companions) {
    Work w;
    w.id = id;
    w.siteId = std::move(siteId);
    w.sourceSite = sourceSite;
    w.start = 480;
    w.end = 1020;
    w.breakMinutes = 60;
    w.companionDetails = std::move(companions);
    return w;
}

class LedgerFixture : public ::testing::Test {
protected:
    Data data;

    // mergedInto names another person's id, and canonicalId follows such links to the final
    // person.
    void addSupport(const QString& id, const QString& name, std::optional<QString> companyId,
                    std::optional<QString> mergedInto = std::nullopt) {
        auto s = std::make_shared<ExternalSupport>(id, name, QString(), DateTime::local(2024, 1, 1));
        s->companyId = std::move(companyId);
        s->mergedIntoPersonId = std::move(mergedInto);
        data.externalSupports.push_back(s);
    }
    void addCompany(const QString& id, const QString& name) {
        auto c = std::make_shared<ExternalSupportCompany>();
        c->id = id;
        c->name = name;
        c->createdAt = DateTime::local(2024, 1, 1);
        data.externalSupportCompanies.push_back(c);
    }
    void addSite(const QString& id, const QString& name) {
        data.sites.push_back(std::make_shared<Site>(id, name, DateTime::local(2024, 1, 1)));
    }
    // The report's own worker and rate are set to show that only companions enter the ledger.
    void addReport(const QString& id, const DateTime& date, std::vector<Work> works) {
        auto r = std::make_shared<Report>();
        r->id = id;
        r->worker = QStringLiteral("報告者");
        r->date = date;
        r->works = std::move(works);
        // The reporting person never enters the ledger, whatever his rate.
        r->appliedRate = 99999;
        data.reports.push_back(r);
    }
    // Both dates are included in the period (see LedgerDateRangeTest).
    ContractorLedgerResult calc(const QDate& from, const QDate& to) {
        return ContractorLedger::calculate(data, LedgerDateRange(from, to));
    }
};

}  // namespace

// The constructor compares dates, not times. 3/4 23:59 lies before 3/5, so it is refused, but
// 18:30 to 07:00 on one day is accepted.
TEST(LedgerDateRangeTest, EndBeforeStartIsRefusedAndBothEndsAreIncluded) {
    try {
        LedgerDateRange(DateTime::local(2024, 3, 5), DateTime::local(2024, 3, 4, 23, 59));
        FAIL() << "no error";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), "終了日は開始日以降にしてください");
    }
    // Both ends are cut to midnight, and contains then covers the whole day up to 23:59:59.999999
    // while excluding the next midnight.
    const LedgerDateRange day(DateTime::local(2024, 3, 5, 18, 30), DateTime::local(2024, 3, 5, 7, 0));
    EXPECT_EQ(day.start(), DateTime::local(2024, 3, 5));
    EXPECT_EQ(day.end(), DateTime::local(2024, 3, 5));
    EXPECT_TRUE(day.contains(DateTime::local(2024, 3, 5, 0, 0)));
    EXPECT_TRUE(day.contains(DateTime::local(2024, 3, 5, 23, 59, 59, 999999)));
    EXPECT_FALSE(day.contains(DateTime::local(2024, 3, 6)));
    EXPECT_FALSE(day.contains(DateTime::local(2024, 3, 4, 23, 59, 59)));
    EXPECT_EQ(dayKey(QDate(2024, 3, 5)), "2024-03-05");
    // dayKey pads the year to four digits: year 987 gives "0987".
    EXPECT_EQ(dayKey(QDate(987, 12, 31)), "0987-12-31");
}

// r-prev (23:59 the day before) and r-next (midnight after) fall outside. The two remaining
// entries total 60 + 60 = 120 min but only one day and one person.
TEST_F(LedgerFixture, OneDayPeriodTakesThatDayAtAnyTimeOnly) {
    addSupport("s1", "山田", std::nullopt);
    addReport("r-prev", DateTime::local(2024, 3, 4, 23, 59),
              {work("w0", std::nullopt, "A", {support("s1", 60, 1000)})});
    addReport("r-early", DateTime::local(2024, 3, 5, 0, 0), {work("w1", std::nullopt, "A", {support("s1", 60, 1000)})});
    addReport("r-late", DateTime::local(2024, 3, 5, 23, 30),
              {work("w2", std::nullopt, "A", {support("s1", 60, 1000)})});
    addReport("r-next", DateTime::local(2024, 3, 6), {work("w3", std::nullopt, "A", {support("s1", 60, 1000)})});
    const auto r = calc(QDate(2024, 3, 5), QDate(2024, 3, 5));
    ASSERT_EQ(r.details.size(), 2u);
    EXPECT_EQ(r.details[0].report->id, "r-early");
    EXPECT_EQ(r.details[1].report->id, "r-late");
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].attendanceDays(), 1);
    EXPECT_EQ(r.groups[0].extendedPeople(), 1);
    EXPECT_EQ(r.groups[0].totalMinutes(), 120);
}

TEST_F(LedgerFixture, RepeatsInsideOneBlockAreDroppedButOtherBlocksCount) {
    addCompany("c1", "田中工業");
    // "a" is merged into "b", so every "a" entry counts as 鈴木.
    addSupport("a", "佐藤", QString("c1"), QString("b"));  // merged into b
    addSupport("b", "鈴木", QString("c1"));
    // w1 names b three times (b 240, b 480, a→b 30): only the first, 240 min, is kept and two are
    // dropped. w2's a→b 120 is another block, so it counts.
    addReport(
        "r1", DateTime::local(2024, 3, 5, 8),
        {work("w1", std::nullopt, "A", {support("b", 240, 20000), support("b", 480, 20000), support("a", 30, 20000)}),
         work("w2", std::nullopt, "A", {support("a", 120, 20000)})});
    const auto r = calc(QDate(2024, 3, 1), QDate(2024, 3, 31));
    EXPECT_EQ(r.duplicateCount, 2);
    ASSERT_EQ(r.details.size(), 2u);
    // The first entry of the person in the block wins.
    EXPECT_EQ(r.details[0].work->id, "w1");
    EXPECT_EQ(r.details[0].minutes(), 240);
    EXPECT_EQ(r.details[1].work->id, "w2");
    EXPECT_EQ(r.details[1].personId, "b");
    EXPECT_EQ(r.details[1].personName, "鈴木");
    ASSERT_EQ(r.groups.size(), 1u);
    const auto& g = r.groups[0];
    EXPECT_EQ(g.name, "田中工業");
    EXPECT_EQ(g.companyId, QString("c1"));
    EXPECT_EQ(g.attendanceDays(), 1);
    EXPECT_EQ(g.extendedPeople(), 1);
    // 240 + 120 = 360 min, which at 480 min per man-day is 0.75. The cost is 240/480 × 20000 +
    // 120/480 × 20000 = 10000 + 5000.
    EXPECT_EQ(g.totalMinutes(), 360);
    EXPECT_DOUBLE_EQ(g.totalLabor(), 0.75);
    EXPECT_EQ(g.projectedCost(), 10000 + 5000);
}

TEST_F(LedgerFixture, PeopleAndDaysAreCountedSeparately) {
    addCompany("c1", "田中工業");
    addSupport("p1", "一郎", QString("c1"));
    addSupport("p2", "二郎", QString("c1"));
    addReport("r1", DateTime::local(2024, 3, 5, 8),
              {work("w1", std::nullopt, "A", {support("p1", 480, 18000), support("p2", 480, 18000)})});
    // p1 is named again on the 5th in r2, so the 5th still counts p1 once: 2 people on the 5th
    // plus 1 each on the 6th and the 7th gives 4.
    addReport("r2", DateTime::local(2024, 3, 5, 9), {work("w2", std::nullopt, "A", {support("p1", 60, 18000)})});
    addReport("r3", DateTime::local(2024, 3, 6), {work("w3", std::nullopt, "A", {support("p1", 480, 18000)})});
    addReport("r4", DateTime::local(2024, 3, 7), {work("w4", std::nullopt, "A", {support("p1", 480, 18000)})});
    const auto r = calc(QDate(2024, 3, 1), QDate(2024, 3, 31));
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].attendanceDays(), 3);
    EXPECT_EQ(r.groups[0].extendedPeople(), 4);  // 一郎 ×3 days, 二郎 ×1
    EXPECT_EQ(r.details.size(), 5u);
    // Sorted by date, then by name in character codes: 一 (U+4E00) before 二 (U+4E8C).
    EXPECT_EQ(r.details[0].personName, "一郎");
    EXPECT_EQ(r.details[2].personName, "二郎");
    // All blocks are unlinked with the text "A", so they form one site block with two distinct
    // contractors.
    ASSERT_EQ(r.sites.size(), 1u);
    EXPECT_EQ(r.sites[0].contractorCount(), 2);
}

TEST_F(LedgerFixture, MergeChainsAndCycles) {
    // This makes a chain A→B→C, where C's empty mergedInto ends the chain, and a cycle X↔Y.
    addSupport("A", "甲", std::nullopt, QString("B"));
    addSupport("B", "乙", std::nullopt, QString("C"));
    addSupport("C", "丙", std::nullopt, QString(""));
    addSupport("X", "戊", std::nullopt, QString("Y"));
    addSupport("Y", "己", std::nullopt, QString("X"));
    EXPECT_EQ(ContractorLedger::canonicalId(data, "A"), "C");
    EXPECT_EQ(ContractorLedger::canonicalId(data, "B"), "C");
    // Inside the cycle each id resolves to itself, and an id with no record is returned as given.
    EXPECT_EQ(ContractorLedger::canonicalId(data, "X"), "X");
    EXPECT_EQ(ContractorLedger::canonicalId(data, "Y"), "Y");
    EXPECT_EQ(ContractorLedger::canonicalId(data, "unknown"), "unknown");
    addReport("r1", DateTime::local(2024, 3, 5),
              {work("w1", std::nullopt, "A", {support("A", 60, 100), support("X", 60, 100)})});
    const auto r = calc(QDate(2024, 3, 5), QDate(2024, 3, 5));
    ASSERT_EQ(r.details.size(), 2u);
    // A's entry is shown under C and its name 丙, while X stays X. 丙 sorts before X's 戊 in
    // character codes.
    EXPECT_EQ(r.details[0].personId, "C");
    EXPECT_EQ(r.details[0].personName, "丙");
    EXPECT_EQ(r.details[1].personId, "X");
}

TEST_F(LedgerFixture, PeopleWithoutCompanyAndDanglingReferences) {
    addSupport("p1", "高橋", std::nullopt);
    addSupport("p2", "高橋", std::nullopt);
    // The company "gone" has no record, so the entry's affiliation names it while its id still
    // keys the group.
    addSupport("p3", "伊藤", QString("gone"));  // company deleted
    addSite("s1", "本社ビル");
    addReport("r1", DateTime::local(2024, 3, 5),
              {work("w1", QString("s1"), "本社", {support("p1", 60, 100), support("p2", 60, 100)}),
               work("w2", QString("deleted-site"), "駅前", {support("p3", 60, 100, "入力名", "旧会社")}),
               work("w3", std::nullopt, "駅前", {support("ghost", 60, 100, "幽霊", "某社")})});
    const auto r = calc(QDate(2024, 3, 5), QDate(2024, 3, 5));
    ASSERT_EQ(r.details.size(), 4u);

    // Two people of the same name without a company are two contractors.
    std::vector<const ContractorLedgerGroup*> takahashi;
    for (const auto& g : r.groups)
        if (g.name == "高橋") takahashi.push_back(&g);
    ASSERT_EQ(takahashi.size(), 2u);
    EXPECT_FALSE(takahashi[0]->companyId);
    EXPECT_NE(takahashi[0]->details[0].personId, takahashi[1]->details[0].personId);

    // A miss records a failure and returns the first detail, so the test goes on.
    const auto find = [&](const QString& personName) {
        for (const auto& d : r.details)
            if (d.personName == personName) return d;
        ADD_FAILURE() << personName.toStdString();
        return r.details[0];
    };
    // A deleted company: still keyed by its id, named after the entry's affiliation.
    const auto ito = find("伊藤");
    EXPECT_EQ(ito.companyId, QString("gone"));
    EXPECT_EQ(ito.companyName, "旧会社");
    EXPECT_EQ(ito.siteName, "駅前");
    // No master at all: the entry's own name, and no company.
    const auto ghost = find("幽霊");
    EXPECT_FALSE(ghost.companyId);
    // With no company id, the affiliation "某社" is not used as the company name.
    EXPECT_EQ(ghost.companyName, "");
    EXPECT_EQ(ghost.contractor(), "幽霊");

    // The deleted site shows its text but does not merge with the unlinked block of the same text.
    ASSERT_EQ(r.sites.size(), 3u);
    // A linked site takes its master name (本社ビル, not the typed 本社). A deleted site falls back to
    // its typed text.
    EXPECT_EQ(r.sites[0].siteName, "本社ビル");
    EXPECT_EQ(r.sites[1].siteName, "駅前");
    EXPECT_EQ(r.sites[2].siteName, "駅前");
    EXPECT_EQ(r.sites[1].details.size(), 1u);
    EXPECT_EQ(r.sites[2].details.size(), 1u);
}

TEST_F(LedgerFixture, MissingRateMakesTheAmountAbsent) {
    addCompany("c1", "A社");
    addSupport("p1", "一", QString("c1"));
    addSupport("p2", "二", QString("c1"));
    addSupport("p3", "三", QString("c1"));
    // p1 has no rate in two entries, p2's rate is 0 and p3's is 1000.
    addReport("r1", DateTime::local(2024, 3, 5),
              {work("w1", std::nullopt, "A",
                    {support("p1", 480, std::nullopt), support("p2", 480, 0), support("p3", 480, 1000)})});
    addReport("r2", DateTime::local(2024, 3, 6), {work("w2", std::nullopt, "A", {support("p1", 480, std::nullopt)})});
    const auto r = calc(QDate(2024, 3, 1), QDate(2024, 3, 31));
    ASSERT_EQ(r.groups.size(), 1u);
    const auto& g = r.groups[0];
    EXPECT_TRUE(g.hasMissingRate());
    EXPECT_FALSE(g.projectedCost());
    // p1 misses a rate twice but counts as one person.
    EXPECT_EQ(g.missingRatePeople(), 1);
    // A rate of 0 is a real rate.
    for (const auto& d : r.details) {
        if (d.personId == "p2") {
            EXPECT_EQ(d.projectedCost(), 0);
        }
    }
    ASSERT_EQ(r.sites.size(), 1u);
    // The site's amount is absent too, since it holds p1's entries.
    EXPECT_FALSE(r.sites[0].projectedCost());
}

TEST_F(LedgerFixture, MinutesAreClampedEverywhere) {
    addSupport("p1", "一", std::nullopt);
    // -10 min and 2000 min are clamped. The test expects a total of 1440 min (one day), 1440/480 =
    // 3.0 man-days and 3 × 48000 = 144000.
    addReport("r1", DateTime::local(2024, 3, 5),
              {work("w1", std::nullopt, "A", {support("p1", -10, 48000)}),
               work("w2", std::nullopt, "A", {support("p1", 2000, 48000)})});
    const auto r = calc(QDate(2024, 3, 5), QDate(2024, 3, 5));
    ASSERT_EQ(r.details.size(), 2u);
    EXPECT_EQ(r.details[0].minutes() + r.details[1].minutes(), 1440);
    EXPECT_EQ(r.groups[0].totalMinutes(), 1440);
    EXPECT_DOUBLE_EQ(r.groups[0].totalLabor(), 3.0);
    EXPECT_EQ(r.groups[0].projectedCost(), 144000);
}

TEST_F(LedgerFixture, OnlyLinkedSupportEntriesCount) {
    // Entries of the types employee, other and unknown are skipped without being counted anywhere.
    CompanionDetail employee;
    employee.type = CompanionType::employee;
    employee.employeeId = QString("e1");
    employee.workMinutes = 480;
    CompanionDetail other = employee;
    other.type = CompanionType::other;
    CompanionDetail unknown = employee;
    unknown.type = CompanionType::unknown;
    addReport(
        "r1", DateTime::local(2024, 3, 5),
        {work("w1", std::nullopt, "A", {employee, other, unknown, support(QString(), 60, 100), support("", 60, 100)})});
    const auto r = calc(QDate(2024, 3, 5), QDate(2024, 3, 5));
    EXPECT_EQ(r.unlinkedCount, 2);
    EXPECT_EQ(r.duplicateCount, 0);
    EXPECT_TRUE(r.details.empty());
    EXPECT_TRUE(r.groups.empty());
    EXPECT_TRUE(r.sites.empty());
}

TEST_F(LedgerFixture, NonPositiveBasisGivesZeroLaborAndNoCost) {
    // A basis of 0 minutes per man-day gives 0 man-days and no amount, and this is not counted as
    // a missing rate.
    data.laborMinutesPerDay = 0;
    addSupport("p1", "一", std::nullopt);
    addReport("r1", DateTime::local(2024, 3, 5), {work("w1", std::nullopt, "A", {support("p1", 480, 1000)})});
    const auto r = calc(QDate(2024, 3, 5), QDate(2024, 3, 5));
    ASSERT_EQ(r.details.size(), 1u);
    EXPECT_EQ(r.details[0].labor(), 0.0);
    EXPECT_FALSE(r.details[0].projectedCost());
    EXPECT_FALSE(r.groups[0].hasMissingRate());
    EXPECT_FALSE(r.groups[0].projectedCost());
    EXPECT_EQ(r.groups[0].totalLabor(), 0.0);
}

TEST_F(LedgerFixture, DetailsOutliveTheData) {
    addSupport("p1", "一", std::nullopt);
    addReport("r1", DateTime::local(2024, 3, 5), {work("w1", std::nullopt, "A", {support("p1", 480, 1000)})});
    const auto r = calc(QDate(2024, 3, 5), QDate(2024, 3, 5));
    // The detail keeps its report, work and companion reachable after the reports are removed from
    // the data.
    data.reports.clear();
    EXPECT_EQ(r.details[0].work->id, "w1");
    EXPECT_EQ(r.details[0].companion->workMinutes, 480);
}

// Two team mates each name the helper 高橋 of 鈴木工業 in their reports of the same day at the same site: the
// ledger still pays both entries, and marks the later report's entry as a possible double payment.
TEST_F(LedgerFixture, HelpersNamedInTwoReportsOfOneDayAndSiteAreMarkedNotDropped) {
    addCompany("c1", "鈴木工業");
    addSupport("takahashi", "高橋", QString("c1"));
    addSupport("old", "高橋（旧）", QString("c1"), QString("takahashi"));  // merged into takahashi
    addSupport("ito", "伊藤", QString("c1"));
    addSite("s1", "港南");
    addSite("s2", "戸塚");
    // Each helper entry is 480 min at 22000, so 1.00 man-day and ¥22,000.
    const auto helper = [](const char* id) { return support(QString::fromUtf8(id), 480, 22000); };
    struct Case {
        const char* name;
        std::vector<std::pair<DateTime, Work>> reports;  // in stored order
        // For each case, the expected possibleDuplicate flag of each resulting detail, in detail
        // order.
        std::vector<bool> marked;                        // per detail, in detail order
    };
    // Only the same canonical person on the same day in the same site block is marked. All
    // unlinked blocks count as one site, whatever their text, but a linked and an unlinked block
    // differ.
    const Case cases[] = {
        {"same day and site",
         {{DateTime::local(2025, 4, 1, 8), work("w1", QString("s1"), "港南", {helper("takahashi")})},
          {DateTime::local(2025, 4, 1, 18), work("w2", QString("s1"), "港南", {helper("takahashi")})}},
         {false, true}},
        {"a merged record is the same helper",
         {{DateTime::local(2025, 4, 1), work("w1", QString("s1"), "港南", {helper("old")})},
          {DateTime::local(2025, 4, 1), work("w2", QString("s1"), "港南", {helper("takahashi")})}},
         {false, true}},
        {"three reports",
         {{DateTime::local(2025, 4, 1), work("w1", QString("s1"), "港南", {helper("takahashi")})},
          {DateTime::local(2025, 4, 1), work("w2", QString("s1"), "港南", {helper("takahashi")})},
          {DateTime::local(2025, 4, 1), work("w3", QString("s1"), "港南", {helper("takahashi")})}},
         {false, true, true}},
        {"unlinked blocks count as one site, as for own employees",
         {{DateTime::local(2025, 4, 1), work("w1", std::nullopt, "港南", {helper("takahashi")})},
          {DateTime::local(2025, 4, 1), work("w2", std::nullopt, "港南台", {helper("takahashi")})}},
         {false, true}},
        {"another day",
         {{DateTime::local(2025, 4, 1, 23, 59), work("w1", QString("s1"), "港南", {helper("takahashi")})},
          {DateTime::local(2025, 4, 2), work("w2", QString("s1"), "港南", {helper("takahashi")})}},
         {false, false}},
        {"another site",
         {{DateTime::local(2025, 4, 1), work("w1", QString("s1"), "港南", {helper("takahashi")})},
          {DateTime::local(2025, 4, 1), work("w2", QString("s2"), "戸塚", {helper("takahashi")})}},
         {false, false}},
        {"a linked and an unlinked block",
         {{DateTime::local(2025, 4, 1), work("w1", QString("s1"), "港南", {helper("takahashi")})},
          {DateTime::local(2025, 4, 1), work("w2", std::nullopt, "港南", {helper("takahashi")})}},
         {false, false}},
        {"another helper",
         {{DateTime::local(2025, 4, 1), work("w1", QString("s1"), "港南", {helper("ito")})},
          {DateTime::local(2025, 4, 1), work("w2", QString("s1"), "港南", {helper("takahashi")})}},
         {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the reports are replaced for each case; people, companies and sites stay.
        data.reports.clear();
        int n = 0;
        // Each (date, work) pair becomes its own report, r1, r2 and so on, in stored order.
        for (const auto& [date, w] : c.reports) addReport(QStringLiteral("r%1").arg(++n), date, {w});
        const auto r = calc(QDate(2025, 4, 1), QDate(2025, 4, 30));
        ASSERT_EQ(r.details.size(), c.marked.size());
        std::vector<bool> marked;
        for (const auto& d : r.details) marked.push_back(d.possibleDuplicate);
        EXPECT_EQ(marked, c.marked);
        // Nothing is left out: every entry is paid.
        EXPECT_EQ(r.groups.at(0).projectedCost(), 22000 * std::int64_t(c.reports.size()));
    }

    // The same helper named by two team mates on four days of a month: four entries of ¥22,000 may be paid
    // twice, on top of the four real ones.
    data.reports.clear();
    // 4 days × 2 mates gives 8 reports. The 9:00 report of each day is the later one, so 4 entries
    // are marked.
    for (int day = 1; day <= 4; ++day)
        for (int mate = 0; mate < 2; ++mate)
            addReport(
                QStringLiteral("r%1-%2").arg(day).arg(mate), DateTime::local(2025, 4, day, 8 + mate),
                {work(QStringLiteral("w%1-%2").arg(day).arg(mate), QString("s1"), "港南", {helper("takahashi")})});
    const auto r = calc(QDate(2025, 4, 1), QDate(2025, 4, 30));
    const ContractorLedgerGroup& g = r.groups.at(0);
    // All 8 entries are paid (176000), yet the person counts once per day (4), and the marked ones
    // sum to 4 × 22000 = 88000.
    EXPECT_EQ(g.projectedCost(), 8 * 22000);
    EXPECT_EQ(g.extendedPeople(), 4);
    const PossibleDuplicates d = g.possibleDuplicates();
    EXPECT_EQ(d.count, 4);
    EXPECT_EQ(d.cost, 88000);
    EXPECT_EQ(possibleDuplicatesText(d), "同日・同現場の重複の可能性 4件（¥88,000）");
    EXPECT_EQ(r.sites.at(0).possibleDuplicates().count, 4);
    EXPECT_EQ(possibleDuplicatesOf(r.details).cost, 88000);
    // One entry without a rate leaves the amount open, as the ledger's own amounts are.
    data.reports.back()->works[0].companionDetails[0].appliedRate.reset();
    const PossibleDuplicates open = calc(QDate(2025, 4, 1), QDate(2025, 4, 30)).groups.at(0).possibleDuplicates();
    EXPECT_EQ(open.count, 4);
    EXPECT_FALSE(open.cost);
    EXPECT_EQ(possibleDuplicatesText(open), "同日・同現場の重複の可能性 4件（算出未完了）");
}

// With custom and nothing picked, the range is today's month. With only a start, it ends with
// today's month. With only an end of Jan 1, the range is that one day.
TEST(LedgerPeriodRange, PeriodsRunFromTheirFirstToTheirLastDay) {
    struct Case {
        QDate today;
        LedgerPeriod period;
        std::optional<QDate> customStart, customEnd;
        QDate start, end;
    };
    const Case cases[] = {
        {{2025, 1, 15}, LedgerPeriod::thisMonth, {}, {}, {2025, 1, 1}, {2025, 1, 31}},
        {{2025, 1, 15}, LedgerPeriod::lastMonth, {}, {}, {2024, 12, 1}, {2024, 12, 31}},  // across the year
        {{2025, 1, 15}, LedgerPeriod::thisYear, {}, {}, {2025, 1, 1}, {2025, 12, 31}},
        {{2024, 2, 10}, LedgerPeriod::thisMonth, {}, {}, {2024, 2, 1}, {2024, 2, 29}},  // leap year
        {{2024, 3, 31}, LedgerPeriod::lastMonth, {}, {}, {2024, 2, 1}, {2024, 2, 29}},
        {{2025, 3, 1}, LedgerPeriod::lastMonth, {}, {}, {2025, 2, 1}, {2025, 2, 28}},
        {{2025, 12, 31}, LedgerPeriod::thisMonth, {}, {}, {2025, 12, 1}, {2025, 12, 31}},
        {{2025, 1, 15}, LedgerPeriod::custom, {}, {}, {2025, 1, 1}, {2025, 1, 31}},  // nothing picked yet
        {{2025, 1, 15}, LedgerPeriod::custom, QDate(2024, 11, 3), QDate(2024, 11, 3), {2024, 11, 3}, {2024, 11, 3}},
        {{2025, 1, 15}, LedgerPeriod::custom, QDate(2025, 1, 20), {}, {2025, 1, 20}, {2025, 1, 31}},
        {{2025, 1, 15}, LedgerPeriod::custom, {}, QDate(2025, 1, 1), {2025, 1, 1}, {2025, 1, 1}},
    };
    for (const Case& c : cases) {
        const LedgerDateRange range = ledgerPeriodRange(c.period, c.today, c.customStart, c.customEnd);
        // The failure tag names the case by today's ISO date and the period's enum value.
        const std::string at = c.today.toString(Qt::ISODate).toStdString() + " " + std::to_string(int(c.period));
        EXPECT_EQ(range.startDate(), c.start) << at;
        EXPECT_EQ(range.endDate(), c.end) << at;
    }
}

TEST(LedgerPeriodRange, ACustomEndBeforeItsStartIsRefused) {
    // A start picked after the month of today, with no end, would end before it starts.
    EXPECT_THROW(ledgerPeriodRange(LedgerPeriod::custom, QDate(2025, 1, 15), QDate(2025, 3, 1)), ArgumentError);
    // An explicit end one day before its start is refused the same way.
    EXPECT_THROW(ledgerPeriodRange(LedgerPeriod::custom, QDate(2025, 1, 15), QDate(2025, 1, 2), QDate(2025, 1, 1)),
                 ArgumentError);
}
