/*
 * Tests the detail dialogs of external supports and their companies, the dialog listing a site's
 * entries without an applied support rate, and the jump from a dialog to rate settings. Each test
 * opens a modal through withModal and, inside the callback, reads labels and rows, then closes the
 * dialog. Nested modals are answered by queueing a handler with answerNextModal before the click
 * that opens them; queued afterwards, the handler would miss that modal. The checks on the
 * captured texts and on the data follow. Man-day figures are minutes divided by 480.
 */
#include <gtest/gtest.h>

#include <QDialog>

#include "people_test_support.h"
#include "ui/pages/operations.h"
#include "ui/pages/people/master_frame.h"
#include "ui/widgets/dialogs.h"

namespace kobarun {
namespace {

using testing::PeopleFixture;

// 北建設 with two members, their entries on several days, and a support of another company.
struct DetailFixture : PeopleFixture {
    std::shared_ptr<ExternalSupportCompany> kita;
    std::shared_ptr<ExternalSupport> tanaka, kato, other;
    std::shared_ptr<Report> early, onEnd, afterEnd;
    // tanaka is priced at ¥18,000, while kato has no rate and is inactive. The merged 田中（旧） points
    // at tanaka. other belongs to a second company, so the company figures must leave it out.
    DetailFixture() {
        kita = testing::addCompany(data(), "北建設");
        tanaka = testing::addSupport(data(), "田中", kita, 18000);
        kato = testing::addSupport(data(), "加藤", kita);
        kato->status = ExternalSupportStatus::inactive;
        auto merged = testing::addSupport(data(), "田中（旧）", kita);
        merged->mergedIntoPersonId = tanaka->id;
        other = testing::addSupport(data(), "他社", testing::addCompany(data(), "南工業"), 20000);
        auto site = std::make_shared<Site>(newUuid(), "駅前ビル", DateTime::local(2025, 1, 1));
        data().sites.push_back(site);
        // The block text 駅前 differs from the linked site's name 駅前ビル, and the details must show
        // the site's name.
        Work linked = testing::siteBlock(
            "駅前", 480, {testing::supportEntry(tanaka, 480, 18000), testing::supportEntry(other, 480, 20000)});
        linked.siteId = site->id;
        early = testing::addReport(data(), std::nullopt, DateTime::local(2025, 6, 28, 0, 0), {linked});
        CompanionDetail asWritten = testing::supportEntry(tanaka, 240, 18000);
        // The entry keeps the name as written, 田中さん, while still being tanaka's entry, and the
        // company history shows that written name.
        asWritten.name = "田中さん";
        // The last microsecond of 6/30 must fall inside a period ending on 6/30, which checks that
        // the whole end day is included.
        onEnd = testing::addReport(data(), std::nullopt, DateTime::local(2025, 6, 30, 23, 59, 59, 999999),
                                   {testing::siteBlock("本町", 480, {asWritten, testing::supportEntry(kato, 2000)})});
        // 7/1 lies after the end date of 2025/06/30 that the company detail starts with.
        afterEnd = testing::addReport(data(), std::nullopt, DateTime::local(2025, 7, 1),
                                      {testing::siteBlock("本町", 480, {testing::supportEntry(kato, 60)})});
        show();
    }
};

TEST(SupportDetail, ShowsTotalsSitesAndHistory) {
    DetailFixture p;
    QStringList texts, rows;
    bool reportOpened = false;
    ASSERT_TRUE(testing::withModal([&] { externalSupportDetail(p.ctx(), p.tanaka); },
                                   [&](QWidget* d) {
                                       EXPECT_EQ(d->windowTitle(), "田中");
                                       texts = testing::labelTexts(d);
                                       rows = testing::entryRows(d);
                                       // A history row opens the report above the detail.
                                       testing::answerNextModal([&](QWidget* report) {
                                           reportOpened = report != d;
                                           report->close();
                                       });
                                       // The handler queued above checks that the report opens as
                                       // a window other than the detail.
                                       testing::clickEntryRow(d, 0, 1);
                                       testing::clickButton(d, "閉じる");
                                   }));
    EXPECT_TRUE(reportOpened);
    // 田中 has 480 + 240 = 720 minutes = 1.50 man-days, and 1.50 × ¥18,000 = ¥27,000. The 7/1 report
    // names only kato.
    for (const char* t : {"所属会社　北建設", "状態　利用中", "1人工単価　¥18,000", "累計人工　1.50人工",
                          "累計人工代　¥27,000", "参加現場", "参加履歴"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t << "\n" << texts.join("\n").toStdString();
    // Per-site rows come first, under 駅前ビル rather than the block text, followed by one history row
    // per report in date order.
    EXPECT_EQ(rows, (QStringList{"駅前ビル |  | 1.00人工", "本町 |  | 0.50人工", "2025/06/28 | 駅前ビル | 1.00人工",
                                 "2025/06/30 | 本町 | 0.50人工"}));
}

TEST(SupportDetail, WithoutCompanyOrRateAndItsButtons) {
    DetailFixture p;
    // With the company removed, the detail shows 未設定 as the company.
    p.kato->companyId.reset();
    QStringList texts;
    QString next;
    ASSERT_TRUE(testing::withModal([&] { externalSupportDetail(p.ctx(), p.kato); },
                                   [&](QWidget* d) {
                                       texts = testing::labelTexts(d);
                                       testing::answerNextModal([&](QWidget* e) {
                                           next = e->windowTitle();
                                           testing::clickButton(e, "キャンセル");
                                       });
                                       // The edit button opens the edit dialog, which is cancelled
                                       // here so nothing changes.
                                       testing::clickButton(d, "個人情報を編集");
                                   }));
    // 加藤 has 2000 + 60 = 2060 minutes, i.e. 4.29 man-days, since this detail has no period and 7/1
    // counts. With no rate, the cost reads 算出未完了.
    for (const char* t :
         {"所属会社　未設定", "状態　利用終了", "1人工単価　未設定", "累計人工　4.29人工", "累計人工代　算出未完了"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
    EXPECT_EQ(next, "外部応援情報を編集");

    // 管理 closes the detail and then opens the menu.
    bool menu = false;
    ASSERT_TRUE(testing::withModal([&] { externalSupportDetail(p.ctx(), p.kato); },
                                   [&](QWidget* d) {
                                       testing::answerNextModal([&](QWidget* m) {
                                           menu = m->windowTitle() == "加藤さんの管理";
                                           m->close();
                                       });
                                       testing::findButton(d, "管理")->click();
                                   }));
    // The menu opens only after the detail has closed, so the flag is polled after withModal
    // returns.
    ASSERT_TRUE(testing::waitUntil([&] { return menu; }));
}

TEST(CompanyDetail, PeriodIncludesTheWholeEndDay) {
    DetailFixture p;
    QStringList texts, rows, afterStart, afterEnd, members;
    QString memberDetail;
    ASSERT_TRUE(testing::withModal([&] { externalSupportCompanyDetail(p.ctx(), p.kita); },
                                   [&](QWidget* d) {
                                       EXPECT_EQ(d->windowTitle(), "北建設");
                                       texts = testing::labelTexts(d);
                                       rows = testing::entryRows(d);
                                       members = testing::rowTexts(d);
                                       // A start on 06/29 drops the report of 06/28.
                                       p.f.pickers->dateAnswers.push_back(QDate(2025, 6, 29));
                                       // A start of 6/29 drops the 6/28 report and with it 駅前ビル.
                                       // 本町's 240 + 2000 = 2240 minutes remain, 4.67 man-days.
                                       testing::clickButton(d, "開始 未設定");
                                       afterStart = testing::entryRows(d) + testing::labelTexts(d).filter("累計");
                                       // An end on 06/29 drops the report of 06/30 as well.
                                       p.f.pickers->dateAnswers.push_back(QDate(2025, 6, 29));
                                       // With both start and end on 6/29 no report is left, giving
                                       // 0.00 and ¥0.
                                       testing::clickButton(d, "終了 2025/06/30");
                                       afterEnd = testing::entryRows(d) + testing::labelTexts(d).filter("累計") +
                                                  testing::labelTexts(d).filter("所属応援者 ");
                                       // Dismissing a picker keeps the date.
                                       testing::clickButton(d, "終了 2025/06/29");
                                       // A member opens its own detail above.
                                       testing::answerNextModal([&](QWidget* s) {
                                           memberDetail = s->windowTitle();
                                           testing::clickButton(s, "閉じる");
                                       });
                                       if (MasterRow* kato = testing::rowTitled(d, "加藤")) kato->click();
                                       testing::clickButton(d, "閉じる");
                                   }));
    // Over 6/28 to 6/30, 田中 has 480 + 240 and 加藤 has 2000, 2720 minutes = 5.67 man-days. 加藤's
    // missing rate makes the cost 算出未完了, and other's 480 minutes at the same site stay out.
    for (const char* t : {"状態　利用中", "集計期間：", "所属応援者 2人", "累計人工 5.67", "累計人工代 算出未完了",
                          "所属応援者", "参加現場", "日報／参加履歴"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t << "\n" << texts.join("\n").toStdString();
    // Only the two current members are listed; the merged 田中（旧） gets no row.
    EXPECT_EQ(members, (QStringList{"田中 | 利用中　1人工 ¥18,000", "加藤 | 利用終了　単価未設定"}));
    // The report after the end (07/01) is not in; the other company's entry neither.
    EXPECT_EQ(rows,
              (QStringList{"駅前ビル |  | 1.00人工", "本町 |  | 4.67人工", "2025/06/28　田中 | 駅前ビル | 1.00人工",
                           "2025/06/30　田中さん | 本町 | 0.50人工", "2025/06/30　加藤 | 本町 | 4.17人工"}));
    EXPECT_EQ(afterStart,
              (QStringList{"本町 |  | 4.67人工", "2025/06/30　田中さん | 本町 | 0.50人工",
                           "2025/06/30　加藤 | 本町 | 4.17人工", "累計人工 4.67", "累計人工代 算出未完了"}));
    EXPECT_EQ(afterEnd, (QStringList{"累計人工 0.00", "累計人工代 ¥0", "所属応援者 2人"}))
        << "the members do not depend on the period";
    // Each picker call records its range and current date. First comes the start picker over
    // 2000-01-01..2025-06-30. Next comes the end picker, whose range now begins at the chosen
    // 6/29. Last is the unanswered end picker, still showing 6/29.
    ASSERT_EQ(p.f.pickers->calls.size(), 3);
    EXPECT_EQ(p.f.pickers->calls[0].detail, "2000-01-01..2025-06-30 2025-06-30");
    EXPECT_EQ(p.f.pickers->calls[1].detail, "2025-06-29..2025-06-30 2025-06-30");
    EXPECT_EQ(p.f.pickers->calls[2].detail, "2025-06-29..2025-06-30 2025-06-29");
    EXPECT_EQ(memberDetail, "加藤");
}

TEST(CompanyDetail, RenameFromTheTitleRebuildsAndManageOpensTheMenu) {
    DetailFixture p;
    QString title;
    QStringList texts;
    bool menu = false;
    ASSERT_TRUE(testing::withModal([&] { externalSupportCompanyDetail(p.ctx(), p.kita); },
                                   [&](QWidget* d) {
                                       testing::answerNextModal([&](QWidget* in) {
                                           // The first field of the rename dialog takes the new
                                           // company name.
                                           testing::fields(in)[0]->setText("北建設工業");
                                           testing::clickButton(in, "保存");
                                       });
                                       // The rename is answered before this click. The detail then
                                       // rebuilds in place, so its title and labels read back the
                                       // new name.
                                       testing::findButton(d, "会社名を編集")->click();
                                       title = d->windowTitle();
                                       texts = testing::labelTexts(d);
                                       testing::answerNextModal([&](QWidget* m) {
                                           menu = m->windowTitle() == "北建設工業の管理";
                                           m->close();
                                       });
                                       testing::clickButton(d, "管理");
                                   }));
    EXPECT_EQ(title, "北建設工業");
    EXPECT_TRUE(texts.contains("北建設工業"));
    // Renaming the company also rewrites its members' affiliation text.
    EXPECT_EQ(p.tanaka->affiliation, "北建設工業");
    ASSERT_TRUE(testing::waitUntil([&] { return menu; }));
}

// ---- Missing support rates of a site ---------------------------------------------------------------

TEST(MissingSupportRates, GroupsEntriesAndFillsTheChosenSupport) {
    PeopleFixture p;
    auto kita = testing::addCompany(p.data(), "北建設");
    auto priced = testing::addSupport(p.data(), "田中", kita, 18000);
    auto noRate = testing::addSupport(p.data(), "加藤", kita);
    // The two unlinked entries share companionId c-1 and form one group, 森, with 120 + 120 = 240
    // minutes = 0.50.
    CompanionDetail unlinked1 = testing::supportEntry(nullptr, 120);
    unlinked1.companionId = "c-1";
    unlinked1.name = "森";
    CompanionDetail unlinked2 = unlinked1;
    unlinked2.workMinutes = 120;
    // This entry has only a name, 林, and a blank affiliation, so it is shown as 所属未設定.
    CompanionDetail byName = testing::supportEntry(nullptr, 480);
    byName.name = "林";
    byName.affiliation = "";
    // Only entries without an applied rate count. 田中's 480 minutes here and 240 in r2 make 720
    // minutes, 1.50, while the 100 minutes at ¥17,000 already carry a rate.
    auto r1 =
        testing::addReport(p.data(), std::nullopt, DateTime::local(2025, 6, 2),
                           {testing::siteBlock("現場A", 480,
                                               {testing::supportEntry(priced, 480), testing::supportEntry(noRate, 240),
                                                unlinked1, testing::supportEntry(priced, 100, 17000)})});
    auto r2 =
        testing::addReport(p.data(), std::nullopt, DateTime::local(2025, 6, 3),
                           {testing::siteBlock("現場A", 480, {unlinked2, byName, testing::supportEntry(priced, 240)})});
    // Another site: its entry is filled too (the backfill covers all of the support's entries).
    auto elsewhere = testing::addReport(p.data(), std::nullopt, DateTime::local(2025, 6, 4),
                                        {testing::siteBlock("現場B", 480, {testing::supportEntry(priced, 60)})});
    p.show();
    // Only the two 現場A blocks are passed in. The 現場B entry is not listed, yet applying still fills
    // it.
    const std::vector<ReportWork> pairs{{r1.get(), &r1->works[0]}, {r2.get(), &r2->works[0]}};

    int changes = 0;
    QStringList before, after, question;
    ASSERT_TRUE(testing::withModal([&] { showMissingSupportRates(p.ctx(), pairs, [&] { ++changes; }); },
                                   [&](QWidget* d) {
                                       EXPECT_EQ(d->windowTitle(), "応援単価の未適用実績");
                                       before << testing::rowTexts(d);
                                       before += testing::labelTexts(d).filter("が必要です") +
                                                 testing::labelTexts(d).filter("設定してください");
                                       testing::answerNextModal([&](QWidget* q) {
                                           question = testing::labelTexts(q);
                                           testing::clickButton(q, "未設定分に適用する");
                                       });
                                       // Applying for 田中 asks first. The question counts three
                                       // entries: the two listed ones and the one at 現場B.
                                       testing::clickButton(d, "未設定分に適用");
                                       for (MasterRow* t : d->findChildren<MasterRow*>())
                                           if (t->isVisible()) after << t->title();
                                       testing::clickButton(d, "閉じる");
                                   }));
    EXPECT_EQ(before, (QStringList{"田中 | 北建設\n外部応援マスター紐付け済み　現在単価 ¥18,000　1.50人工",
                                   "加藤 | 北建設\n外部応援マスター紐付け済み　現在単価 未設定　0.50人工",
                                   "森 | 所属未設定\n外部応援マスター未紐付け　現在単価 未設定　0.50人工",
                                   "林 | 所属未設定\n外部応援マスター未紐付け　現在単価 未設定　1.00人工",
                                   "紐付けが必要です", "紐付けが必要です", "現在単価を設定してください"}));
    EXPECT_TRUE(question.contains("対象件数　3件")) << question.join("\n").toStdString();
    EXPECT_EQ(r1->works[0].companionDetails[0].appliedRate, 18000);
    // The entry already at ¥17,000 keeps its own rate, and 加藤's entry stays unset.
    EXPECT_EQ(r1->works[0].companionDetails[3].appliedRate, 17000);
    EXPECT_EQ(r2->works[0].companionDetails[2].appliedRate, 18000);
    EXPECT_EQ(elsewhere->works[0].companionDetails[0].appliedRate, 18000);
    EXPECT_FALSE(r1->works[0].companionDetails[1].appliedRate);
    EXPECT_EQ(p.auditLines().back().section(" | ", 0, 1), "過去未設定単価適用 | 田中");
    // The change callback runs once for the whole apply, not once per entry.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(after, (QStringList{"加藤", "森", "林"})) << "the filled group drops out";
}

TEST(MissingSupportRates, OtherAnswersChangeNothingAndAnEmptySiteSaysSo) {
    PeopleFixture p;
    auto priced = testing::addSupport(p.data(), "田中", nullptr, 18000);
    auto r = testing::addReport(p.data(), std::nullopt, DateTime::local(2025, 6, 2),
                                {testing::siteBlock("現場A", 480, {testing::supportEntry(priced, 480)})});
    p.show();
    // The stored file is captured before any answer, to show that neither answer writes anything.
    const std::string before = p.file();
    std::vector<ReportWork> pairs{{r.get(), &r->works[0]}};
    int changes = 0;
    // Both 今後だけ適用する and cancel leave past entries untouched and never call the callback.
    for (const char* answer : {"今後だけ適用する", "キャンセル"}) {
        ASSERT_TRUE(testing::withModal([&] { showMissingSupportRates(p.ctx(), pairs, [&] { ++changes; }); },
                                       [&](QWidget* d) {
                                           testing::answerNextModal(
                                               [&](QWidget* q) { testing::clickButton(q, QString::fromUtf8(answer)); });
                                           testing::clickButton(d, "未設定分に適用");
                                           testing::clickButton(d, "閉じる");
                                       }));
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(p.file(), before);
    EXPECT_FALSE(r->works[0].companionDetails[0].appliedRate);

    // With no blocks, the dialog shows only its empty message.
    pairs.clear();
    QStringList texts;
    ASSERT_TRUE(testing::withModal([&] { showMissingSupportRates(p.ctx(), pairs, {}); },
                                   [&](QWidget* d) {
                                       texts = testing::labelTexts(d);
                                       testing::clickButton(d, "閉じる");
                                   }));
    EXPECT_TRUE(texts.contains("この現場に単価未適用の応援実績はありません。"));
}

TEST(RateSettings, ClosesTheDialogAndShowsTheEmployeesPageKeepingTheSearch) {
    PeopleFixture p;
    p.f.ctx->switchPage(homePage, true);
    p.f.ctx->setSearchText("山田");
    int result = -1;
    ASSERT_TRUE(testing::withModal(
        [&] {
            // A dialog titled as the support detail is open while openRateSettings runs.
            Dialog dialog(p.ctx().dialogParent(), QStringLiteral("外部応援者の詳細"));
            result = dialog.exec();
        },
        [&](QWidget* d) { openRateSettings(p.ctx(), qobject_cast<QDialog*>(d)); }));
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(p.ctx().state.page, employeesPage);
    EXPECT_EQ(p.ctx().state.searchText, "山田");
}

}  // namespace
}  // namespace kobarun
