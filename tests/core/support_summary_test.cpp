/*
 * Tests how external supports are grouped by company and how their work entries are totalled.
 * groupSupports and companyMembers decide which supports belong to each company. companyTotal,
 * summarizeSupport and summarizeSupportCompany add up minutes and cost over report work blocks and
 * raise a missing-rate flag for unpriced entries. The per-support summary is checked against
 * PersonMerge's figures, and the company summary against periods of whole local days. Helpers turn
 * the results into short text lines so that whole lists compare at once.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/ledger/support_summary.h"
#include "support/record_builders.h"
#include "support/report_builders.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

// Report times in May 2025, local time, at 08:00 unless another hour is given.
DateTime day(int d, int hour = 8) { return DateTime::local(2025, 5, d, hour); }

// A 480-minute block whose sourceSite holds the site name as typed in the report.
Work at(const QString& sourceSite, std::vector<CompanionDetail> companions) {
    Work w = workBlock(480, std::move(companions));
    w.sourceSite = sourceSite;
    return w;
}

QStringList names(const RecordList<ExternalSupport>& supports) {
    QStringList out;
    for (const auto& s : supports) out << s->name;
    return out;
}

// One line per entry: the report's local date, the site shown, the companion's name and the
// minutes.
QStringList entryLines(const SupportSummary& s) {
    QStringList out;
    for (const SupportEntry& e : s.entries)
        out << e.report->date.toLocal().date().toString(Qt::ISODate) + QLatin1Char(' ') + e.site + QLatin1Char(' ') +
                   e.companionName + QLatin1Char(' ') + QString::number(e.minutes);
    return out;
}

QStringList siteLines(const SupportSummary& s) {
    QStringList out;
    for (const auto& [site, units] : s.siteUnits) out << site + QLatin1Char('=') + QString::number(units);
    return out;
}

}  // namespace

TEST(SupportSummaryTest, GroupsListEveryCompanyThenTheSupportsWithoutOneAndLeaveMergedOut) {
    Data data;
    auto suzuki = addCompany(data, QStringLiteral("鈴木工業"));
    auto empty = addCompany(data, QStringLiteral("空の会社"));
    auto maruyama = addCompany(data, QStringLiteral("丸山建設"));
    addSupport(data, QStringLiteral("木村"), maruyama);
    addSupport(data, QStringLiteral("佐藤"), suzuki);
    addSupport(data, QStringLiteral("統合済み"), suzuki)->mergedIntoPersonId = QStringLiteral("x");
    addSupport(data, QStringLiteral("無所属"), nullptr);
    addSupport(data, QStringLiteral("消えた会社"), nullptr)->companyId = QStringLiteral("gone");
    addSupport(data, QStringLiteral("田中"), suzuki);

    // Companies keep the order they were added in, including the one without members, and members
    // keep their order too. A support with mergedIntoPersonId is left out. A support whose
    // companyId matches no company joins those without one in unassigned.
    const SupportGroups groups = groupSupports(data);
    ASSERT_EQ(groups.companies.size(), 3u);
    EXPECT_EQ(groups.companies[0].company, suzuki);
    EXPECT_EQ(names(groups.companies[0].members), (QStringList{"佐藤", "田中"}));
    EXPECT_EQ(groups.companies[1].company, empty);
    EXPECT_TRUE(groups.companies[1].members.empty());
    EXPECT_EQ(names(groups.companies[2].members), QStringList{"木村"});
    EXPECT_EQ(names(groups.unassigned), (QStringList{"無所属", "消えた会社"}));
    EXPECT_EQ(names(companyMembers(data, suzuki->id)), (QStringList{"佐藤", "田中"}));
}

TEST(SupportSummaryTest, CompanyTotalAddsItsMembersFigures) {
    Data data;
    auto company = addCompany(data, QStringLiteral("鈴木工業"));
    auto a = addSupport(data, QStringLiteral("佐藤"), company);
    auto b = addSupport(data, QStringLiteral("田中"), company);
    auto other = addSupport(data, QStringLiteral("木村"), nullptr);
    struct Case {
        const char* name;
        std::vector<CompanionDetail> entries;
        std::int64_t minutes;
        std::int64_t cost;
        bool missing;
    };
    // The expected costs are minutes × rate / 480: 480 minutes at 18000 cost 18000 and 240 at
    // 20000 cost 10000, which gives 720 and 28000. An entry without a rate adds its minutes but no
    // cost and sets missingRate. In the last case the maximum minutes at rate 480 already give the
    // maximum cost, and the second entry's 480 minutes and 480 cost would carry both sums past it.
    const Case cases[] = {
        {"no entries", {}, 0, 0, false},
        {"priced entries of both", {supportEntry(a, 480, 18000), supportEntry(b, 240, 20000)}, 720, 28000, false},
        {"an unpriced entry counts its minutes", {supportEntry(a, 480, 18000), supportEntry(b, 120)}, 600, 18000, true},
        {"another company's support is not counted", {supportEntry(other, 480, 18000)}, 0, 0, false},
        {"sums stop at the largest figure",
         {supportEntry(a, std::numeric_limits<std::int64_t>::max(), 480), supportEntry(b, 480, 480)},
         std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::int64_t>::max(),
         false},
    };
    for (const Case& c : cases) {
        // Only the reports are cleared between cases; the company and its supports stay.
        data.reports.clear();
        addReport(data, std::nullopt, day(1), {workBlock(480, c.entries)});
        const CostedMinutes total = companyTotal(companyMembers(data, company->id), PersonMerge::allSupportStats(data));
        EXPECT_EQ(total.minutes, c.minutes) << c.name;
        EXPECT_EQ(total.cost, c.cost) << c.name;
        EXPECT_EQ(total.missingRate, c.missing) << c.name;
    }
}

TEST(SupportSummaryTest, SupportSummaryCountsWhatTheSupportRowsCount) {
    Data data;
    auto company = addCompany(data, QStringLiteral("鈴木工業"));
    auto support = addSupport(data, QStringLiteral("佐藤"), company);
    auto site = std::make_shared<Site>(QStringLiteral("s1"), QStringLiteral("本町ビル"), day(1));
    data.sites.push_back(site);
    // Because siteId links this block to a site, it is listed under the site's name instead of its
    // own sourceSite.
    Work linked = at(QStringLiteral("本町"), {supportEntry(QStringLiteral("佐藤さん"), support->id, 300, 18000)});
    linked.siteId = site->id;
    addReport(data, std::nullopt, day(2), {linked});
    // Entries of other types still count when linked to the support, as the merge figures count them.
    addReport(data, std::nullopt, day(1),
              {at(QStringLiteral("駅前"), {supportEntry(QStringLiteral("佐藤"), support->id, 480),
                                           companion(CompanionType::other, QStringLiteral("佐藤"), std::nullopt, 60)}),
               at(QStringLiteral("本町ビル"), {supportEntry(QStringLiteral("佐藤"), support->id, 90, 20000)})});
    // This entry is linked to another id, so it does not belong to this support.
    addReport(data, std::nullopt, day(3),
              {at(QStringLiteral("駅前"), {supportEntry(QStringLiteral("他人"), QStringLiteral("x"), 480, 1)})});

    const SupportSummary s = summarizeSupport(data, support->id);
    // Stored order, not date order; a linked block is shown under its site's name.
    EXPECT_EQ(entryLines(s), (QStringList{"2025-05-02 本町ビル 佐藤さん 300", "2025-05-01 駅前 佐藤 480",
                                          "2025-05-01 本町ビル 佐藤 90"}));
    // Site units add the minutes per shown site name: 300 + 90 = 390 for the linked block and the
    // block typed with the same name, and 480 for the other site.
    EXPECT_EQ(siteLines(s), (QStringList{"本町ビル=390", "駅前=480"}));
    EXPECT_EQ(s.total.minutes, 870);
    // 300 minutes at 18000 is 300 × 18000 / 480 = 11250, and 90 at 20000 is 3750. The 480 unpriced
    // minutes add no cost and set missingRate, and the unlinked 60-minute entry of another type is
    // not counted at all.
    EXPECT_EQ(s.total.cost, 11250 + 3750);
    EXPECT_TRUE(s.total.missingRate);

    // The support's merge figures must match the summary exactly.
    const PersonMergeStats rows = PersonMerge::supportStats(data, support->id);
    EXPECT_EQ(rows.work.minutes, s.total.minutes);
    EXPECT_EQ(rows.work.cost, s.total.cost);
    EXPECT_EQ(rows.work.missingRate, s.total.missingRate);
}

TEST(SupportSummaryTest, CompanySummaryTakesItsMembersSupportEntriesInThePeriod) {
    Data data;
    auto company = addCompany(data, QStringLiteral("鈴木工業"));
    auto a = addSupport(data, QStringLiteral("佐藤"), company);
    auto merged = addSupport(data, QStringLiteral("旧佐藤"), company);
    merged->mergedIntoPersonId = a->id;
    auto other = addSupport(data, QStringLiteral("木村"), nullptr);
    addReport(data, std::nullopt, DateTime::local(2025, 4, 30, 23, 59),
              {at(QStringLiteral("駅前"), {supportEntry(a, 60, 18000)})});
    addReport(data, std::nullopt, DateTime::local(2025, 5, 1, 0, 0),
              {at(QStringLiteral("駅前"), {supportEntry(a, 120, 18000)})});
    // The merged member's 30 minutes and the non-member's 480 stay out, while the member's
    // unpriced 240 sets missingRate.
    addReport(data, std::nullopt, day(10),
              {at(QStringLiteral("本町"),
                  {supportEntry(a, 240), supportEntry(merged, 30, 18000), supportEntry(other, 480, 18000)})});
    // Linked to the member but of another type: not a support entry of the company.
    CompanionDetail retyped = supportEntry(a, 15, 18000);
    retyped.type = CompanionType::other;
    addReport(data, std::nullopt, day(20), {at(QStringLiteral("本町"), {retyped})});
    addReport(data, std::nullopt, DateTime::local(2025, 5, 31, 23, 59, 59),
              {at(QStringLiteral("本町"), {supportEntry(a, 480, 18000)})});
    addReport(data, std::nullopt, DateTime::local(2025, 6, 1, 0, 0),
              {at(QStringLiteral("本町"), {supportEntry(a, 1, 18000)})});

    struct Case {
        std::optional<QDate> start;
        QDate end;
        std::vector<std::int64_t> minutes;
        bool missing;
    };
    // Bounds are whole local days with both ends included. A start of May 1 takes 00:00 that day
    // but not 23:59 on April 30, and an end of May 31 takes 23:59:59 but not June 1 at 00:00.
    // Without a start there is no lower bound.
    const Case cases[] = {
        {std::nullopt, QDate(2025, 12, 31), {60, 120, 240, 480, 1}, true},
        {QDate(2025, 5, 1), QDate(2025, 5, 31), {120, 240, 480}, true},  // whole days, local time
        {QDate(2025, 5, 11), QDate(2025, 5, 31), {480}, false},
        {std::nullopt, QDate(2025, 4, 30), {60}, false},
        {QDate(2025, 6, 2), QDate(2025, 6, 30), {}, false},
    };
    for (const Case& c : cases) {
        const SupportSummary s = summarizeSupportCompany(data, company->id, {c.start, c.end});
        std::vector<std::int64_t> minutes;
        std::int64_t sum = 0;
        for (const SupportEntry& e : s.entries) {
            minutes.push_back(e.minutes);
            sum += e.minutes;
        }
        // Labels each case as start..end, with - for an open start.
        const std::string name = (c.start ? c.start->toString(Qt::ISODate) : QStringLiteral("-")).toStdString() + ".." +
                                 c.end.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(minutes, c.minutes) << name;
        // The total must equal the sum of the listed entries.
        EXPECT_EQ(s.total.minutes, sum) << name;
        EXPECT_EQ(s.total.missingRate, c.missing) << name;
    }
}
