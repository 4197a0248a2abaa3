// The Windows file rules as file_io follows them everywhere when they are on: what is open cannot be renamed
// over or removed, and a file open without sharing for deletion cannot be renamed. The store lets go of its
// data file before it replaces it, whoever still holds the package contents read from it.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/model/errors.h"
#include "core/storage/background_backup.h"
#include "core/storage/data_file.h"
#include "core/storage/file_io.h"
#include "core/storage/journal.h"
#include "core/storage/store.h"
#include "core/storage/zip_archive.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

// Turns the rules on (or off) for one test, and back to what the environment says afterwards.
class RulesScope {
public:
    explicit RulesScope(bool on) { fileio::setWindowsFileRulesForTesting(on); }
    ~RulesScope() { fileio::setWindowsFileRulesForTesting(std::nullopt); }
};

// One way of holding a file open, as the program does.
struct Holder {
    const char* name;
    std::function<std::shared_ptr<void>(const QString& path)> open;
    bool renamable;  // shared for deletion: the file itself may be renamed while held
};

const Holder kHolders[] = {
    {"read piece by piece", [](const QString& p) { return std::shared_ptr<void>(fileio::openForReading(p)); }, false},
    {"written piece by piece", [](const QString& p) { return std::make_shared<fileio::FileWriter>(p); }, false},
    {"read at any offset", [](const QString& p) { return std::shared_ptr<void>(fileio::ReadOnlyFile::open(p)); }, true},
};

}  // namespace

TEST(WindowsFileRules, AnOpenFileCannotBeReplacedOrRemovedUntilItIsClosed) {
    const RulesScope rules(true);
    for (const Holder& h : kHolders) {
        SCOPED_TRACE(h.name);
        TempRoot tmp;
        tmp.write("data.json", "old");
        tmp.write("data.json.tmp", "new");
        tmp.write("photos/a.jpg", "jpeg");
        {
            const auto held = h.open(tmp.file("data.json"));
            EXPECT_THROW(fileio::renameReplace(tmp.file("data.json.tmp"), tmp.file("data.json")), FileError);
            EXPECT_THROW(fileio::removeFile(tmp.file("data.json")), FileError);
            EXPECT_THROW(fileio::writeFile(tmp.file("data.json"), "x"), FileError);
            // Letter case does not tell files apart on Windows.
            EXPECT_THROW(fileio::removeFile(tmp.file("DATA.json")), FileError);
            EXPECT_EQ(tmp.read("data.json.tmp"), "new") << "nothing happened";
            // A folder holding an open file cannot be renamed or removed either.
            const auto photo = h.open(tmp.file("photos/a.jpg"));
            EXPECT_THROW(fileio::renameFolder(tmp.file("photos"), tmp.file("photos.old")), FileError);
            EXPECT_THROW(fileio::removeTree(tmp.file("photos")), FileError);
        }
        // Closed, everything works.
        fileio::renameReplace(tmp.file("data.json.tmp"), tmp.file("data.json"));
        EXPECT_EQ(tmp.read("data.json"), "new");
        fileio::renameFolder(tmp.file("photos"), tmp.file("photos.old"));
        fileio::removeTree(tmp.file("photos.old"));
        fileio::removeFile(tmp.file("data.json"));
        EXPECT_FALSE(fileio::exists(tmp.file("data.json")));
    }
}

TEST(WindowsFileRules, AFileOpenSharedForDeletionMayBeRenamedAndItsHandleFollowsIt) {
    const RulesScope rules(true);
    for (const Holder& h : kHolders) {
        SCOPED_TRACE(h.name);
        TempRoot tmp;
        tmp.write("data.json.tmp", "new");
        tmp.write("other", "other");
        const auto held = h.open(tmp.file("data.json.tmp"));
        if (!h.renamable) {
            EXPECT_THROW(fileio::renameReplace(tmp.file("data.json.tmp"), tmp.file("data.json")), FileError);
            continue;
        }
        fileio::renameReplace(tmp.file("data.json.tmp"), tmp.file("data.json"));
        // Held under its new name now: that one cannot be replaced, the old name is free.
        EXPECT_THROW(fileio::renameReplace(tmp.file("other"), tmp.file("data.json")), FileError);
        tmp.write("data.json.tmp", "again");
        fileio::removeFile(tmp.file("data.json.tmp"));
    }
}

TEST(WindowsFileRules, OffTheFilesFollowThisSystemsRules) {
    const RulesScope rules(false);
    TempRoot tmp;
    tmp.write("data.json", "old");
    tmp.write("data.json.tmp", "new");
    const auto held = fileio::openForReading(tmp.file("data.json"));
    fileio::renameReplace(tmp.file("data.json.tmp"), tmp.file("data.json"));
    EXPECT_EQ(tmp.read("data.json"), "new");
    EXPECT_EQ(held->readAll(), QByteArray("old"));
}

namespace {

const DateTime kNow = DateTime::local(2025, 6, 10, 9, 30);

std::shared_ptr<Report> reportWithContent(int n) {
    Json original = Json::object();
    original["memo"] = "現場メモ " + std::to_string(n);
    original["photos"] = Json::array({Json{{"data", std::string(2000 + n * 10, char('a' + n % 26))}}});
    return reportWithPhotos(QStringLiteral("r%1").arg(n), {}, original);
}

Data withReports(int count) {
    Data d;
    for (int i = 1; i <= count; ++i) d.reports.push_back(reportWithContent(i));
    return d;
}

}  // namespace

TEST(WindowsFileRules, ARewriteLetsGoOfTheOldDataFileWhoeverStillHoldsItsContents) {
    const RulesScope rules(true);
    TempRoot tmp;
    FixedClock clock(kNow);
    Store store;
    loadWithoutBackup(store, tmp.path(), withReports(4), kNow);
    // Held elsewhere: a copy an export writes from, and a report removed since that only a window keeps.
    const auto exportCopy = store.readOnlyCopy(store.data.clone());
    const std::string copied = encodeDataFile(exportCopy->data);
    const std::shared_ptr<Report> removed = store.data.reports.back();
    const std::string removedText(removed->original.text().view());
    store.change(OnSaveFailure::rollBack, [&] { store.data.reports.pop_back(); });

    ASSERT_NO_THROW(store.compact());
    EXPECT_EQ(tmp.read("data.json"), encodeDataFile(store.data));
    EXPECT_EQ(std::string(removed->original.text().view()), removedText);
    EXPECT_EQ(encodeDataFile(exportCopy->data), copied);

    // On a worker while the daily backup archives a copy on another one.
    BackgroundBackup backup(store);
    QSignalSpy finished(&backup, &BackgroundBackup::finished);
    QSignalSpy failed(&backup, &BackgroundBackup::failed);
    backup.start();
    const std::string archived = encodeDataFile(store.data);
    store.compactionThreshold = 1;
    store.change(OnSaveFailure::keep, [&] { store.data.laborMinutesPerDay = 450; });
    ASSERT_TRUE(store.compacting());
    store.compactionThreshold.reset();
    store.finishCompaction();
    EXPECT_TRUE(journal::files(tmp.path()).isEmpty()) << "the new file took the old one's place";
    ASSERT_TRUE(finished.wait(30000)) << (failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
    const auto zip = ZipReader::open(fileio::readFile(finished.first().first().toString()));
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->read(*zip->find(QStringLiteral("data.json")), 1 << 24).value_or(""), archived);

    // And once more in the foreground (the close).
    store.change(OnSaveFailure::keep, [&] { store.data.laborMinutesPerDay = 420; });
    ASSERT_NO_THROW(store.compact());
    Store next;
    next.load(tmp.path());
    EXPECT_EQ(encodeDataFile(next.data), encodeDataFile(store.data));
}

TEST(WindowsFileRules, ARewriteWhoseRenameFailsPutsEverythingBack) {
    const RulesScope rules(true);
    TempRoot tmp;
    FixedClock clock(kNow);
    Store store;
    loadWithoutBackup(store, tmp.path(), withReports(3), kNow);
    const std::shared_ptr<Report> removed = store.data.reports.back();
    store.change(OnSaveFailure::rollBack, [&] { store.data.reports.pop_back(); });
    const std::string expected = encodeDataFile(store.data);
    {
        FaultScope fault([](fileio::Op op, const QString& path) {
            return op == fileio::Op::rename && path.endsWith(QStringLiteral("data.json.tmp"));
        });
        EXPECT_THROW(store.compact(), FileError);
    }
    // Everything reads as before; the next rewrite replaces the pending file and the data file.
    EXPECT_EQ(encodeDataFile(store.data), expected);
    EXPECT_EQ(removed->original.value(), reportWithContent(3)->original.value());
    ASSERT_NO_THROW(store.compact());
    EXPECT_EQ(tmp.read("data.json"), expected);
    EXPECT_FALSE(fileio::exists(store.file() + ".tmp"));
    EXPECT_EQ(removed->original.value(), reportWithContent(3)->original.value());
}

TEST(WindowsFileRules, ARestoreRemovesTheFileItReplacedWhileAWindowStillHoldsOneOfItsReports) {
    const RulesScope rules(true);
    TempRoot tmp;
    FixedClock clock(kNow);
    Store store;
    loadWithoutBackup(store, tmp.path(), withReports(3), kNow);
    const QString archive = store.backup();
    store.change(OnSaveFailure::keep, [&] { store.data.reports.push_back(reportWithContent(7)); });
    store.compact();
    const std::shared_ptr<Report> held = store.data.reports.back();

    store.restore(archive);
    EXPECT_EQ(store.data.reports.size(), 3u);
    EXPECT_FALSE(fileio::exists(store.file() + ".pre-restore"));
    EXPECT_EQ(held->original.value(), reportWithContent(7)->original.value());
    Store next;
    next.load(tmp.path());
    EXPECT_EQ(encodeDataFile(next.data), encodeDataFile(store.data));
}
