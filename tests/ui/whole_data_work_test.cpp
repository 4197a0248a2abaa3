#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <chrono>
#include <thread>

#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "core/storage/zip_archive.h"
#include "dialog_driver.h"
#include "page_helpers.h"
#include "support/record_builders.h"
#include "support/sample_package.h"
#include "support/store_helpers.h"
#include "ui/pages/page_registry.h"
#include "ui/pages/people/maintenance_dialogs.h"
#include "ui/pages/people/merge_dialogs.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

using testing::DialogDriver;

const QString kPerson = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// 山田太郎's report of 2025/04/01 with two photos, imported; the employees 山田A and 山田B to merge and 佐藤
// whom nothing names; and the report's next revision as a package, not imported yet.
struct RevisionShell : testing::ShellFixture {
    RevisionShell() {
        ctx->setImportHandler(&importPackages);
        auto yamada = std::make_shared<Employee>(newUuid(), "山田太郎", clock::now());
        yamada->identities = {kPerson};
        store.data.employees.push_back(yamada);
        store.data.sites.push_back(std::make_shared<Site>(newUuid(), "本町", clock::now()));
        a = testing::addEmployee(store.data, "山田A", 12000);
        b = testing::addEmployee(store.data, "山田B", 15000);
        unused = testing::addEmployee(store.data, "佐藤");
        store.save();

        sample::Options o;
        o.personId = kPerson;
        o.reports = 1;
        o.sites = {{"本町", "横浜市中区本町1"}};
        o.companionsPerBlock = 0;
        o.photosPerBlock = 2;
        files.write("first.tavek", sample::packageBytes(sample::makePackage(o)));
        o.revision = 1;
        files.write("revision.tavek", sample::packageBytes(sample::makePackage(o)));
        revision = files.file("revision.tavek");
        {
            DialogDriver driver;
            driver.then([](QWidget* d) { testing::clickButton(d, "閉じる"); });
            ctx->importFiles({files.file("first.tavek")});
        }
        firstHash = store.data.reports.at(0)->hash;
    }

    QStringList auditActions() const {
        QStringList actions;
        for (const auto& line : store.data.audit) actions.push_back(line->action);
        return actions;
    }

    std::shared_ptr<Employee> a, b, unused;
    testing::TempRoot files;
    QString revision;
    QString firstHash;
};

// Hands `path` over as a second start does (the running window's openFiles) at the first file step of the
// next backup, the rewrite of the data file it begins with. That step is slow, as on a busy disk: the
// backup then lasts long enough for its window to let events run.
class HandOverDuringBackup {
public:
    HandOverDuringBackup(testing::ShellFixture& f, const QString& path) {
        fileio::setFaultInjectorForTesting([this, &f, path](fileio::Op op, const QString& file) {
            if (handedOver || op != fileio::Op::rename || !file.endsWith(QStringLiteral("data.json.tmp"))) return;
            handedOver = true;
            f.shell->openFiles({path});
            std::this_thread::sleep_for(std::chrono::milliseconds(350));
        });
    }
    ~HandOverDuringBackup() { fileio::setFaultInjectorForTesting({}); }
    HandOverDuringBackup(const HandOverDuringBackup&) = delete;
    HandOverDuringBackup& operator=(const HandOverDuringBackup&) = delete;

    bool handedOver = false;
};

// The data document of the newest regular archive.
Data newestArchive(const Store& store) {
    const QStringList archives = testing::backupsEnding(store, ".kobarun-backup");
    QString newest;
    for (const QString& name : archives)
        if (name.startsWith("backup-")) newest = name;
    const auto zip = ZipReader::openFile(store.backups() + "/" + newest);
    if (!zip || !zip->find("data.json")) return Data();
    const auto bytes = zip->read(*zip->find("data.json"), std::uint64_t(1) << 30);
    return bytes ? Store::validatedData(*bytes) : Data();
}

// A file handed over while a backup writes its archive (before a merge, before a deletion, or asked for on
// the backup page) is imported once the backup is done: the archive holds the data from before, and the
// revision replaces the stored report afterwards.
TEST(WholeDataWork, RevisionHandedOverDuringABackupIsImportedAfterIt) {
    struct Case {
        const char* name;
        std::function<void(RevisionShell&, DialogDriver&)> run;
        std::function<void(RevisionShell&)> check;
    };
    const Case cases[] = {
        {"merge",
         [](RevisionShell& f, DialogDriver& driver) {
             driver.then([&f](QWidget* d) { EXPECT_TRUE(testing::clickListEntry(d, "山田B　ID: " + f.b->id)); })
                 .then([](QWidget* d) { EXPECT_TRUE(testing::clickButton(d, "統合する")); });
             mergeEmployeeDialog(*f.ctx, f.a);
         },
         [](RevisionShell& f) {
             EXPECT_EQ(f.a->mergedIntoPersonId, f.b->id);
             EXPECT_TRUE(f.auditActions().contains("人物統合"));
         }},
        {"deletion",
         [](RevisionShell& f, DialogDriver& driver) {
             driver.then([](QWidget* d) { EXPECT_TRUE(testing::clickButton(d, "削除する")); });
             deleteEmployee(*f.ctx, f.unused);
         },
         [](RevisionShell& f) {
             for (const auto& e : f.store.data.employees) EXPECT_NE(e->id, f.unused->id);
             EXPECT_TRUE(f.auditActions().contains("社員削除"));
         }},
        {"backup page",
         [](RevisionShell& f, DialogDriver&) {
             f.ctx->switchPage(backupPage, true);
             ASSERT_TRUE(testing::clickButton(testing::pageContent(f), "今すぐバックアップ"));
         },
         [](RevisionShell&) {}},
    };
    for (const Case& c : cases) {
        RevisionShell f;
        QStringList results;
        DialogDriver driver;
        {
            HandOverDuringBackup handOver(f, f.revision);
            c.run(f, driver);
            EXPECT_TRUE(handOver.handedOver) << c.name;
        }
        EXPECT_EQ(f.store.data.reports.at(0)->hash, f.firstHash) << c.name << ": not imported inside the backup";
        driver.then([](QWidget* d) { EXPECT_TRUE(testing::clickButton(d, "置き換える")); })
            .then([&results](QWidget* d) {
                if (auto* list = d->findChild<QListWidget*>("importResults"))
                    for (int i = 0; i < list->count(); ++i) results.push_back(list->item(i)->text());
                testing::clickButton(d, "閉じる");
            });
        EXPECT_TRUE(testing::waitUntil([&] { return driver.done() && !QApplication::activeModalWidget(); })) << c.name;
        EXPECT_TRUE(driver.unexpected.isEmpty()) << c.name << driver.unexpected.join(", ").toStdString();
        EXPECT_EQ(results, QStringList{"2025/04/01 山田太郎 修正版で置き換えました"}) << c.name;
        c.check(f);

        const Data archived = newestArchive(f.store);
        ASSERT_EQ(archived.reports.size(), 1u) << c.name;
        EXPECT_EQ(archived.reports[0]->hash, f.firstHash) << c.name << ": the archive holds the data from before";
        ASSERT_EQ(f.store.data.reports.size(), 1u) << c.name;
        EXPECT_NE(f.store.data.reports[0]->hash, f.firstHash) << c.name << ": the revision is stored";
        const QStringList actions = f.auditActions();
        EXPECT_LT(actions.lastIndexOf("バックアップ"), actions.lastIndexOf("修正版置き換え")) << c.name;
        Store reloaded;
        reloaded.load(f.root.path());
        EXPECT_EQ(reloaded.data.reports.at(0)->hash, f.store.data.reports[0]->hash) << c.name;
        EXPECT_FALSE(f.ctx->importing()) << c.name;
    }
}

}  // namespace
}  // namespace kobarun
