/*
 * Exercises Store::backup and the functions around it through a fixture that loads an empty store
 * into a temporary root and pins the clock to kNow. Each test writes photo or archive files under
 * the root, adds reports, calls backup(), and reads the resulting zip back with ZipReader. It then
 * compares the entry order, the data document, the manifest and the audit line with what the store
 * holds. Other tests cover pruning of older regular archives, an untouched record when pruning
 * fails, refusal while a photo lies outside the root, the listing of available backups, and reuse
 * of compressed photo entries from a previous archive only while they still match.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include "core/storage/backup_archive.h"
#include "core/storage/data_file.h"
#include "core/storage/digest.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "core/storage/zip_archive.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

// Carries microseconds on purpose: archive names use kNow in milliseconds, so the trailing 456
// microseconds are dropped, while the manifest's createdAt keeps the full UTC ISO text.
const DateTime kNow = DateTime::local(2025, 6, 10, 9, 30, 0, 123456);

class BackupStore : public ::testing::Test {
protected:
    void SetUp() override { loadWithoutBackup(store, tmp.file("root"), Data(), DateTime::local(2025, 6, 10, 8)); }
    void writeUnderRoot(const QString& relative, const std::string& bytes) { tmp.write("root/" + relative, bytes); }
    // Reads the whole file into memory; on failure it records a non-fatal failure and returns
    // null, so callers still need ASSERT_TRUE before dereferencing.
    std::unique_ptr<ZipReader> openArchive(const QString& path) {
        auto zip = ZipReader::open(fileio::readFile(path));
        if (!zip) ADD_FAILURE() << "not a readable archive: " << qPrintable(path);
        return zip;
    }
    // Returns marker strings instead of failing, so a missing or unreadable entry shows up as a
    // readable mismatch in the caller's EXPECT_EQ; reads are capped at 1 << 30 bytes.
    std::string entry(const ZipReader& zip, const char* name) {
        const ZipReader::Entry* e = zip.find(name);
        if (!e) return "<missing>";
        return zip.read(*e, 1 << 30).value_or("<unreadable>");
    }

    TempRoot tmp;
    // Declared before store, so it already exists when the store is built; tests move it with
    // clock.set to get a second archive name.
    FixedClock clock{kNow};
    Store store;
};

// For example ("backup", 1700000000000) gives "backup-1700000000000.kobarun-backup", the pattern
// that pruning and listing rely on.
QString archiveName(const char* prefix, std::int64_t ms) {
    return QStringLiteral("%1-%2.kobarun-backup").arg(QLatin1String(prefix)).arg(ms);
}

}  // namespace

TEST_F(BackupStore, ArchiveHoldsDataPhotosOnceAndManifestInOrder) {
    writeUnderRoot("photos/r1/p1.jpg", "first photo");
    // The explicit length 8 is needed because the bytes contain an embedded NUL, which would cut a
    // plain C string short.
    writeUnderRoot("photos/r1/p3.jpg", std::string("\xff\xd8\0third", 8));
    // The original JSON carries a device path; the test later requires that no "/storage/emulated"
    // text reaches the archived document.
    const Json original =
        Json::parse(R"({"id": "r1", "photos": [{"id": "p1", "path": "/storage/emulated/0/a.jpg"}], "n": 1.0})");
    // p2 shares p1's path; p4's file is missing.
    store.data.reports.push_back(reportWithPhotos(
        "r1", {"photos/r1/p1.jpg", "photos/r1/p1.jpg", "photos\\r1\\p3.jpg", "photos/r1/p4.jpg"}, original));
    // Saving first fixes lastBackupAt at its pre-backup value, which the archived document must
    // still hold.
    store.save();
    const auto before = store.data.lastBackupAt;
    // The expected document uses the sanitized original of every report, the same form the backup
    // must write.
    const std::string expectedDocument = encodeDataFile(store.data, [&](std::size_t i) {
        return OriginalJson::fromValue(store.sanitizedOriginal(*store.data.reports[i])).text();
    });

    const QString path = store.backup();
    const std::int64_t ms = kNow.microsecondsSinceEpoch() / 1000;
    EXPECT_EQ(path, store.backups() + "/" + archiveName("backup", ms));

    auto zip = openArchive(path);
    ASSERT_TRUE(zip);
    QStringList names;
    for (const auto& e : zip->entries()) names << e.name;
    // Four paths go in but only two photo entries come out: p2 repeats p1's path, the backslash
    // path of p3 is stored with forward slashes, and p4 has no file. data.json comes first and
    // manifest.json last.
    EXPECT_EQ(names, (QStringList{"data.json", "photos/r1/p1.jpg", "photos/r1/p3.jpg", "manifest.json"}));

    const std::string document = entry(*zip, "data.json");
    EXPECT_EQ(document, expectedDocument);
    EXPECT_EQ(document.find("/storage/emulated"), std::string::npos);
    EXPECT_EQ(Store::validatedData(document).lastBackupAt, before);  // the time before this backup
    EXPECT_EQ(entry(*zip, "photos/r1/p3.jpg"), std::string("\xff\xd8\0third", 8));

    const Json manifest = Json::parse(entry(*zip, "manifest.json"));
    std::vector<std::string> keys;
    for (auto it = manifest.begin(); it != manifest.end(); ++it) keys.push_back(it.key());
    // The expected key order is not alphabetical, so this check also pins the order in which the
    // manifest's keys are written.
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "createdAt", "dataFile", "photos"}));
    EXPECT_EQ(manifest["format"], "KobarunBackup");
    EXPECT_EQ(manifest["version"], 1);
    EXPECT_EQ(manifest["createdAt"], u8(kNow.toUtc().toIsoString()));
    EXPECT_EQ(manifest["dataFile"], "data.json");
    // Sizes are byte counts of the stored files: "first photo" is 11 bytes, the second photo 8
    // including its NUL.
    const Json expectedPhotos =
        Json::parse(QStringLiteral(R"([
        {"path": "photos/r1/p1.jpg", "size": 11, "sha256": "%1"},
        {"path": "photos/r1/p3.jpg", "size": 8, "sha256": "%2"}])")
                        .arg(sha256Hex("first photo"), sha256Hex(std::string("\xff\xd8\0third", 8)))
                        .toStdString());
    EXPECT_EQ(manifest["photos"], expectedPhotos);

    EXPECT_EQ(*store.data.lastBackupAt, kNow);
    const AuditEntry& line = *store.data.audit.back();
    EXPECT_EQ(line.action, "バックアップ");
    EXPECT_EQ(line.target, "管理データ＋写真");
    // The count is of distinct archived photos, 2 here, not of the four references.
    EXPECT_EQ(line.note, archiveName("backup", ms) + " / 写真2枚");
    // The updated lastBackupAt and audit line must already be saved to disk, not only held in
    // memory.
    EXPECT_EQ(storedText(store.root()), encodeDataFile(store.data));
    EXPECT_TRUE(backupsEnding(store, ".tmp").isEmpty());

    // Any standard tool opens it.
    QProcess unzip;
    // unzip -tq tests every entry quietly; a non-zero exit code fails with its output, and 30 s
    // bounds the wait.
    unzip.start("unzip", {"-tq", path});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();
}

TEST_F(BackupStore, EmptyDataGivesEmptyManifestAndZeroPhotos) {
    const QString path = store.backup();
    auto zip = openArchive(path);
    ASSERT_TRUE(zip);
    // With no reports the archive still holds data.json and manifest.json, and nothing else.
    EXPECT_EQ(zip->entries().size(), 2u);
    EXPECT_EQ(Json::parse(entry(*zip, "manifest.json"))["photos"], Json::array());
    EXPECT_TRUE(store.data.audit.back()->note.endsWith(" / 写真0枚"));
    // Two backups in the same millisecond do not replace each other.
    const QString second = store.backup();
    // Both calls run at the same fixed clock time, so the name must differ by some other means
    // while the first file remains.
    EXPECT_NE(second, path);
    EXPECT_TRUE(fileio::exists(path));
}

TEST_F(BackupStore, PruningKeepsTheSevenNewestRegularBackups) {
    const std::int64_t base = 1700000000000;
    // Nine regular archives plus the new one make ten; only seven may remain.
    for (int i = 0; i < 9; ++i) writeUnderRoot("backups/" + archiveName("backup", base + i), "old");
    writeUnderRoot("backups/" + archiveName("before-restore", base), "safety");
    writeUnderRoot("backups/" + archiveName("before-restore", base - 5), "safety");
    writeUnderRoot("backups/before-photo-migration-1600000000000.json", "{}");
    const QString made = store.backup();
    // Only names starting with "backup-" count as regular; before-restore archives and the JSON
    // file must survive pruning untouched.
    QStringList regular = backupsEnding(store, ".kobarun-backup").filter(QRegularExpression("^backup-"));
    EXPECT_EQ(regular.size(), 7);
    QStringList expected{QFileInfo(made).fileName()};
    for (int i = 8; i >= 3; --i) expected << archiveName("backup", base + i);
    // Sorting the names descending as strings matches time order here because every millisecond
    // stamp has 13 digits.
    std::sort(regular.begin(), regular.end(), [](const QString& a, const QString& b) { return b < a; });
    EXPECT_EQ(regular, expected);
    EXPECT_TRUE(fileio::exists(store.backups() + "/" + archiveName("before-restore", base)));
    EXPECT_TRUE(fileio::exists(store.backups() + "/" + archiveName("before-restore", base - 5)));
    EXPECT_TRUE(fileio::exists(store.backups() + "/before-photo-migration-1600000000000.json"));
}

TEST_F(BackupStore, FailedPruningKeepsTheArchiveButNotTheRecord) {
    // Eight old plus the new one exceed seven, so pruning has to remove files.
    for (int i = 0; i < 8; ++i) writeUnderRoot("backups/" + archiveName("backup", 1700000000000 + i), "old");
    const auto before = store.data.lastBackupAt;
    const std::size_t lines = store.data.audit.size();
    const std::string onDisk = storedText(store.root());
    // Every remove operation fails while fault is alive, so pruning cannot finish.
    FaultScope fault([](fileio::Op op, const QString&) { return op == fileio::Op::remove; });
    EXPECT_THROW(store.backup(), FileError);
    // The new archive stays, giving nine, but the last-backup time, the audit list and the stored
    // file keep their values from before the call.
    EXPECT_EQ(backupsEnding(store, ".kobarun-backup").size(), 9);
    EXPECT_EQ(store.data.lastBackupAt, before);
    EXPECT_EQ(store.data.audit.size(), lines);
    EXPECT_EQ(storedText(store.root()), onDisk);
}

TEST_F(BackupStore, UnmigratedPhotoRefusesTheBackup) {
    tmp.write("old/a.jpg", "source");
    writeUnderRoot("photos/r1/p1.jpg", "something else");
    // The report points at a file outside the root, so it counts as not migrated even though a
    // file exists at photos/r1/p1.jpg.
    store.data.reports.push_back(reportWithPhotos("r1", {tmp.file("old/a.jpg")}));
    try {
        store.backup();
        ADD_FAILURE() << "backup made";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), "移行できていない写真があるためバックアップできません");
    }
    // A refused backup leaves no archive behind.
    EXPECT_TRUE(backupsEnding(store, ".kobarun-backup").isEmpty());
}

TEST_F(BackupStore, AvailableBackupsListsArchivesAndJsonNewestFirst) {
    // Mixes names that must be listed (.kobarun-backup, .json in any letter case) with ones that
    // must not (.txt, a .tmp leftover, a .zip suffix).
    for (const char* name : {"backup-1700000000001.kobarun-backup", "backup-1700000000002.kobarun-backup",
                             "before-restore-1700000000000.kobarun-backup", "before-photo-migration-1.json", "old.JSON",
                             "notes.txt", "backup-1.kobarun-backup.tmp", "x.kobarun-backup.zip"})
        writeUnderRoot(QStringLiteral("backups/") + name, "x");
    // A directory whose name ends in .json must not be listed as a backup.
    QDir().mkpath(store.backups() + "/folder.json");
    QStringList names;
    for (const QString& f : store.availableBackups()) {
        EXPECT_TRUE(f.startsWith(store.backups() + "/"));
        names << QFileInfo(f).fileName();
    }
    // The expected order is the reverse of the order in which the files were written, neither
    // alphabetical nor by the number in the name.
    EXPECT_EQ(names,
              (QStringList{"old.JSON", "before-restore-1700000000000.kobarun-backup", "before-photo-migration-1.json",
                           "backup-1700000000002.kobarun-backup", "backup-1700000000001.kobarun-backup"}));
}

namespace {

// A photo that Deflate's best level packs far tighter than the backup's own fast setting: an entry taken over
// from an archive made at that level keeps its small compressed size, one compressed again does not.
std::string patternedPhoto(char seed) {
    // 20000 rounds of an 8-byte pattern give 160000 bytes, in which only one byte varies, cycling
    // over three values.
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += std::string{'a', 'b', seed, 'd', 'e', char('f' + i % 3), 'g', 'h'};
    return bytes;
}

// An archive of the backup format with one photo entry (compressed at the best level) and a manifest listing
// `listed` bytes for it.
std::string previousArchive(const QString& name, const std::string& entryBytes, const std::string& listed) {
    // The manifest's size and sha256 come from listed, which may differ from entryBytes, so a test
    // can build an archive whose entry disagrees with its manifest.
    ZipWriter zip;
    zip.add("data.json", "{}");
    // Level 9 is the best level, which gives the entry a compressed size that a fresh compression
    // by the backup would not reach.
    zip.add(name, entryBytes, 9);
    Json item = Json::object();
    item["path"] = u8(name);
    item["size"] = std::uint64_t(listed.size());
    item["sha256"] = u8(sha256Hex(listed));
    Json manifest = {{"format", "KobarunBackup"}, {"version", 1}, {"dataFile", "data.json"}};
    manifest["photos"] = Json::array({item});
    zip.add("manifest.json", manifest.dump());
    return zip.finish();
}

}  // namespace

TEST_F(BackupStore, UnchangedPhotosAreTakenCompressedFromThePreviousArchive) {
    const std::string kept = patternedPhoto('c');
    const std::string added = patternedPhoto('x');
    writeUnderRoot("photos/r1/p1.jpg", kept);
    writeUnderRoot("photos/r1/p2.jpg", added);
    writeUnderRoot("backups/" + archiveName("backup", 1700000000000), previousArchive("photos/r1/p1.jpg", kept, kept));
    store.data.reports.push_back(reportWithPhotos("r1", {"photos/r1/p1.jpg", "photos/r1/p2.jpg"}));
    const auto previous = openArchive(store.backups() + "/" + archiveName("backup", 1700000000000));
    ASSERT_TRUE(previous);
    const std::uint64_t packedBefore = previous->find("photos/r1/p1.jpg")->compressedSize;
    // Requires the level-9 entry to be under a quarter of a fresh compression; otherwise an equal
    // compressed size later could not prove the entry was taken over.
    ASSERT_LT(packedBefore * 4, deflateRaw(kept).size()) << "the fixture no longer tells the two apart";

    const QString made = store.backup();
    EXPECT_NO_THROW(verifyBackupArchive(made));
    const auto zip = openArchive(made);
    ASSERT_TRUE(zip);
    // An unchanged compressed size shows p1 was copied from the previous archive, while p2 has the
    // size of a fresh compression.
    EXPECT_EQ(zip->find("photos/r1/p1.jpg")->compressedSize, packedBefore);
    EXPECT_EQ(zip->find("photos/r1/p2.jpg")->compressedSize, deflateRaw(added).size());
    EXPECT_EQ(entry(*zip, "photos/r1/p1.jpg"), kept);
    EXPECT_EQ(entry(*zip, "photos/r1/p2.jpg"), added);

    // The next one takes both from this one, and restores as any other.
    clock.set(kNow.addMicroseconds(60'000'000));
    // The clock was moved 60 s ahead first, so this archive gets a new name and reads the one just
    // made as its predecessor.
    const QString next = store.backup();
    const auto nextZip = openArchive(next);
    ASSERT_TRUE(nextZip);
    EXPECT_EQ(nextZip->find("photos/r1/p1.jpg")->compressedSize, packedBefore);
    // Deleting the photo first makes the restore prove that the carried-over entry decodes back to
    // the original bytes.
    fileio::removeFile(store.photos() + "/r1/p1.jpg");
    const RestoreResult restored = store.restore(next);
    EXPECT_TRUE(restored.missingPhotos.isEmpty());
    EXPECT_EQ(fileio::readFile(store.photos() + "/r1/p1.jpg"), kept);
}

TEST_F(BackupStore, ADamagedOrForeignPreviousArchiveNeverPassesWrongPhotos) {
    const std::string photo = patternedPhoto('c');
    std::string changed = photo;
    // One changed byte gives content with the same length but a different hash.
    changed[1000] = 'Z';
    const QString name = "photos/r1/p1.jpg";
    struct Case {
        const char* what;
        std::string archive;
    };
    // Each case gives a previous archive whose p1 entry must not be taken over: bytes differing
    // from the manifest, a manifest of other content, damaged compressed data, no such entry, or
    // data that is no archive at all.
    const Case cases[] = {
        {"entry holds other bytes than its manifest lists", previousArchive(name, changed, photo)},
        {"manifest lists other bytes (the photo changed)", previousArchive(name, changed, changed)},
        {"compressed data damaged", withDamagedEntry(previousArchive(name, photo, photo), name.toStdString())},
        {"entry missing", previousArchive("photos/r1/other.jpg", photo, photo)},
        {"not an archive", "PK\x03\x04 but nothing more"},
    };
    writeUnderRoot(name, photo);
    store.data.reports.push_back(reportWithPhotos("r1", {name}));
    std::int64_t ms = 1700000000000;
    for (const Case& c : cases) {
        // Clearing every backup before each round leaves only that case's archive as the previous
        // one; ms grows so each name is new.
        for (const QString& f : store.availableBackups()) fileio::removeFile(f);
        writeUnderRoot("backups/" + archiveName("backup", ++ms), c.archive);
        const QString made = store.backup();
        EXPECT_NO_THROW(verifyBackupArchive(made)) << c.what;
        const auto zip = openArchive(made);
        ASSERT_TRUE(zip) << c.what;
        EXPECT_EQ(entry(*zip, "photos/r1/p1.jpg"), photo) << c.what;
        // Equality with a fresh compression shows the photo was compressed again rather than
        // copied.
        EXPECT_EQ(zip->find(name)->compressedSize, deflateRaw(photo).size()) << c.what << ": compressed anew";
    }
}
