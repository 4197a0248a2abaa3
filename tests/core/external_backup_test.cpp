/*
 * Exercises the copying of each regular backup to a user-chosen external folder, the pruning
 * there, and the reading of that folder for the restore list. The ExternalCopy fixture points the
 * program settings at a temporary file, loads a data root with one report, and makes the folder.
 * Its backupAndCopy helper moves the fixed clock on an hour, makes a backup and waits for
 * ExternalBackup's finished signal, whose arguments are a success flag and a message. The tests
 * check several rules: only this root's own recorded copies are pruned, copies replaced, renamed
 * or belonging to other writers are never touched, and failures leave the folder unchanged. They
 * also check that background copies retry on the next backup and that a non-standard exception on
 * a worker is reported. ReportCounter is tested separately as a streaming counter fed whole or one
 * byte at a time.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <map>

#include "core/storage/backup_archive.h"
#include "core/storage/external_backup.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

// Starting time of the fixture's fixed clock; the status checks compare lastCopyAt against it and
// offsets from it.
const DateTime kNow = DateTime::local(2025, 6, 10, 9, 30, 0);

// Bytes that hardly compress, so that damage to an archive lands inside them.
std::string noise(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    // Each byte is the top byte of the state after one linear congruential step on the by-value
    // seed, so different seeds give unrelated photo contents.
    for (char& c : bytes) c = char((seed = seed * 1103515245u + 12345u) >> 24);
    return bytes;
}

QString archiveName(std::int64_t ms) { return QStringLiteral("backup-%1.kobarun-backup").arg(ms); }

// A data root with `reports` reports of one photo each, loaded without a backup.
void loadRootWithReports(Store& store, const TempRoot& tmp, const QString& root, int reports, std::uint32_t seed) {
    // The data file is loaded first; the photo files are then written under the same root so each
    // report's photo exists on disk when backed up.
    loadWithoutBackup(store, tmp.file(root), Data(), DateTime::local(2025, 6, 10, 8));
    for (int i = 1; i <= reports; ++i) {
        const QString photo = QStringLiteral("photos/r%1/p1.jpg").arg(i);
        tmp.write(root + "/" + photo, noise(5000, seed + std::uint32_t(i)));
        store.data.reports.push_back(reportWithPhotos(QStringLiteral("r%1").arg(i), {photo}));
    }
}

class ExternalCopy : public ::testing::Test {
protected:
    void SetUp() override {
        // Redirects the program settings, where the external folder and its status are kept per
        // data root, into the temporary directory; TearDown passes an empty path to undo this.
        setProgramSettingsFileForTesting(tmp.file("settings.ini"));
        loadRootWithReports(store, tmp, "root", 1, 12345);
        QDir().mkpath(folder());
    }
    void TearDown() override { setProgramSettingsFileForTesting({}); }
    QString folder() const { return tmp.file("usb/backups"); }
    QStringList namesIn(const QString& dir) const { return QDir(dir).entryList(QDir::Files, QDir::Name); }

    // A backup of `s` an hour after the one before, and its copy to the folder by `external`; the archive.
    QString backupAndCopy(Store& s, ExternalBackup& external) {
        // An hour between backups gives each archive a distinct millisecond stamp in its name,
        // which the pruning order and the sorted name checks rely on.
        clock.advanceSeconds(3600);
        QSignalSpy finished(&external, &ExternalBackup::finished);
        const QString archive = s.backup();
        // EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
        // returning void, and this helper returns the archive path.
        EXPECT_TRUE(finished.wait(20000));
        // The second signal argument, the failure message, is streamed only when a signal arrived,
        // so a timeout does not index an empty spy.
        EXPECT_TRUE(!finished.isEmpty() && finished.last().at(0).toBool())
            << (finished.isEmpty() ? "" : finished.last().at(1).toString().toStdString());
        return archive;
    }

    TempRoot tmp;
    FixedClock clock{kNow};
    Store store;
};

}  // namespace

TEST_F(ExternalCopy, OnlyThisDataRootsOwnCopiesAreEverDeleted) {
    // What the folder held before it was chosen: another data root's copies (a second program on its own
    // data root, or the old PC), archives brought from elsewhere, and files of the user's.
    clock.set(DateTime::local(2025, 1, 5, 9));
    // A second data root stands for another program or an old PC writing into the same folder
    // through its own ExternalBackup, so its copies are recorded as that root's own, not this
    // one's.
    Store other;
    loadRootWithReports(other, tmp, "other-root", 3, 777);
    {
        ExternalBackup otherExternal(other);
        otherExternal.setFolder(folder());
        for (int i = 0; i < 3; ++i) backupAndCopy(other, otherExternal);
    }
    // Two more of the other root's archives, dated earlier, are copied in by hand, so no
    // ExternalBackup ever recorded them.
    clock.set(DateTime::local(2024, 12, 1, 18));
    for (int i = 0; i < 2; ++i) {
        clock.advanceSeconds(86400);
        const QString made = other.backup();
        fileio::copyFile(made, folder() + "/" + QFileInfo(made).fileName());
    }
    tmp.write("usb/backups/notes.txt", "mine");
    tmp.write("usb/backups/backup-123.kobarun-backup", "not an archive at all");
    tmp.write("usb/backups/" + archiveName(1600000000000) + ".part", "another PC copying");
    tmp.write("usb/backups/" + archiveName(1600000000001) + ".0123456789abcdef0123456789abcdef.part", "and another");
    const std::map<QString, std::string> foreign = snapshot(folder());
    // Nine foreign files: three copies made by the other root, two hand-copied archives, the text
    // file, the fake archive and the two temporary files.
    ASSERT_EQ(foreign.size(), 9u);

    clock.set(kNow);
    ExternalBackup external(store);
    external.setFolder(folder());
    QStringList ours;
    // Nine copies against the seven that are kept means this root's two oldest copies must be
    // pruned, while every foreign file stays.
    for (int i = 0; i < 9; ++i) ours.push_back(QFileInfo(backupAndCopy(store, external)).fileName());

    std::map<QString, std::string> now = snapshot(folder());
    for (const auto& [name, bytes] : foreign) {
        ASSERT_TRUE(now.count(name)) << "deleted: " << name.toStdString();
        EXPECT_TRUE(now[name] == bytes) << "changed: " << name.toStdString();
        now.erase(name);
    }
    QStringList left;
    for (const auto& entry : now) left.push_back(entry.first);
    // The names differ only in equally long millisecond stamps, so sorting by name orders them
    // oldest first and mid(2) drops the two pruned ones.
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(left, ours.mid(2)) << "this root's seven newest copies, nothing else of its own";
    // The copies that remain must match byte for byte the archives in the data root's own backups
    // directory.
    for (const QString& name : ours.mid(2))
        EXPECT_EQ(fileio::readFile(folder() + "/" + name), fileio::readFile(store.backups() + "/" + name));
}

TEST_F(ExternalCopy, ACopyWhoseFileWasReplacedIsLeftAlone) {
    Store other;
    loadRootWithReports(other, tmp, "other-root", 2, 99);
    const std::string othersArchive = fileio::readFile(other.backup());

    struct Case {
        const char* what;
        // Given the oldest copy's path in the folder and the newest archive's path, returns the
        // bytes written over the oldest copy.
        std::function<std::string(const QString& oldest, const QString& newest)> replacement;
    };
    const Case cases[] = {
        {"another root's archive", [&](const QString&, const QString&) { return othersArchive; }},
        {"not an archive", [](const QString&, const QString&) { return std::string("a letter"); }},
        {"another of this root's archives",
         [](const QString&, const QString& newest) { return fileio::readFile(newest); }},
        {"the copy cut short",
         [](const QString& oldest, const QString&) {
             const std::string bytes = fileio::readFile(oldest);
             return bytes.substr(0, bytes.size() - 100);
         }},
    };
    for (const Case& c : cases) {
        const TempRoot usb;
        ExternalBackup external(store);
        external.setFolder(usb.path());
        QStringList made;
        // Seven copies fill the kept count, so the eighth backup would normally prune the oldest
        // one.
        for (int i = 0; i < 7; ++i) made.push_back(backupAndCopy(store, external));
        const QString oldest = usb.file(QFileInfo(made.front()).fileName());
        const std::string replacement = c.replacement(oldest, made.back());
        fileio::writeFile(oldest, replacement, false);

        // The replaced oldest copy no longer matches what this root recorded, so pruning keeps it
        // rather than deleting a file it did not write.
        backupAndCopy(store, external);
        ASSERT_TRUE(fileio::exists(oldest)) << c.what;
        EXPECT_TRUE(fileio::readFile(oldest) == replacement) << c.what;
        // Forgotten, so also later backups leave it; the copies after it are pruned as usual.
        backupAndCopy(store, external);
        EXPECT_TRUE(fileio::exists(oldest)) << c.what;
        // With the replaced file dropped from the record, the ninth backup prunes made[1]; eight
        // files remain: the replaced one plus seven own copies.
        EXPECT_FALSE(fileio::exists(usb.file(QFileInfo(made[1]).fileName()))) << c.what;
        EXPECT_EQ(QDir(usb.path()).entryList(QDir::Files).size(), 8) << c.what;
    }
}

TEST_F(ExternalCopy, AFileOfAnotherWriterUnderTheSameNameIsNeverOverwritten) {
    Store other;
    loadRootWithReports(other, tmp, "other-root", 2, 99);
    const std::string othersArchive = fileio::readFile(other.backup());
    // The name this root's next backup gets, and the one after it, are both taken.
    clock.advanceSeconds(3600);
    // Backup names carry the clock in milliseconds; the assertion below confirms the next archive
    // is named after ms exactly.
    const std::int64_t ms = clock::now().microsecondsSinceEpoch() / 1000;
    tmp.write("usb/backups/" + archiveName(ms), othersArchive);
    tmp.write("usb/backups/" + archiveName(ms + 1), "the user's");

    const QString archive = store.backup();
    ASSERT_EQ(QFileInfo(archive).fileName(), archiveName(ms));
    const FolderCopy copy = copyBackupToFolder(archive, folder(), store.root());
    EXPECT_TRUE(copy.made);
    // With ms and ms+1 both taken by other writers, the copy goes to the first free stamp, ms+2,
    // and neither existing file is overwritten.
    EXPECT_EQ(copy.path, folder() + "/" + archiveName(ms + 2));
    EXPECT_EQ(fileio::readFile(copy.path), fileio::readFile(archive));
    EXPECT_TRUE(tmp.read("usb/backups/" + archiveName(ms)) == othersArchive);
    EXPECT_EQ(tmp.read("usb/backups/" + archiveName(ms + 1)), "the user's");

    // The same archive again is there already; the copy under its own name too.
    const FolderCopy again = copyBackupToFolder(archive, folder(), store.root());
    EXPECT_FALSE(again.made);
    EXPECT_EQ(namesIn(folder()).size(), 3);
    QDir().mkpath(tmp.file("usb/elsewhere"));
    fileio::copyFile(archive, tmp.file("usb/elsewhere/" + QFileInfo(archive).fileName()));
    // A file with the archive's own name and identical bytes counts as the copy already made; the
    // returned path points at it.
    const FolderCopy there = copyBackupToFolder(archive, tmp.file("usb/elsewhere"), store.root());
    EXPECT_FALSE(there.made);
    EXPECT_EQ(there.path, tmp.file("usb/elsewhere/" + QFileInfo(archive).fileName()));
}

TEST_F(ExternalCopy, OnlyItsOwnCutOffTemporaryCopyIsRemoved) {
    const QString first = store.backup();
    // A copy cut off by a crash leaves its temporary file: keep the one seen while copying.
    QString temporary;
    std::string partial;
    // The callback runs while the copy is in progress; it records the temporary file's name and
    // its first observed contents, and returning true lets the copy go on.
    copyBackupToFolder(first, folder(), store.root(), [&] {
        for (const QString& name : namesIn(folder()))
            if (name.endsWith(".part")) temporary = name;
        if (!temporary.isEmpty() && partial.empty()) partial = tmp.read("usb/backups/" + temporary);
        return true;
    });
    ASSERT_FALSE(temporary.isEmpty());
    // The temporary name is the archive name followed by a dot, then a part specific to this root,
    // ending in .part.
    EXPECT_TRUE(temporary.startsWith(QFileInfo(first).fileName() + ".")) << temporary.toStdString();
    // Writing the file back with extra bytes stands in for a copy that was cut off by a crash and
    // left its temporary file behind.
    tmp.write("usb/backups/" + temporary, partial + "cut");
    // A plain .part file and one whose middle part is not this root's stand for other writers
    // whose copying is still in progress.
    const QString othersPart = QFileInfo(first).fileName() + ".part";
    tmp.write("usb/backups/" + othersPart, "another PC copying");
    const QString anotherRootsPart = QFileInfo(first).fileName() + ".00000000000000000000000000000000.part";
    tmp.write("usb/backups/" + anotherRootsPart, "another data root copying");

    clock.advanceSeconds(60);
    // The next copy removes only the leftover temporary file carrying this root's part; the other
    // two keep their contents.
    copyBackupToFolder(store.backup(), folder(), store.root());
    EXPECT_FALSE(fileio::exists(folder() + "/" + temporary));
    EXPECT_EQ(tmp.read("usb/backups/" + othersPart), "another PC copying");
    EXPECT_EQ(tmp.read("usb/backups/" + anotherRootsPart), "another data root copying");
}

TEST_F(ExternalCopy, FailuresNameTheReasonAndLeaveTheFolderAsItWas) {
    const QString archive = store.backup();
    // A file already in the folder, so the before and after listings show that no failing case
    // removes or adds anything.
    tmp.write("usb/backups/" + archiveName(1600000000000), "earlier copy");
    tmp.write("damaged/" + QFileInfo(archive).fileName(),
              withDamagedEntry(fileio::readFile(archive), "photos/r1/p1.jpg", 2000));

    struct Case {
        const char* what;
        QString archive;
        QString folder;
        // Returns true for the file operations that the FaultScope should make fail; an empty
        // function means no fault is injected.
        std::function<bool(fileio::Op, const QString&)> fault;
        // Expected prefix of the error message; when empty, only a non-empty message is required.
        QString message;
    };
    const QString missing = tmp.file("unplugged/backups");
    const Case cases[] = {
        {"missing folder",
         archive,
         missing,
         {},
         "コピー先のフォルダが見つかりません: " + QDir::toNativeSeparators(missing)},
        {"damaged copy", tmp.file("damaged/" + QFileInfo(archive).fileName()), folder(), {}, ""},
        {"full disk", archive, folder(),
         [&](fileio::Op op, const QString& p) { return op == fileio::Op::write && p.startsWith(folder()); },
         "テスト用の障害"},
        {"rename refused", archive, folder(),
         [&](fileio::Op op, const QString& p) { return op == fileio::Op::rename && p.startsWith(folder()); },
         "テスト用の障害"},
    };
    for (const Case& c : cases) {
        const QStringList before = namesIn(folder());
        std::optional<FaultScope> fault;
        // The scope is emplaced only for cases that have a fault, and reset before the listing is
        // compared, so the check itself reads the folder unhindered.
        if (c.fault) fault.emplace(c.fault);
        try {
            copyBackupToFolder(c.archive, c.folder, store.root());
            // Reached only if copyBackupToFolder returned instead of throwing Error, which every
            // case requires.
            ADD_FAILURE() << c.what << ": copied";
        } catch (const Error& e) {
            EXPECT_FALSE(e.message().isEmpty()) << c.what;
            if (!c.message.isEmpty()) {
                EXPECT_TRUE(e.message().startsWith(c.message)) << c.what << ": " << qPrintable(e.message());
            }
        }
        fault.reset();
        // Equal listings show that a failed copy, whether write or rename failed, leaves no
        // temporary file and no partial archive behind.
        EXPECT_EQ(namesIn(folder()), before) << c.what;
        // The missing destination is reported, never created, in every case.
        EXPECT_FALSE(fileio::exists(missing)) << "a missing folder is never made";
    }
}

TEST_F(ExternalCopy, EveryRegularBackupIsCopiedInTheBackgroundAndAFailureIsTriedAgain) {
    ExternalBackup external(store);
    QSignalSpy finished(&external, &ExternalBackup::finished);
    const QString made = store.backup();
    // A backup made before any folder is chosen emits no finished signal and starts no copy.
    EXPECT_EQ(finished.size(), 0) << "nothing is copied without a folder";
    EXPECT_FALSE(external.copying());

    // The first backup reaches the folder once one is chosen.
    external.setFolder(folder());
    // catchUp copies the backup that was made before the folder existed in the settings.
    external.catchUp();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(finished.last().at(0).toBool());
    EXPECT_TRUE(fileio::exists(folder() + "/" + QFileInfo(made).fileName()));
    ExternalBackupStatus status = external.status();
    EXPECT_EQ(status.folder, folder());
    // The clock has not moved since the backup, so the copy time is exactly kNow.
    EXPECT_EQ(status.lastCopyAt, kNow);
    EXPECT_FALSE(status.lastError);
    // Kept in the program's settings, not in the data file.
    EXPECT_EQ(readExternalBackupStatus(store.root()).folder, folder());
    EXPECT_FALSE(QString::fromStdString(fileio::readFile(store.file())).contains("usb"));
    // Catching up again finds it there.
    external.catchUp();
    // No signal within half a second means the second catchUp found the archive already in the
    // folder and copied nothing.
    EXPECT_FALSE(finished.wait(500));
    EXPECT_EQ(namesIn(folder()).size(), 1);

    // Unplugged: the backup is made all the same, the reason is kept, the last good copy stays.
    const QString usb = tmp.file("usb");
    // Renaming the parent directory makes the chosen folder vanish, standing in for an unplugged
    // drive.
    ASSERT_TRUE(QDir().rename(usb, tmp.file("usb-away")));
    // 3600'000'000 microseconds is one hour after kNow, giving the second backup a new name.
    clock.set(kNow.addMicroseconds(3600'000'000LL));
    const QString second = store.backup();
    EXPECT_TRUE(fileio::exists(second));
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_FALSE(finished.last().at(0).toBool());
    status = external.status();
    ASSERT_TRUE(status.lastError);
    EXPECT_TRUE(status.lastError->startsWith("コピー先のフォルダが見つかりません")) << qPrintable(*status.lastError);
    // The failed attempt keeps its reason in lastError while lastCopyAt still shows the last
    // successful copy.
    EXPECT_EQ(status.lastCopyAt, kNow);

    // Plugged in again: the next backup gets there and the failure is forgotten.
    ASSERT_TRUE(QDir().rename(tmp.file("usb-away"), usb));
    clock.set(kNow.addMicroseconds(7200'000'000LL));
    const QString third = store.backup();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(finished.last().at(0).toBool());
    status = external.status();
    // A successful copy clears the stored error and moves lastCopyAt to the time of this backup,
    // two hours after kNow.
    EXPECT_FALSE(status.lastError);
    EXPECT_EQ(status.lastCopyAt, kNow.addMicroseconds(7200'000'000LL));
    EXPECT_TRUE(fileio::exists(folder() + "/" + QFileInfo(third).fileName()));

    // Safety backups before a restore stay in the data root.
    store.backup("before-restore");
    // A backup with a name such as before-restore is kept in the data root only, so no finished
    // signal follows.
    EXPECT_FALSE(finished.wait(300));
}

TEST_F(ExternalCopy, SettingsAreKeptPerDataRoot) {
    const FolderCopy copy = copyBackupToFolder(store.backup(), folder(), store.root());
    // Each copy made for a root is recorded in that root's settings with its file name and its
    // report count.
    ASSERT_EQ(readOwnCopies(store.root()).size(), 1u);
    EXPECT_EQ(readOwnCopies(store.root()).front().name, QFileInfo(copy.path).fileName());
    EXPECT_EQ(readOwnCopies(store.root()).front().reports, 1);
    // A root with no copies, or one never loaded in this fixture, has an empty record.
    EXPECT_TRUE(readOwnCopies(tmp.file("other-root")).empty());

    ExternalBackup external(store);
    external.setFolder(folder());
    EXPECT_EQ(readExternalBackupStatus(store.root()).folder, folder());
    EXPECT_TRUE(readExternalBackupStatus(tmp.file("other-root")).folder.isEmpty());
    // Setting an empty folder clears the stored folder for this root.
    external.setFolder(QString());
    EXPECT_TRUE(readExternalBackupStatus(store.root()).folder.isEmpty());
}

TEST_F(ExternalCopy, TheFolderIsReadForTheRestoreListOnAWorker) {
    ExternalBackup external(store);
    // Without a folder there is nothing to scan, so no scan object is returned.
    EXPECT_EQ(external.scanFolder(), nullptr) << "no folder chosen";
    external.setFolder(folder());
    const QString mine = backupAndCopy(store, external);
    Store other;
    loadRootWithReports(other, tmp, "other-root", 3, 5);
    clock.advanceSeconds(60);
    const QString theirs = other.backup();
    fileio::copyFile(theirs, folder() + "/old-pc.kobarun-backup");
    // A copy of this root's archive that it did not write there is not counted as its own.
    fileio::copyFile(mine, folder() + "/by-hand.KOBARUN-BACKUP");
    tmp.write("usb/backups/backup-123.kobarun-backup", "not an archive at all");
    tmp.write("usb/backups/notes.txt", "mine");

    const std::shared_ptr<BackupFolderScan> scan = external.scanFolder();
    ASSERT_TRUE(scan);
    // The scan runs on a worker; polling every 10 ms up to 2000 times waits for it for up to 20
    // seconds.
    for (int i = 0; i < 2000 && !scan->finished(); ++i) QThread::msleep(10);
    const BackupFolderScan::State s = scan->state();
    ASSERT_TRUE(s.finished);
    EXPECT_FALSE(s.error);
    struct Expected {
        QString name;
        FolderArchive::State state;
        bool own;
        std::optional<std::int64_t> reports;
    };
    const Expected expected[] = {
        {"old-pc.kobarun-backup", FolderArchive::State::read, false, 3},
        {"by-hand.KOBARUN-BACKUP", FolderArchive::State::read, false, 1},
        {QFileInfo(mine).fileName(), FolderArchive::State::read, true, 1},
        {"backup-123.kobarun-backup", FolderArchive::State::unreadable, false, std::nullopt},
    };
    // Four entries: the text file is not listed, while the fake archive appears as unreadable.
    ASSERT_EQ(s.archives.size(), std::size(expected));
    for (const Expected& e : expected) {
        const auto a = std::find_if(s.archives.begin(), s.archives.end(),
                                    [&](const FolderArchive& x) { return QFileInfo(x.path).fileName() == e.name; });
        ASSERT_NE(a, s.archives.end()) << e.name.toStdString();
        EXPECT_EQ(a->state, e.state) << e.name.toStdString();
        EXPECT_EQ(a->own, e.own) << e.name.toStdString();
        EXPECT_EQ(a->reports, e.reports) << e.name.toStdString();
        if (e.state == FolderArchive::State::read) {
            // Each report here has exactly one photo, so a readable archive's photo count equals
            // its report count.
            EXPECT_EQ(a->photos, *e.reports) << e.name.toStdString();
            ASSERT_TRUE(a->createdAt);
        } else {
            EXPECT_FALSE(a->problem.isEmpty());
        }
    }
    // The other root's backup was made a minute after this root's copy.
    const auto old = std::find_if(s.archives.begin(), s.archives.end(),
                                  [](const FolderArchive& x) { return x.path.endsWith("old-pc.kobarun-backup"); });
    // The clock moved 60 seconds after this root's copy and not again before the other root's
    // backup, so that archive's creation time is the current clock time.
    EXPECT_EQ(old->createdAt->toLocal(), clock::now().toLocal());

    // A folder that is gone is told as such.
    ASSERT_TRUE(QDir().rename(tmp.file("usb"), tmp.file("usb-away")));
    const auto gone = external.scanFolder();
    // Up to 500 polls of 10 ms: a vanished folder ends the scan with an error for the whole folder
    // rather than per archive.
    for (int i = 0; i < 500 && !gone->finished(); ++i) QThread::msleep(10);
    ASSERT_TRUE(gone->state().error);
    EXPECT_TRUE(gone->state().error->startsWith("フォルダが見つかりません"));
}

TEST_F(ExternalCopy, AnExceptionOfNoStdTypeOnAWorkerIsReportedAndTheProgramGoesOn) {
    // The generic message that a worker reports when it catches an exception not derived from the
    // standard exception types.
    const QString unexpected = QStringLiteral("予期しないエラーが発生しました");
    ExternalBackup external(store);
    external.setFolder(folder());
    const QString copied = QFileInfo(backupAndCopy(store, external)).fileName();
    {
        // The copy fails: told, and kept as the folder's last error.
        ForeignFaultScope fault(
            [&](fileio::Op op, const QString& p) { return op == fileio::Op::write && p.startsWith(folder()); });
        QSignalSpy finished(&external, &ExternalBackup::finished);
        clock.advanceSeconds(3600);
        store.backup();
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_FALSE(finished.last().at(0).toBool());
        EXPECT_EQ(finished.last().at(1).toString(), unexpected);
        EXPECT_EQ(external.status().lastError, unexpected);
    }
    // The failed copy left nothing in the folder; only the copy from before the fault remains.
    EXPECT_EQ(namesIn(folder()), QStringList{copied});
    {
        // The restore list's reading: that archive cannot be read, for that reason; the reading ends.
        ForeignFaultScope fault(
            [&](fileio::Op op, const QString& p) { return op == fileio::Op::read && p.startsWith(folder()); });
        const auto scan = external.scanFolder();
        ASSERT_TRUE(scan);
        for (int i = 0; i < 2000 && !scan->finished(); ++i) QThread::msleep(10);
        const BackupFolderScan::State s = scan->state();
        ASSERT_TRUE(s.finished);
        EXPECT_FALSE(s.error);
        // The folder holds a single file, so the read fault makes that one archive unreadable with
        // the generic message, while the scan itself ends with no error.
        ASSERT_EQ(s.archives.size(), 1u);
        EXPECT_EQ(s.archives[0].state, FolderArchive::State::unreadable);
        EXPECT_EQ(s.archives[0].problem, unexpected);
    }
    // Both go on working.
    const QString next = QFileInfo(backupAndCopy(store, external)).fileName();
    EXPECT_TRUE(namesIn(folder()).contains(next));
}

TEST(ReportCounter, CountsTheTopLevelReportsOnly) {
    struct Case {
        const char* document;
        std::optional<std::int64_t> reports;
    };
    const Case cases[] = {
        {R"({"employees":[{"id":"a"}],"reports":[{},{"works":[{"photos":[{}]}]}],"issues":[{}]})", 2},
        {R"({"reports":[]})", 0},
        {R"({"reports":[{"original":"{\"reports\":[{},{}]} ]} \\"},{"x":"\\\"{"}]})", 2},
        {R"({"audit":[{"reports":[{},{}]}],"note":"\"reports\"","reports":[{}]})", 1},
        {R"( { "reports" : [ { } , { } , { } ] } )", 3},
        {R"({"employees":[]})", std::nullopt},
        {R"({"reports":[{},{})", std::nullopt},
        {R"([{"reports":[{}]}])", std::nullopt},
        {R"({"reports":[{}]}{"reports":[]})", std::nullopt},
        {R"({"reports":[{}]}})", std::nullopt},
    };
    for (const Case& c : cases) {
        ReportCounter whole;
        whole.add(c.document);
        EXPECT_EQ(whole.count(), c.reports) << c.document;
        ReportCounter bytewise;
        // Feeding one byte at a time must give the same result as feeding the whole document, so
        // state such as being inside a string or after an escape must carry across calls.
        for (const char ch : std::string_view(c.document)) bytewise.add(std::string_view(&ch, 1));
        EXPECT_EQ(bytewise.count(), c.reports) << c.document;
    }
}
