#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/storage/external_backup.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

const DateTime kNow = DateTime::local(2025, 6, 10, 9, 30, 0);

class ExternalCopy : public ::testing::Test {
protected:
    void SetUp() override {
        setProgramSettingsFileForTesting(tmp.file("settings.ini"));
        loadWithoutBackup(store, tmp.file("root"), Data(), DateTime::local(2025, 6, 10, 8));
        // Bytes that hardly compress, so that damage to the archive lands inside them.
        std::string photo(5000, '\0');
        std::uint32_t x = 12345;
        for (char& c : photo) c = char((x = x * 1103515245u + 12345u) >> 24);
        tmp.write("root/photos/r1/p1.jpg", photo);
        store.data.reports.push_back(reportWithPhotos("r1", {"photos/r1/p1.jpg"}));
        QDir().mkpath(folder());
    }
    void TearDown() override { setProgramSettingsFileForTesting({}); }
    QString folder() const { return tmp.file("usb/backups"); }
    QStringList namesIn(const QString& dir) const { return QDir(dir).entryList(QDir::Files, QDir::Name); }

    TempRoot tmp;
    FixedClock clock{kNow};
    Store store;
};

QString archiveName(std::int64_t ms) { return QStringLiteral("backup-%1.kobarun-backup").arg(ms); }

}  // namespace

TEST_F(ExternalCopy, CopiesChecksAndKeepsTheSevenNewest) {
    const std::int64_t base = 1600000000000;
    for (int i = 0; i < 8; ++i) tmp.write("usb/backups/" + archiveName(base + i), "old");
    tmp.write("usb/backups/before-restore-1.kobarun-backup", "safety");
    tmp.write("usb/backups/notes.txt", "mine");
    tmp.write("usb/backups/" + archiveName(base) + ".part", "cut off");
    const QString archive = store.backup();

    const QString copy = copyBackupToFolder(archive, folder());
    EXPECT_EQ(copy, folder() + "/" + QFileInfo(archive).fileName());
    EXPECT_EQ(fileio::readFile(copy), fileio::readFile(archive));
    QStringList expected{QFileInfo(archive).fileName()};
    for (int i = 7; i >= 2; --i) expected << archiveName(base + i);
    EXPECT_EQ(backupsInFolder(folder()).replaceInStrings(folder() + "/", ""), expected);
    // Other files stay; the leftover of a copy cut off does not.
    EXPECT_TRUE(fileio::exists(folder() + "/before-restore-1.kobarun-backup"));
    EXPECT_TRUE(fileio::exists(folder() + "/notes.txt"));
    EXPECT_TRUE(namesIn(folder()).filter(".part").isEmpty());
}

TEST_F(ExternalCopy, FailuresNameTheReasonAndLeaveTheFolderAsItWas) {
    const QString archive = store.backup();
    tmp.write("usb/backups/" + archiveName(1600000000000), "earlier copy");
    tmp.write("damaged/" + QFileInfo(archive).fileName(),
              withDamagedEntry(fileio::readFile(archive), "photos/r1/p1.jpg", 2000));

    struct Case {
        const char* what;
        QString archive;
        QString folder;
        std::function<bool(fileio::Op, const QString&)> fault;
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
    };
    for (const Case& c : cases) {
        const QStringList before = namesIn(folder());
        std::optional<FaultScope> fault;
        if (c.fault) fault.emplace(c.fault);
        try {
            copyBackupToFolder(c.archive, c.folder);
            ADD_FAILURE() << c.what << ": copied";
        } catch (const Error& e) {
            EXPECT_FALSE(e.message().isEmpty()) << c.what;
            if (!c.message.isEmpty()) {
                EXPECT_TRUE(e.message().startsWith(c.message)) << c.what << ": " << qPrintable(e.message());
            }
        }
        fault.reset();
        EXPECT_EQ(namesIn(folder()), before) << c.what;
        EXPECT_FALSE(fileio::exists(missing)) << "a missing folder is never made";
    }
}

TEST_F(ExternalCopy, EveryRegularBackupIsCopiedInTheBackgroundAndAFailureIsTriedAgain) {
    ExternalBackup external(store);
    QSignalSpy finished(&external, &ExternalBackup::finished);
    const QString made = store.backup();
    EXPECT_EQ(finished.size(), 0) << "nothing is copied without a folder";
    EXPECT_FALSE(external.copying());

    // The first backup reaches the folder once one is chosen.
    external.setFolder(folder());
    external.catchUp();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(finished.last().at(0).toBool());
    EXPECT_TRUE(fileio::exists(folder() + "/" + QFileInfo(made).fileName()));
    ExternalBackupStatus status = external.status();
    EXPECT_EQ(status.folder, folder());
    EXPECT_EQ(status.lastCopyAt, kNow);
    EXPECT_FALSE(status.lastError);
    // Kept in the program's settings, not in the data file.
    EXPECT_EQ(readExternalBackupStatus(store.root()).folder, folder());
    EXPECT_FALSE(QString::fromStdString(fileio::readFile(store.file())).contains("usb"));

    // Unplugged: the backup is made all the same, the reason is kept, the last good copy stays.
    const QString usb = tmp.file("usb");
    ASSERT_TRUE(QDir().rename(usb, tmp.file("usb-away")));
    clock.set(kNow.addMicroseconds(3600'000'000LL));
    const QString second = store.backup();
    EXPECT_TRUE(fileio::exists(second));
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_FALSE(finished.last().at(0).toBool());
    status = external.status();
    ASSERT_TRUE(status.lastError);
    EXPECT_TRUE(status.lastError->startsWith("コピー先のフォルダが見つかりません")) << qPrintable(*status.lastError);
    EXPECT_EQ(status.lastCopyAt, kNow);

    // Plugged in again: the next backup gets there and the failure is forgotten.
    ASSERT_TRUE(QDir().rename(tmp.file("usb-away"), usb));
    clock.set(kNow.addMicroseconds(7200'000'000LL));
    const QString third = store.backup();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(finished.last().at(0).toBool());
    status = external.status();
    EXPECT_FALSE(status.lastError);
    EXPECT_EQ(status.lastCopyAt, kNow.addMicroseconds(7200'000'000LL));
    EXPECT_TRUE(fileio::exists(folder() + "/" + QFileInfo(third).fileName()));

    // Safety backups before a restore stay in the data root.
    store.backup("before-restore");
    EXPECT_FALSE(finished.wait(300));
}

TEST_F(ExternalCopy, SettingsAreKeptPerDataRoot) {
    ExternalBackup external(store);
    external.setFolder(folder());
    EXPECT_EQ(readExternalBackupStatus(store.root()).folder, folder());
    EXPECT_TRUE(readExternalBackupStatus(tmp.file("other-root")).folder.isEmpty());
    external.setFolder(QString());
    EXPECT_TRUE(readExternalBackupStatus(store.root()).folder.isEmpty());
}
