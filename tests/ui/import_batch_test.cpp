#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include "core/import/linking.h"
#include "core/storage/store.h"
#include "dialog_driver.h"
#include "support/sample_package.h"
#include "ui/pages/import/import_flow.h"
#include "ui/pages/page_registry.h"
#include "ui/pages/status/status_pages.h"
#include "ui/widgets/tile_list.h"
#include "ui_test_support.h"

// Imports of many reports at once: each name is asked about once, Enter alone is always safe, and what is
// left for later stays visible and leads to the report.

namespace kobarun {
namespace {

using testing::DialogDriver;
using testing::FixedClock;
using testing::ShellFixture;

const QString kPhone = QStringLiteral("3b241101-e2bb-4255-8caf-4136c566a962");

struct BatchShell : ShellFixture {
    BatchShell() { ctx->setImportHandler(&importPackages); }

    QString write(const QString& name, const Json& package) {
        files.write(name, sample::packageBytes(package));
        return files.file(name);
    }
    std::vector<const CompanionDetail*> companions(const QString& name) const {
        std::vector<const CompanionDetail*> out;
        for (const auto& r : store.data.reports)
            for (const Work& w : r->works)
                for (const CompanionDetail& c : w.companionDetails)
                    if (c.name == name) out.push_back(&c);
        return out;
    }
    testing::TempRoot files;
};

// A month from one phone: 25 reports of two blocks each at three sites, two companions a block (employees,
// supports, an "other" and an untyped one), so that a companion is in both blocks of a report.
Json month(int reports = 25, QDate start = QDate(2025, 4, 1)) {
    sample::Options o;
    o.personId = kPhone;
    o.reports = reports;
    o.startDate = start;
    o.blocksPerReport = 2;
    o.companionsPerBlock = 2;
    o.photosPerBlock = 0;
    o.seed = 11;
    return sample::makePackage(o);
}

// Presses Enter in every question and closes the result dialog, remembering the titles and the result lines.
struct EnterThrough {
    QStringList questions;
    QStringList results;
    QStringList focused;  // the entry Enter chose, per question

    void install(DialogDriver& driver, int count = 40) {
        for (int i = 0; i < count; ++i)
            driver.then([this](QWidget* d) {
                if (DialogDriver::titleOf(d) == QStringLiteral("取り込み結果")) {
                    if (auto* list = d->findChild<QListWidget*>(QStringLiteral("importResults")))
                        for (int row = 0; row < list->count(); ++row) results << list->item(row)->text();
                    testing::pressKey(d, Qt::Key_Return);
                    return;
                }
                questions << DialogDriver::titleOf(d);
                auto* list = d->findChild<QListWidget*>(QStringLiteral("choiceList"));
                focused << (list && list->currentItem() ? list->currentItem()->text() : QString());
                testing::pressKey(d, Qt::Key_Return);
            });
    }
};

TEST(ImportBatch, AMonthFromANewPhoneAsksEachNameOnceAndEnterIsAlwaysSafe) {
    FixedClock clock(DateTime::local(2025, 5, 10, 9, 0));
    BatchShell f;
    // Someone else is on the staff already: Enter must never give his name to a companion.
    auto other = std::make_shared<Employee>(newUuid(), QStringLiteral("鈴木一郎"), clock::now());
    other->rate = 20000;
    f.store.data.employees.push_back(other);
    f.store.save();

    EnterThrough enter;
    {
        DialogDriver driver;
        enter.install(driver);
        f.ctx->importFiles({f.write("山田太郎_2025-04.tavek", month())});
        EXPECT_TRUE(driver.unexpected.isEmpty());
    }
    // Sender, three sites, two employee and two support companions: eight questions, each about one name.
    EXPECT_EQ(enter.questions.size(), 8) << enter.questions.join(" | ").toStdString();
    EXPECT_EQ(QSet<QString>(enter.questions.begin(), enter.questions.end()).size(), enter.questions.size());
    EXPECT_EQ(enter.focused,
              (QStringList{"＋ 新しい社員として登録", "＋ 新しい現場として登録", "＋ 新しい現場として登録",
                           "後で確認する", "後で確認する", "＋ 新しい現場として登録", "後で確認する", "後で確認する"}))
        << enter.focused.join(" | ").toStdString();
    ASSERT_EQ(enter.results.size(), 25);
    EXPECT_EQ(enter.results[0], "2025/04/01 山田太郎 取り込みました");

    const Data& data = f.store.data;
    ASSERT_EQ(data.reports.size(), 25u);
    ASSERT_EQ(data.employees.size(), 2u) << "the sender is one employee";
    EXPECT_EQ(data.employees[1]->name, "山田太郎");
    EXPECT_EQ(data.sites.size(), 3u) << "one site per name";
    for (const auto& r : data.reports) EXPECT_EQ(r->employeeId, data.employees[1]->id);
    // No companion is linked to anyone: every one was left for later, each with a reminder.
    for (const QString& name : {QStringLiteral("佐藤次郎"), QStringLiteral("田中一郎")})
        for (const CompanionDetail* c : f.companions(name)) EXPECT_FALSE(c->employeeId) << name.toStdString();
    for (const QString& name : {QStringLiteral("高橋健一"), QStringLiteral("伊藤誠")})
        for (const CompanionDetail* c : f.companions(name)) EXPECT_FALSE(c->externalSupportId) << name.toStdString();
    EXPECT_TRUE(other->identities.isEmpty());

    // Each deferred companion (and the untyped one) is one group of reminders naming its reports.
    QStringList groups;
    for (const IssueGroup& g : groupIssues(data)) {
        groups << g.link.name;
        for (const IssueEntry& e : g.entries) {
            EXPECT_TRUE(e.report) << e.issue->reason.toStdString();
            EXPECT_TRUE(e.title.startsWith(QStringLiteral("2025/04/"))) << e.title.toStdString();
            EXPECT_TRUE(e.companion.has_value());
        }
    }
    groups.sort();
    EXPECT_EQ(groups, (QStringList{"伊藤誠", "佐藤次郎", "小林", "田中一郎", "高橋健一"}));

    // The next package from the same phone (the month again and five days more) asks nothing: the
    // reminders already open take its companions.
    const std::size_t issuesBefore = data.issues.size();
    EnterThrough second;
    {
        DialogDriver driver;
        second.install(driver);
        f.ctx->importFiles({f.write("山田太郎_2025-05.tavek", month(30))});
    }
    EXPECT_TRUE(second.questions.isEmpty()) << second.questions.join(" | ").toStdString();
    ASSERT_EQ(second.results.size(), 30);
    EXPECT_EQ(second.results[0], "2025/04/01 山田太郎 取り込み済みのため変更なし");
    EXPECT_EQ(data.reports.size(), 30u);
    EXPECT_GT(data.issues.size(), issuesBefore);
}

TEST(ImportBatch, EnterTakesTheOnlyRecordOfTheSameName) {
    FixedClock clock(DateTime::local(2025, 5, 10, 9, 0));
    BatchShell f;
    auto yamada = std::make_shared<Employee>(newUuid(), QStringLiteral("山田　太郎"), clock::now());
    auto sato = std::make_shared<Employee>(newUuid(), QStringLiteral(" 佐藤次郎"), clock::now());
    sato->rate = 18000;
    // Two 田中一郎: nobody can tell which one, so Enter leaves him for later.
    auto tanaka1 = std::make_shared<Employee>(newUuid(), QStringLiteral("田中一郎"), clock::now());
    auto tanaka2 = std::make_shared<Employee>(newUuid(), QStringLiteral("田中一郎"), clock::now());
    f.store.data.employees = {tanaka1, yamada, sato, tanaka2};
    f.store.data.externalSupports.push_back(std::make_shared<ExternalSupport>(
        newUuid(), QStringLiteral("高橋健一"), QStringLiteral("鈴木工業"), clock::now()));
    f.store.data.sites.push_back(
        std::make_shared<Site>(newUuid(), QStringLiteral("港南区マンション新築工事"), clock::now()));
    f.store.save();

    sample::Options o;
    o.personId = kPhone;
    o.personName = QStringLiteral("山田 太郎");
    o.reports = 6;
    o.photosPerBlock = 0;
    o.sites = {{QStringLiteral("港南区マンション新築工事 "), QStringLiteral("横浜市港南区")}};
    EnterThrough enter;
    {
        DialogDriver driver;
        enter.install(driver);
        f.ctx->importFiles({f.write("a.tavek", sample::makePackage(o))});
    }
    const Data& data = f.store.data;
    EXPECT_EQ(data.employees.size(), 4u) << "the sender is the employee of the same name";
    for (const auto& r : data.reports) EXPECT_EQ(r->employeeId, yamada->id);
    EXPECT_EQ(data.sites.size(), 1u);
    for (const CompanionDetail* c : f.companions(QStringLiteral("佐藤次郎"))) {
        EXPECT_EQ(c->employeeId, sato->id);
        EXPECT_EQ(c->appliedRate, 18000);
    }
    for (const CompanionDetail* c : f.companions(QStringLiteral("田中一郎"))) EXPECT_FALSE(c->employeeId);
    for (const CompanionDetail* c : f.companions(QStringLiteral("高橋健一")))
        EXPECT_EQ(c->externalSupportId, data.externalSupports[0]->id);
    EXPECT_EQ(QSet<QString>(enter.questions.begin(), enter.questions.end()).size(), enter.questions.size());
}

TEST(ImportBatch, TheExamplePackagesAskEachNameOnce) {
    FixedClock clock(DateTime::local(2025, 5, 10, 9, 0));
    BatchShell f;
    const QString examples = QStringLiteral(KOBARUN_FIXTURES_DIR "/../../examples/");
    EnterThrough enter;
    {
        DialogDriver driver;
        enter.install(driver);
        f.ctx->importFiles({examples + "山田太郎_2025-04.tavek", examples + "田中一郎_2025-04.tavek",
                            examples + "山田太郎_2025-04_修正版.tavek"});
    }
    // Apart from the two revisions, no title comes twice.
    QStringList questions = enter.questions;
    questions.removeAll(QStringLiteral("修正版があります"));
    EXPECT_EQ(QSet<QString>(questions.begin(), questions.end()).size(), questions.size())
        << questions.join(" | ").toStdString();
    EXPECT_EQ(enter.questions.count(QStringLiteral("修正版があります")), 2) << enter.results.join(" | ").toStdString();
    EXPECT_EQ(f.store.data.reports.size(), 8u);
}

TEST(ImportBatch, AReminderOpensItsReportWhereOneLinkSettlesTheWholeGroup) {
    FixedClock clock(DateTime::local(2025, 5, 10, 9, 0));
    BatchShell f;
    {
        DialogDriver driver;
        EnterThrough enter;
        enter.install(driver);
        f.ctx->importFiles({f.write("a.tavek", month(6))});
    }
    auto sato = std::make_shared<Employee>(newUuid(), QStringLiteral("佐藤次郎"), clock::now());
    sato->rate = 18000;
    f.store.data.employees.push_back(sato);
    f.store.save();
    const std::size_t satoEntries = f.companions(QStringLiteral("佐藤次郎")).size();
    ASSERT_GT(satoEntries, 2u);

    f.ctx->switchPage(issuesPage, false);
    auto* list = f.shell->findChild<TileList*>(QStringLiteral("issuesList"));
    ASSERT_TRUE(list);
    // Find the heading of 佐藤次郎's reminders and the first report under it.
    int heading = -1;
    for (int row = 0; row < list->count() && heading < 0; ++row)
        if (list->tile(row).title.startsWith(QStringLiteral("同行者「佐藤次郎」 — "))) heading = row;
    ASSERT_GE(heading, 0);
    EXPECT_TRUE(list->tile(heading).title.endsWith(QStringLiteral("件の日報")));
    const Tile& first = list->tile(heading + 1);
    EXPECT_TRUE(first.title.startsWith(QStringLiteral("2025/04/"))) << first.title.toStdString();
    EXPECT_FALSE(first.title.contains(QStringLiteral("-"))) << "no raw id in the title";

    // Enter on it opens the report detail with its 紐付け button holding the keyboard; that button links.
    QString detailTitle;
    QString focusedText;
    DialogDriver driver;
    driver
        .then([&](QWidget* d) {
            detailTitle = DialogDriver::titleOf(d);
            auto* button = qobject_cast<QPushButton*>(d->focusWidget());
            focusedText = button ? button->text() : QString();
            if (button && focusedText == QStringLiteral("紐付け"))
                QTest::mouseClick(button, Qt::LeftButton);
            else
                static_cast<QDialog*>(d)->reject();  // fails below instead of waiting for ever
        })
        .then([](QWidget* d) { EXPECT_TRUE(testing::clickListEntry(d, QStringLiteral("佐藤次郎"))); });
    list->setFocus();
    list->setCurrentIndex(list->model()->index(heading + 1, 0));
    QTest::keyClick(list, Qt::Key_Return);
    testing::waitUntil([&] { return driver.done() || !detailTitle.isEmpty(); });

    EXPECT_TRUE(detailTitle.startsWith(QStringLiteral("山田太郎 2025/04/"))) << detailTitle.toStdString();
    EXPECT_EQ(focusedText, "紐付け");
    for (const CompanionDetail* c : f.companions(QStringLiteral("佐藤次郎"))) {
        EXPECT_EQ(c->employeeId, sato->id);
        EXPECT_EQ(c->appliedRate, 18000);
    }
    for (const IssueGroup& g : groupIssues(f.store.data)) EXPECT_NE(g.link.name, "佐藤次郎");
}

}  // namespace
}  // namespace kobarun
