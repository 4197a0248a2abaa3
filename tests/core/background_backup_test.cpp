/*
 * Runs BackgroundBackup against a store whose report names forty incompressible photos, so a
 * backup takes long enough for edits, cancellation or faults to land while it runs. Each test
 * watches the started, finished and failed signals with QSignalSpy. It checks the archive's
 * data.json and the files left in the backups folder. It also checks whether lastBackupAt, the
 * audit trail and the daily-backup flag changed.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <optional>
#include <random>

#include "core/storage/background_backup.h"
#include "core/storage/data_file.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "core/storage/zip_archive.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

// The time a successful backup is expected to record in lastBackupAt.
const DateTime kNow = DateTime::local(2025, 6, 10, 9, 30);

// Bytes that do not compress, so that writing many of them takes a while.
std::string noise(std::size_t size, unsigned seed) {
    // Seeded per photo, so each run writes the same bytes.
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = char(random());
    return out;
}

class BackgroundBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last backup is two days old: the daily one is due.
        loadWithoutBackup(store, tmp.file("root"), Data(), DateTime::local(2025, 6, 8, 8));
        QStringList paths;
        for (int i = 0; i < 40; ++i) {
            const QString path = QStringLiteral("photos/r1/p%1.jpg").arg(i);
            // Forty files of 256 KiB each, about 10 MiB in all.
            tmp.write("root/" + path, noise(256 * 1024, unsigned(i)));
            paths << path;
        }
        store.data.reports.push_back(reportWithPhotos("r1", paths));
        store.save();
    }

    std::string archivedDocument(const QString& archive) {
        auto zip = ZipReader::open(fileio::readFile(archive));
        if (!zip) return "<not an archive>";
        const ZipReader::Entry* e = zip->find("data.json");
        // Marker texts tell a bad archive, a missing entry and a failed read apart in a failing
        // expectation.
        return e ? zip->read(*e, 1 << 30).value_or("<unreadable>") : "<missing>";
    }

    // Nothing of a backup in the folder: no archive, no temporary file.
    void expectNoBackupFiles() { EXPECT_EQ(entryNames(store.backups()), QStringList()); }

    TempRoot tmp;
    FixedClock clock{kNow};
    Store store;
};

}  // namespace

TEST_F(BackgroundBackupTest, ArchivesTheDataAsItWasWhenItStartedWhileChangesGoOn) {
    ASSERT_TRUE(store.dailyBackupDue());
    BackgroundBackup backup(store);
    QSignalSpy started(&backup, &BackgroundBackup::started);
    QSignalSpy finished(&backup, &BackgroundBackup::finished);
    QSignalSpy failed(&backup, &BackgroundBackup::failed);
    // Encoded before start, so it is the state the archive must match, without the site added
    // later.
    const std::string atStart = encodeDataFile(store.data);
    const std::size_t auditLines = store.data.audit.size();

    backup.start();
    // Counted right after start, so started is emitted during the call.
    EXPECT_EQ(started.count(), 1);
    // The window goes on changing data meanwhile.
    store.change(OnSaveFailure::rollBack, [&] {
        auto site = std::make_shared<Site>();
        site->id = QStringLiteral("s-new");
        site->name = QStringLiteral("新しい現場");
        store.data.sites.push_back(site);
    });

    // Waits up to 30 seconds and, if it times out, shows the first failure message.
    ASSERT_TRUE(finished.wait(30000)) << (failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
    EXPECT_FALSE(backup.running());
    const QString archive = finished.first().first().toString();
    EXPECT_EQ(archivedDocument(archive), atStart);
    EXPECT_EQ(backupsEnding(store, ".kobarun-backup"), QStringList{QFileInfo(archive).fileName()});
    EXPECT_TRUE(backupsEnding(store, ".tmp").isEmpty());
    // Recorded on this thread, after the change made meanwhile, and saved.
    EXPECT_EQ(store.data.lastBackupAt, kNow);
    ASSERT_EQ(store.data.audit.size(), auditLines + 1);
    EXPECT_EQ(store.data.audit.back()->action, "バックアップ");
    // The fixture has no sites, so this one is the site added during the run, still there after
    // the backup was recorded.
    EXPECT_EQ(store.data.sites.size(), 1u);
    EXPECT_FALSE(store.dailyBackupDue());
    // The saved file equals the in-memory data, so recording the backup was saved together with
    // the change made during the run.
    EXPECT_EQ(storedText(store.root()), encodeDataFile(store.data));
}

TEST_F(BackgroundBackupTest, CancelledOrOvertakenRunsLeaveNothingAndNoteNothing) {
    const auto lastBackup = store.data.lastBackupAt;
    const std::size_t auditLines = store.data.audit.size();
    {
        SCOPED_TRACE("cancelled");
        BackgroundBackup backup(store);
        QSignalSpy finished(&backup, &BackgroundBackup::finished);
        backup.start();
        backup.cancel();
        EXPECT_FALSE(backup.running());
        // Delivers any queued signal, so an empty spy means finished was never sent.
        QCoreApplication::processEvents();
        EXPECT_TRUE(finished.isEmpty());
        expectNoBackupFiles();
    }
    {
        SCOPED_TRACE("gone with its owner");
        auto backup = std::make_unique<BackgroundBackup>(store);
        backup->start();
        // Destroying the object mid-run must also remove its temporary file.
        backup.reset();
        expectNoBackupFiles();
    }
    EXPECT_EQ(store.data.lastBackupAt, lastBackup);
    EXPECT_EQ(store.data.audit.size(), auditLines);
    {
        SCOPED_TRACE("a backup asked for meanwhile");
        BackgroundBackup backup(store);
        QSignalSpy finished(&backup, &BackgroundBackup::finished);
        backup.start();
        // A direct backup taken during the run stops the background one, and only its own archive
        // remains.
        const QString made = store.backup(QStringLiteral("before-merge"));
        EXPECT_FALSE(backup.running());
        QCoreApplication::processEvents();
        EXPECT_TRUE(finished.isEmpty());
        EXPECT_EQ(entryNames(store.backups()), QStringList{QFileInfo(made).fileName()});
    }
}

TEST_F(BackgroundBackupTest, AFailureOfAnyKindIsReportedAndNothingIsNoted) {
    const auto lastBackup = store.data.lastBackupAt;
    const struct {
        const char* name;
        fileio::Op op;
        const char* pathEnd;
        // Chooses ForeignFaultScope instead of FaultScope below.
        bool foreign;  // the step throws an exception of no std type
        const char* message;
    } cases[] = {
        {"the archive cannot be written", fileio::Op::write, ".kobarun-backup.tmp", false, "テスト用の障害"},
        {"an exception of no std type", fileio::Op::write, ".kobarun-backup.tmp", true,
         "予期しないエラーが発生しました"},
        // Inside the ZIP library's reading of the compressed document.
        {"an exception of no std type in the ZIP library", fileio::Op::read, ".data.tmp", true,
         "ZIPアーカイブを作成できません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fails only the step whose operation and path suffix match the case.
        const auto failingStep = [&c](fileio::Op op, const QString& path) {
            return op == c.op && path.endsWith(c.pathEnd);
        };
        // Each scope lives in an optional, so only one kind of fault is active and it ends with
        // the iteration.
        std::optional<FaultScope> fault;
        std::optional<ForeignFaultScope> foreignFault;
        if (c.foreign)
            foreignFault.emplace(failingStep);
        else
            fault.emplace(failingStep);
        BackgroundBackup backup(store);
        QSignalSpy finished(&backup, &BackgroundBackup::finished);
        QSignalSpy failed(&backup, &BackgroundBackup::failed);
        backup.start();
        ASSERT_TRUE(failed.wait(30000));
        const QString message = failed.first().first().toString();
        // Only the beginning is checked, so the message may carry further detail.
        EXPECT_TRUE(message.startsWith(c.message)) << qPrintable(message);
        EXPECT_TRUE(finished.isEmpty());
        EXPECT_FALSE(backup.running());
        EXPECT_EQ(store.data.lastBackupAt, lastBackup);
        // A failed run leaves the daily backup due.
        EXPECT_TRUE(store.dailyBackupDue());
        expectNoBackupFiles();
    }
}
