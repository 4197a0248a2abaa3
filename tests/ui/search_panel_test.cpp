/*
 * Tests the shell's global search panel by typing into the header's search field and reading the
 * visible result tiles. The fixture fills the store so that one query hits sites, employees, an
 * external support and a report. The helpers read the panel's visible ListTile children, so each
 * check relies on setText rebuilding the panel before it returns. The tests cover grouping and the
 * four-row cap with a show-all button, and opening a hit by mouse, by keyboard and from the
 * show-all list. They also cover a hit whose record has gone, and an environment variable that
 * presets the query at startup.
 */
#include <gtest/gtest.h>

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include "dialog_driver.h"
#include "support/report_builders.h"
#include "support/scoped_env.h"
#include "ui/shell/header_bar.h"
#include "ui/shell/search_panel.h"
#include "ui/shell/startup.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/tile_list.h"
#include "ui/widgets/tiles.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

using testing::closeNextDialog;
using testing::ShellFixture;

const DateTime kAt = DateTime::local(2025, 6, 1);

// Seeds data so that one shared prefix hits every kind: five sites, one more than a group shows,
// the first of two employees, an external support through its company name alone, and one report
// through its worker.
struct SearchShell : ShellFixture {
    SearchShell() {
        Data& d = store.data;
        for (int i = 1; i <= 5; ++i)
            d.sites.push_back(std::make_shared<Site>(newUuid(), QStringLiteral("田中ビル%1").arg(i), kAt,
                                                     QStringLiteral("大阪市"),
                                                     QStringList{QStringLiteral("TB%1").arg(i)}));
        for (const char* name : {"田中 一郎", "佐藤 花子"})
            d.employees.push_back(std::make_shared<Employee>(newUuid(), QString::fromUtf8(name), kAt));
        d.externalSupports.push_back(
            std::make_shared<ExternalSupport>(newUuid(), QStringLiteral("木村"), QStringLiteral("田中工業"), kAt));
        // The worker is set after the report is added, so the report matches by that name and its
        // tile title becomes the date followed by the worker.
        testing::addReport(d, std::nullopt, kAt, {testing::workBlock(480)});
        d.reports.back()->worker = QStringLiteral("田中 一郎");
    }

    QLineEdit* field() const { return shell->header()->searchField(); }
    QFrame* panel() const { return shell->searchPanel(); }
    // Only visible tiles count, taken in findChildren order, which the title comparisons treat as
    // the on-screen order.
    QList<ListTile*> rows() const {
        QList<ListTile*> shown;
        for (ListTile* t : panel()->findChildren<ListTile*>())
            if (t->isVisible()) shown << t;
        return shown;
    }
    QStringList rowTitles() const {
        QStringList titles;
        for (ListTile* t : rows()) titles << t->text();
        return titles;
    }
};

TEST(SearchPanel, GroupsKindsInOrderWithFourRowsAndShowAll) {
    SearchShell f;
    f.field()->setText(QStringLiteral("田中"));
    ASSERT_TRUE(f.panel()->isVisible());
    // Sites 1 to 4 fill the site group's four rows, and the employee, the support and the report
    // follow; the second employee is absent because its name lacks the query.
    EXPECT_EQ(f.rowTitles(), (QStringList{"田中ビル1", "田中ビル2", "田中ビル3", "田中ビル4", "田中 一郎", "木村",
                                          "2025/06/01　田中 一郎"}));
    const QStringList texts = testing::labelTexts(f.panel());
    // Headings are found by label text, so a missing heading gives -1 and fails the check, as does
    // any order other than sites, employees, supports, reports.
    const qsizetype sites = texts.indexOf("現場"), employees = texts.indexOf("自社社員"),
                    supports = texts.indexOf("外部応援"), reports = texts.indexOf("日報");
    EXPECT_TRUE(sites >= 0 && sites < employees && employees < supports && supports < reports)
        << texts.join("|").toStdString();
    // The button's label carries the group's full hit count, 5, not the 4 rows shown.
    EXPECT_TRUE(testing::findButton(f.panel(), "すべて表示（5件）"));
    // Row 5 is the support, after four site rows and one employee row; its subtitle is the company
    // that matched.
    EXPECT_EQ(f.rows()[0]->subtitleLabel()->text(), "大阪市 / 別名：TB1");
    EXPECT_EQ(f.rows()[5]->subtitleLabel()->text(), "田中工業");

    // Four sites: no button.
    f.store.data.sites.pop_back();
    // With the fifth site removed, exactly four hits remain, equal to the cap, so no show-all
    // button is needed; the new text forces a rebuild from the changed data.
    f.field()->setText(QStringLiteral("田中ビ"));
    EXPECT_EQ(f.rows().size(), 4);
    for (QPushButton* b : f.panel()->findChildren<QPushButton*>())
        EXPECT_FALSE(b->isVisible() && b->text().startsWith("すべて表示"));

    // Nothing found, and a blank query.
    f.field()->setText(QStringLiteral("該当しない言葉"));
    // A query with no hits keeps the panel open and shows a no-data label instead of hiding it.
    EXPECT_TRUE(f.panel()->isVisible());
    EXPECT_TRUE(testing::findLabel(f.panel(), "該当するデータがありません"));
    EXPECT_TRUE(f.rows().isEmpty());
    // An ideographic space plus an ASCII space trims to nothing, and a blank query hides the
    // panel.
    f.field()->setText(QStringLiteral("　 "));
    EXPECT_FALSE(f.panel()->isVisible());
}

TEST(SearchPanel, OpeningAnEmployeeHitSwitchesClearsAndOpensAfterTheFrame) {
    SearchShell f;
    // The leading space is trimmed and a partial name still matches; the subtitle, the employee's
    // status, must match as well.
    f.field()->setText(QStringLiteral(" 田中 一"));
    ListTile* employee = nullptr;
    for (ListTile* t : f.rows())
        if (t->text() == "田中 一郎" && t->subtitleLabel()->text() == "在籍") employee = t;
    ASSERT_NE(employee, nullptr);
    bool openAtOnce = true;
    // Inside the click, the page switch, the clearing of field and state, and the hidden panel are
    // already in place, but no modal exists yet: the employee's dialog waits until the new page
    // has been drawn.
    const auto opened = closeNextDialog([&] {
        QTest::mouseClick(employee, Qt::LeftButton);
        EXPECT_EQ(f.ctx->state.page, employeesPage);
        EXPECT_EQ(f.ctx->state.searchText, "");
        EXPECT_EQ(f.field()->text(), "");
        EXPECT_FALSE(f.panel()->isVisible());
        openAtOnce = QApplication::activeModalWidget() != nullptr;
    });
    // The employee's dialog opens, once the page has been drawn.
    EXPECT_FALSE(openAtOnce);
    EXPECT_TRUE(opened);
}

TEST(SearchPanel, KeyboardReachesTheRowsAndEnterOpensOne) {
    SearchShell f;
    f.shell->activateWindow();
    f.field()->setFocus();
    f.field()->setText(QStringLiteral("TB3"));
    ASSERT_EQ(f.rows().size(), 1);
    QTest::keyClick(f.field(), Qt::Key_Down);
    EXPECT_TRUE(f.rows()[0]->hasFocus());
    EXPECT_EQ(closeNextDialog([&] { QTest::keyClick(f.rows()[0], Qt::Key_Return); }), "田中ビル3");
    EXPECT_EQ(f.ctx->state.page, sitesPage);
    EXPECT_EQ(f.field()->text(), "");
}

TEST(SearchPanel, ShowAllListsEveryHitOfTheKindAndOpensTheChosenOne) {
    SearchShell f;
    f.field()->setText(QStringLiteral("田中ビル"));
    QStringList titles;
    QString dialogTitle;
    QString opened;
    // Handlers run one per opened dialog, in order: the first gets the show-all list, the second
    // gets the site dialog opened from it.
    testing::DialogDriver dialogs;
    dialogs.then([&](QWidget* d) {
        dialogTitle = static_cast<Dialog*>(d)->titleLabel()->text();
        auto* list = d->findChild<TileList*>(QStringLiteral("searchResultList"));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i) titles << list->tile(i).title;
        // Row 4 is the fifth entry, the site that the panel's four rows left out; clicking its
        // centre on the viewport chooses it.
        const QRect row = list->rowRect(4);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    });
    // The list closes, the search is cleared and the chosen site opens on its page.
    dialogs.then([&](QWidget* d) {
        opened = DialogAnswers::titleOf(d);
        static_cast<QDialog*>(d)->reject();
    });
    ASSERT_TRUE(testing::clickButton(f.panel(), "すべて表示（5件）"));
    ASSERT_TRUE(testing::waitUntil([&] { return dialogs.done() && !opened.isEmpty(); }));
    EXPECT_TRUE(dialogs.unexpected.isEmpty());
    EXPECT_EQ(dialogTitle, "現場の検索結果");
    EXPECT_EQ(titles, (QStringList{"田中ビル1", "田中ビル2", "田中ビル3", "田中ビル4", "田中ビル5"}));
    EXPECT_EQ(opened, "田中ビル5");
    EXPECT_EQ(f.ctx->state.page, sitesPage);
    EXPECT_EQ(f.field()->text(), "");
}

TEST(SearchPanel, AHitWhoseRecordHasGoneOnlySwitchesThePage) {
    SearchShell f;
    f.field()->setText(QStringLiteral("木村"));
    ASSERT_EQ(f.rows().size(), 1);
    // Marking the support as merged after the panel is built makes the hit stale, so the click
    // opens no dialog within the given wait and only switches to the employees page.
    f.store.data.externalSupports.front()->mergedIntoPersonId = QStringLiteral("someone");
    EXPECT_EQ(closeNextDialog([&] { QTest::mouseClick(f.rows()[0], Qt::LeftButton); }, 400), std::nullopt);
    EXPECT_EQ(f.ctx->state.page, employeesPage);
}

TEST(SearchPanel, ReviewVariablePresetsTheQueryAndShowsItsResults) {
    SearchShell f;
    // The variable is set after the fixture exists, so only runStartupSteps reads it;
    // processEvents lets queued startup work finish before the checks.
    testing::ScopedEnv query("KOBARUN_REVIEW_SEARCH_QUERY", "木村");
    runStartupSteps(*f.ctx, {});
    QCoreApplication::processEvents();
    EXPECT_EQ(f.field()->text(), "木村");
    ASSERT_TRUE(f.panel()->isVisible());
    EXPECT_EQ(f.rowTitles(), QStringList{"木村"});
}

}  // namespace
}  // namespace kobarun
