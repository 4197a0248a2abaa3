/*
 * Tests how Store loads a data root and saves to it, using temporary roots and a fixed clock so
 * that the stamps in preserved and copied file names can be computed. Loading creates a fresh
 * root, chooses between a damaged or valid data.json and a leftover data.json.tmp, rewrites what
 * it read, moves absolute photo paths into the root and decides whether the daily backup is due
 * without writing it. Saving is checked under injected write, flush and rename failures, a full
 * disk, a save started from a saved listener and a history line that is never saved. A
 * random-damage loop checks that a bad data file is reported and left untouched.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <nlohmann/json.hpp>

#include "core/storage/data_file.h"
#include "core/storage/data_root.h"
#include "core/storage/file_io.h"
#include "core/storage/journal.h"
#include "core/storage/store.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

// Tests stamp preserved and copied files from this instant, so their expected names are computed
// from it.
const DateTime kNow = DateTime::local(2025, 6, 10, 9, 30, 0, 250);

// A valid data file text whose man-day basis tells which candidate was loaded.
std::string document(int basis) {
    Data d;
    d.laborMinutesPerDay = basis;
    d.introducedAt = DateTime::local(2024, 1, 1);
    // 3600 × 1,000,000 µs puts the last backup one hour before kNow, well inside the 24 hours
    // after which the daily backup falls due.
    d.lastBackupAt = kNow.addMicroseconds(-3600LL * 1000000);  // no automatic backup
    return encodeDataFile(d);
}

std::string fixture(const char* name) {
    return fileio::readFile(QStringLiteral(KOBARUN_FIXTURES_DIR "/") + QString::fromUtf8(name));
}

// Returns the load error's message, or an empty string when the load succeeds, so a table of cases
// can compare outcomes as text.
QString loadError(Store& store, const QString& root) {
    try {
        store.load(root);
    } catch (const std::exception& e) {
        return errorMessage(e);
    }
    return {};
}

}  // namespace

TEST(StoreLoadTest, NewRootGetsFoldersAndDataFileAndItsFirstBackupIsDue) {
    TempRoot tmp;
    FixedClock clock(kNow);
    const QString root = tmp.file("new/root");
    Store store;
    store.load(root);
    EXPECT_TRUE(QFileInfo(root + "/photos").isDir());
    EXPECT_TRUE(QFileInfo(root + "/backups").isDir());
    EXPECT_EQ(store.file(), root + "/data.json");
    ASSERT_TRUE(store.data.introducedAt.has_value());
    EXPECT_EQ(*store.data.introducedAt, kNow);
    // The start leaves the backup to the window, which writes it in the background.
    EXPECT_FALSE(store.data.lastBackupAt.has_value());
    EXPECT_TRUE(store.dailyBackupDue());
    // With no lastBackupAt the daily backup counts as due, yet no backup file exists, because
    // loading does not write one.
    EXPECT_TRUE(backupsEnding(store, ".kobarun-backup").isEmpty());
    EXPECT_FALSE(store.startupBackupError.has_value());
    EXPECT_EQ(storedText(root), encodeDataFile(store.data));
    EXPECT_TRUE(Json::parse(storedText(root))["reports"].empty());
    // A successful start-up save leaves no pending file behind.
    EXPECT_FALSE(fileio::exists(store.file() + ".tmp"));
}

TEST(StoreLoadTest, DataRootComesFromTheEnvironmentUnlessEmpty) {
    // The variable is saved first and restored afterwards; the checks use EXPECT rather than
    // ASSERT, so a failed check cannot skip the restore.
    const QByteArray saved = qgetenv("KOBARUN_DATA_DIR");
    qputenv("KOBARUN_DATA_DIR", "/some/where");
    EXPECT_EQ(dataRootFromEnvironment(), "/some/where");
    // An empty value counts as unset and gives the fallback path, which must have something in
    // front of its final folder name.
    qputenv("KOBARUN_DATA_DIR", "");
    const QString fallback = dataRootFromEnvironment();
    EXPECT_TRUE(fallback.endsWith("/HanamokuManager")) << qPrintable(fallback);
    EXPECT_GT(fallback.size(), QString("/HanamokuManager").size());
    qputenv("KOBARUN_DATA_DIR", saved);

    TempRoot tmp;
    FixedClock clock(kNow);
    qputenv("KOBARUN_DATA_DIR", tmp.file("env-root").toUtf8());
    Store store;
    // load() without an argument takes its root from the variable and creates the data file there.
    store.load();
    EXPECT_EQ(store.root(), tmp.file("env-root"));
    EXPECT_TRUE(fileio::exists(tmp.file("env-root/data.json")));
    qputenv("KOBARUN_DATA_DIR", saved);
}

TEST(StoreLoadTest, RecoveryChoosesBetweenDataFileAndPendingSave) {
    // The first 40 characters of a valid file do not parse, which gives a damaged data file.
    const std::string truncated = document(400).substr(0, 40);
    const std::string noSites = R"({"reports": [], "employees": []})";
    const std::string emptyWorks =
        R"({"reports": [{"id": "r", "personId": "p", "worker": "w", "hash": "h", "date": "2025-01-01",
            "updatedAt": "2025-01-01", "receivedAt": "2025-01-01", "original": {}, "works": []}],
            "sites": [], "employees": []})";
    // Found by fuzzing: a number beyond a double escaped as the JSON library's own exception and ended
    // the start with it, without recovery.
    std::string overflowing = document(400);
    // Replaces the first occurrence of 400 in the encoded text with a number too large for a
    // double.
    overflowing.replace(overflowing.find("400"), 3, "1e999");
    // A single control byte works as the marker because no file text in the table is exactly that
    // byte.
    const std::string none = "\x01";  // marker: file absent
    struct Case {
        const char* name;
        std::string main;
        std::string pending;
        int loadedBasis;  // 0: load fails with the recovery message
        // Whether the damaged data file is kept as data.json.preserved-<stamp> because the pending
        // save was loaded instead.
        bool mainPreserved;
    };
    // A valid data.json is preferred, and a valid pending file wins only when it is not. A file
    // without its sites list, or with a report that has no work blocks, counts as damaged. With
    // neither file present the result is new data with the 480-minute basis.
    const Case cases[] = {
        {"both valid: the data file wins", document(400), document(420), 400, false},
        {"data file truncated, pending valid", truncated, document(420), 420, true},
        {"data file truncated, no pending", truncated, none, 0, false},
        {"only a valid pending save", none, document(420), 420, false},
        {"neither file: new data", none, none, 480, false},
        {"data file valid, pending damaged", document(400), "{\"reports\": 1}", 400, false},
        {"both damaged", truncated, "not json", 0, false},
        {"only a damaged pending save", none, noSites, 0, false},
        {"data file without sites", noSites, none, 0, false},
        {"report without work blocks", emptyWorks, none, 0, false},
        {"report without work blocks, pending valid", emptyWorks, document(420), 420, true},
        {"number out of range, pending valid", overflowing, document(420), 420, true},
        {"number out of range, no pending", overflowing, none, 0, false},
        {"data file valid, pending with a number out of range", document(400), overflowing, 400, false},
    };
    // Each case gets its own root and clock, so no preserved file from one case is seen by the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot tmp;
        FixedClock clock(kNow);
        if (c.main != none) tmp.write("data.json", c.main);
        if (c.pending != none) tmp.write("data.json.tmp", c.pending);
        Store store;
        const QString error = loadError(store, tmp.path());
        const QStringList names = entryNames(tmp.path());
        const auto preserved = [&](const QString& head) {
            QStringList out;
            for (const QString& n : names)
                if (n.startsWith(head)) out << n;
            return out;
        };
        // Preserved files are suffixed with kNow in microseconds since the epoch.
        const QString stamp = QString::number(kNow.microsecondsSinceEpoch());
        // A pending save is always kept, whatever the outcome.
        if (c.pending != none) {
            ASSERT_EQ(preserved("data.json.tmp.preserved-"), QStringList{"data.json.tmp.preserved-" + stamp});
            EXPECT_EQ(tmp.read("data.json.tmp.preserved-" + stamp), c.pending);
        } else {
            EXPECT_TRUE(preserved("data.json.tmp.preserved-").isEmpty());
        }
        if (c.loadedBasis == 0) {
            EXPECT_EQ(error, "保存データを復旧できません。元ファイルは保持されています");
            // Neither file is changed.
            if (c.main != none) {
                EXPECT_EQ(tmp.read("data.json"), c.main);
            }
            if (c.pending != none) {
                EXPECT_EQ(tmp.read("data.json.tmp"), c.pending);
            }
            // data.json must not have been created when the case started without one.
            EXPECT_FALSE(fileio::exists(tmp.file("data.json")) && c.main == none);
            EXPECT_TRUE(preserved("data.json.preserved-").isEmpty());
            continue;
        }
        ASSERT_EQ(error, "");
        EXPECT_EQ(store.data.laborMinutesPerDay, c.loadedBasis);
        // After a successful load, the start-up save has written exactly the loaded data.
        EXPECT_EQ(storedText(tmp.path()), encodeDataFile(store.data));
        EXPECT_FALSE(fileio::exists(tmp.file("data.json.tmp")));  // replaced by the start-up save
        if (c.mainPreserved) {
            ASSERT_EQ(preserved("data.json.preserved-"), QStringList{"data.json.preserved-" + stamp});
            EXPECT_EQ(tmp.read("data.json.preserved-" + stamp), c.main);
        } else {
            EXPECT_TRUE(preserved("data.json.preserved-").isEmpty());
        }
    }
}

TEST(StoreLoadTest, UnknownStatusEndsLoadWithoutTouchingTheFiles) {
    TempRoot tmp;
    FixedClock clock(kNow);
    const std::string bad =
        R"({"reports": [], "employees": [], "sites": [{"id": "s", "name": "n", "status": "closed", "createdAt": "2024-01-01"}]})";
    tmp.write("data.json", bad);
    tmp.write("data.json.tmp", document(420));
    Store store;
    // An unknown site status ends the load with ArgumentError instead of going through recovery,
    // so the valid pending file is not used and both files stay as written.
    EXPECT_THROW(store.load(tmp.path()), ArgumentError);
    EXPECT_EQ(tmp.read("data.json"), bad);
    EXPECT_EQ(tmp.read("data.json.tmp"), document(420));
}

TEST(StoreLoadTest, StartupSaveWritesAReadFileBackByteForByte) {
    TempRoot tmp;
    // Within a day of the fixture's last backup, so nothing but the start-up save touches the file.
    FixedClock clock(DateTime::utc(2025, 5, 4, 8, 0));
    const std::string text = fixture("data_realistic.json");
    tmp.write("data.json", text);
    Store store;
    store.load(tmp.path());
    // The start-up save reproduces the fixture byte for byte, so the encoder's output matches this
    // file's layout exactly.
    EXPECT_EQ(tmp.read("data.json"), text);
    EXPECT_TRUE(backupsEnding(store, ".kobarun-backup").isEmpty());
}

TEST(StoreLoadTest, IntroducedAtIsSetOnceAndKept) {
    TempRoot tmp;
    FixedClock clock(kNow);
    {
        Store store;
        store.load(tmp.path());
        EXPECT_EQ(*store.data.introducedAt, kNow);
    }
    // Three days later, the second load reads introducedAt from the file instead of taking it from
    // the clock again.
    clock.advanceSeconds(3 * 86400);
    Store again;
    again.load(tmp.path());
    EXPECT_EQ(*again.data.introducedAt, kNow);
}

TEST(StoreLoadTest, DailyBackupIsDueAfterWholeDaysSinceTheLastOne) {
    struct Case {
        const char* name;
        // How long before kNow the last backup was; nullopt leaves it unset and a negative value
        // places it after kNow.
        std::optional<std::int64_t> minutesAgo;
        bool backsUp;
    };
    const Case cases[] = {
        {"never backed up", std::nullopt, true},
        {"exactly 24 hours", 24 * 60, true},
        {"23 hours 59 minutes", 24 * 60 - 1, false},
        {"two days", 48 * 60, true},
        {"in the future", -60, false},
        {"far in the future", -48 * 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot tmp;
        FixedClock clock(kNow);
        Data d;
        d.introducedAt = kNow;
        // Minutes become microseconds: 24 × 60 minutes is 86,400,000,000 µs, exactly one day,
        // which already counts as due.
        if (c.minutesAgo) d.lastBackupAt = kNow.addMicroseconds(-*c.minutesAgo * 60 * 1000000);
        tmp.write("data.json", encodeDataFile(d));
        Store store;
        store.load(tmp.path());
        EXPECT_EQ(store.dailyBackupDue(), c.backsUp);
        // Loading never writes the backup itself.
        EXPECT_TRUE(backupsEnding(store, ".kobarun-backup").isEmpty());
    }
}

TEST(StoreSaveTest, FailedRewriteKeepsThePreviousDataFileAndTheJournal) {
    // Each file operation in turn is made to fail on the pending file while compact rewrites the
    // data file.
    for (const fileio::Op failing : {fileio::Op::write, fileio::Op::flush, fileio::Op::rename}) {
        SCOPED_TRACE(int(failing));
        TempRoot tmp;
        FixedClock clock(kNow);
        Store store;
        store.load(tmp.path());
        // Read before save(), yet the check after the failed compact still matches it, so save()
        // itself left data.json as it was and the 420 reached only the journal.
        const std::string before = tmp.read("data.json");
        store.data.laborMinutesPerDay = 420;
        store.save();
        {
            FaultScope fault(
                [&](fileio::Op op, const QString& path) { return op == failing && path.endsWith("data.json.tmp"); });
            EXPECT_THROW(store.compact(), FileError);
        }
        EXPECT_EQ(tmp.read("data.json"), before);
        EXPECT_EQ(Store::storedData(tmp.path()).laborMinutesPerDay, 420) << "the journal still holds the save";
        EXPECT_EQ(store.data.laborMinutesPerDay, 420);
        if (failing == fileio::Op::rename) {
            // The new text waits in the pending file; the next start prefers the valid data file and its journal.
            EXPECT_EQ(Store::validatedData(tmp.read("data.json.tmp")).laborMinutesPerDay, 420);
            Store next;
            next.load(tmp.path());
            EXPECT_EQ(next.data.laborMinutesPerDay, 420);
        } else {
            // Without the fault, the retried compact writes the in-memory data into data.json.
            store.compact();
            EXPECT_EQ(tmp.read("data.json"), encodeDataFile(store.data));
        }
    }
}

TEST(StoreSaveTest, SaveFromASavedListenerRunsAfterTheFirst) {
    TempRoot tmp;
    FixedClock clock(kNow);
    Store store;
    store.load(tmp.path());
    int calls = 0;
    std::vector<int> basisOnDisk;
    // With &store as context and both on one thread, the slot runs directly inside save(); it
    // records the basis on disk at each notification and starts a second save from within the
    // first.
    QObject::connect(&store, &Store::saved, &store, [&] {
        basisOnDisk.push_back(Store::storedData(tmp.path()).laborMinutesPerDay);
        if (++calls == 1) {
            store.data.laborMinutesPerDay = 300;
            store.save();
        }
    });
    store.data.laborMinutesPerDay = 200;
    store.save();
    EXPECT_EQ(calls, 2);
    // 200 and then 300 shows that the second save ran only after the first had reached the disk
    // and notified, not part way through it.
    EXPECT_EQ(basisOnDisk, (std::vector<int>{200, 300}));
    EXPECT_EQ(storedText(tmp.path()), encodeDataFile(store.data));
}

TEST(StoreSaveTest, LogWithoutSaveStaysInMemory) {
    TempRoot tmp;
    FixedClock clock(kNow);
    Store store;
    store.load(tmp.path());
    const std::string before = tmp.read("data.json");
    const std::size_t lines = store.data.audit.size();
    // log adds a history line stamped with the clock but does not save it, so the file and the
    // audit count read back from disk stay the same.
    store.log("会社設定変更", "1人工基準時間", "480分 → 450分");
    ASSERT_EQ(store.data.audit.size(), lines + 1);
    EXPECT_EQ(store.data.audit.back()->at, kNow);
    EXPECT_EQ(store.data.audit.back()->note, "480分 → 450分");
    EXPECT_EQ(tmp.read("data.json"), before);
    EXPECT_EQ(Store::storedData(tmp.path()).audit.size(), lines);
}

TEST(StoreLoadTest, AbsolutePhotoReferencesAreCopiedAsideBeforeMigration) {
    TempRoot tmp;
    FixedClock clock(kNow);
    tmp.write("elsewhere/IMG_1.JPG", "jpeg bytes");
    Data d;
    d.introducedAt = kNow;
    // lastBackupAt at kNow keeps the daily backup off, so the only file in the backups folder is
    // the copy made before migration.
    d.lastBackupAt = kNow;
    d.reports.push_back(reportWithPhotos("r1", {tmp.file("elsewhere/IMG_1.JPG")}));
    const std::string before = encodeDataFile(d);
    tmp.write("root/data.json", before);
    Store store;
    store.load(tmp.file("root"));
    // Unlike preserved files, this copy is stamped in milliseconds since the epoch.
    const QString copy = "before-photo-migration-" + QString::number(kNow.microsecondsSinceEpoch() / 1000) + ".json";
    EXPECT_EQ(backupsEnding(store, ".json"), QStringList{copy});
    EXPECT_EQ(fileio::readFile(store.backups() + "/" + copy), before);
    // The absolute path becomes a path under the root's photos folder, and the image bytes are
    // copied there.
    EXPECT_EQ(store.data.reports[0]->works[0].photos[0].path, "photos/r1/p1.jpg");
    EXPECT_EQ(tmp.read("root/photos/r1/p1.jpg"), "jpeg bytes");
}

TEST(StoreSaveTest, FullDiskKeepsThePreviousDataFile) {
    // /dev/full fails every write for lack of space; systems without it skip the test.
    if (!QFileInfo(QStringLiteral("/dev/full")).exists()) GTEST_SKIP() << "no /dev/full here";
    TempRoot tmp;
    FixedClock clock(kNow);
    Store store;
    store.load(tmp.path());
    const std::string before = tmp.read("data.json");
    // Every write of the journal and of the pending file now ends in "no space left on the device".
    const QStringList journals = journal::files(tmp.path());
    // Loading a fresh root leaves exactly one journal file, which is replaced, along with the
    // pending file, by a link to /dev/full.
    ASSERT_EQ(journals.size(), 1) << "the first backup's history line was saved to the journal";
    fileio::removeFile(journals[0]);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), journals[0]));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), tmp.file("data.json.tmp")));
    store.data.laborMinutesPerDay = 300;
    EXPECT_THROW(store.save(), FileError);
    EXPECT_THROW(store.save(), FileError) << "the retry rewrites the data file, on the same full disk";
    EXPECT_EQ(tmp.read("data.json"), before);
    // The data file still holds the 480-minute basis, not the unsaved 300.
    EXPECT_EQ(Store::validatedData(before).laborMinutesPerDay, 480);
}

TEST(StoreLoadTest, DamagedDataFileNeverCrashesAndIsNeverOverwritten) {
    const std::string text = fixture("data_realistic.json");
    // A fixed seed makes the damage the same on every run.
    QRandomGenerator random(424242);
    int loaded = 0;
    for (int round = 0; round < 150; ++round) {
        std::string damaged = text;
        // Every third round cuts the text to a random length shorter than the whole. The other
        // rounds overwrite 1 + round % 4 random bytes with printable ASCII from 32 to 126; round
        // 5, for example, overwrites two bytes.
        if (round % 3 == 0) {
            damaged.resize(random.bounded(int(text.size())));
        } else {
            for (int i = 0; i < 1 + round % 4; ++i)
                damaged[random.bounded(int(damaged.size()))] = char(random.bounded(32, 127));
        }
        TempRoot tmp;
        FixedClock clock(DateTime::utc(2025, 5, 4, 8, 0));
        tmp.write("data.json", damaged);
        Store store;
        try {
            store.load(tmp.path());
            ++loaded;  // the damage hit nothing that matters (a letter inside a name, say)
        } catch (const Error&) {
            EXPECT_EQ(tmp.read("data.json"), damaged) << "round " << round;
            EXPECT_FALSE(fileio::exists(tmp.file("data.json.tmp")));
        }
    }
    // At least one of the 150 rounds must have been rejected, so the error path was actually
    // taken.
    EXPECT_LT(loaded, 150);
}
