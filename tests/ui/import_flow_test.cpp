/*
 * Drives the real import flow through a main-window fixture: each test writes phone packages as
 * files, hands them to importFiles or drops them on the shell, and queues DialogDriver actions
 * that answer the modal dialogs in the order they appear while the driver records their titles.
 * Afterwards the tests check the stored reports, the learned identities and aliases, the audit
 * lines, the open issues (reminders) and a freshly loaded Store, to prove that what the flow
 * decided also reached the disk. The small helpers choose, press, escape and closeResults build
 * the driver actions, and storedCompanions seeds earlier reports with open companions. Actions
 * must be queued before the import starts, because importFiles shows its dialogs before it
 * returns, while a drop only schedules the import.
 */
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/import/importer.h"
#include "core/import/linking.h"
#include "core/model/errors.h"
#include "core/model/format.h"
#include "core/storage/digest.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "dialog_driver.h"
#include "support/record_builders.h"
#include "support/report_builders.h"
#include "support/sample_package.h"
#include "support/store_helpers.h"
#include "ui/pages/import/import_flow.h"
#include "ui/pages/page_registry.h"
#include "ui/pages/settings/backup_settings_pages.h"
#include "ui/shell/application.h"
#include "ui/shell/header_bar.h"
#include "ui/shell/snack_bar.h"
#include "ui/widgets/theme.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

using testing::addEmployee;
using testing::DialogDriver;
using testing::FixedClock;
using testing::ShellFixture;

// Fixed identity strings as the phone would send them: the sender, a second sender, an employee
// companion and a support companion. Tests compare them against the identities lists that the flow
// fills in.
const QString kPerson = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kOtherPerson = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const QString kCompanion = QStringLiteral("6fa459ea-ee8a-4ca4-894e-db77e160355e");
const QString kSupportCompanion = QStringLiteral("16fd2706-8baf-433b-82eb-8c7fada847da");

// A main window whose imports run the real import flow.
struct ImportShell : ShellFixture {
    // importPackages is installed so that importFiles runs the full flow. The import-button test
    // replaces it with a recorder.
    ImportShell() { ctx->setImportHandler(&importPackages); }

    // Writes the package into the temporary folder, which lies outside the data root, and returns
    // the full path. Result lines and refused-file issues show the file name given here.
    QString write(const QString& name, const Json& package) {
        files.write(name, sample::packageBytes(package));
        return files.file(name);
    }
    // Finds a report by id with a linear scan. It returns nullptr when the id is absent, so
    // callers can ASSERT_TRUE on the result before they dereference it.
    std::shared_ptr<Report> report(const QString& id) const {
        for (const auto& r : store.data.reports)
            if (r->id == id) return r;
        return nullptr;
    }
    // Issue::file holds the report id for a link reminder and the file name for a refused file, so
    // the same helper serves both kinds of issue.
    QStringList issueReasons(const QString& file) const {
        QStringList reasons;
        for (const auto& i : store.data.issues)
            if (i->file == file) reasons.push_back(i->reason);
        return reasons;
    }
    // Joins action, target and note with " | " so that a whole audit line can be compared as one
    // string. An empty note leaves a trailing "| ".
    QStringList audit() const {
        QStringList lines;
        for (const auto& a : store.data.audit) lines.push_back(a->action + " | " + a->target + " | " + a->note);
        return lines;
    }

    // 山田太郎's phone and the site 本町 are known already: only what a test adds asks anything.
    std::shared_ptr<Employee> knowSenderAndSite() {
        // The sender is registered with kPerson as its identity and the site is registered under
        // the exact name that oneReport uses, so neither of them raises a question.
        auto yamada = std::make_shared<Employee>(newUuid(), "山田太郎", clock::now());
        yamada->identities = {kPerson};
        store.data.employees.push_back(yamada);
        store.data.sites.push_back(std::make_shared<Site>(newUuid(), "本町", clock::now()));
        return yamada;
    }

    testing::TempRoot files;  // the packages, outside the data root
};

// One report of 山田太郎 at 本町, without companions and photos unless a test adds them.
sample::Options oneReport() {
    // With no companions and no photos, the only dialog this report can raise is the result
    // dialog, once the sender and site are known. Callers raise the counts when a test needs more.
    sample::Options o;
    o.personId = kPerson;
    o.reports = 1;
    o.sites = {{"本町", "横浜市中区本町1"}};
    o.companionsPerBlock = 0;
    o.photosPerBlock = 0;
    return o;
}

// Records the offered entries before clicking, so the captured list shows what was offered even
// when the wanted entry is missing and the click fails.
DialogDriver::Action choose(const QString& entry, QStringList* entries = nullptr) {
    return [entry, entries](QWidget* d) {
        if (entries) *entries = testing::listEntries(d);
        EXPECT_TRUE(testing::clickListEntry(d, entry)) << entry.toStdString();
    };
}
// Captures the list entries and the label texts together, because question dialogs carry their
// wording in labels rather than in a list.
DialogDriver::Action press(const QString& button, QStringList* texts = nullptr) {
    return [button, texts](QWidget* d) {
        if (texts) *texts = testing::listEntries(d) + testing::labelTexts(d);
        EXPECT_TRUE(testing::clickButton(d, button)) << button.toStdString();
    };
}
// Closes the dialog with Escape, which exercises the dialog's reject path instead of any of its
// choices.
DialogDriver::Action escape(QStringList* entries = nullptr) {
    return [entries](QWidget* d) {
        if (entries) *entries = testing::listEntries(d);
        testing::pressKey(d, Qt::Key_Escape);
    };
}
// The result dialog: its lines (text and whether they carry the error mark), then closed.
struct ResultLines {
    // texts and errors are parallel lists with one element per result row, kept in the order the
    // rows appear.
    QStringList texts;
    QList<bool> errors;
};
// A row counts as an error when its foreground colour equals the theme's error colour. The dialog
// is then closed through its "閉じる" button.
DialogDriver::Action closeResults(ResultLines* lines) {
    return [lines](QWidget* d) {
        if (auto* list = d->findChild<QListWidget*>(QStringLiteral("importResults")))
            for (int i = 0; i < list->count(); ++i) {
                lines->texts.push_back(list->item(i)->text());
                lines->errors.push_back(list->item(i)->foreground().color() == colors().error);
            }
        EXPECT_TRUE(testing::clickButton(d, "閉じる"));
    };
}

// A report as the phone sends it: two site records, the first with an address, a photo and an employee
// companion known to the phone by kCompanion.
Json scenarioReport(const QString& id, const QString& date) {
    // Two site records. The second has no address, so its question title ends in "住所情報なし", while
    // the first carries a full address.
    Json r = sample::reportObject(id, date, date + "T18:00:00", {"港南台マンション新築工事", "戸塚駅前改修"});
    Json& first = r["siteRecords"][0];
    first["siteAddress"] = "神奈川県横浜市港南区港南台3-1-1";
    first["workContent"] = "型枠組立";
    // A single small generated JPEG, enough to send the package through the photo path.
    first["photos"] = Json::array({sample::photoObject(newUuid(), sample::makeJpeg(64, 48, 1, 7))});
    // Because the companion carries kCompanion, the employee picked for it learns that identity,
    // and the next package then resolves the companion without asking.
    first["companionDetails"] = Json::array(
        {Json{{"companionId", u8(kCompanion)}, {"name", "佐藤次郎"}, {"type", "employee"}, {"workMinutes", 480}}});
    return r;
}

// Sends a drag-enter and then a drop straight to the shell, in the order a real drag delivers
// them. Both events are sent synchronously, so they are handled before the mime data on the stack
// goes away.
void dropFiles(Shell* shell, const QStringList& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths) urls.push_back(QUrl::fromLocalFile(p));
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(shell, &enter);
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(shell, &drop);
}

TEST(ImportFlow, WholeImportTeachesTheMastersAndTheNextPackageResolvesByItself) {
    // Pins clock::now, so createdAt values and report times can be compared exactly.
    FixedClock clock(DateTime::local(2025, 4, 10, 9, 0));
    ImportShell f;
    // A known employee with a rate and a known site with an address are saved first, so they are
    // on disk before the import starts.
    auto sato = addEmployee(f.store.data, "佐藤次郎", 18000);
    auto totsuka = std::make_shared<Site>(newUuid(), "戸塚駅前ビル改修工事", clock::now(), "横浜市戸塚区戸塚町1");
    f.store.data.sites.push_back(totsuka);
    f.store.save();

    const QString firstId = newUuid();
    const QString first =
        f.write("山田太郎_1.tavek", sample::packageOf({scenarioReport(firstId, "2025-04-01")}, kPerson, "山田太郎"));
    // Only the audit lines added by this import are checked later, and this count marks where they
    // start.
    const std::size_t auditBefore = f.store.data.audit.size();
    QStringList senderEntries, siteEntries, secondSiteEntries, companionEntries;
    ResultLines results;
    auto driver = std::make_unique<DialogDriver>();
    // Four questions are answered in order: the sender, the first site, the second site and the
    // companion. The result dialog is closed last.
    driver->then(choose("＋ 新しい社員として登録", &senderEntries))
        .then(choose("＋ 新しい現場として登録", &siteEntries))
        .then(choose("戸塚駅前ビル改修工事　横浜市戸塚区戸塚町1", &secondSiteEntries))
        .then(choose("佐藤次郎", &companionEntries))
        .then(closeResults(&results));
    f.ctx->importFiles({first});

    // A site question title is the sent name, a newline, and then either the sent address or
    // "住所情報なし".
    EXPECT_EQ(driver->titles,
              (QStringList{
                  "「山田太郎」を社員に紐付け", "「港南台マンション新築工事」の登録先\n神奈川県横浜市港南区港南台3-1-1",
                  "「戸塚駅前改修」の登録先\n住所情報なし", "同行者「佐藤次郎」を社員に紐付け", "取り込み結果"}));
    EXPECT_TRUE(driver->unexpected.isEmpty()) << driver->unexpected.join(", ").toStdString();
    driver.reset();
    EXPECT_EQ(senderEntries, (QStringList{"＋ 新しい社員として登録", "佐藤次郎"}));
    EXPECT_EQ(siteEntries, (QStringList{"＋ 新しい現場として登録", "戸塚駅前ビル改修工事　横浜市戸塚区戸塚町1"}));
    // The second site question offers three entries: the new-site choice, the seeded site, and the
    // site the first question registered a moment before.
    EXPECT_EQ(secondSiteEntries.size(), 3) << "the site made a moment ago is offered too";
    // The companion question also offers the sender just registered, and it ends with "後で確認する".
    // The sender question has no such entry.
    EXPECT_EQ(companionEntries, (QStringList{"＋ 新しい社員として登録", "佐藤次郎", "山田太郎", "後で確認する"}));
    EXPECT_EQ(results.texts, QStringList{"2025/04/01 山田太郎 取り込みました"});
    EXPECT_EQ(results.errors, QList<bool>{false});

    // What was learned.
    Data& data = f.store.data;
    ASSERT_EQ(data.employees.size(), 2u);
    // The new employee is appended after the seeded one, which puts it at index 1.
    const auto yamada = data.employees[1];
    EXPECT_EQ(yamada->name, "山田太郎");
    EXPECT_EQ(yamada->identities, QStringList{kPerson});
    EXPECT_EQ(yamada->status, EmployeeStatus::active);
    EXPECT_EQ(sato->identities, QStringList{kCompanion});
    ASSERT_EQ(data.sites.size(), 2u);
    const auto konandai = data.sites[1];
    EXPECT_EQ(konandai->name, "港南台マンション新築工事");
    EXPECT_EQ(konandai->address, "神奈川県横浜市港南区港南台3-1-1");
    // Picking an existing site for a different sent name stores that name as an alias, and the
    // next package resolves through it.
    EXPECT_EQ(totsuka->aliases, QStringList{"戸塚駅前改修"});

    auto report = f.report(firstId);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->employeeId, yamada->id);
    // The newly registered sender has no rate, so the report's appliedRate stays nullopt. The
    // companion takes the seeded employee's rate of 18000.
    EXPECT_EQ(report->appliedRate, std::nullopt);
    EXPECT_EQ(report->works[0].siteId, konandai->id);
    EXPECT_EQ(report->works[1].siteId, totsuka->id);
    EXPECT_EQ(report->works[0].companionDetails[0].employeeId, sato->id);
    EXPECT_EQ(report->works[0].companionDetails[0].appliedRate, 18000);
    EXPECT_TRUE(f.issueReasons(firstId).isEmpty()) << f.issueReasons(firstId).join(", ").toStdString();
    // The report's import line comes first, and the link lines follow in the order the questions
    // were answered.
    EXPECT_EQ(f.audit().mid(qsizetype(auditBefore)),
              (QStringList{
                  "日報取り込み | 2025/04/01 山田太郎 | 山田太郎 / " + report->date.toIsoString(),
                  "社員紐付け | 山田太郎 | → 山田太郎 / 適用単価 未設定",
                  "現場新規登録 | 港南台マンション新築工事 | 神奈川県横浜市港南区港南台3-1-1",
                  "現場別名紐付け | 戸塚駅前改修 | → 戸塚駅前ビル改修工事",
                  "社員紐付け | 佐藤次郎 | 同行者 → 佐藤次郎",
              }));

    // Everything is on disk.
    {
        // A separate Store loaded from the same root shows that the links, identities and aliases
        // were saved, not just held in memory.
        Store reloaded;
        reloaded.load(f.root.path());
        ASSERT_EQ(reloaded.data.reports.size(), 1u);
        EXPECT_EQ(reloaded.data.reports[0]->works[1].siteId, totsuka->id);
        EXPECT_EQ(reloaded.data.employees[1]->identities, QStringList{kPerson});
        EXPECT_EQ(reloaded.data.sites[0]->aliases, QStringList{"戸塚駅前改修"});
        EXPECT_TRUE(reloaded.data.issues.empty());
    }

    // The next package of the same person is linked by itself: only the result is shown.
    const QString secondId = newUuid();
    // A second package from the same identity, with the same site names and the same companion, is
    // resolved entirely by what was learned, so the driver expects only the result dialog.
    const QString second =
        f.write("山田太郎_2.tavek", sample::packageOf({scenarioReport(secondId, "2025-04-02")}, kPerson, "山田太郎"));
    ResultLines secondResults;
    DialogDriver again;
    again.then(closeResults(&secondResults));
    f.ctx->importFiles({second});
    EXPECT_EQ(again.titles, QStringList{"取り込み結果"});
    EXPECT_EQ(secondResults.texts, QStringList{"2025/04/02 山田太郎 取り込みました"});
    auto next = f.report(secondId);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->employeeId, yamada->id);
    EXPECT_EQ(next->works[0].siteId, konandai->id);
    EXPECT_EQ(next->works[1].siteId, totsuka->id);
    EXPECT_EQ(next->works[0].companionDetails[0].employeeId, sato->id);
    EXPECT_TRUE(f.issueReasons(secondId).isEmpty());
}

TEST(ImportFlow, SenderDialogUsesTheChoiceAndClosingItRegistersTheWorker) {
    struct Case {
        const char* name;
        DialogDriver::Action answer;
        const char* employee;  // who the report ends up with
        std::optional<std::int64_t> rate;
        const char* note;
        std::size_t employees;  // afterwards
    };
    // Closing the sender dialog with Escape registers a new employee just as the explicit choice
    // does, so a report always ends up with an employee. The expected employee counts are the
    // three seeded employees, with one more when a new one is registered.
    const Case cases[] = {
        {"existing employee", choose("鈴木一郎"), "鈴木一郎", 16000, "→ 鈴木一郎 / 適用単価 16000", 3},
        {"new employee", choose("＋ 新しい社員として登録"), "山田太郎", std::nullopt, "→ 山田太郎 / 適用単価 未設定",
         4},
        {"closed with Escape", escape(), "山田太郎", std::nullopt, "→ 山田太郎 / 適用単価 未設定", 4},
    };
    FixedClock clock(DateTime::local(2025, 4, 10, 9, 0));
    for (const Case& c : cases) {
        ImportShell f;
        auto suzuki = addEmployee(f.store.data, "鈴木一郎", 16000);
        // A paused employee is still offered.
        suzuki->status = EmployeeStatus::paused;  // offered whatever the status
        // The old identity lets the test check that linking appends kPerson rather than replacing
        // the list.
        suzuki->identities = {"phone-old"};
        auto merged = addEmployee(f.store.data, "山田（旧）");
        // An employee merged into another and marked excluded must be left out of the offered
        // list.
        merged->mergedIntoPersonId = suzuki->id;
        merged->status = EmployeeStatus::excluded;
        addEmployee(f.store.data, "高橋三郎");
        f.store.data.sites.push_back(std::make_shared<Site>(newUuid(), "本町", clock::now()));
        const QString id = newUuid();
        const QString path = f.write(
            "a.tavek", sample::packageOf({sample::reportObject(id, "2025-04-01", "2025-04-01T18:00:00", {"本町"})},
                                         kPerson, "山田太郎"));
        QStringList entries;
        ResultLines results;
        DialogDriver driver;
        driver
            .then([&](QWidget* d) {
                entries = testing::listEntries(d);
                c.answer(d);
            })
            .then(closeResults(&results));
        f.ctx->importFiles({path});

        // The entry list shows the new-employee choice first and then only the unmerged employees,
        // paused ones included.
        EXPECT_EQ(entries, (QStringList{"＋ 新しい社員として登録", "鈴木一郎", "高橋三郎"}))
            << c.name << ": merged people are not offered";
        ASSERT_EQ(f.store.data.employees.size(), c.employees) << c.name;
        auto report = f.report(id);
        ASSERT_TRUE(report) << c.name;
        std::shared_ptr<Employee> linked;
        for (const auto& e : f.store.data.employees)
            if (report->employeeId == e->id) linked = e;
        ASSERT_TRUE(linked) << c.name;
        EXPECT_EQ(linked->name, c.employee) << c.name;
        EXPECT_TRUE(linked->identities.contains(kPerson)) << c.name;
        EXPECT_EQ(report->appliedRate, c.rate) << c.name;
        // The note of the last audit line shows the applied rate, or "未設定" when the linked
        // employee has none.
        EXPECT_EQ(f.audit().last(), "社員紐付け | 山田太郎 | " + QString::fromUtf8(c.note)) << c.name;
        EXPECT_TRUE(f.issueReasons(id).isEmpty()) << c.name;
        // A newly created employee is active, carries the fixed clock's time and has no rate. The
        // existing employee keeps its old identity, with kPerson added after it.
        if (linked != suzuki) {
            EXPECT_EQ(linked->status, EmployeeStatus::active) << c.name;
            EXPECT_EQ(linked->createdAt, clock::now()) << c.name;
            EXPECT_FALSE(linked->rate) << c.name;
        } else {
            EXPECT_EQ(suzuki->identities, (QStringList{"phone-old", kPerson})) << c.name;
        }
    }
}

TEST(ImportFlow, CompanionLeftForLaterKeepsItsIssueAndSupportsOfferOnlyActiveOnes) {
    ImportShell f;
    // The company's name matches the support companion's affiliation once the spaces around it are
    // trimmed.
    auto company = std::make_shared<ExternalSupportCompany>();
    company->id = newUuid();
    company->name = "鈴木工業";
    f.store.data.externalSupportCompanies.push_back(company);
    // Three supports: one active with an affiliation, one inactive, and one with an empty
    // affiliation. Only the active ones are offered, and the one without an affiliation is listed
    // with "所属未設定".
    auto active = std::make_shared<ExternalSupport>(newUuid(), "伊藤誠", "鈴木工業", clock::now());
    auto inactive = std::make_shared<ExternalSupport>(newUuid(), "渡辺修", "丸山建設", clock::now());
    inactive->status = ExternalSupportStatus::inactive;
    auto noAffiliation = std::make_shared<ExternalSupport>(newUuid(), "加藤", "", clock::now());
    f.store.data.externalSupports = {active, inactive, noAffiliation};
    auto yamada = f.knowSenderAndSite();

    const QString id = newUuid();
    Json r = sample::reportObject(id, "2025-04-01", "2025-04-01T18:00:00", {"本町"});
    // One employee companion, one support companion whose affiliation is padded with spaces, and
    // one companion of type other with no companion id.
    r["siteRecords"][0]["companionDetails"] = Json::array({
        Json{{"companionId", u8(kCompanion)}, {"name", "佐藤次郎"}, {"type", "employee"}},
        Json{{"companionId", u8(kSupportCompanion)},
             {"name", "高橋健一"},
             {"type", "externalSupport"},
             {"affiliation", " 鈴木工業 "}},
        Json{{"name", "中村"}, {"type", "other"}},
    });
    const QString path = f.write("a.tavek", sample::packageOf({r}, kPerson, "山田太郎"));
    QStringList employeeEntries, supportEntries;
    ResultLines results;
    DialogDriver driver;
    // Only two questions are expected, because a companion of type other raises no dialog.
    driver.then(choose("後で確認する", &employeeEntries))
        .then(choose("＋ 新しい外部応援として登録", &supportEntries))
        .then(closeResults(&results));
    f.ctx->importFiles({path});

    // The support question title shows the affiliation untrimmed, exactly as sent.
    EXPECT_EQ(driver.titles, (QStringList{"同行者「佐藤次郎」を社員に紐付け",
                                          "外部応援「高橋健一」の登録先\n 鈴木工業 ", "取り込み結果"}))
        << "no dialog for a companion of type other";
    EXPECT_EQ(employeeEntries, (QStringList{"＋ 新しい社員として登録", "山田太郎", "後で確認する"}));
    EXPECT_EQ(supportEntries,
              (QStringList{"＋ 新しい外部応援として登録", "伊藤誠　鈴木工業", "加藤　所属未設定", "後で確認する"}));

    auto report = f.report(id);
    ASSERT_TRUE(report);
    const auto& details = report->works[0].companionDetails;
    EXPECT_FALSE(details[0].employeeId);
    // Deferring the companion leaves exactly one reminder for this report.
    EXPECT_EQ(f.issueReasons(id), QStringList{"同行者「佐藤次郎」の社員紐付けが必要です"});
    // Deferring must not attach the companion's identity to anyone, the sender included.
    EXPECT_TRUE(yamada->identities == QStringList{kPerson});

    ASSERT_EQ(f.store.data.externalSupports.size(), 4u);
    const auto created = f.store.data.externalSupports.back();
    EXPECT_EQ(created->name, "高橋健一");
    // The new support keeps the affiliation as sent, but it is tied to the existing company
    // matched by the trimmed name, so no second company is created.
    EXPECT_EQ(created->affiliation, " 鈴木工業 ");
    EXPECT_EQ(created->companyId, company->id) << "the company of the trimmed name, not a second one";
    EXPECT_EQ(f.store.data.externalSupportCompanies.size(), 1u);
    EXPECT_EQ(created->identities, QStringList{kSupportCompanion});
    EXPECT_EQ(details[1].externalSupportId, created->id);
    // The newly registered support has no rate, so the companion's appliedRate is nullopt.
    EXPECT_EQ(details[1].appliedRate, std::nullopt);
    const QStringList audit = f.audit();
    EXPECT_EQ(audit.mid(audit.size() - 2),
              (QStringList{"外部応援新規登録 | 高橋健一 |  鈴木工業 ", "外部応援紐付け | 高橋健一 | → 高橋健一"}));
}

TEST(ImportFlow, DeclinedRevisionKeepsTheStoredOneAndAcceptedOneAsksForItsCompanions) {
    struct Case {
        const char* name;
        DialogDriver::Action answer;
        bool replaced;
    };
    // Cancelling and Escape must both keep the stored report. Only "置き換える" replaces it.
    const Case cases[] = {
        {"キャンセル", press("キャンセル"), false},
        {"closed", escape(), false},
        {"置き換える", press("置き換える"), true},
    };
    for (const Case& c : cases) {
        ImportShell f;
        f.knowSenderAndSite();
        sample::Options o = oneReport();
        o.companions = {{"externalSupport", "高橋健一", "鈴木工業"}};
        o.companionsPerBlock = 1;
        o.photosPerBlock = 1;

        // The first revision, its support companion left for later.
        {
            // The first revision is imported with its support companion deferred, which leaves a
            // reminder on the report.
            DialogDriver first;
            ResultLines ignored;
            first.then(choose("後で確認する")).then(closeResults(&ignored));
            f.ctx->importFiles({f.write("a.tavek", sample::makePackage(o))});
        }
        ASSERT_EQ(f.store.data.reports.size(), 1u) << c.name;
        const auto stored = f.store.data.reports[0];
        // The hash is kept so the test can show afterwards whether the content changed.
        const QString storedHash = stored->hash;

        // The same report id with revision set makes the second package a revision, which produces
        // the "修正版があります" question and a different hash.
        o.revision = 1;
        QStringList question;
        ResultLines results;
        DialogDriver driver;
        driver.then([&](QWidget* d) {
            question = testing::labelTexts(d);
            EXPECT_TRUE(testing::findButton(d, "キャンセル"));
            EXPECT_TRUE(testing::findButton(d, "置き換える"));
            c.answer(d);
        });
        // Only a replacement re-imports the companion, so its question comes back only in that
        // case.
        if (c.replaced) driver.then(choose("後で確認する"));
        driver.then(closeResults(&results));
        f.ctx->importFiles({f.write("b.tavek", sample::makePackage(o))});

        EXPECT_TRUE(driver.unexpected.isEmpty()) << c.name;
        ASSERT_FALSE(driver.titles.isEmpty());
        EXPECT_EQ(driver.titles[0], "修正版があります") << c.name;
        EXPECT_TRUE(question.join("\n").contains("2025/04/01 山田太郎 の日報") &&
                    question.join("\n").contains("新しい内容に置き換えますか？"))
            << c.name;
        EXPECT_EQ(results.texts, QStringList{c.replaced ? "2025/04/01 山田太郎 修正版で置き換えました"
                                                        : "2025/04/01 山田太郎 修正版を取り込みませんでした"})
            << c.name;
        ASSERT_EQ(f.store.data.reports.size(), 1u) << c.name;
        if (c.replaced) {
            EXPECT_EQ(driver.titles.value(1), "外部応援「高橋健一」の登録先\n鈴木工業") << c.name;
            EXPECT_NE(f.store.data.reports[0], stored) << c.name;
            EXPECT_NE(f.store.data.reports[0]->hash, storedHash) << c.name;
            EXPECT_TRUE(f.audit().last().startsWith("修正版置き換え | 2025/04/01 山田太郎 | ")) << c.name;
            // The reminder of the first revision stays, once: the revision carries the same companion.
            EXPECT_EQ(f.issueReasons(stored->id), QStringList{"同行者「高橋健一」の外部応援紐付けが必要です"})
                << c.name;
        } else {
            EXPECT_EQ(f.store.data.reports[0], stored) << c.name;
            EXPECT_EQ(stored->hash, storedHash) << c.name;
            EXPECT_FALSE(f.audit().last().startsWith("修正版置き換え")) << c.name;
            // When the revision is declined, a reload confirms that the disk still holds the
            // stored hash.
            Store reloaded;
            reloaded.load(f.root.path());
            EXPECT_EQ(reloaded.data.reports[0]->hash, storedHash) << c.name;
        }
    }
}

// Each line of "取り込み結果" says what the import did, with the mark of that outcome.
DialogDriver::Action closeResultsWithMarks(QStringList* lines) {
    // Appends the icon name kept under Qt::UserRole to each line, so every outcome can be told
    // apart by more than its colour.
    return [lines](QWidget* d) {
        if (auto* list = d->findChild<QListWidget*>(QStringLiteral("importResults")))
            for (int i = 0; i < list->count(); ++i)
                lines->push_back(list->item(i)->text() + " | " + list->item(i)->data(Qt::UserRole).toString());
        EXPECT_TRUE(testing::clickButton(d, "閉じる"));
    };
}

TEST(ImportFlow, ResultLinesSayWhatHappenedAndTimesAreOnThisComputersClock) {
    ImportShell f;
    f.knowSenderAndSite();
    const QString first = newUuid(), second = newUuid();
    // Builds one report at the known site with the given date and update time.
    const auto report = [](const QString& id, const char* date, const char* updatedAt) {
        return sample::reportObject(id, QString::fromUtf8(date), QString::fromUtf8(updatedAt), {"本町"});
    };
    QStringList lines;
    {
        DialogDriver driver;
        driver.then(closeResultsWithMarks(&lines));
        f.ctx->importFiles(
            {f.write("a.tavek", sample::packageOf({report(first, "2025-04-01", "2025-04-01T18:00:00"),
                                                   report(second, "2025-04-02", "2025-04-02T18:00:00")}))});
        EXPECT_TRUE(driver.unexpected.isEmpty());
    }
    // Each newly imported report gets the check_circle mark.
    EXPECT_EQ(lines, (QStringList{"2025/04/01 山田太郎 取り込みました | check_circle",
                                  "2025/04/02 山田太郎 取り込みました | check_circle"}));

    // The same first report, a revision of the second written at 09:30 UTC (18:30 in Tokyo), a wrong file.
    lines.clear();
    QStringList question;
    {
        DialogDriver driver;
        driver.then(press("置き換える", &question)).then(closeResultsWithMarks(&lines));
        // The first report comes again unchanged, and the second comes as a revision stamped
        // 09:30Z, which is 18:30 on a +09:00 clock. The .txt file is refused by its extension, and
        // the result lines follow the order of the files.
        f.ctx->importFiles(
            {f.write("b.tavek", sample::packageOf({report(first, "2025-04-01", "2025-04-01T18:00:00"),
                                                   report(second, "2025-04-02", "2025-04-03T09:30:00Z")})),
             f.write("c.txt", Json::object())});
        EXPECT_TRUE(driver.unexpected.isEmpty());
    }
    // The revision question shows the stored and the new update times to the minute, on the local
    // clock.
    EXPECT_TRUE(question.join("\n").contains("保存済みの版：2025/04/02 18:00 更新"))
        << question.join("|").toStdString();
    EXPECT_TRUE(question.join("\n").contains("新しい版：2025/04/03 18:30 更新")) << question.join("|").toStdString();
    EXPECT_EQ(lines, (QStringList{"2025/04/01 山田太郎 取り込み済みのため変更なし | done_all",
                                  "2025/04/02 山田太郎 修正版で置き換えました | published_with_changes",
                                  "c.txt：拡張子が .tavek ではありません | error"}));

    // A later revision declined.
    lines.clear();
    {
        DialogDriver driver;
        driver.then(press("キャンセル", &question)).then(closeResultsWithMarks(&lines));
        // 08:00+09:00 on the 4th is later than the stored 18:30 on the 3rd, so a question is
        // asked. Declining it keeps 18:30, which the last check confirms.
        f.ctx->importFiles(
            {f.write("d.tavek", sample::packageOf({report(second, "2025-04-02", "2025-04-04T08:00:00+09:00")}))});
        EXPECT_TRUE(driver.unexpected.isEmpty());
    }
    EXPECT_TRUE(question.join("\n").contains("保存済みの版：2025/04/03 18:30 更新"))
        << question.join("|").toStdString();
    EXPECT_EQ(lines, QStringList{"2025/04/02 山田太郎 修正版を取り込みませんでした | do_not_disturb_on"});
    ASSERT_TRUE(f.report(second));
    EXPECT_EQ(format::dateTimeMinutes(f.report(second)->updatedAt), "2025/04/03 18:30");
}

// Earlier reports whose employee companion of that name is still open, with their reminders.
void storedCompanions(ImportShell& f, const QStringList& names) {
    // Adds one report per name on consecutive March days (the 10th, 11th, and so on). Each holds a
    // 240-minute employee companion with a fresh companion id and no employee. raiseLinkIssues
    // opens its reminder, and everything is saved.
    for (int i = 0; i < names.size(); ++i) {
        CompanionDetail c = testing::companion(CompanionType::employee, names[i], {}, 240);
        c.companionId = newUuid();
        auto r = testing::addReport(f.store.data, std::nullopt, DateTime::local(2025, 3, 10 + i),
                                    {testing::workBlock(240, {c})});
        r->worker = "田中";
        raiseLinkIssues(f.store.data, *r);
    }
    f.store.save();
}

// Counts the issues with exactly this reason. Each comparison adds 0 or 1.
int openReminders(const ImportShell& f, const QString& reason) {
    int n = 0;
    for (const auto& i : f.store.data.issues) n += i->reason == reason;
    return n;
}

// A companion becomes a new employee from its link dialog; the companions of the same name still open in
// other reports are offered in one question.
TEST(ImportFlow, ACompanionBecomesANewEmployeeAndItsNamesakesFollowInOneQuestion) {
    // Runs once accepting the namesake question and once declining it.
    for (const bool accept : {true, false}) {
        ImportShell f;
        f.knowSenderAndSite();
        // The first two names differ from the new companion's name only by a trailing full-width
        // space or a leading space, so they count as the same name. The third has a space between
        // its parts and does not. That gives the "2件" in the question.
        storedCompanions(f, {"佐藤次郎　", " 佐藤次郎", "佐藤 次郎"});  // the last is another name
        const QString id = newUuid();
        Json r = sample::reportObject(id, "2025-04-01", "2025-04-01T18:00:00", {"本町"});
        r["siteRecords"][0]["companionDetails"] = Json::array(
            {Json{{"companionId", u8(kCompanion)}, {"name", "佐藤次郎"}, {"type", "employee"}, {"workMinutes", 480}}});
        QStringList entries, question;
        ResultLines results;
        DialogDriver driver;
        // Registering the companion as a new employee leads to the "同じ名前の同行者" question, which is
        // answered by the button under test.
        driver.then(choose("＋ 新しい社員として登録", &entries))
            .then(press(accept ? "紐付ける" : "紐付けない", &question))
            .then(closeResults(&results));
        f.ctx->importFiles({f.write("a.tavek", sample::packageOf({r}, kPerson, "山田太郎"))});

        EXPECT_TRUE(driver.unexpected.isEmpty()) << accept;
        EXPECT_EQ(driver.titles, (QStringList{"同行者「佐藤次郎」を社員に紐付け", "同じ名前の同行者", "取り込み結果"}));
        EXPECT_EQ(entries.value(0), "＋ 新しい社員として登録");
        EXPECT_EQ(entries.last(), "後で確認する");
        EXPECT_TRUE(question.contains("同じ名前の同行者 2件もこの社員に紐付けますか"))
            << question.join("|").toStdString();
        const auto sato = f.store.data.employees.back();
        EXPECT_EQ(sato->name, "佐藤次郎");
        EXPECT_EQ(f.report(id)->works[0].companionDetails[0].employeeId, sato->id);
        int linked = 0;
        for (const auto& stored : f.store.data.reports)
            for (const CompanionDetail& c : stored->works[0].companionDetails) linked += c.employeeId == sato->id;
        // Accepting links the imported companion and its two namesakes, three in all. Declining
        // links the imported one alone.
        EXPECT_EQ(linked, accept ? 3 : 1);
        // The reminder for the differently spaced name stays open in both cases.
        EXPECT_EQ(openReminders(f, "同行者「佐藤 次郎」の社員紐付けが必要です"), 1) << "another name stays";
        EXPECT_EQ(openReminders(f, "同行者「佐藤次郎　」の社員紐付けが必要です"), accept ? 0 : 1);
        const QStringList audit = f.audit();
        EXPECT_TRUE(audit.contains("社員新規登録 | 佐藤次郎 | "));
        EXPECT_TRUE(audit.contains("社員紐付け | 佐藤次郎 | 同行者 → 佐藤次郎"));
        // The namesake link is the last audit line only when it was accepted.
        EXPECT_EQ(audit.last() == "社員紐付け | 佐藤次郎 | 同じ名前の同行者 2件 → 佐藤次郎", accept)
            << audit.last().toStdString();
    }
}

// A sender registered as an employee: the open companions of the same name are offered too.
TEST(ImportFlow, ARegisteredSenderIsOfferedTheCompanionsOfTheSameName) {
    ImportShell f;
    f.store.data.sites.push_back(std::make_shared<Site>(newUuid(), "本町", clock::now()));
    // The sender is sent with a half-width space and has no identity yet. Both stored names, one
    // with a full-width space and one with a half-width space, match it, which makes the 2
    // namesakes.
    storedCompanions(f, {"山田　太郎", "山田 太郎"});
    DialogDriver driver;
    ResultLines results;
    QStringList question;
    driver.then(choose("＋ 新しい社員として登録")).then(press("紐付ける", &question)).then(closeResults(&results));
    f.ctx->importFiles({f.write("a.tavek", sample::makePackage([] {
                                    sample::Options o = oneReport();
                                    o.personName = "山田 太郎";
                                    return o;
                                }()))});
    EXPECT_TRUE(driver.unexpected.isEmpty());
    EXPECT_EQ(driver.titles, (QStringList{"「山田 太郎」を社員に紐付け", "同じ名前の同行者", "取り込み結果"}));
    EXPECT_TRUE(question.contains("同じ名前の同行者 2件もこの社員に紐付けますか")) << question.join("|").toStdString();
    const auto yamada = f.store.data.employees.back();
    // The seeded reports come before the imported one, at indices 0 and 1.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(f.store.data.reports[std::size_t(i)]->works[0].companionDetails[0].employeeId, yamada->id) << i;
}

TEST(ImportFlow, DroppedFilesAreImportedAndAWrongExtensionGivesOneErrorLine) {
    ImportShell f;
    f.knowSenderAndSite();
    const QString id = newUuid();
    const QString good = f.write(
        "山田.tavek", sample::packageOf({sample::reportObject(id, "2025-04-01", "2025-04-01T18:00:00", {"本町"})},
                                        kPerson, "山田太郎"));
    // The .txt file holds valid package bytes, so the refusal rests on the extension alone.
    f.files.write("メモ.txt", sample::packageBytes(sample::packageOf({}, kPerson)));

    ResultLines results;
    DialogDriver driver;
    driver.then(closeResults(&results));
    // The refused file is dropped first, and its error line comes first.
    dropFiles(f.shell, {f.files.file("メモ.txt"), good});
    // The drop only schedules the import. waitUntil spins the event loop until the result dialog
    // has been handled.
    EXPECT_TRUE(f.store.data.reports.empty()) << "not inside the drop";
    ASSERT_TRUE(testing::waitUntil([&] { return driver.done(); }));

    EXPECT_EQ(driver.titles, QStringList{"取り込み結果"});
    EXPECT_EQ(results.texts,
              (QStringList{"メモ.txt：拡張子が .tavek ではありません", "2025/04/01 山田太郎 取り込みました"}));
    EXPECT_EQ(results.errors, (QList<bool>{true, false}));
    ASSERT_EQ(f.store.data.reports.size(), 1u);
    EXPECT_EQ(f.store.data.reports[0]->id, id);
    // The refused file raises one issue, filed under its file name, and that issue is saved.
    ASSERT_EQ(f.store.data.issues.size(), 1u);
    EXPECT_EQ(f.store.data.issues[0]->file, "メモ.txt");
    // The refused file's issue is saved too.
    Store reloaded;
    reloaded.load(f.root.path());
    ASSERT_EQ(reloaded.data.issues.size(), 1u);
    EXPECT_EQ(reloaded.data.issues[0]->reason, "拡張子が .tavek ではありません");
}

TEST(ImportFlow, FileDroppedWhileADialogWaitsIsImportedAndNothingIsLost) {
    ImportShell f;
    auto tanaka = addEmployee(f.store.data, "田中一郎");
    // The second sender is already known by kOtherPerson, so the nested import asks nothing before
    // its result.
    tanaka->identities = {kOtherPerson};
    f.store.data.sites.push_back(std::make_shared<Site>(newUuid(), "本町", clock::now()));
    const QString firstId = newUuid();
    const QString secondId = newUuid();
    const QString first = f.write(
        "山田.tavek", sample::packageOf({sample::reportObject(firstId, "2025-04-01", "2025-04-01T18:00:00", {"本町"})},
                                        kPerson, "山田太郎"));
    const QString second = f.write(
        "田中.tavek", sample::packageOf({sample::reportObject(secondId, "2025-04-01", "2025-04-01T18:00:00", {"本町"})},
                                        kOtherPerson, "田中一郎"));

    QPointer<QWidget> waiting;
    ResultLines inner, outer;
    DialogDriver driver;
    driver
        .then([&](QWidget* d) {
            waiting = d;
            dropFiles(f.shell, {second});
        })  // the first import's sender dialog
        .then([&](QWidget* d) {
            // The second import's result: its report is stored while the first still waits.
            EXPECT_TRUE(f.report(secondId));
            // closeResults builds an action, and calling it at once closes the inner result
            // dialog.
            closeResults (&inner)(d);
            // The click is deferred to the event loop. QPointer guards the case where the waiting
            // dialog is gone by then.
            QTimer::singleShot(0, [&] {
                if (waiting) testing::clickListEntry(waiting, "＋ 新しい社員として登録");
            });
        })
        .then(closeResults(&outer));
    f.ctx->importFiles({first});

    EXPECT_EQ(driver.titles, (QStringList{"「山田太郎」を社員に紐付け", "取り込み結果", "取り込み結果"}));
    EXPECT_EQ(inner.texts, QStringList{"2025/04/01 田中一郎 取り込みました"});
    EXPECT_EQ(outer.texts, QStringList{"2025/04/01 山田太郎 取り込みました"});
    Store reloaded;
    reloaded.load(f.root.path());
    ASSERT_EQ(reloaded.data.reports.size(), 2u);
    // The first report is stored ahead of the second even though its question was answered later.
    EXPECT_EQ(reloaded.data.reports[0]->id, firstId);
    EXPECT_EQ(reloaded.data.reports[1]->id, secondId);
    EXPECT_EQ(reloaded.data.reports[1]->employeeId, tanaka->id);
    ASSERT_EQ(reloaded.data.employees.size(), 2u);
    EXPECT_EQ(reloaded.data.reports[0]->employeeId, reloaded.data.employees[1]->id);
    EXPECT_TRUE(reloaded.data.issues.empty());
}

TEST(ImportFlow, MainWindowClosedWhileASenderDialogWaitsEndsTheDialogsButKeepsTheReport) {
    ImportShell f;
    const QString id = newUuid();
    const QString path = f.write(
        "a.tavek", sample::packageOf({sample::reportObject(id, "2025-04-01", "2025-04-01T18:00:00", {"本町", "元町"})},
                                     kPerson, "山田太郎"));
    DialogDriver driver;
    // The shell is deleted from within the first dialog's handler.
    driver.then([&](QWidget*) { delete f.shell.data(); });
    f.ctx->importFiles({path});
    EXPECT_EQ(driver.titles, QStringList{"「山田太郎」を社員に紐付け"});
    EXPECT_TRUE(driver.unexpected.isEmpty());
    // Nothing was chosen, so no employee was created.
    EXPECT_TRUE(f.store.data.employees.empty()) << "nothing was chosen";
    Store reloaded;
    reloaded.load(f.root.path());
    ASSERT_EQ(reloaded.data.reports.size(), 1u);
    // With no employees and no sites seeded, the report is kept with three reminders: one for the
    // sender and one for each of its two sites.
    EXPECT_EQ(reloaded.data.issues.size(), 3u);
}

TEST(ImportFlow, FailedSaveEndsTheImportWithItsMessageAndAnEmptyListDoesNothing) {
    ImportShell f;
    const QString id = newUuid();
    const QString path =
        f.write("a.tavek", sample::packageOf({sample::reportObject(id, "2025-04-01", "2025-04-01T18:00:00", {"本町"})},
                                             kPerson, "山田太郎"));
    // Every flush of the save file throws FileError, so the import's save fails with this message.
    fileio::setFaultInjectorForTesting([](fileio::Op op, const QString& p) {
        if (op == fileio::Op::flush && kobarun::testing::isSaveFile(p))
            throw FileError(QStringLiteral("保存できません: data.json"));
    });
    QStringList message;
    DialogDriver driver;
    driver.then(press("閉じる", &message));
    f.ctx->importFiles({path});
    // The injector is cleared right after the import, so the later steps and the following tests
    // save normally.
    fileio::setFaultInjectorForTesting({});
    EXPECT_EQ(driver.titles, QStringList{"保存できませんでした"}) << "no further dialog after the failed save";
    EXPECT_TRUE(message.join("\n").contains("保存できません: data.json")) << message.join("\n").toStdString();
    EXPECT_TRUE(message.join("\n").contains("次に保存できたときに書き込まれます"));
    EXPECT_TRUE(f.report(id)) << "the report stays in memory";
    // After the failed save no modal widget may remain, including the progress window.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no progress window left behind";

    const auto auditBefore = f.store.data.audit.size();
    // An empty path list must show no dialog and write no audit line, even after events are
    // processed.
    f.ctx->importFiles({});
    QCoreApplication::processEvents();
    EXPECT_EQ(driver.titles.size(), 1);
    EXPECT_EQ(f.store.data.audit.size(), auditBefore);
}

TEST(ImportFlow, SiteChosenByItsOwnNameIsLinkedWithoutAnAlias) {
    ImportShell f;
    // Builds a report by hand with a single block whose sent site name equals the site's own name,
    // plus its open reminder.
    auto report = std::make_shared<Report>();
    report->id = newUuid();
    Work w;
    w.id = newUuid();
    w.sourceSite = "本町";
    report->works.push_back(w);
    f.store.data.reports.push_back(report);
    auto site = std::make_shared<Site>(newUuid(), "本町", clock::now(), "横浜市中区");
    f.store.data.sites.push_back(site);
    auto issue = std::make_shared<Issue>();
    issue->file = report->id;
    issue->reason = "現場「本町」の紐付けが必要です";
    f.store.data.issues.push_back(issue);

    DialogDriver driver;
    driver.then(choose("本町　横浜市中区"));
    // link asks about a single block directly, without going through an import.
    link(*f.ctx, WorkRef{report->id, report->works[0].id});
    EXPECT_EQ(report->works[0].siteId, site->id);
    // Choosing the site whose name equals the sent name links it without adding an alias, and it
    // closes the reminder.
    EXPECT_TRUE(site->aliases.isEmpty());
    EXPECT_EQ(f.audit().last(), "現場紐付け | 本町 | → 本町");
    EXPECT_TRUE(f.store.data.issues.empty());
}

TEST(ImportFlow, OrganizingACompanionSetsItsTypeAndThenAsksForItsLink) {
    struct Case {
        const char* choice;
        // nullopt means the companion's type must stay at its default, unknown.
        std::optional<CompanionType> type;  // none: unchanged
        bool linkDialog;
    };
    const Case cases[] = {
        {"外部応援", CompanionType::externalSupport, true},
        {"自社社員", CompanionType::employee, true},
        {"その他", CompanionType::other, false},
        {"キャンセル", std::nullopt, false},
    };
    for (const Case& c : cases) {
        ImportShell f;
        auto support = std::make_shared<ExternalSupport>(newUuid(), "伊藤誠", "鈴木工業", clock::now());
        support->rate = 20000;
        f.store.data.externalSupports.push_back(support);
        auto employee = addEmployee(f.store.data, "佐藤次郎", 17000);
        auto report = std::make_shared<Report>();
        report->id = newUuid();
        Work w;
        w.id = newUuid();
        w.sourceSite = "本町";
        // The companion starts with its default type and a known companion id, so linking it can
        // teach that id to the chosen support.
        CompanionDetail d;
        d.name = "伊藤";
        d.companionId = kCompanion;
        w.companionDetails.push_back(d);
        report->works.push_back(w);
        f.store.data.reports.push_back(report);
        const std::size_t auditBefore = f.store.data.audit.size();

        QStringList entries;
        DialogDriver driver;
        driver.then(choose(c.choice, &entries));
        // Choosing employee or external support leads to a link dialog, answered with the matching
        // seeded record. Other and cancel end the flow.
        if (c.linkDialog) driver.then(choose(c.type == CompanionType::employee ? "佐藤次郎" : "伊藤誠　鈴木工業"));
        // The reference stays valid because organizeCompanion is not expected to add or remove
        // companions.
        CompanionDetail& detail = report->works[0].companionDetails[0];
        organizeCompanion(*f.ctx, CompanionRef::of(*report, 0, 0));

        EXPECT_TRUE(driver.done()) << c.choice;
        EXPECT_TRUE(driver.unexpected.isEmpty()) << c.choice;
        EXPECT_EQ(driver.titles.value(0), "「伊藤」の区分を選択");
        EXPECT_EQ(entries, (QStringList{"自社社員", "外部応援", "その他", "キャンセル"}));
        EXPECT_EQ(detail.type, c.type.value_or(CompanionType::unknown)) << c.choice;
        if (!c.type) {
            // Cancelling leaves the type unchanged and writes no audit line.
            EXPECT_EQ(f.store.data.audit.size(), auditBefore) << c.choice;
            continue;
        }
        // The first new audit line records the change of type, and its note is the type's label.
        EXPECT_EQ(f.store.data.audit[auditBefore]->action, "同行者区分変更");
        EXPECT_EQ(f.store.data.audit[auditBefore]->note, label(*c.type));
        if (c.type == CompanionType::externalSupport) {
            EXPECT_EQ(detail.externalSupportId, support->id);
            EXPECT_EQ(detail.appliedRate, 20000);
            // Linking the support teaches it the companion id and applies its rate of 20000.
            EXPECT_EQ(support->identities, QStringList{kCompanion});
        } else if (c.type == CompanionType::employee) {
            EXPECT_EQ(detail.employeeId, employee->id);
            EXPECT_EQ(detail.appliedRate, 17000);
        }
    }
}

TEST(ImportFlow, ImportButtonStartsTheImportOfTheChosenPathsAfterTheClick) {
    ImportShell f;
    // Records the chosen paths instead of importing, so only the button's own behaviour is tested.
    f.ctx->setImportHandler([&](AppContext&, const QStringList& paths) { f.imports.push_back(paths); });
    // The picker answer holds an empty path and an upper-case extension. The empty path is
    // dropped, and the upper-case one is passed on as it is.
    f.pickers->openAnswers.push_back(QStringList{"/tmp/a.tavek", "", "/tmp/b.TAVEK"});
    QTest::mouseClick(f.shell->header()->importButton(), Qt::LeftButton);
    // The click only schedules the import, so nothing has been recorded at this point.
    EXPECT_TRUE(f.imports.isEmpty()) << "started, not waited for";
    ASSERT_TRUE(testing::waitUntil([&] { return !f.imports.isEmpty(); }));
    EXPECT_EQ(f.imports[0], (QStringList{"/tmp/a.tavek", "/tmp/b.TAVEK"}));

    // Nothing chosen, nothing started.
    f.pickers->openAnswers.push_back(QStringList{});
    QTest::mouseClick(f.shell->header()->importButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.imports.size(), 1);
}

TEST(ImportFlow, LargePackageShowsProgressWhileTheWindowKeepsPainting) {
    ImportShell f;
    f.knowSenderAndSite();
    sample::Options o = oneReport();
    o.photosPerBlock = 6;
    o.photoKB = 900;  // about 7 MiB of base64
    const QString path = f.write("大きい.tavek", sample::makePackage(o));
    // Makes sure the generated package really is several MiB, so the test covers the large-package
    // path.
    ASSERT_GT(fileio::fileSize(path), 4 * 1024 * 1024);

    // The package file is read on a worker, which waits here until the window has done some work.
    std::atomic<bool> windowRan{false};
    std::atomic<bool> readerWaited{false};
    // The injector runs on the reader thread. There it waits up to 500 × 10 ms = 5 s for the GUI
    // thread to set windowRan, which is why both flags are atomics.
    fileio::setFaultInjectorForTesting([&](fileio::Op op, const QString& p) {
        if (op != fileio::Op::read || p != path) return;
        readerWaited = true;
        for (int i = 0; i < 500 && !windowRan; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    QStringList progressTexts;
    QTimer probe;
    probe.setInterval(5);
    // This timer runs on the GUI thread. Once the reader has started waiting, the timer finds the
    // "importProgress" modal, captures its labels and sets windowRan, which releases the reader.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!readerWaited) return;
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->objectName() == "importProgress") {
            progressTexts = testing::labelTexts(modal);
            // A screenshot is saved only when the environment variable names a folder.
            if (const QString dir = qEnvironmentVariable("KOBARUN_SCREENSHOT_DIR"); !dir.isEmpty())
                testing::saveScreenshot(modal, dir + "/progress.png");
            windowRan = true;
        }
    });
    probe.start();
    ResultLines results;
    DialogDriver driver;
    driver.then(closeResults(&results));
    f.ctx->importFiles({path});
    fileio::setFaultInjectorForTesting({});

    EXPECT_TRUE(windowRan) << "the window's event loop ran while the package was read";
    // The progress label counts the files, one of one here, and a separate label shows the file
    // name.
    EXPECT_TRUE(progressTexts.contains("ファイルを確認しています（1 / 1）")) << progressTexts.join(" / ").toStdString();
    EXPECT_TRUE(progressTexts.contains("大きい.tavek"));
    EXPECT_EQ(results.texts, QStringList{"2025/04/01 山田太郎 取り込みました"});
    ASSERT_EQ(f.store.data.reports.size(), 1u);
    EXPECT_EQ(f.store.data.reports[0]->works[0].photos.size(), 6u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the progress window is gone";
}

// While a question about a block or a companion waits, a second start hands over the report's revision, which
// replaces the report: the answer goes to the stored revision when that still has the block or companion, and
// otherwise nothing is written and the user is told.
TEST(ImportFlow, RevisionHandedOverWhileALinkQuestionWaits) {
    struct Case {
        const char* name;
        // siteQuestion picks which question waits. revisionKeepsIt says whether the revision still
        // holds the block or companion that the question is about.
        bool siteQuestion;  // else the question about the support companion
        bool revisionKeepsIt;
    };
    const Case cases[] = {
        {"site, kept", true, true},
        {"site, gone", true, false},
        {"companion, kept", false, true},
        {"companion, gone", false, false},
    };
    const QString siteQuestion = "「元町」の登録先\n住所情報なし";
    const QString companionQuestion = "外部応援「高橋健一」の登録先\n鈴木工業";
    const QString gone = "この日報は他の取り込みで更新されました。もう一度開いてください。";
    for (const Case& c : cases) {
        ImportShell f;
        f.knowSenderAndSite();
        const auto hometown = f.store.data.sites.back();
        const QString id = newUuid();
        const QString blockId = newUuid();
        // Builds one version of the same report: the update time, the site name, the block id, and
        // optionally the support companion.
        const auto version = [&](const QString& updatedAt, const QString& site, const QString& block,
                                 bool withCompanion) {
            Json r = sample::reportObject(id, "2025-04-01", updatedAt, {site});
            r["siteRecords"][0]["id"] = u8(block);
            if (withCompanion)
                r["siteRecords"][0]["companionDetails"] = Json::array({Json{{"companionId", u8(kSupportCompanion)},
                                                                            {"name", "高橋健一"},
                                                                            {"type", "externalSupport"},
                                                                            {"affiliation", "鈴木工業"},
                                                                            {"workMinutes", 480}}});
            return sample::packageOf({r}, kPerson, "山田太郎");
        };
        // The site cases send an unknown site so that a site question appears. The companion cases
        // send the known site with the support companion, so the companion question appears.
        const QString first = f.write(
            "first.tavek", version("2025-04-01T18:00:00", c.siteQuestion ? "元町" : "本町", blockId, !c.siteQuestion));
        // When the block is kept, the revision has the same site and block id. When it is gone, it
        // names the known site and gets a new block id. In the companion cases, the revision keeps
        // the block and carries the companion only when it is kept.
        const QString revised = f.write(
            "revised.tavek", c.siteQuestion ? version("2025-04-01T19:00:00", c.revisionKeepsIt ? "元町" : "本町",
                                                      c.revisionKeepsIt ? blockId : newUuid(), false)
                                            : version("2025-04-01T19:00:00", "本町", blockId, c.revisionKeepsIt));

        QStringList message;
        ResultLines inner, outer;
        DialogDriver driver;
        driver.then([&](QWidget* d) {
            QPointer<QWidget> waiting = d;
            // Deferred so that the first question is already waiting. The revision is imported
            // inside that wait and its replace question is answered, and only then is the waiting
            // question answered.
            QTimer::singleShot(0, [&, waiting] {
                f.ctx->importFiles({revised});  // as a second start hands it over
                if (waiting)
                    testing::clickListEntry(waiting, c.siteQuestion ? "本町　" : "＋ 新しい外部応援として登録");
            });
        });
        driver.then(press("置き換える"));
        // A kept block or companion is still unlinked in the revision, so the revision's own
        // import asks about it again.
        if (c.revisionKeepsIt)  // the revision's own import asks about it again
            driver.then(c.siteQuestion ? choose("＋ 新しい現場として登録") : choose("後で確認する"));
        driver.then(closeResults(&inner));
        // When the block or companion is gone, the answer cannot be written and a "反映できませんでした"
        // message is shown.
        if (!c.revisionKeepsIt) driver.then(press("閉じる", &message));
        driver.then(closeResults(&outer));
        f.ctx->importFiles({first});

        EXPECT_TRUE(driver.done()) << c.name;
        EXPECT_TRUE(driver.unexpected.isEmpty()) << c.name << driver.unexpected.join(", ").toStdString();
        const QString question = c.siteQuestion ? siteQuestion : companionQuestion;
        QStringList titles{question, "修正版があります"};
        if (c.revisionKeepsIt) titles << question;
        titles << "取り込み結果";
        if (!c.revisionKeepsIt) titles << "反映できませんでした";
        titles << "取り込み結果";
        EXPECT_EQ(driver.titles, titles) << c.name;
        EXPECT_EQ(message.contains(gone), !c.revisionKeepsIt) << c.name << message.join(" / ").toStdString();
        EXPECT_EQ(inner.texts, QStringList{"2025/04/01 山田太郎 修正版で置き換えました"}) << c.name;
        EXPECT_EQ(outer.texts, QStringList{"2025/04/01 山田太郎 取り込みました"}) << c.name;

        // Nothing is lost: the revision is stored, with the answer when it could take it.
        Store reloaded;
        reloaded.load(f.root.path());
        // The same checks run on memory and on the reloaded Store.
        for (const Data* data : {&f.store.data, &reloaded.data}) {
            ASSERT_EQ(data->reports.size(), 1u) << c.name;
            const Report& stored = *data->reports[0];
            // The revision's 19:00 update time is the one stored.
            EXPECT_EQ(stored.updatedAt, DateTime::local(2025, 4, 1, 19)) << c.name;
            ASSERT_EQ(stored.works.size(), 1u) << c.name;
            const Work& work = stored.works[0];
            if (c.siteQuestion) {
                // Both site cases end at the known site. The kept case gets there through the
                // written answer and its alias. The gone case gets there because the revision
                // names that site directly.
                EXPECT_EQ(work.siteId, hometown->id) << c.name << ": linked to 本町 by the answer or by its name";
                for (const auto& site : data->sites) {
                    if (site->id == hometown->id) {
                        EXPECT_EQ(site->aliases, c.revisionKeepsIt ? QStringList{"元町"} : QStringList()) << c.name;
                    }
                }
            } else if (c.revisionKeepsIt) {
                ASSERT_EQ(work.companionDetails.size(), 1u) << c.name;
                ASSERT_EQ(data->externalSupports.size(), 1u) << c.name;
                EXPECT_EQ(work.companionDetails[0].externalSupportId, data->externalSupports[0]->id) << c.name;
                EXPECT_EQ(data->externalSupports[0]->identities, QStringList{kSupportCompanion}) << c.name;
            } else {
                // A gone companion leaves no companion and creates no support.
                EXPECT_TRUE(work.companionDetails.empty()) << c.name;
                EXPECT_TRUE(data->externalSupports.empty()) << c.name << ": nothing was written";
            }
            if (!c.siteQuestion && c.revisionKeepsIt) {
                // A written companion link leaves no reminder that names the companion.
                for (const auto& issue : data->issues) EXPECT_FALSE(issue->reason.contains("高橋健一")) << c.name;
            }
        }
        const QStringList audit = f.audit();
        const auto written = [&](const QString& action) {
            return std::any_of(audit.begin(), audit.end(), [&](const QString& l) { return l.startsWith(action); });
        };
        if (!c.revisionKeepsIt) {
            // When the answer could not be written, no site or support was registered.
            EXPECT_FALSE(written(c.siteQuestion ? "現場新規登録" : "外部応援新規登録")) << c.name;
        } else if (c.siteQuestion) {
            EXPECT_TRUE(audit.last().startsWith("現場別名紐付け | 元町 | → 本町")) << audit.last().toStdString();
        } else {
            EXPECT_TRUE(audit.last().startsWith("外部応援紐付け | 高橋健一")) << audit.last().toStdString();
        }
    }
}

// "置き換える" answered after a second start handed over an even newer revision, which was stored meanwhile:
// the newer one stays.
TEST(ImportFlow, RevisionQuestionAnsweredAfterANewerRevisionWasStoredKeepsTheNewerOne) {
    ImportShell f;
    f.knowSenderAndSite();
    const QString id = newUuid();
    const auto version = [&](const QString& name, const QString& updatedAt) {
        return f.write(name, sample::packageOf({sample::reportObject(id, "2025-04-01", updatedAt, {"本町"})}, kPerson,
                                               "山田太郎"));
    };
    const QString first = version("first.tavek", "2025-04-01T18:00:00");
    const QString second = version("second.tavek", "2025-04-01T19:00:00");
    const QString third = version("third.tavek", "2025-04-01T20:00:00");
    {
        DialogDriver driver;
        // The first version is new, so only the result dialog appears, and it is closed through
        // "閉じる".
        driver.then(press("閉じる"));
        f.ctx->importFiles({first});
    }

    ResultLines inner, outer;
    DialogDriver driver;
    driver
        .then([&](QWidget* d) {
            QPointer<QWidget> waiting = d;
            // The 20:00 version is imported while the 19:00 replace question waits, and its own
            // replace question is answered. Answering the waiting question afterwards finds the
            // newer version already stored.
            QTimer::singleShot(0, [&, waiting] {
                f.ctx->importFiles({third});
                if (waiting) testing::clickButton(waiting, "置き換える");
            });
        })
        .then(press("置き換える"))
        .then(closeResults(&inner))
        .then(closeResults(&outer));
    f.ctx->importFiles({second});

    EXPECT_TRUE(driver.done());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(", ").toStdString();
    EXPECT_EQ(inner.texts, QStringList{"2025/04/01 山田太郎 修正版で置き換えました"});
    // The outer import reports no change, and the 20:00 version stays on disk.
    EXPECT_EQ(outer.texts, QStringList{"2025/04/01 山田太郎 取り込み済みのため変更なし"});
    Store reloaded;
    reloaded.load(f.root.path());
    for (const Data* data : {&f.store.data, &reloaded.data}) {
        ASSERT_EQ(data->reports.size(), 1u);
        EXPECT_EQ(data->reports[0]->updatedAt, DateTime::local(2025, 4, 1, 20));
    }
}

// A restore replaces the whole data: it waits for an import under way, and an import arriving during a
// restore waits for the restore.
TEST(ImportFlow, RestoreIsRefusedWhileAnImportWaitsInADialog) {
    ImportShell f;
    // The backup taken here holds 450 minutes per day, which the later reload checks to prove no
    // restore ran.
    f.store.data.laborMinutesPerDay = 450;
    f.store.save();
    f.store.backup();
    // The list of archives before the import, compared at the end.
    const auto archives = testing::backupsEnding(f.store, ".kobarun-backup");
    const QString id = newUuid();
    const QString path = f.write(
        "山田.tavek", sample::packageOf({sample::reportObject(id, "2025-04-01", "2025-04-01T18:00:00", {"本町"})},
                                        kPerson, "山田太郎"));
    // The site is added in memory only. The import's own save writes it.
    f.store.data.sites.push_back(std::make_shared<Site>(newUuid(), "本町", clock::now()));

    QStringList refusal;
    ResultLines results;
    DialogDriver driver;
    driver
        .then([&](QWidget* d) {
            QPointer<QWidget> sender = d;
            QTimer::singleShot(0, [&f, sender] {
                // Asking for a restore while the sender question waits brings up a refusal, which
                // is closed with Escape. Only after that is the sender question answered.
                chooseBackup(*f.ctx);  // as if the user reached the backup page now
                if (sender) {
                    EXPECT_TRUE(testing::clickListEntry(sender, "＋ 新しい社員として登録"));
                }
            });
        })
        .then([&](QWidget* d) {
            refusal = testing::labelTexts(d);
            testing::pressKey(d, Qt::Key_Escape);
        })
        .then(closeResults(&results));
    f.ctx->importFiles({path});

    EXPECT_EQ(driver.titles, (QStringList{"「山田太郎」を社員に紐付け", "復元できません", "取り込み結果"}));
    EXPECT_TRUE(driver.unexpected.isEmpty());
    EXPECT_TRUE(refusal.contains("日報の取り込み中は復元できません。取り込みが終わってから、もう一度お試しください。"))
        << refusal.join(" / ").toStdString();
    EXPECT_EQ(results.texts, QStringList{"2025/04/01 山田太郎 取り込みました"});
    // The archive list is unchanged, so no restore was started.
    EXPECT_EQ(testing::backupsEnding(f.store, ".kobarun-backup"), archives) << "no restore was started";
    Store reloaded;
    reloaded.load(f.root.path());
    ASSERT_EQ(reloaded.data.reports.size(), 1u);
    EXPECT_EQ(reloaded.data.reports[0]->id, id);
    EXPECT_EQ(reloaded.data.employees.size(), 1u);
    EXPECT_EQ(reloaded.data.laborMinutesPerDay, 450);
    // The import flag is cleared once the flow has ended.
    EXPECT_FALSE(f.ctx->importing());
}

TEST(ImportFlow, ImportArrivingDuringARestoreRunsAfterItOnTheRestoredData) {
    ImportShell f;
    f.knowSenderAndSite();
    f.store.data.laborMinutesPerDay = 450;
    f.store.save();
    // The backup holds 450 minutes and the known sender. The saved state is then changed to 300
    // minutes with no employees.
    const QString archive = f.store.backup();
    f.store.data.laborMinutesPerDay = 300;
    f.store.data.employees.clear();
    f.store.save();
    const QString id = newUuid();
    const QString path = f.write(
        "山田.tavek", sample::packageOf({sample::reportObject(id, "2025-04-01", "2025-04-01T18:00:00", {"本町"})},
                                        kPerson, "山田太郎"));

    // The import request arrives while the restore is changing files (as a drop handled while its
    // progress window paints would).
    bool arrived = false;
    // The first rename during the restore requests an import. It must not run inside the restore,
    // so no report exists yet at that point.
    fileio::setFaultInjectorForTesting([&](fileio::Op op, const QString&) {
        if (arrived || op != fileio::Op::rename) return;
        arrived = true;
        f.ctx->importFiles({path});
        EXPECT_TRUE(f.store.data.reports.empty()) << "the import did not run inside the restore";
    });
    ResultLines results;
    DialogDriver driver;
    driver
        .then([&](QWidget* d) {
            // Picks the list entry whose text ends with a full-width space and the archive's file
            // name.
            for (const QString& e : testing::listEntries(d))
                if (e.endsWith(QStringLiteral("　") + QFileInfo(archive).fileName())) testing::clickListEntry(d, e);
        })
        .then([&](QWidget* d) { EXPECT_TRUE(testing::clickButton(d, "復元する")); })
        .then(closeResults(&results));
    chooseBackup(*f.ctx);
    fileio::setFaultInjectorForTesting({});
    EXPECT_TRUE(arrived);
    // The queued import runs only after the restore has finished, so the test waits for its result
    // dialog and for every modal to close.
    EXPECT_TRUE(testing::waitUntil([&] { return driver.done() && !QApplication::activeModalWidget(); }));

    EXPECT_EQ(driver.titles,
              (QStringList{"復元するバックアップを選択", "バックアップから復元しますか？", "取り込み結果"}));
    EXPECT_EQ(results.texts, QStringList{"2025/04/01 山田太郎 取り込みました"});
    Store reloaded;
    reloaded.load(f.root.path());
    EXPECT_EQ(reloaded.data.laborMinutesPerDay, 450) << "restored";
    // The report is added to the restored data and linked to the sender brought back by the
    // restore, without a sender question.
    ASSERT_EQ(reloaded.data.reports.size(), 1u) << "and the import added to the restored data";
    EXPECT_EQ(reloaded.data.reports[0]->id, id);
    ASSERT_EQ(reloaded.data.employees.size(), 1u);
    EXPECT_EQ(reloaded.data.reports[0]->employeeId, reloaded.data.employees[0]->id);
}

}  // namespace
}  // namespace kobarun
