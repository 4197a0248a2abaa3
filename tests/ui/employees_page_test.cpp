/*
 * Tests the employee and external-support list of the people page through a PeopleFixture that
 * owns the data, the page and its context. Each test fills the data with testing helpers, calls
 * show() to build the page, and then reads the rendered rows as strings of the form "title |
 * subtitle", as the expected values show, or clicks rows and buttons. Dialogs are driven by
 * withModal, which runs a trigger and then a callback on the modal that opened. The last test
 * builds a lone MasterRow to check that its painted texts wrap and the row grows.
 */
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "people_test_support.h"
#include "ui/pages/people/master_frame.h"

namespace kobarun {
namespace {

using testing::PeopleFixture;

using testing::rowTexts;
using testing::rowTitled;

TEST(EmployeesPage, ListsEmployeesOfEveryStatusButNotMergedOnes) {
    PeopleFixture p;
    auto yamada = testing::addEmployee(p.data(), "山田", 12000);
    auto merged = testing::addEmployee(p.data(), "山田（旧）", 9000);
    // Pointing mergedIntoPersonId at 山田 marks 山田（旧） as merged, so the list must leave it out
    // (checked below) although its status is still the default.
    merged->mergedIntoPersonId = yamada->id;
    testing::addEmployee(p.data(), "佐藤", std::nullopt, EmployeeStatus::excluded);
    testing::addEmployee(p.data(), "鈴木", 15000, EmployeeStatus::paused);
    p.show();

    const QStringList texts = testing::labelTexts(p.page());
    EXPECT_TRUE(texts.contains("自社社員"));
    EXPECT_TRUE(rowTexts(p.page()).contains("外部応援 | 自社社員には登録されません"));
    EXPECT_TRUE(testing::findButton(p.page(), "社員を追加"));
    EXPECT_TRUE(testing::findButton(p.page(), "外部応援を追加"));
    const QStringList rows = rowTexts(p.page());
    // Stops the test when fewer than three rows exist, so the slice comparison below never runs on
    // a short list; the three employees are expected in the order they were added, whatever their
    // status.
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows.mid(0, 3),
              (QStringList{"山田 | 在籍　1人工 ¥12,000", "佐藤 | 対象外　単価未設定", "鈴木 | 休止　1人工 ¥15,000"}));
    EXPECT_FALSE(rowTitled(p.page(), "山田（旧）"));

    // Clicking a row opens the edit dialog of that employee.
    QString title, name;
    // Cancelling the edit dialog leaves the data as it was; the first field of the dialog carries
    // the employee's name.
    ASSERT_TRUE(testing::withModal([&] { rowTitled(p.page(), "鈴木")->click(); },
                                   [&](QWidget* d) {
                                       title = d->windowTitle();
                                       name = testing::fields(d).value(0)->text();
                                       testing::clickButton(d, "キャンセル");
                                   }));
    EXPECT_EQ(title, "社員情報を編集");
    EXPECT_EQ(name, "鈴木");
}

// Counting with filter(...).size() == 1 fails both when a hint is missing and when it is drawn
// twice; the joined label texts are printed on failure.
TEST(EmployeesPage, EmptyDataShowsHintsInsteadOfBlankLists) {
    PeopleFixture p;
    p.show();
    const QStringList texts = testing::labelTexts(p.page());
    EXPECT_TRUE(texts.filter("社員はまだ登録されていません").size() == 1) << texts.join("\n").toStdString();
    EXPECT_TRUE(texts.filter("外部応援者はまだ登録されていません").size() == 1);
}

// 北建設 holds 田中 (rate 18000), 加藤 (no rate) and the merged 田中（旧）; 空工業 is inactive with no members;
// 無所属 has no company at all.
TEST(EmployeesPage, SupportGroupsShowTheirFiguresAndOpenAndClose) {
    PeopleFixture p;
    Data& data = p.data();
    auto kita = testing::addCompany(data, "北建設");
    auto empty = testing::addCompany(data, "空工業");
    empty->status = ExternalSupportCompanyStatus::inactive;
    auto gone = testing::addCompany(data, "消えた会社");
    auto tanaka = testing::addSupport(data, "田中", kita, 18000);
    auto kato = testing::addSupport(data, "加藤", kita);
    auto old = testing::addSupport(data, "田中（旧）", kita);
    old->mergedIntoPersonId = tanaka->id;
    auto lone = testing::addSupport(data, "一人", gone, 20000);
    lone->status = ExternalSupportStatus::inactive;
    auto none = testing::addSupport(data, "無所属", nullptr);
    // The company of 一人 is deleted afterwards: it is listed as without a company.
    data.externalSupportCompanies.erase(data.externalSupportCompanies.begin() + 2);
    // Figures traced: 北建設 works 480 + 2000 + 240 = 2720 against the block's 480, 2720 / 480 =
    // 5.67; 田中 480 / 480 = 1.00; 加藤 2240 / 480 = 4.67; 一人 240 / 480 = 0.50.
    testing::addReport(
        data, std::nullopt, DateTime::local(2025, 6, 2),
        {testing::siteBlock("本町", 480,
                            {testing::supportEntry(tanaka, 480, 18000), testing::supportEntry(kato, 2000, 10000)})});
    testing::addReport(
        data, std::nullopt, DateTime::local(2025, 6, 3),
        {testing::siteBlock("本町", 480, {testing::supportEntry(kato, 240), testing::supportEntry(lone, 240, 20000)})});
    p.show();

    QStringList rows = rowTexts(p.page());
    EXPECT_TRUE(rows.contains("北建設 | 利用中　5.67人工　人工代に単価未設定あり")) << rows.join("\n").toStdString();
    EXPECT_TRUE(rows.contains("空工業 | 利用終了　0.00人工　人工代 ¥0"));
    EXPECT_TRUE(rows.contains("一人 | 所属なし　0.50人工　1人工 ¥20,000　利用終了"));
    EXPECT_TRUE(rows.contains("無所属 | 所属なし　0.00人工　単価未設定　利用中"));
    // Member rows exist only for opened companies, so 田中 has no row yet.
    EXPECT_FALSE(rowTitled(p.page(), "田中")) << "groups start closed";
    EXPECT_FALSE(rowTitled(p.page(), "田中（旧）"));

    // Open 北建設: its members (not the merged one) appear with their own figures.
    MasterRow* header = rowTitled(p.page(), "北建設");
    ASSERT_TRUE(header);
    QAbstractButton* open = testing::findButton(header, "展開する");
    ASSERT_TRUE(open);
    // Opening records the company id in the shared context state and rebuilds the rows, placing
    // each member directly after its header.
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_TRUE(p.ctx().state.expandedCompanyIds.contains(kita->id));
    rows = rowTexts(p.page());
    EXPECT_TRUE(rows.contains("田中 | 1.00人工　1人工 ¥18,000　利用中")) << rows.join("\n").toStdString();
    EXPECT_TRUE(rows.contains("加藤 | 4.67人工　単価未設定　利用中"));
    EXPECT_FALSE(rowTitled(p.page(), "田中（旧）"));
    EXPECT_EQ(rows.indexOf("田中 | 1.00人工　1人工 ¥18,000　利用中"),
              rows.indexOf("北建設 | 利用中　5.67人工　人工代に単価未設定あり") + 1);

    // A member row opens the support detail; the company header opens the company detail.
    QString detailTitle;
    ASSERT_TRUE(testing::withModal([&] { rowTitled(p.page(), "加藤")->click(); },
                                   [&](QWidget* d) {
                                       detailTitle = d->windowTitle();
                                       testing::clickButton(d, "閉じる");
                                   }));
    EXPECT_EQ(detailTitle, "加藤");
    // The header is looked up again rather than reusing header, so the click reaches the row
    // present after the dialog closed.
    ASSERT_TRUE(testing::withModal([&] { testing::findButton(rowTitled(p.page(), "北建設"), "会社詳細")->click(); },
                                   [&](QWidget* d) {
                                       detailTitle = d->windowTitle();
                                       testing::clickButton(d, "閉じる");
                                   }));
    EXPECT_EQ(detailTitle, "北建設");

    // Close it again.
    QAbstractButton* close = testing::findButton(rowTitled(p.page(), "北建設"), "折りたたむ");
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(p.ctx().state.expandedCompanyIds.contains(kita->id));
    EXPECT_FALSE(rowTitled(p.page(), "田中"));
}

// Sixty employees make the list taller than its viewport; the company added last sits at the
// bottom, where the test scrolls.
TEST(EmployeesPage, ListKeepsItsScrollPositionWhenRebuilt) {
    PeopleFixture p;
    for (int i = 0; i < 60; ++i) testing::addEmployee(p.data(), QStringLiteral("社員%1").arg(i), 10000 + i);
    auto company = testing::addCompany(p.data(), "末尾建設");
    testing::addSupport(p.data(), "末尾", company);
    p.show();
    auto* list = p.page()->findChild<QScrollArea*>("masterList");
    ASSERT_TRUE(list);
    // Waits for the layout to settle, as the scroll range is only known once the rows are sized.
    ASSERT_TRUE(testing::waitUntil([&] { return list->verticalScrollBar()->maximum() > 400; }));
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    const int position = list->verticalScrollBar()->value();

    // Opening a group rebuilds the page: the list is a new QScrollArea, and it must come back to
    // the old scroll value.
    QTest::mouseClick(testing::findButton(rowTitled(p.page(), "末尾建設"), "展開する"), Qt::LeftButton);
    auto* rebuilt = p.page()->findChild<QScrollArea*>("masterList");
    ASSERT_NE(rebuilt, list);
    ASSERT_TRUE(testing::waitUntil([&] { return rebuilt->verticalScrollBar()->value() == position; }))
        << rebuilt->verticalScrollBar()->value() << " vs " << position;
}

// Each case types a name, then saves or cancels, and compares the employee count with the count
// before that case.
TEST(EmployeesPage, AddEmployeeKeepsTheNameAsTyped) {
    PeopleFixture p;
    p.show();
    struct Case {
        const char* typed;
        bool confirm;
        bool added;
    };
    // Two blanks are kept and saved as typed, an empty name is refused, and cancelling adds
    // nothing even with a valid name.
    const Case cases[] = {{"  ", true, true}, {"", true, false}, {"高橋", false, false}, {"高橋", true, true}};
    for (const Case& c : cases) {
        const std::size_t before = p.data().employees.size();
        ASSERT_TRUE(testing::withModal([&] { testing::clickButton(p.page(), "社員を追加"); },
                                       [&](QWidget* d) {
                                           EXPECT_EQ(d->windowTitle(), "社員を追加");
                                           EXPECT_TRUE(testing::findLabel(d, "氏名"));
                                           testing::fields(d).value(0)->setText(QString::fromUtf8(c.typed));
                                           testing::clickButton(d, c.confirm ? "保存" : "キャンセル");
                                       }));
        ASSERT_EQ(p.data().employees.size(), before + (c.added ? 1 : 0)) << c.typed;
        if (!c.added) continue;
        const auto& e = p.data().employees.back();
        EXPECT_EQ(e->name, QString::fromUtf8(c.typed));
        EXPECT_EQ(e->status, EmployeeStatus::active);
        EXPECT_FALSE(e->rate);
        // The new id has 36 characters.
        EXPECT_EQ(e->id.size(), 36);
        // The audit line is the action, the name and an empty last field, each separated by " | ".
        EXPECT_EQ(p.auditLines().back(), QStringLiteral("社員新規登録 | ") + QString::fromUtf8(c.typed) + " | ");
        // Searching the written file for the JSON name shows that the addition was saved, not only
        // kept in memory.
        EXPECT_NE(p.file().find("\"name\": \"" + std::string(c.typed) + "\""), std::string::npos) << "saved";
    }
    // The page shows the new employees.
    EXPECT_TRUE(rowTitled(p.page(), "高橋"));
}

// Rows paint their own texts: a narrow row must still give them the lines they wrap to.
TEST(MasterRow, LongTextsWrapAndTheRowGrowsToHoldThem) {
    const QString subtitle =
        QStringLiteral("神奈川県横浜市港北区新横浜二丁目十五番地　第三ビル八階　別名：") + QString(8, QChar(0x73FE));
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    auto* row = new MasterRow(QStringLiteral("港北区マンション新築工事"), subtitle, QStringLiteral("apartment"));
    row->addTrailing(iconButton(QStringLiteral("folder"), QStringLiteral("出力")));
    column->addWidget(row);
    column->addStretch(1);
    holder.resize(1200, 600);
    holder.show();
    // Lets the layout apply the new size before the height is read.
    QCoreApplication::processEvents();
    const int wide = row->height();
    EXPECT_GE(wide, 52);
    holder.resize(260, 600);
    QCoreApplication::processEvents();
    // The row grows by more than 20 pixels at the narrow width, since it is sized from the lines
    // its painted texts wrap to.
    EXPECT_GT(row->height(), wide + 20) << "the subtitle wraps to more lines";
    EXPECT_EQ(row->title(), "港北区マンション新築工事");
    EXPECT_EQ(row->subtitle(), subtitle);
    // The row's accessible name is its title only.
    EXPECT_EQ(row->accessibleName(), "港北区マンション新築工事");
}

}  // namespace
}  // namespace kobarun
