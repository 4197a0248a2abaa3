/*
 * Checks the report ledger page under a fixed program clock. The tests cover how a period becomes
 * a date range, and how the period and view segments rebuild the page while the count of reports
 * stays the same. They also cover the report rows, the contractor and site summaries with their
 * duplicate notices, the contractor details dialog, the export file names and a year of reports.
 * Each test opens a ShellFixture on the ledger page and fills its store. It then calls rebuild so
 * the page shows the data, and reads the page through object names and tile lists.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include "core/model/models.h"
#include "dialog_driver.h"
#include "page_helpers.h"
#include "support/record_builders.h"
#include "support/report_builders.h"
#include "support/temp_root.h"
#include "ui/pages/reports/report_ledger_page.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

using testing::addReport;
using testing::FixedClock;
using testing::ShellFixture;
using testing::supportEntry;
using testing::workBlock;

// A shell state opened on the ledger page with the given view and period.
ShellState ledgerState(LedgerView view = LedgerView::reports, LedgerPeriod period = LedgerPeriod::thisMonth) {
    ShellState s = testing::onPage(ledgerPage);
    s.ledgerView = view;
    s.ledgerPeriod = period;
    return s;
}

// Returns an empty string when the range label is missing, so comparisons fail instead of
// crashing.
QString rangeLine(ShellFixture& f) {
    QLabel* l = testing::pageContent(f)->findChild<QLabel*>(QStringLiteral("ledgerRange"));
    return l ? l->text() : QString();
}

SegmentedButton* segments(ShellFixture& f, const char* name) {
    return testing::pageContent(f)->findChild<SegmentedButton*>(QString::fromLatin1(name));
}

// Events are processed after the click so that the page rebuilt by the click is in place before
// the caller reads it.
void clickSegment(ShellFixture& f, const char* name, int index) {
    QTest::mouseClick(segments(f, name)->segment(index), Qt::LeftButton);
    QCoreApplication::processEvents();
}

// One company, c1, holds 渡辺大輔 (s1) and 加藤翔 (s2). 小林誠 (s3) has no company, so he forms a group of
// his own in the contractor view.
void addSupports(Data& data) {
    auto company = std::make_shared<ExternalSupportCompany>();
    company->id = QStringLiteral("c1");
    company->name = QStringLiteral("鈴木工業");
    data.externalSupportCompanies.push_back(company);
    auto watanabe = std::make_shared<ExternalSupport>(QStringLiteral("s1"), QStringLiteral("渡辺大輔"),
                                                      QStringLiteral("鈴木工業"), DateTime::local(2024, 1, 1));
    watanabe->companyId = QStringLiteral("c1");
    auto kato = std::make_shared<ExternalSupport>(QStringLiteral("s2"), QStringLiteral("加藤翔"),
                                                  QStringLiteral("鈴木工業"), DateTime::local(2024, 1, 1));
    kato->companyId = QStringLiteral("c1");
    auto alone = std::make_shared<ExternalSupport>(QStringLiteral("s3"), QStringLiteral("小林誠"), QString(),
                                                   DateTime::local(2024, 1, 1));
    data.externalSupports = {watanabe, kato, alone};
}

TEST(ReportLedger, PeriodRangesFollowTheProgramClock) {
    struct Case {
        DateTime now;
        LedgerPeriod period;
        QDate start, end;
    };
    // The cases cover a year boundary (last month from January is December 2024), February 2024
    // with 29 days and February 2025 with 28. They also cover late-evening times that must stay in
    // their month, and custom with nothing picked, which falls back to this month.
    const Case cases[] = {
        {DateTime::local(2025, 1, 15, 10), LedgerPeriod::thisMonth, {2025, 1, 1}, {2025, 1, 31}},
        {DateTime::local(2025, 1, 15, 10), LedgerPeriod::lastMonth, {2024, 12, 1}, {2024, 12, 31}},
        {DateTime::local(2025, 1, 15, 10), LedgerPeriod::thisYear, {2025, 1, 1}, {2025, 12, 31}},
        {DateTime::local(2025, 1, 15, 10), LedgerPeriod::custom, {2025, 1, 1}, {2025, 1, 31}},  // nothing picked yet
        {DateTime::local(2024, 2, 10, 23, 59), LedgerPeriod::thisMonth, {2024, 2, 1}, {2024, 2, 29}},
        {DateTime::local(2024, 3, 31), LedgerPeriod::lastMonth, {2024, 2, 1}, {2024, 2, 29}},
        {DateTime::local(2025, 3, 1), LedgerPeriod::lastMonth, {2025, 2, 1}, {2025, 2, 28}},
        {DateTime::local(2025, 12, 31, 23, 59), LedgerPeriod::thisMonth, {2025, 12, 1}, {2025, 12, 31}},
    };
    for (const Case& c : cases) {
        FixedClock clock(c.now);
        ShellState state;
        state.ledgerPeriod = c.period;
        const LedgerDateRange range = ledgerRange(state);
        EXPECT_EQ(range.startDate(), c.start) << c.now.toIsoString().toStdString() << " " << int(c.period);
        EXPECT_EQ(range.endDate(), c.end) << c.now.toIsoString().toStdString() << " " << int(c.period);
    }

    // A custom range of one day keeps both start and end on that day.
    FixedClock clock(DateTime::local(2025, 1, 15));
    ShellState state;
    state.ledgerPeriod = LedgerPeriod::custom;
    state.customStart = QDate(2024, 11, 3);
    state.customEnd = QDate(2024, 11, 3);
    EXPECT_EQ(ledgerRange(state).startDate(), QDate(2024, 11, 3));
    EXPECT_EQ(ledgerRange(state).endDate(), QDate(2024, 11, 3));

    // day() drops the time of day, down to the milliseconds.
    EXPECT_EQ(day(DateTime::local(2025, 3, 5, 17, 42, 9, 123)), DateTime::local(2025, 3, 5));
}

TEST(ReportLedger, SegmentsSwitchPeriodsAndViewsAndTheCountStaysTheReports) {
    FixedClock clock(DateTime::local(2025, 1, 15, 9));
    ShellFixture f({}, {}, ledgerState());
    Data& data = f.store.data;
    // Reports fall on 2024/12/31, on 2025/01/01, 01/15 and 01/31 at 23:30, and on 2025/02/01. This
    // month counts 3, so the last day counts until its end. Last month counts 1 and this year
    // counts 4.
    addReport(data, std::nullopt, DateTime::local(2024, 12, 31, 18), {workBlock(480)});
    for (int d : {1, 15, 31}) addReport(data, std::nullopt, DateTime::local(2025, 1, d, 23, 30), {workBlock(480)});
    addReport(data, std::nullopt, DateTime::local(2025, 2, 1), {workBlock(480)});
    f.ctx->rebuild();

    EXPECT_EQ(rangeLine(f), "2025/01/01〜2025/01/31　3件");
    EXPECT_EQ(testing::tileLists(testing::pageContent(f)).value(0)->count(), 3);
    EXPECT_TRUE(testing::findButton(testing::pageContent(f), "CSV出力"));
    EXPECT_TRUE(testing::findButton(testing::pageContent(f), "写真ZIP"));

    // Segment 1 is last month, segment 2 is this year and segment 3 is custom.
    clickSegment(f, "ledgerPeriods", 1);
    EXPECT_EQ(f.ctx->state.ledgerPeriod, LedgerPeriod::lastMonth);
    EXPECT_EQ(rangeLine(f), "2024/12/01〜2024/12/31　1件");
    EXPECT_EQ(segments(f, "ledgerPeriods")->selected(), 1);

    clickSegment(f, "ledgerPeriods", 2);
    EXPECT_EQ(rangeLine(f), "2025/01/01〜2025/12/31　4件");

    // The contractor views keep the count of reports, also when they have nothing to show.
    const char* const views[] = {"外注先別", "現場別", "日報一覧"};
    // Views 1 and 2, then back to 0. Each is named through views[] in failure messages.
    for (int v : {1, 2, 0}) {
        clickSegment(f, "ledgerViews", v);
        EXPECT_EQ(f.ctx->state.ledgerView, LedgerView(v)) << views[v];
        EXPECT_EQ(rangeLine(f), "2025/01/01〜2025/12/31　4件") << views[v];
        QWidget* page = testing::pageContent(f);
        // The summary buttons appear only in the contractor views, and CSV出力 appears only in the
        // report list.
        EXPECT_EQ(testing::findButton(page, "集計CSV") != nullptr, v != 0) << views[v];
        EXPECT_EQ(testing::findButton(page, "集計PDF") != nullptr, v != 0) << views[v];
        EXPECT_EQ(testing::findButton(page, "CSV出力") != nullptr, v == 0) << views[v];
        // No report has companions, so both contractor views show their empty text.
        EXPECT_EQ(testing::findLabel(page, "この期間の外注先実績はありません") != nullptr, v != 0) << views[v];
    }
    // The state outlives a visit to another page.
    f.ctx->switchPage(homePage, true);
    f.ctx->switchPage(ledgerPage, true);
    EXPECT_EQ(rangeLine(f), "2025/01/01〜2025/12/31　4件");
}

TEST(ReportLedger, CustomPeriodPreselectsThePreviousSegmentAndCancelKeepsIt) {
    FixedClock clock(DateTime::local(2025, 1, 15, 9));
    ShellFixture f({}, {}, ledgerState());
    addReport(f.store.data, std::nullopt, DateTime::local(2024, 11, 20), {workBlock(480)});
    f.ctx->rebuild();

    // From 先月: the picker starts on last month's range.
    clickSegment(f, "ledgerPeriods", 1);
    // The answer the next range picker will return.
    f.pickers->rangeAnswers.push_back(DateRange{QDate(2024, 11, 1), QDate(2024, 11, 30)});
    clickSegment(f, "ledgerPeriods", 3);
    ASSERT_EQ(f.pickers->calls.size(), 1);
    EXPECT_EQ(f.pickers->calls[0].kind, "pickDateRange");
    // The picker's detail gives the allowed span, then the preselected range, which here is last
    // month's.
    EXPECT_EQ(f.pickers->calls[0].detail, "2000-01-01..2100-12-31 2024-12-01..2024-12-31");
    EXPECT_EQ(f.ctx->state.ledgerPeriod, LedgerPeriod::custom);
    EXPECT_EQ(rangeLine(f), "2024/11/01〜2024/11/30　1件");
    EXPECT_EQ(segments(f, "ledgerPeriods")->selected(), 3);

    // Selecting 任意期間 again does nothing; 今月 then 任意期間 preselects this month, not the old range.
    clickSegment(f, "ledgerPeriods", 3);
    EXPECT_EQ(f.pickers->calls.size(), 1);
    clickSegment(f, "ledgerPeriods", 0);
    clickSegment(f, "ledgerPeriods", 3);  // no answer queued: cancelled
    ASSERT_EQ(f.pickers->calls.size(), 2);
    EXPECT_EQ(f.pickers->calls[1].detail, "2000-01-01..2100-12-31 2025-01-01..2025-01-31");
    EXPECT_EQ(f.ctx->state.ledgerPeriod, LedgerPeriod::thisMonth);
    EXPECT_EQ(segments(f, "ledgerPeriods")->selected(), 0);
    // Back on this month, the November report falls outside the range, so it shows 0件.
    EXPECT_EQ(rangeLine(f), "2025/01/01〜2025/01/31　0件");
    // The custom dates stay for the next time the period is shown.
    EXPECT_EQ(f.ctx->state.customStart, QDate(2024, 11, 1));
    // Cancelling leaves the last custom dates as they were.
    EXPECT_EQ(f.ctx->state.customEnd, QDate(2024, 11, 30));
}

TEST(ReportLedger, ReportRowsShowDayWorkerSitesAndManDaysAndOpenTheReport) {
    FixedClock clock(DateTime::local(2025, 1, 15, 9));
    ShellFixture f({}, {}, ledgerState());
    Data& data = f.store.data;
    data.sites.push_back(
        Data::make(Site(QStringLiteral("site-1"), QStringLiteral("港南区マンション"), DateTime::local(2024, 1, 1))));
    Work linked = workBlock(300);
    linked.siteId = QStringLiteral("site-1");
    Work other = workBlock(240);
    other.sourceSite = QStringLiteral("青葉台店舗");
    auto r = addReport(data, std::nullopt, DateTime::local(2025, 1, 5, 8), {linked, other});
    r->worker = QStringLiteral("山田太郎");
    f.ctx->rebuild();

    TileList* rows = testing::tileLists(testing::pageContent(f)).value(0);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), 1);
    // The badge is the day of the month.
    EXPECT_EQ(rows->tile(0).badge, "5");
    // Site names are joined with ・. The linked block shows its site's name and the other shows its
    // sourceSite.
    EXPECT_EQ(rows->tile(0).title, "山田太郎　港南区マンション・青葉台店舗");
    EXPECT_EQ(rows->tile(0).subtitle, "2025/01/05　1.13人工");  // 540 / 480 = 1.125

    // A click and Enter open the report detail.
    EXPECT_TRUE(testing::closeNextDialog([&] { testing::clickRow(rows, 0); }));
    rows = testing::tileLists(testing::pageContent(f)).value(0);
    rows->setFocus();
    EXPECT_TRUE(testing::closeNextDialog([&] { QTest::keyClick(rows, Qt::Key_Return); }));
}

TEST(ReportLedger, ContractorViewShowsTheNoticeGroupsAndMissingRates) {
    FixedClock clock(DateTime::local(2025, 1, 15, 9));
    ShellFixture f({}, {}, ledgerState(LedgerView::contractors));
    Data& data = f.store.data;
    addSupports(data);
    // The same person twice in one block, in two blocks: two duplicates left out.
    Work a = workBlock(480, {supportEntry("渡辺", "s1", 480, 20000), supportEntry("渡辺", "s1", 480, 20000),
                             supportEntry("加藤", "s2", 240, std::nullopt)});
    // Block b names 小林 twice at 青葉台店舗. The 480-minute entry is the one counted, giving 1.00人工 and
    // ¥18,000.
    Work b = workBlock(480, {supportEntry("小林", "s3", 480, 18000), supportEntry("小林", "s3", 60, 18000)});
    b.sourceSite = QStringLiteral("青葉台店舗");
    addReport(data, std::nullopt, DateTime::local(2025, 1, 10), {a, b});
    f.ctx->rebuild();

    QWidget* page = testing::pageContent(f);
    EXPECT_TRUE(testing::findLabel(page, "出勤日数：誰かが出勤した日数　｜　延べ人数：同じ人の同日重複を除いた人数"));
    TileList* rows = testing::tileLists(page).value(0);
    ASSERT_TRUE(rows);
    // The notice tile comes first, reporting 2 duplicates left out and 0 unlinked. Then come 小林誠
    // alone and the 鈴木工業 group.
    EXPECT_EQ(testing::titles(rows), (QStringList{"重複 2件を除外／未紐付け 0件を集計対象外", "小林誠", "鈴木工業"}));
    EXPECT_FALSE(rows->tile(0).action);
    EXPECT_EQ(rows->tile(0).icon, "info");
    EXPECT_EQ(rows->tile(1).icon, "person_outline");
    EXPECT_EQ(rows->tile(2).icon, "business");
    EXPECT_EQ(rows->tile(1).subtitle, "出勤日数 1日　延べ人数 1人\n合計人工 1.00　支払予定額 ¥18,000");
    // For 鈴木工業, 渡辺's 480 minutes (one of the pair) plus 加藤's 240 make 720 minutes, or 1.50人工. 加藤
    // has no rate, so the payment stays uncomputed.
    EXPECT_EQ(rows->tile(2).subtitle,
              "出勤日数 1日　延べ人数 2人\n合計人工 1.50　支払予定額 算出未完了（単価未設定 1人）");
    EXPECT_EQ(rangeLine(f), "2025/01/01〜2025/01/31　1件");

    // The site view: no explanation, no notice.
    clickSegment(f, "ledgerViews", 2);
    page = testing::pageContent(f);
    EXPECT_FALSE(testing::findLabel(page, "出勤日数：誰かが出勤した日数　｜　延べ人数：同じ人の同日重複を除いた人数"));
    rows = testing::tileLists(page).value(0);
    ASSERT_TRUE(rows);
    // Block a sets no sourceSite here, and it appears as 本町.
    EXPECT_EQ(testing::titles(rows), (QStringList{"本町", "青葉台店舗"}));
    // The leading 2人 is the number of people at that site.
    EXPECT_EQ(rows->tile(0).subtitle,
              "2人　出勤日数 1日　延べ人数 2人\n合計人工 1.50　支払予定額 算出未完了（単価未設定 1人）");
    EXPECT_EQ(rows->tile(1).subtitle, "1人　出勤日数 1日　延べ人数 1人\n合計人工 1.00　支払予定額 ¥18,000");
}

TEST(ReportLedger, OnlyUnlinkedEntriesShowTheEmptyTextWithoutNotice) {
    FixedClock clock(DateTime::local(2025, 1, 15, 9));
    ShellFixture f({}, {}, ledgerState(LedgerView::contractors));
    // This entry has no support id, so it is unlinked and left out, and no text about excluded
    // entries appears.
    addReport(f.store.data, std::nullopt, DateTime::local(2025, 1, 10),
              {workBlock(480, {supportEntry("応援の方", std::nullopt, 480, 20000)})});
    f.ctx->rebuild();
    QWidget* page = testing::pageContent(f);
    EXPECT_TRUE(testing::findLabel(page, "この期間の外注先実績はありません"));
    EXPECT_TRUE(testing::tileLists(page).isEmpty());
    for (const QString& text : testing::labelTexts(page)) EXPECT_FALSE(text.contains("件を除外")) << text.toStdString();
}

TEST(ReportLedger, DetailDialogListsEntriesAndOpensTheReportAfterClosing) {
    FixedClock clock(DateTime::local(2025, 1, 15, 9));
    ShellFixture f({}, {}, ledgerState(LedgerView::contractors));
    addSupports(f.store.data);
    addReport(
        f.store.data, std::nullopt, DateTime::local(2025, 1, 10),
        {workBlock(480, {supportEntry("渡辺", "s1", 480, 20000), supportEntry("加藤", "s2", 240, std::nullopt)})});
    f.ctx->rebuild();
    TileList* groups = testing::tileLists(testing::pageContent(f)).value(0);
    ASSERT_TRUE(groups);
    ASSERT_EQ(testing::titles(groups), QStringList{"鈴木工業"});

    QPointer<QWidget> detailsDialog;
    QStringList rowTitles, rowSubtitles;
    QString nextTitle;
    bool detailsGoneFirst = false;
    testing::DialogDriver dialogs;
    // Registered before the click so that it answers the details dialog. Inside, a second answer
    // is registered for whatever opens next.
    testing::answerNextModal("鈴木工業 の稼働明細", [&](QWidget* d) {
        detailsDialog = d;
        TileList* rows = testing::tileLists(d).value(0);
        rowTitles = testing::titles(rows);
        rowSubtitles = testing::subtitles(rows);
        // The report detail opens only once this dialog is gone.
        testing::answerNextModal([&](QWidget* next) {
            nextTitle = next->windowTitle();
            detailsGoneFirst = !detailsDialog || !detailsDialog->isVisible();
            next->close();
        });
        // Clicks the 渡辺大輔 row (index 1), which closes this dialog and opens his report.
        testing::clickRow(rows, 1, true);
    });
    testing::clickRow(groups, 0);
    ASSERT_TRUE(testing::waitUntil([&] { return !nextTitle.isEmpty(); }));
    EXPECT_TRUE(detailsGoneFirst);
    EXPECT_NE(nextTitle, "鈴木工業 の稼働明細");
    // 加藤翔 is listed before 渡辺大輔 on the same day.
    EXPECT_EQ(rowTitles, (QStringList{"2025/01/10　加藤翔", "2025/01/10　渡辺大輔"}));
    // 240 minutes is 0.50 (4時間), and with no rate there is no payment. 480 minutes at ¥20,000 pays
    // ¥20,000.
    EXPECT_EQ(rowSubtitles, (QStringList{"本町\n人工 0.50（4時間）　適用単価 未設定　支払予定額 算出未完了",
                                         "本町\n人工 1.00（8時間）　適用単価 ¥20,000　支払予定額 ¥20,000"}));

    // Without details the dialog says so; 閉じる closes it.
    bool empty = false;
    testing::answerNextModal("応援 の稼働明細", [&](QWidget* d) {
        empty = testing::findLabel(d, "明細はありません") != nullptr;
        testing::clickButton(d, "閉じる");
    });
    // An empty list of details is opened directly under a name of its own.
    showContractorDetails(*f.ctx, "応援", {});
    EXPECT_TRUE(empty);
    EXPECT_TRUE(dialogs.done());
    EXPECT_TRUE(dialogs.unexpected.isEmpty());
}

// Two team mates each name 渡辺 on 10 January at 本町: both entries are paid, the later one is marked in
// the contractor view, the site view and the details.
TEST(ReportLedger, ContractorViewsMarkAHelperNamedInTwoReportsOfOneDayAndSite) {
    FixedClock clock(DateTime::local(2025, 1, 15, 9));
    ShellFixture f({}, {}, ledgerState(LedgerView::contractors));
    Data& data = f.store.data;
    addSupports(data);
    // Two reports of the same day, each by a different worker, name 渡辺 at the same block site.
    for (const char* mate : {"山田", "田中"}) {
        auto r = addReport(data, std::nullopt, DateTime::local(2025, 1, 10),
                           {workBlock(480, {supportEntry("渡辺", "s1", 480, 22000)})});
        r->worker = QString::fromUtf8(mate);
    }
    // The following day adds one more entry, which is not a duplicate.
    addReport(data, std::nullopt, DateTime::local(2025, 1, 11),
              {workBlock(480, {supportEntry("渡辺", "s1", 480, 22000)})});
    f.ctx->rebuild();

    TileList* rows = testing::tileLists(testing::pageContent(f)).value(0);
    ASSERT_TRUE(rows);
    EXPECT_EQ(testing::titles(rows), (QStringList{"同日・同現場の重複の可能性 1件（¥22,000）", "鈴木工業"}));
    EXPECT_EQ(rows->tile(0).icon, "warning_amber");
    EXPECT_FALSE(rows->tile(0).action);
    // Three 480-minute entries make 3.00人工 and ¥66,000, with the duplicate still paid. 延べ人数 is 2
    // because each of the two days counts 渡辺 once.
    EXPECT_EQ(
        rows->tile(1).subtitle,
        "出勤日数 2日　延べ人数 2人\n合計人工 3.00　支払予定額 ¥66,000　※同日・同現場の重複の可能性 1件（¥22,000）");

    QStringList details;
    QStringList icons;
    ASSERT_TRUE(testing::withModal([&] { testing::clickRow(rows, 1); },
                                   [&](QWidget* d) {
                                       EXPECT_EQ(d->windowTitle(), "鈴木工業 の稼働明細");
                                       TileList* list = testing::tileLists(d).value(0);
                                       details = testing::subtitles(list);
                                       for (int i = 0; list && i < list->count(); ++i) icons << list->tile(i).icon;
                                       testing::clickButton(d, "閉じる");
                                   }));
    ASSERT_EQ(details.size(), 3);
    EXPECT_EQ(details[0], "本町\n人工 1.00（8時間）　適用単価 ¥22,000　支払予定額 ¥22,000");
    // The second entry, from 田中's report, carries the mark and the warning icon.
    EXPECT_EQ(details[1],
              "本町　※同日・同現場の重複の可能性（田中さんの日報）\n人工 1.00（8時間）　適用単価 ¥22,000　支払予定額 "
              "¥22,000");
    EXPECT_EQ(icons, (QStringList{"", "warning_amber", ""}));

    clickSegment(f, "ledgerViews", 2);
    rows = testing::tileLists(testing::pageContent(f)).value(0);
    ASSERT_TRUE(rows);
    EXPECT_EQ(testing::titles(rows), QStringList{"本町"});
    EXPECT_TRUE(rows->tile(0).subtitle.endsWith("¥66,000　※同日・同現場の重複の可能性 1件（¥22,000）"))
        << rows->tile(0).subtitle.toStdString();
}

TEST(ReportLedger, ExportButtonsHandOverThePeriod) {
    FixedClock clock(DateTime::local(2025, 1, 15, 9));
    ShellFixture f({}, {}, ledgerState(LedgerView::reports, LedgerPeriod::thisYear));
    addReport(f.store.data, std::nullopt, DateTime::local(2025, 1, 10), {workBlock(480)});
    f.ctx->rebuild();
    // Each opens its save dialog with a name of the period shown (今年: 2025).
    const struct {
        int view;
        const char* button;
        const char* name;
    } cases[] = {
        {0, "CSV出力", "日報台帳_2025.csv"},          {0, "Excel (.xlsx)", "日報台帳_2025.xlsx"},
        {0, "写真ZIP", "日報写真_2025.zip"},          {1, "集計CSV", "外注先台帳_2025.csv"},
        {1, "Excel (.xlsx)", "外注先台帳_2025.xlsx"}, {1, "集計PDF", "外注先台帳_2025.pdf"},
        {2, "集計PDF", "外注先台帳_2025.pdf"},
    };
    for (const auto& c : cases) {
        clickSegment(f, "ledgerViews", c.view);
        QAbstractButton* b = testing::findButton(testing::pageContent(f), QString::fromUtf8(c.button));
        ASSERT_TRUE(b) << c.button;
        // Cleared before each click, so the single call seen carries that button's suggested file
        // name.
        f.pickers->calls.clear();
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_EQ(f.pickers->calls.size(), 1) << c.button;
        EXPECT_EQ(f.pickers->calls[0].detail, QString::fromUtf8(c.name));
    }
}

TEST(ReportLedger, AYearOfReportsIsOneItemView) {
    FixedClock clock(DateTime::local(2025, 6, 15, 9));
    ShellFixture f({}, {}, ledgerState(LedgerView::reports, LedgerPeriod::thisYear));
    Data& data = f.store.data;
    addSupports(data);
    const QDate first(2025, 1, 1);
    // 7500 reports spread over 300 days (i % 300), each 480 minutes, with 渡辺 on every fifth.
    // Workers cycle through 作業員0 to 作業員29.
    for (int i = 0; i < 7500; ++i) {
        std::vector<CompanionDetail> companions;
        if (i % 5 == 0) companions.push_back(supportEntry("渡辺", "s1", 480, 20000));
        auto r = addReport(data, std::nullopt,
                           DateTime::localDate(first.addDays(i % 300)).addMicroseconds(8LL * 3600 * 1000000),
                           {workBlock(480, companions)});
        r->worker = QStringLiteral("作業員%1").arg(i % 30);
    }
    for (int v : {0, 1, 2}) {
        f.ctx->state.ledgerView = LedgerView(v);
        f.ctx->rebuild();
        QWidget* page = testing::pageContent(f);
        EXPECT_EQ(rangeLine(f), "2025/01/01〜2025/12/31　7500件");
        // A limit of 80 widgets holds only if the widget count does not grow with the number of
        // rows.
        EXPECT_LT(page->findChildren<QWidget*>().size(), 80) << "rows must not be widgets";
        if (v == 0) {
            TileList* rows = testing::tileLists(page).value(0);
            ASSERT_TRUE(rows);
            EXPECT_EQ(rows->count(), 7500);
            // Uniform item sizes let the list view skip measuring each of the 7500 rows.
            EXPECT_TRUE(rows->uniformItemSizes());
            rows->scrollToBottom();
            QCoreApplication::processEvents();
            // Reports on the same day share i % 300, and since 300 is a multiple of 30 they also
            // share a worker. So every report of day index 299 (2025/10/27) belongs to 作業員29,
            // shown at 本町.
            EXPECT_EQ(rows->tile(7499).title, "作業員29　本町");
        }
    }
}

}  // namespace
}  // namespace kobarun
