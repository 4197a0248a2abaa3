/*
 * Drives the shell's status pages (home, issues, history, photos) through ShellFixture. Each test
 * pins "now" with FixedClock, fills the fixture's store data directly, and then calls rebuild or
 * store.save so the current page shows that data. It reads the page back through helpers such as
 * homeFigures, tileLists, titles and subtitles. The expected strings encode the page's arithmetic,
 * and by the traced cases a man-day (人工) is 480 minutes. Clicks, key presses and dialogs are
 * simulated with clickRow, QTest and closeNextDialog, and the checks then go to the context state,
 * the stored data and the saved file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QtTest/QTest>

#include "core/import/linking.h"
#include "core/model/models.h"
#include "core/storage/file_io.h"
#include "page_helpers.h"
#include "support/record_builders.h"
#include "support/report_builders.h"
#include "support/sample_package.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"
#include "ui/pages/reports/attendance_view.h"
#include "ui/pages/status/status_pages.h"
#include "ui/shell/snack_bar.h"
#include "ui/widgets/photo_grid.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

using testing::addReport;
using testing::FixedClock;
using testing::onPage;
using testing::ShellFixture;
using testing::workBlock;

TEST(HomePage, FiguresCountTodayAndThisMonth) {
    // Tuesday 2025-05-20 15:00 is "today" for every case. A report dated 5/2 therefore falls in
    // this month, and one dated 4/30 23:59 falls in the previous month.
    const DateTime now = DateTime::local(2025, 5, 20, 15);
    struct Case {
        const char* name;
        std::function<void(Data&)> fill;
        QStringList expected;
    };
    // Each case starts from a store holding only the site added below, and lists all seven figures
    // in the order the page shows them.
    const Case cases[] = {
        {"empty",
         [](Data&) {},
         {"本日の日報=0 / 0人", "未提出=0人", "本日の稼働現場=0現場", "本日の人工=0.00人工", "今月の累計人工=0.00人工",
          "今月の人工代=¥0", "同行者を含む（出面表）=0.00人工 / ¥0"}},
        // Reports of ids that are no active employee (here: none of them is) are not submissions.
        {"only active employees count",
         [](Data& d) {
             // The ten active employees make the denominator 10. The paused employee is added too,
             // but stays out of both the denominator and the missing count.
             for (int i = 0; i < 10; ++i)
                 testing::addEmployee(d, QString::number(i), {}, EmployeeStatus::active, QString::number(i));
             testing::addEmployee(d, "paused", {}, EmployeeStatus::paused, "paused");
             // These are twelve one-block reports of 480 minutes each: 12 × 480 / 480 = 12.00
             // man-days, counted as one site. No rate is passed, so the month cost tile reads ¥0
             // while the attendance figure reads 算出未完了.
             for (int i = 0; i < 12; ++i)
                 addReport(d, QStringLiteral("e%1").arg(i), DateTime::local(2025, 5, 20, 8), {workBlock(480)});
         },
         {"本日の日報=0 / 10人", "未提出=10人", "本日の稼働現場=1現場", "本日の人工=12.00人工",
          "今月の累計人工=12.00人工", "今月の人工代=¥0", "同行者を含む（出面表）=12.00人工 / 算出未完了"}},
        {"sites, minutes and costs",
         [](Data& d) {
             testing::addEmployee(d, "a", {}, EmployeeStatus::active, "a");
             testing::addEmployee(d, "b", {}, EmployeeStatus::active, "b");
             testing::addEmployee(d, "c", {}, EmployeeStatus::active, "c");
             // One block is linked by id to site-1 and the other is unlinked with matching text.
             // They still count as two sites, 2現場, for today.
             Work linked = workBlock(300);
             linked.siteId = QStringLiteral("site-1");  // named 本町 like the unlinked block's text
             // Today's minutes are 300 + 240 = 540, and 540 / 480 = 1.125, shown as 1.13. At
             // ¥12,000 a man-day that comes to ¥13,500.
             addReport(d, QStringLiteral("a"), DateTime::local(2025, 5, 20, 7), {linked, workBlock(240)}, 12000);
             // The same employee again today: still one submission. No employee: minutes only.
             addReport(d, QStringLiteral("a"), DateTime::local(2025, 5, 20, 20), {}, 12000);
             // This report has no employee and no blocks, so it adds no minutes and no cost; its
             // ¥9,600 never reaches a figure.
             addReport(d, std::nullopt, DateTime::local(2025, 5, 20, 9), {}, 9600);
             // This month's minutes are 540 + 480 = 1020, and 2.125 is shown as 2.13. The cost is
             // ¥13,500 + ¥10,000 = ¥23,500. b has no report today, so with c two employees are
             // missing.
             addReport(d, QStringLiteral("b"), DateTime::local(2025, 5, 2), {workBlock(480)}, 10000);
             // One minute before May begins, this report lies outside the month and changes no
             // figure.
             addReport(d, QStringLiteral("b"), DateTime::local(2025, 4, 30, 23, 59), {workBlock(480)}, 10000);
         },
         {"本日の日報=1 / 3人", "未提出=2人", "本日の稼働現場=2現場", "本日の人工=1.13人工", "今月の累計人工=2.13人工",
          "今月の人工代=¥23,500", "同行者を含む（出面表）=2.13人工 / ¥23,500"}},
    };
    // A fresh clock and fixture for each case keep one case's data out of the next.
    for (const Case& c : cases) {
        FixedClock clock(now);
        ShellFixture f({}, {}, onPage(homePage));
        // site-1 must exist under the name 本町 before fill runs, since the third case links a block
        // to it.
        f.store.data.sites.push_back(Data::make(Site(QStringLiteral("site-1"), QStringLiteral("本町"), now)));
        c.fill(f.store.data);
        // The page was built when the fixture was made; rebuild makes it read the data filled in
        // afterwards.
        f.ctx->rebuild();
        EXPECT_EQ(testing::homeFigures(f), c.expected) << c.name;
    }
}

// Today's missing count follows the calendar's rule: nobody is missing on a holiday.
TEST(HomePage, NobodyIsMissingOnAHoliday) {
    struct Case {
        DateTime now;
        QStringList expected;
    };
    const Case cases[] = {
        {DateTime::local(2025, 5, 18, 10), {"本日の日報=0 / 2人", "未提出=0人"}},  // Sunday
        {DateTime::local(2025, 5, 5, 10), {"本日の日報=0 / 2人", "未提出=0人"}},   // こどもの日
        {DateTime::local(2025, 5, 19, 10), {"本日の日報=0 / 2人", "未提出=2人"}},  // Monday
    };
    for (const Case& c : cases) {
        FixedClock clock(c.now);
        ShellFixture f({}, {}, onPage(homePage));
        testing::addEmployee(f.store.data, "a", {}, EmployeeStatus::active, "a");
        testing::addEmployee(f.store.data, "b", {}, EmployeeStatus::active, "b");
        f.ctx->rebuild();
        // Only the first two figures, submissions and missing, depend on the kind of day, so only
        // those are compared.
        EXPECT_EQ(testing::homeFigures(f).mid(0, 2), c.expected) << c.now.toIsoString().toStdString();
    }
}

// The month tiles count the reporters' own reports and say so; beside them stands the 出面表's month total
// (companions included, everybody, every site), as its grid shows it, under either rule.
TEST(HomePage, MonthTilesSayWhatTheyCountBesideTheAttendanceTotal) {
    using Dir = LaborRoundingDirection;
    struct Case {
        const char* name;
        std::optional<LaborRounding> rounding;
        bool supportPriced;
        QStringList expected;  // the three month figures
    };
    // Own reports: 花子 480 min at ¥20,000, 太郎 480 + 480 min at ¥15,000: 1440 min, ¥50,000. The 出面表 adds
    // 花子 named by 太郎 at 駅前 (270 min at ¥20,000: ¥11,250) and 木村 once (250 min at ¥18,000: ¥9,375; named
    // twice in one block); 花子 named by 太郎 where her own report counts her, and May, stay out.
    const Case cases[] = {
        {"standard",
         std::nullopt,
         true,
         {"今月の累計人工=3.00人工", "今月の人工代=¥50,000", "同行者を含む（出面表）=4.08人工 / ¥70,625"}},
        // 270 and 250 min are 0.5625 and 0.5208 man-days, each up to 0.75: ¥15,000 and ¥13,500.
        {"0.25 up",
         LaborRounding{25, Dir::up},
         true,
         {"今月の累計人工=3.00人工", "今月の人工代=¥50,000", "同行者を含む（出面表）=4.50人工 / ¥78,500"}},
        {"a rate missing",
         std::nullopt,
         false,
         {"今月の累計人工=3.00人工", "今月の人工代=¥50,000", "同行者を含む（出面表）=4.08人工 / 算出未完了"}},
    };
    for (const Case& c : cases) {
        // June 20 makes June the current month, which keeps the 5/31 report out of every figure.
        FixedClock clock(DateTime::local(2025, 6, 20, 15));
        ShellFixture f({}, {}, onPage(homePage));
        Data& data = f.store.data;
        // Rounding reaches only the 出面表 figure. The two own-report tiles read 3.00 and ¥50,000 in
        // every case.
        data.laborRounding = c.rounding;
        auto hanako = testing::addEmployee(data, QStringLiteral("花子"), 20000);
        auto taro = testing::addEmployee(data, QStringLiteral("太郎"), 15000);
        auto kimura =
            testing::addSupport(data, QStringLiteral("木村"), testing::addCompany(data, QStringLiteral("丸山建設")));
        const std::optional<std::int64_t> kimuraRate =
            c.supportPriced ? std::optional<std::int64_t>(18000) : std::nullopt;
        // 花子 is named at 駅前 on 6/4, a day with no report of her own, so these 270 minutes reach
        // the 出面表 but not her own tiles.
        Work ekimae = workBlock(480, {testing::employeeEntry(hanako, 270, 20000)});
        ekimae.siteId = QStringLiteral("site-ekimae");
        addReport(data, hanako->id, DateTime::local(2025, 6, 2, 8), {workBlock(480)}, 20000);
        addReport(
            data, taro->id, DateTime::local(2025, 6, 2, 18),
            {workBlock(480, {testing::employeeEntry(hanako, 300, 20000), testing::supportEntry(kimura, 250, kimuraRate),
                             testing::supportEntry(kimura, 250, kimuraRate)})},
            15000);
        // The standard case sums to 1440 + 270 + 250 = 1960 minutes, i.e. 4.083 man-days shown as
        // 4.08. Its cost is ¥50,000 + ¥11,250 + ¥9,375 = ¥70,625.
        addReport(data, taro->id, DateTime::local(2025, 6, 4, 18), {ekimae}, 15000);
        addReport(data, taro->id, DateTime::local(2025, 5, 31, 18),
                  {workBlock(480, {testing::employeeEntry(hanako, 480, 20000)})}, 15000);
        f.ctx->rebuild();

        const QStringList figures = testing::homeFigures(f);
        // mid(4) keeps the last three of the seven figures: the two month tiles and the 出面表 total.
        EXPECT_EQ(figures.mid(4), c.expected) << c.name;
        QStringList captions;
        // Captions are found by object name in page order. The first two mark the tiles as
        // counting the reporter's own reports only.
        for (QLabel* l : testing::pageContent(f)->findChildren<QLabel*>(QStringLiteral("metricCaption")))
            captions << l->text();
        EXPECT_EQ(captions, (QStringList{"報告者本人の日報のみ", "報告者本人の日報のみ", "今月・全員・全現場の合計"}))
            << c.name;

        // The same figures as the 出面表's total row of the month.
        const AttendanceModel model(
            std::make_shared<const AttendanceSheet>(attendanceSheet(data, QDate(2025, 6, 1), {})));
        // Index rows.size() is one past the sheet's person rows, and it is read here as the total
        // row. Columns dayCount()+1 and dayCount()+2 hold its man-days and its cost.
        const int total = int(model.sheet().rows.size());
        const QString sheetTotal = model.data(model.index(total, model.dayCount() + 1)).toString() +
                                   QStringLiteral("人工 / ") +
                                   model.data(model.index(total, model.dayCount() + 2)).toString();
        EXPECT_EQ(figures.value(6), QStringLiteral("同行者を含む（出面表）=") + sheetTotal) << c.name;

        // The cards of the row stand equally tall, tall enough for their captions.
        const auto cards = testing::pageContent(f)
                               ->findChild<QWidget*>(QStringLiteral("homeFigures"))
                               ->findChildren<QFrame*>(QStringLiteral("card"), Qt::FindDirectChildrenOnly);
        // There are seven cards, one per figure. FindDirectChildrenOnly keeps frames nested inside
        // a card from being counted.
        ASSERT_EQ(cards.size(), 7);
        for (QFrame* card : cards) {
            EXPECT_EQ(card->height(), cards[0]->height()) << c.name;
            // Equal heights alone would also pass if every card were too short, so each card is
            // also checked against its sizeHint to be sure it fits its caption.
            EXPECT_GE(card->height(), card->sizeHint().height()) << c.name;
        }
    }
}

TEST(HomePage, RecentReportsAreTheLastEightStoredNewestFirstAndTheIssuesRowLeadsToIssues) {
    FixedClock clock(DateTime::local(2025, 5, 20, 15));
    ShellFixture f({}, {}, onPage(homePage));
    Data& data = f.store.data;
    QStringList workers;
    for (int i = 0; i < 11; ++i) {
        // Dates run backwards from 5/20 to 5/10 while storage runs forward, so storage order and
        // date order disagree on purpose.
        auto r = addReport(data, std::nullopt, DateTime::local(2025, 5, 20 - i), {workBlock(480)});
        r->worker = QStringLiteral("作業員%1").arg(i);
        // push_front reverses storage order. The list therefore starts with 作業員10, whose date 5/10
        // is the earliest, because it was stored last.
        if (i >= 3) workers.push_front(r->worker + QStringLiteral("　本町"));  // the last eight stored, newest first
    }
    // These three issues appear as one row that shows only their count.
    for (int i = 0; i < 3; ++i) {
        auto issue = std::make_shared<Issue>();
        issue->id = newUuid();
        issue->file = QStringLiteral("f%1.tavek").arg(i);
        issue->reason = QStringLiteral("破損したファイルです");
        data.issues.push_back(issue);
    }
    // No worker matches 山田, yet the recent list stays full, and the search text must survive the
    // jump to the issues page.
    f.ctx->setSearchText(QStringLiteral("山田"));
    f.ctx->rebuild();
    QWidget* page = testing::pageContent(f);
    EXPECT_TRUE(testing::findLabel(page, "最近届いた日報"));
    const QList<TileList*> lists = testing::tileLists(page);
    // There are exactly two lists: recent reports first, then the single issues row.
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(testing::titles(lists[0]), workers);
    EXPECT_EQ(testing::titles(lists[1]), QStringList{"3件"});

    testing::clickRow(lists[1], 0);
    EXPECT_EQ(f.ctx->state.page, issuesPage);
    EXPECT_EQ(f.ctx->state.searchText, "山田");
}

// A companion at two sites of one day: one report on the home tile and in the heading, each block at its own
// site in the list.
TEST(IssuesPage, RemindersCountReportsAndEachBlockShowsItsOwnSite) {
    ShellFixture f({}, {}, onPage(homePage));
    Data& data = f.store.data;
    auto honcho = testing::addSite(data, "本町");
    auto motomachi = testing::addSite(data, "元町");
    // A factory gives each block its own entry while every entry carries the same companionId,
    // c-sato.
    const auto sato = [] {
        CompanionDetail c = testing::companion(CompanionType::employee, "佐藤", {}, 240);
        c.companionId = QStringLiteral("c-sato");
        return c;
    };
    auto twoSites = addReport(data, QStringLiteral("e1"), DateTime::local(2025, 4, 1),
                              {workBlock(240, {sato()}), workBlock(240, {sato()})});
    twoSites->works[0].siteId = honcho->id;
    twoSites->works[1].siteId = motomachi->id;
    auto oneSite = addReport(data, QStringLiteral("e1"), DateTime::local(2025, 4, 2), {workBlock(480, {sato()})});
    oneSite->works[0].siteId = honcho->id;
    for (const auto& r : {twoSites, oneSite}) {
        r->worker = "山田太郎";
        // raiseLinkIssues runs once per report. The assertion below shows three issues in all, for
        // two reports.
        raiseLinkIssues(data, *r);
    }
    ASSERT_EQ(data.issues.size(), 3u);
    f.store.save();
    // The home tile reads 2件, which counts the reports, not the three issues.
    EXPECT_EQ(testing::titles(testing::tileLists(testing::pageContent(f)).value(1)), QStringList{"2件"});

    f.ctx->switchPage(issuesPage, false);
    TileList* rows = testing::tileLists(testing::pageContent(f)).value(0);
    ASSERT_TRUE(rows);
    // The heading groups by companion and counts reports. Below it each block has a row with its
    // own site, so the 4/1 report appears twice, at 本町 and at 元町.
    EXPECT_EQ(testing::titles(rows), (QStringList{"同行者「佐藤」 — 2件の日報", "2025/04/01 山田太郎 ・ 本町",
                                                  "2025/04/01 山田太郎 ・ 元町", "2025/04/02 山田太郎 ・ 本町"}));
}

TEST(IssuesPage, DismissingLogsAndRemovesTheIssue) {
    ShellFixture f({}, {}, onPage(issuesPage));
    // With no issues, the page shows only its empty message.
    EXPECT_TRUE(testing::findLabel(testing::pageContent(f), "確認が必要な項目はありません"));

    Data& data = f.store.data;
    for (const char* file : {"a.tavek", "b.tavek", "c.tavek"}) {
        auto issue = std::make_shared<Issue>();
        issue->id = newUuid();
        issue->file = QString::fromUtf8(file);
        issue->reason = QStringLiteral("%1 の理由").arg(issue->file);
        issue->at = DateTime::local(2025, 5, 1);
        data.issues.push_back(issue);
    }
    // After save the page lists the issues in stored order, with each reason as the subtitle.
    f.store.save();
    TileList* rows = testing::tileLists(testing::pageContent(f)).value(0);
    ASSERT_TRUE(rows);
    EXPECT_EQ(testing::titles(rows), (QStringList{"a.tavek", "b.tavek", "c.tavek"}));
    EXPECT_EQ(rows->tile(1).subtitle, "b.tavek の理由");

    // The close button of the second row; a click on the row itself does nothing.
    const auto history = data.audit.size();
    testing::clickRow(rows, 1);
    EXPECT_EQ(data.issues.size(), 3u);
    // The third argument clicks the row's close button. b.tavek goes, a and c keep their order,
    // and one audit entry records the file as its target and the reason as its note.
    testing::clickRow(rows, 1, true);
    ASSERT_EQ(data.issues.size(), 2u);
    EXPECT_EQ(data.issues[0]->file, "a.tavek");
    EXPECT_EQ(data.issues[1]->file, "c.tavek");
    ASSERT_EQ(data.audit.size(), history + 1);
    EXPECT_EQ(data.audit.back()->action, "確認項目削除");
    EXPECT_EQ(data.audit.back()->target, "b.tavek");
    EXPECT_EQ(data.audit.back()->note, "b.tavek の理由");
    // Saved, and the page shows what is left.
    EXPECT_NE(kobarun::testing::storedText(f.root.path()).find("確認項目削除"), std::string::npos);
    // The list is fetched again after the removal instead of reusing the earlier pointer.
    rows = testing::tileLists(testing::pageContent(f)).value(0);
    EXPECT_EQ(testing::titles(rows), (QStringList{"a.tavek", "c.tavek"}));

    // Keyboard: Delete on the current row.
    rows->setFocus();
    // Row 1 is now c.tavek. Delete removes it with no click, which leaves only a.tavek.
    rows->setCurrentIndex(rows->model()->index(1, 0));
    QTest::keyClick(rows, Qt::Key_Delete);
    ASSERT_EQ(data.issues.size(), 1u);
    EXPECT_EQ(data.issues[0]->file, "a.tavek");
}

TEST(HistoryPage, NewestFirstWithTheNoteOnlyWhenThereIsOne) {
    ShellFixture f({}, {}, onPage(historyPage));
    Data& data = f.store.data;
    // Any entries the fixture holds are cleared so the empty message can show.
    data.audit.clear();
    f.ctx->rebuild();
    EXPECT_TRUE(testing::findLabel(testing::pageContent(f), "操作履歴はまだありません"));

    // Each entry is stamped one minute after the previous one, so storage order is also time
    // order.
    const auto entry = [&](const char* action, const char* target, const char* note, int minute) {
        auto e = std::make_shared<AuditEntry>();
        e->at = DateTime::local(2025, 5, 1, 9, minute, 5);
        e->action = QString::fromUtf8(action);
        e->target = QString::fromUtf8(target);
        e->note = QString::fromUtf8(note);
        data.audit.push_back(e);
    };
    entry("日報取り込み", "山田太郎", "2025/05/01", 0);
    entry("会社設定変更", "1人工基準時間", "", 1);
    entry("確認項目削除", "a.tavek", "破損したファイルです", 2);
    f.ctx->rebuild();
    TileList* rows = testing::tileLists(testing::pageContent(f)).value(0);
    ASSERT_TRUE(rows);
    // Titles join action and target with a full-width space, with the last stored entry first.
    EXPECT_EQ(testing::titles(rows),
              (QStringList{"確認項目削除　a.tavek", "会社設定変更　1人工基準時間", "日報取り込み　山田太郎"}));
    // The subtitle is the local time, followed by the note on a second line only when the note is
    // not empty.
    EXPECT_EQ(testing::subtitles(rows), (QStringList{"2025/05/01 09:02\n破損したファイルです", "2025/05/01 09:01",
                                                     "2025/05/01 09:00\n2025/05/01"}));
    // Rows of different heights: one line less where there is no note.
    EXPECT_LT(rows->rowRect(1).height(), rows->rowRect(0).height());
}

TEST(HistoryPage, LinesReadWithNamesLocalTimesAndYenNeverAnId) {
    ShellFixture f({}, {}, onPage(historyPage));
    Data& data = f.store.data;
    data.audit.clear();
    // 山田太郎, priced at ¥18,000 and with one report on 4/1, gives the report id used as a target a
    // date and worker to be shown as.
    auto yamada = testing::addEmployee(data, "山田太郎", 18000);
    auto report = addReport(data, yamada->id, DateTime::local(2025, 4, 1), {workBlock(480)});
    report->worker = "山田太郎";
    // This id belongs to no stored record.
    const QString goneId = newUuid();
    // Each line pairs the stored fields with the title and subtitle the page must show. 09:54 UTC
    // shown as 18:54, and the Z time in the second note shown as 18:30, mean the test runs nine
    // hours ahead of UTC.
    struct Line {
        DateTime at;
        const char* action;
        QString target;
        QString note;
        QString title;     // as shown
        QString subtitle;  // as shown
    };
    // Lines as earlier versions wrote them: ids, ISO times (a UTC one among them), bare rates.
    const std::vector<Line> lines = {
        {DateTime::utc(2025, 4, 1, 9, 54), "日報取り込み", report->id, "山田太郎 / 2025-04-01T00:00:00.000",
         "日報取り込み　2025/04/01 山田太郎", "2025/04/01 18:54\n山田太郎 / 2025/04/01"},
        {DateTime::local(2025, 4, 2, 8, 5), "修正版置き換え", report->id, "山田太郎 / 2025-04-01T09:30:00.000Z",
         "修正版置き換え　2025/04/01 山田太郎", "2025/04/02 08:05\n山田太郎 / 2025/04/01 18:30"},
        {DateTime::local(2025, 4, 2, 8, 6), "確認項目削除", report->id, "社員「山田太郎」の紐付けが必要です",
         "確認項目削除　2025/04/01 山田太郎", "2025/04/02 08:06\n社員「山田太郎」の紐付けが必要です"},
        {DateTime::local(2025, 4, 2, 8, 7), "社員紐付け", "山田太郎", "→ 山田太郎 / 適用単価 18000",
         "社員紐付け　山田太郎", "2025/04/02 08:07\n→ 山田太郎 / 適用単価 ¥18,000"},
        {DateTime::local(2025, 4, 2, 8, 8), "社員情報変更", "山田太郎", "山田太郎/在籍/12000 → 1250000",
         "社員情報変更　山田太郎", "2025/04/02 08:08\n山田太郎/在籍/¥12,000 → ¥1,250,000"},
        {DateTime::local(2025, 4, 2, 8, 9), "外部応援情報変更", "高橋", "高橋/123/在籍/単価未設定 → 123/20000",
         "外部応援情報変更　高橋", "2025/04/02 08:09\n高橋/123/在籍/単価未設定 → 123/¥20,000"},
        {DateTime::local(2025, 4, 2, 8, 10), "過去未設定単価適用", "山田太郎",
         "適用単価 1人工 ¥18000 / 対象件数 2件 / 変更後金額 ¥1,000", "過去未設定単価適用　山田太郎",
         "2025/04/02 08:10\n適用単価 1人工 ¥18,000 / 対象件数 2件 / 変更後金額 ¥1,000"},
        // A record that is gone: the id is all the line knows.
        {DateTime::local(2025, 4, 2, 8, 11), "日報取り込み", goneId, "", "日報取り込み　" + goneId, "2025/04/02 08:11"},
    };
    // Entries go in oldest first, and the page reverses them.
    for (const Line& l : lines) {
        auto e = std::make_shared<AuditEntry>();
        e->at = l.at;
        e->action = QString::fromUtf8(l.action);
        e->target = l.target;
        e->note = l.note;
        data.audit.push_back(e);
    }
    f.store.save();
    TileList* rows = testing::tileLists(testing::pageContent(f)).value(0);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), int(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Tile t = rows->tile(int(lines.size() - 1 - i));  // newest first
        EXPECT_EQ(t.title, lines[i].title) << i;
        EXPECT_EQ(t.subtitle, lines[i].subtitle) << i;
    }
    // The stored lines stay as they were written.
    EXPECT_EQ(data.audit[0]->target, report->id);
    EXPECT_EQ(data.audit[1]->note, "山田太郎 / 2025-04-01T09:30:00.000Z");
}

TEST(HistoryPage, ALongHistoryIsOneItemView) {
    ShellFixture f({}, {}, onPage(historyPage));
    // There are 20,000 entries, and every odd one has a note, so the rows have two heights.
    for (int i = 0; i < 20000; ++i)
        f.store.log(QStringLiteral("操作"), QStringLiteral("対象%1").arg(i),
                    i % 2 ? QStringLiteral("メモ") : QString());
    f.ctx->rebuild();
    QWidget* page = testing::pageContent(f);
    TileList* rows = testing::tileLists(page).value(0);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->count(), int(f.store.data.audit.size()));
    // Row 0 is the last entry logged, 対象19999, since the list is newest first.
    EXPECT_EQ(rows->tile(0).title, "操作　対象19999");
    // Fewer than 30 widgets for 20,000 rows means the rows are items of one view, not a widget
    // each.
    EXPECT_LT(page->findChildren<QWidget*>().size(), 30);
}

TEST(PhotosPage, GridOfEveryPhotoWithCaptionsThumbnailsAndTheReport) {
    ShellFixture f({}, {}, onPage(photosPage));
    EXPECT_TRUE(testing::findLabel(testing::pageContent(f), "写真はまだありません"));

    Data& data = f.store.data;
    data.sites.push_back(
        Data::make(Site(QStringLiteral("site-1"), QStringLiteral("港南区マンション"), DateTime::local(2024, 1, 1))));
    // This 800×600 JPEG is the only file written: p1's. The paths of p2 and p4 never exist.
    const std::string jpeg = sample::makeJpeg(800, 600, 7, 1);
    f.root.write("photos/r1/p1.jpg", jpeg);
    const auto photo = [](const char* id, const char* path, const char* description) {
        Photo p;
        p.id = QString::fromUtf8(id);
        p.path = QString::fromUtf8(path);
        p.description = QString::fromUtf8(description);
        return p;
    };
    Work first = workBlock(480);
    first.siteId = QStringLiteral("site-1");
    // p1's description has spaces around it and p2's is blank, and the model trims them to the
    // bare text and to an empty string.
    first.photos = {photo("p1", "photos/r1/p1.jpg", "  基礎配筋の状況  "), photo("p2", "photos/r1/missing.jpg", " ")};
    Work second = workBlock(240);
    // This path leaves the photo area through .., so the model gives it no file at all.
    second.photos = {photo("p3", "../outside.jpg", "外")};
    auto r1 = addReport(data, std::nullopt, DateTime::local(2025, 5, 1), {first, second});
    r1->worker = QStringLiteral("山田太郎");
    Work third = workBlock(480);
    // This block has no site id, only its sourceSite, which the caption shows as the site.
    third.sourceSite = QStringLiteral("青葉台店舗");
    third.photos = {photo("p4", "photos/r2/p4.jpg", "")};
    auto r2 = addReport(data, std::nullopt, DateTime::local(2025, 5, 2), {third});
    r2->worker = QStringLiteral("田中一郎");
    f.ctx->rebuild();

    auto* grid = testing::pageContent(f)->findChild<PhotoGrid*>();
    if (!grid) grid = qobject_cast<PhotoGrid*>(testing::pageContent(f));
    ASSERT_TRUE(grid);
    PhotoModel* model = grid->photoModel();
    // Four photos from three blocks of two reports, in report and block order.
    ASSERT_EQ(model->rowCount(), 4);
    QStringList captions, descriptions;
    for (int i = 0; i < 4; ++i) {
        captions.push_back(model->index(i).data(Qt::DisplayRole).toString());
        descriptions.push_back(model->index(i).data(PhotoModel::DescriptionRole).toString());
    }
    // The second block has neither a site id nor a sourceSite set here, and its caption reads 本町.
    EXPECT_EQ(captions, (QStringList{"山田太郎 港南区マンション", "山田太郎 港南区マンション", "山田太郎 本町",
                                     "田中一郎 青葉台店舗"}));
    EXPECT_EQ(descriptions, (QStringList{"基礎配筋の状況", "", "外", ""}));
    EXPECT_EQ(model->index(2).data(PhotoModel::FileRole).toString(), "") << "outside the photo area: no picture";

    // Tiles at most 240 wide, as many columns as fit.
    EXPECT_LE(grid->tileSide(), PhotoGrid::kMaxTile);
    // One more column of tiles plus spacing would reach at least the viewport width, so the column
    // count is the most that fit.
    EXPECT_GE((grid->tileSide() + PhotoGrid::kSpacing) * (grid->columns() + 1), grid->viewport()->width());

    // The pictures load after the page is shown; an unreadable file stays empty.
    const QString good = model->index(0).data(PhotoModel::FileRole).toString();
    const QString missing = model->index(1).data(PhotoModel::FileRole).toString();
    // Thumbnails load only after the page shows, so the test polls until the good file is cached
    // and the missing one is marked as failed.
    ASSERT_TRUE(
        testing::waitUntil([&] { return grid->thumbnails()->find(good) && grid->thumbnails()->failed(missing); }));
    const QPixmap* thumb = grid->thumbnails()->find(good);
    // The thumbnail is decoded below the source's 800-pixel width, yet its short side stays at
    // least kMaxTile, enough to fill a tile.
    EXPECT_LT(thumb->width(), 800) << "decoded small";
    EXPECT_GE(std::min(thumb->width(), thumb->height()), PhotoGrid::kMaxTile);

    // A tile opens its report.
    EXPECT_TRUE(testing::closeNextDialog([&] {
        // Clicking the centre of the fourth tile, 田中一郎's, must open a dialog for its report, which
        // closeNextDialog then closes.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(model->index(3)).center());
    }));
}

}  // namespace
}  // namespace kobarun
