/*
 * Exercises Store::restore against ZIP backups built in memory. Helper functions build a valid
 * archive: a data document, one photo, and a manifest that gives that photo's size and SHA-256.
 * Variants then drop, replace or patch single entries. The RestoreStore fixture opens a live root
 * that has its own report and photo, writes each archive into the store's backups folder and
 * snapshots the root before restoring. Refusals must give the exact message and leave that
 * snapshot unchanged. Successes are checked through the restored data, photos, audit lines,
 * missing-photo reports and before-restore backup. FaultScope makes renames or removals fail, to
 * show how a failed swap or an unfinished cleanup is recovered.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <nlohmann/json.hpp>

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

// Time given to the fixture's clock and to loadWithoutBackup, so every run of the live root starts
// from the same moment.
const DateTime kNow = DateTime::local(2025, 6, 10, 9, 30);
// Stored bytes of the one archived photo; photoItem hashes and sizes these same bytes, so the
// manifest only matches the entry while both use this constant.
const std::string kPhoto = "restored photo bytes";

// One archive member, written under `name` with `bytes` as its content, in the order the vector
// holds it.
struct Entry {
    QString name;
    std::string bytes;
};

// Adds the entries in vector order and returns the whole archive as a byte string, so tests can
// cut it, patch it or write it to disk unchanged.
std::string zipOf(const std::vector<Entry>& entries) {
    ZipWriter zip;
    for (const Entry& e : entries) zip.add(e.name, e.bytes);
    return zip.finish();
}

// Sets the declared uncompressed size of `name` in its local and central headers.
std::string withDeclaredSize(std::string archive, const std::string& name, std::uint32_t size) {
    // Writes `size` as four little-endian bytes starting at `at`, least significant first; for
    // example 0x0000001A becomes 1A 00 00 00.
    const auto put = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) archive[at + i] = char((size >> (8 * i)) & 0xff);
    };
    int patched = 0;
    // Checks each occurrence of the name. A ZIP local header has 30 fixed bytes before the name
    // and keeps the uncompressed size at offset 22. A central directory entry has 46 bytes and
    // keeps it at offset 24. So a signature found that far before the name marks a header.
    // Occurrences inside entry content have no signature there and are skipped.
    for (std::size_t at = archive.find(name); at != std::string::npos; at = archive.find(name, at + 1)) {
        if (at >= 30 && archive.compare(at - 30, 4, "PK\x03\x04") == 0) {
            put(at - 30 + 22);
            ++patched;
        } else if (at >= 46 && archive.compare(at - 46, 4, "PK\x01\x02") == 0) {
            put(at - 46 + 24);
            ++patched;
        }
    }
    // Exactly two headers must have been patched, one local and one central. Otherwise the test
    // fails here instead of going on with an archive that only looks altered.
    EXPECT_EQ(patched, 2) << name;
    return archive;
}

// The document of an archive: one report whose photo p1 is "photos/r1/p1.jpg".
Data archivedData() {
    // laborMinutesPerDay 450 is not set by the fixture's live document, so later tests read it to
    // tell whether the archived document replaced the live one.
    Data d;
    d.introducedAt = DateTime::local(2024, 1, 1);
    d.lastBackupAt = DateTime::local(2025, 1, 2, 3, 4, 5);
    d.laborMinutesPerDay = 450;
    d.reports.push_back(reportWithPhotos("r1", {"photos/r1/p1.jpg"}));
    return d;
}

// Holds the fields a manifest needs for restore to accept it. `photos` is stored as given, so
// tests can pass objects or strings in place of an array of items.
Json manifestWith(const Json& photos) {
    Json m = Json::object();
    m["format"] = "KobarunBackup";
    m["version"] = 1;
    m["createdAt"] = "2025-01-02T03:04:05.000Z";
    m["dataFile"] = "data.json";
    m["photos"] = photos;
    return m;
}

Json photoItem(const std::string& path, const std::string& bytes) {
    // Size and digest come from `bytes`, so an item describes the stored photo only when it is
    // called with the bytes actually archived under `path`.
    return Json{{"path", path}, {"size", bytes.size()}, {"sha256", u8(sha256Hex(bytes))}};
}

// The baseline archive that restore accepts, as the last restore in
// FailedSwapPutsDataFileAndPhotosBack shows. Every refusal case starts from it and changes one
// thing.
std::vector<Entry> validEntries() {
    return {{"data.json", encodeDataFile(archivedData())},
            {"photos/r1/p1.jpg", kPhoto},
            {"manifest.json", manifestWith(Json::array({photoItem("photos/r1/p1.jpg", kPhoto)})).dump(2)}};
}

// Replaces the content of every entry with that name. If no name matches, the list comes back
// unchanged, so a mistyped name silently yields the valid archive.
std::vector<Entry> replaced(std::vector<Entry> entries, const QString& name, const std::string& bytes) {
    for (Entry& e : entries)
        if (e.name == name) e.bytes = bytes;
    return entries;
}

// Removes every entry with that name; the other entries keep their order.
std::vector<Entry> without(std::vector<Entry> entries, const QString& name) {
    std::erase_if(entries, [&](const Entry& e) { return e.name == name; });
    return entries;
}

std::vector<Entry> withManifestPhotos(const Json& photos) {
    return replaced(validEntries(), "manifest.json", manifestWith(photos).dump(2));
}

// Edits a fresh copy of archivedData and re-encodes it, while the manifest and photo stay valid,
// so only checks on the document itself can refuse the result.
std::vector<Entry> withData(const std::function<void(Data&)>& change) {
    Data d = archivedData();
    change(d);
    return replaced(validEntries(), "data.json", encodeDataFile(d));
}

// A live data root with its own report and photo.
class RestoreStore : public ::testing::Test {
protected:
    // Gives the live root a report "live" and the file photos/live/p1.jpg with content "live
    // photo". Tests look for these afterwards to tell a refused restore from a completed one.
    void SetUp() override {
        Data d;
        d.reports.push_back(reportWithPhotos("live", {"photos/live/p1.jpg"}));
        tmp.write("root/photos/live/p1.jpg", "live photo");
        loadWithoutBackup(store, tmp.file("root"), std::move(d), kNow);
    }
    // Archives are placed in the store's own backups folder, which lies under the root, so State
    // snapshots include them; each case writes its archive before taking the snapshot.
    QString put(const QString& name, const std::string& bytes) {
        const QString path = store.backups() + "/" + name;
        fileio::writeFile(path, bytes, false);
        return path;
    }
    // What restore must leave as it was when it refuses or fails before the swap.
    struct State {
        std::map<QString, std::string> files;
        QStringList rootEntries;
        std::string live;
    };
    // Captures disk and memory together: every file's bytes under the root, the top-level names,
    // and the in-memory document encoded as it would be saved.
    State state() { return {snapshot(store.root()), entryNames(store.root()), encodeDataFile(store.data)}; }
    // Each file found after must exist before with the same bytes, and the counts must match. So
    // no file may be added, removed or altered. The top-level names also catch leftover folders,
    // and the encoded document catches changes held only in memory.
    void expectUnchanged(const State& before) {
        const State after = state();
        EXPECT_EQ(after.rootEntries, before.rootEntries);
        for (const auto& [name, bytes] : after.files) {
            auto it = before.files.find(name);
            EXPECT_TRUE(it != before.files.end() && it->second == bytes) << "changed: " << qPrintable(name);
        }
        EXPECT_EQ(after.files.size(), before.files.size());
        EXPECT_EQ(after.live, before.live);
    }
    // Returns the thrown message, or the marker "<restored>" when restore succeeds, so a case that
    // wrongly succeeds fails as a message mismatch and the loop continues.
    QString restoreError(const QString& path) {
        try {
            store.restore(path);
        } catch (const std::exception& e) {
            return errorMessage(e);
        }
        return QStringLiteral("<restored>");
    }

    TempRoot tmp;
    FixedClock clock{kNow};
    Store store;
};

}  // namespace

// The case table is grouped as follows: missing or malformed structure, format and version,
// document content, photo paths outside photos/, failed photo verification, unreadable ZIP data,
// and ZIP headers whose declared size was patched.
TEST_F(RestoreStore, RefusalsLeaveEverythingAsItWas) {
    const std::string valid = zipOf(validEntries());
    const QString bad = "バックアップ内の写真参照が不正です";
    const QString verify = "写真の検証に失敗しました: photos/r1/p1.jpg";
    const QString unreadable = "バックアップファイルを読み込めません（ZIP形式ではないか、壊れています）";
    const QString structure = "バックアップ構造が不正です";
    const QString unsupported = "未対応のバックアップ形式です";
    // These manifests list no photos, so only the format or version field can decide the outcome.
    Json noFormat = manifestWith(Json::array());
    noFormat.erase("format");
    Json versionTwo = manifestWith(Json::array());
    versionTwo["version"] = 2;
    Json otherFormat = manifestWith(Json::array());
    otherFormat["format"] = "ZipBackup";
    // wrongSize claims one byte more than is stored and noDigest has no sha256. huge claims
    // 0xF0000000 bytes, and its bomb case patches the ZIP headers to the same size, so manifest
    // and headers agree while the content does not.
    Json wrongSize = photoItem("photos/r1/p1.jpg", kPhoto);
    wrongSize["size"] = kPhoto.size() + 1;
    Json noDigest = photoItem("photos/r1/p1.jpg", kPhoto);
    noDigest.erase("sha256");
    Json huge = photoItem("photos/r1/p1.jpg", kPhoto);
    huge["size"] = 0xF0000000u;

    // Size mismatches give different messages by entry. A photo whose headers disagree with its
    // content or manifest fails verification. The same mismatch on data.json is reported as an
    // unreadable archive.
    const struct {
        const char* name;
        std::string archive;
        QString message;
    } cases[] = {
        {"no manifest", zipOf(without(validEntries(), "manifest.json")), structure},
        {"no data file", zipOf(without(validEntries(), "data.json")), structure},
        {"manifest is not JSON", zipOf(replaced(validEntries(), "manifest.json", "{")), structure},
        {"manifest is an array", zipOf(replaced(validEntries(), "manifest.json", "[]")), structure},
        {"manifest in a folder entry only", zipOf({{"data.json", "{}"}, {"manifest.json/", ""}}), structure},
        {"no format", zipOf(replaced(validEntries(), "manifest.json", noFormat.dump())), unsupported},
        {"other format", zipOf(replaced(validEntries(), "manifest.json", otherFormat.dump())), unsupported},
        {"version 2", zipOf(replaced(validEntries(), "manifest.json", versionTwo.dump())), unsupported},
        {"document not an object", zipOf(replaced(validEntries(), "data.json", "[1]")), "バックアップ形式が不正です"},
        {"report without blocks", zipOf(withData([](Data& d) { d.reports[0]->works.clear(); })),
         "日報データが破損しています"},
        {"report without id", zipOf(withData([](Data& d) { d.reports[0]->id.clear(); })), "日報データが破損しています"},
        {"unknown status",
         zipOf(replaced(validEntries(), "data.json",
                        R"({"sites": [{"id": "s", "name": "n", "status": "closed", "createdAt": "2024-01-01"}]})")),
         "SiteStatus に不明な値があります: closed"},
        {"dot-dot to the data file", zipOf(withManifestPhotos(Json::array({photoItem("photos/../data.json", "{}")}))),
         bad},
        {"backslash dot-dot", zipOf(withManifestPhotos(Json::array({photoItem("photos\\..\\..\\evil.jpg", "x")}))),
         bad},
        {"absolute path", zipOf(withManifestPhotos(Json::array({photoItem("/tmp/evil.jpg", "x")}))), bad},
        {"drive path", zipOf(withManifestPhotos(Json::array({photoItem("C:\\evil.jpg", "x")}))), bad},
        {"outside photos/", zipOf(withManifestPhotos(Json::array({photoItem("backups/evil.kobarun-backup", "x")}))),
         bad},
        {"photo folder itself", zipOf(withManifestPhotos(Json::array({photoItem("photos/", "x")}))), bad},
        {"item not an object", zipOf(withManifestPhotos(Json::array({"photos/r1/p1.jpg"}))), bad},
        {"photos not a list", zipOf(withManifestPhotos(Json::object())), bad},
        {"altered photo bytes", zipOf(replaced(validEntries(), "photos/r1/p1.jpg", "restored photo bytez")), verify},
        {"wrong size", zipOf(withManifestPhotos(Json::array({wrongSize}))), verify},
        {"no digest", zipOf(withManifestPhotos(Json::array({noDigest}))), verify},
        {"absolute photo in the data",
         zipOf(withData([](Data& d) { d.reports[0]->works[0].photos[0].path = "C:/pics/a.jpg"; })),
         "バックアップにOS固有の絶対パスが含まれています"},
        {"truncated archive", valid.substr(0, valid.size() - 30), unreadable},
        {"half an archive", valid.substr(0, valid.size() / 2), unreadable},
        {"random bytes", std::string("PK\x03\x04") + std::string(4000, '\x5a'), unreadable},
        {"empty file", std::string(), unreadable},
        {"photo declaring 4 GB (bomb)",
         withDeclaredSize(zipOf(withManifestPhotos(Json::array({huge}))), "photos/r1/p1.jpg", 0xF0000000u), verify},
        {"photo larger than the manifest says",
         withDeclaredSize(zipOf(validEntries()), "photos/r1/p1.jpg", std::uint32_t(kPhoto.size() + 5)), verify},
        {"data file declaring 4 GB (bomb)", withDeclaredSize(zipOf(validEntries()), "data.json", 0xF0000000u),
         unreadable},
        {"data file declaring a wrong size", withDeclaredSize(zipOf(validEntries()), "data.json", 7), unreadable},
    };
    // Every case overwrites the same file name and snapshots after writing it, so the archive of
    // the case under test is part of the state that must stay unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = put("case.kobarun-backup", c.archive);
        const State before = state();
        EXPECT_EQ(restoreError(path), c.message);
        expectUnchanged(before);
    }
}

// Flips bytes in a valid archive 200 times, with a fixed seed so the same rounds repeat on every
// run.
TEST_F(RestoreStore, RandomBytesNeverCrashTheReader) {
    const std::string valid = zipOf(validEntries());
    QRandomGenerator random(20250610);
    for (int round = 0; round < 200; ++round) {
        std::string damaged = valid;
        // Eight random positions per round, possibly repeated, each get a random byte; bounded(n)
        // yields an index in [0, n).
        for (int i = 0; i < 8; ++i) damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
        const QString path = put("damaged.kobarun-backup", damaged);
        const QString result = restoreError(path);
        // Any outcome is accepted, a message or the restored marker, as long as restore returns
        // instead of crashing.
        EXPECT_FALSE(result.isEmpty());
        // A round may fail part-way. Whatever happens, no staging folder may be left in the root.
        EXPECT_TRUE(entryNames(store.root()).filter(".restore-stage-").isEmpty());
        // A flip in a field nothing checks (a timestamp, say) leaves a good archive.
        if (result == "<restored>") {
            EXPECT_EQ(store.data.laborMinutesPerDay, 450);
        }
    }
}

// Builds a source root from a fixture document with two photos and backs it up. The copy is then
// restored into a store opened on an empty root, and photos, data, audit and leftovers are
// compared.
TEST_F(RestoreStore, RoundTripIntoAnEmptyRootGivesBackDataAndPhotos) {
    // Source root: the realistic document with its photo files.
    TempRoot source;
    FixedClock sourceClock(DateTime::utc(2025, 5, 4, 8, 0));
    source.write("data.json", fileio::readFile(KOBARUN_FIXTURES_DIR "/data_realistic.json"));
    // The length argument takes exactly 10 bytes: four escaped bytes plus " first" (six
    // characters).
    source.write("photos/11111111-2222-4333-8444-555555555555/9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d.jpg",
                 std::string("\xff\xd8\xff\xe0 first", 10));
    source.write("photos/11111111-2222-4333-8444-555555555555/8b7c6d5e-4f3a-4b2c-9d1e-0f9a8b7c6d5e.jpg",
                 std::string(300000, '\x11'));
    Store from;
    from.load(source.path());
    // The archive carries the document with the phone paths cleaned out of the package content.
    const std::string document = encodeDataFile(from.data, [&](std::size_t i) {
        return OriginalJson::fromValue(from.sanitizedOriginal(*from.data.reports[i])).text();
    });
    // Both assertions together guard the check: the phone path is in the source file and absent
    // from the expected document. Without them, a document that never held the path would pass
    // vacuously.
    ASSERT_NE(source.read("data.json").find("/storage/emulated/0/DCIM/IMG_0001.jpg"), std::string::npos);
    ASSERT_EQ(document.find("/storage/emulated/0/DCIM/IMG_0001.jpg"), std::string::npos);
    const QString archive = from.backup();
    const std::map<QString, std::string> photos = snapshot(source.file("photos"));

    // Moves the clock an hour past the backup before the restore runs.
    sourceClock.advanceSeconds(3600);
    TempRoot target;
    Store to;
    to.load(target.file("empty"));
    const QString copy = to.backups() + "/" + QFileInfo(archive).fileName();
    fileio::copyFile(archive, copy);
    const RestoreResult result = to.restore(copy);
    EXPECT_FALSE(result.legacyWithoutPhotos);
    EXPECT_TRUE(result.missingPhotos.isEmpty());
    EXPECT_FALSE(result.warning().has_value());

    // Photos under the target root must equal the source's byte for byte, including the
    // 300000-byte file.
    EXPECT_TRUE(snapshot(target.file("empty/photos")) == photos);
    EXPECT_EQ(fileio::readFile(to.file()), encodeDataFile(to.data));
    // The restored document is the source's, plus the one history line of the restore.
    const AuditEntry line = *to.data.audit.back();
    EXPECT_EQ(line.action, "復元");
    EXPECT_EQ(line.target, QFileInfo(archive).fileName());
    EXPECT_EQ(line.note, "写真2枚 / 欠損0枚");
    // Removes the restore's own audit line so the rest of the document can be compared whole with
    // the archived one.
    to.data.audit.pop_back();
    EXPECT_TRUE(encodeDataFile(to.data) == document);
    EXPECT_EQ(to.data.lastBackupAt, Store::validatedData(document).lastBackupAt);

    // A safety backup of the replaced state; nothing transient left.
    EXPECT_EQ(backupsEnding(to, ".kobarun-backup").filter("before-restore-").size(), 1);
    // Only these three top-level entries may remain: no staging folder and no set-aside data file
    // or photo folder.
    EXPECT_EQ(entryNames(target.file("empty")), (QStringList{"backups", "data.json", "photos"}));
}

// The manifest lists p2 with bytes "gone" that are never stored, and the document refers to p2.
// Restore still completes, reports the path once, files one issue whose id is built from report r1
// and photo p2, and counts 2 photos with 1 missing.
TEST_F(RestoreStore, PhotosMissingFromTheArchiveAreReported) {
    // Listed in the manifest but not stored, and needed by the data: reported once, with an issue.
    Data d = archivedData();
    // p2 starts as a copy of p1 so it keeps every other field; only its id and path are changed.
    d.reports[0]->works[0].photos.push_back(d.reports[0]->works[0].photos[0]);
    d.reports[0]->works[0].photos[1].id = "p2";
    d.reports[0]->works[0].photos[1].path = "photos/r1/p2.jpg";
    const std::vector<Entry> entries = {
        {"data.json", encodeDataFile(d)},
        {"photos/r1/p1.jpg", kPhoto},
        {"manifest.json",
         manifestWith(Json::array({photoItem("photos/r1/p1.jpg", kPhoto), photoItem("photos/r1/p2.jpg", "gone")}))
             .dump(2)}};
    const RestoreResult result = store.restore(put("partial.kobarun-backup", zipOf(entries)));
    EXPECT_EQ(result.missingPhotos, QStringList{"photos/r1/p2.jpg"});
    EXPECT_EQ(result.warning(), "写真が1枚不足しています。「確認が必要」を確認してください。");
    ASSERT_EQ(store.data.issues.size(), 1u);
    EXPECT_EQ(store.data.issues[0]->id, "missing-photo-r1-p2");
    EXPECT_EQ(store.data.issues[0]->file, "r1");
    EXPECT_EQ(store.data.issues[0]->reason, "バックアップ内で写真が不足しています（p2）");
    EXPECT_EQ(store.data.audit.back()->note, "写真2枚 / 欠損1枚");
    EXPECT_EQ(tmp.read("root/photos/r1/p1.jpg"), kPhoto);
    // The live photo folder was replaced as a whole, not merged with the archive's photos.
    EXPECT_FALSE(fileio::exists(store.photos() + "/live"));  // the previous photo folder is gone
    EXPECT_EQ(store.data.laborMinutesPerDay, 450);
}

// A backup made by the store itself can also lack a file: p2 is referenced but never written.
// Restoring it gives the same warning and issue, and p1 comes back with its live content.
TEST_F(RestoreStore, OwnBackupWithAMissingPhotoRestoresWithAWarning) {
    store.data.reports[0]->works[0].photos.push_back(store.data.reports[0]->works[0].photos[0]);
    store.data.reports[0]->works[0].photos[1].id = "p2";
    store.data.reports[0]->works[0].photos[1].path = "photos/live/p2.jpg";  // no such file
    store.save();
    const QString archive = store.backup();
    const RestoreResult result = store.restore(archive);
    EXPECT_EQ(result.missingPhotos, QStringList{"photos/live/p2.jpg"});
    EXPECT_EQ(result.warning(), "写真が1枚不足しています。「確認が必要」を確認してください。");
    EXPECT_EQ(store.data.issues.back()->reason, "バックアップ内で写真が不足しています（p2）");
    EXPECT_EQ(tmp.read("root/photos/live/p1.jpg"), "live photo");
}

// A plain JSON data file, not a ZIP, is restored as the document only. The photo folder stays as
// it was, the Windows path is migrated to a managed path with an issue because no file exists, and
// two audit lines are added. Afterwards a malformed JSON file is refused with nothing changed.
TEST_F(RestoreStore, OlderJsonBackupRestoresDataAndKeepsThePhotoFolder) {
    Data old;
    old.laborMinutesPerDay = 420;
    old.reports.push_back(reportWithPhotos("r9", {"C:\\old\\IMG_7.JPG"}));
    const QString path = put("EXPORT.JSON", encodeDataFile(old));
    const auto photosBefore = snapshot(store.photos());
    const RestoreResult result = store.restore(path);
    EXPECT_TRUE(result.legacyWithoutPhotos);
    EXPECT_EQ(result.warning(), "日報データは復元しましたが、この旧バックアップには写真本体が含まれていません。");
    EXPECT_TRUE(snapshot(store.photos()) == photosBefore);
    EXPECT_EQ(store.data.laborMinutesPerDay, 420);
    // The restored references were migrated: the file is missing, so an issue and a managed path.
    EXPECT_EQ(store.data.reports[0]->works[0].photos[0].path, "photos/r9/p1.jpg");
    EXPECT_EQ(store.data.issues.back()->reason, "写真が見つかりません（写真ID: p1）");
    // The restore's line, then the migration of the references it brought.
    ASSERT_GE(store.data.audit.size(), 2u);
    const AuditEntry& line = **(store.data.audit.end() - 2);
    EXPECT_EQ(line.action, "復元");
    EXPECT_EQ(line.target, "EXPORT.JSON");
    EXPECT_EQ(line.note, "旧JSON形式（写真本体なし）");
    EXPECT_EQ(store.data.audit.back()->action, "写真参照移行");
    // The saved data file must match the in-memory document after the migration, so the migration
    // was saved too.
    EXPECT_EQ(storedText(tmp.file("root")), encodeDataFile(store.data));
    EXPECT_EQ(backupsEnding(store, ".kobarun-backup").filter("before-restore-").size(), 1);
    EXPECT_FALSE(fileio::exists(store.file() + ".pre-restore"));
    EXPECT_FALSE(fileio::exists(store.file() + ".restore"));

    const QString broken = put("broken.json", "{\"reports\": 5}");
    const State before = state();
    EXPECT_EQ(restoreError(broken), "「reports」は配列である必要があります");
    expectUnchanged(before);
}

// Each case makes one rename in the swap fail. Restore must throw FileError and leave the live
// data file, report and photos in place. One before-restore backup is added per attempt, so that
// backup is made before the swap starts.
TEST_F(RestoreStore, FailedSwapPutsDataFileAndPhotosBack) {
    const QString archive = put("good.kobarun-backup", zipOf(validEntries()));
    const struct {
        const char* name;
        std::function<bool(const QString&)> failingRename;
    } cases[] = {
        {"live photo folder held open", [&](const QString& from) { return from == store.photos(); }},
        {"staged folder cannot move", [](const QString& from) { return from.contains("/.restore-stage-"); }},
        {"new data file cannot move", [](const QString& from) { return from.endsWith("/data.json.restore"); }},
        {"data file cannot be set aside", [&](const QString& from) { return from == store.file(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto photosBefore = snapshot(store.photos());
        const std::size_t safetyBefore = backupsEnding(store, ".kobarun-backup").filter("before-restore-").size();
        {
            // The fault applies only inside this block, and only to renames whose source path
            // matches the case.
            FaultScope fault(
                [&](fileio::Op op, const QString& path) { return op == fileio::Op::rename && c.failingRename(path); });
            EXPECT_THROW(store.restore(archive), FileError);
        }
        // The safety backup's save is what the data file holds; the live report is still there.
        EXPECT_EQ(storedText(tmp.file("root")), encodeDataFile(store.data));
        ASSERT_EQ(store.data.reports.size(), 1u);
        EXPECT_EQ(store.data.reports[0]->id, "live");
        EXPECT_TRUE(snapshot(store.photos()) == photosBefore);
        QStringList left = entryNames(store.root());
        // data.journal- entries are left out of the comparison, so whether journal files remain is
        // not checked here.
        left.removeIf([](const QString& n) { return n.startsWith("data.journal-"); });
        EXPECT_EQ(left, (QStringList{"backups", "data.json", "photos"}));
        EXPECT_EQ(backupsEnding(store, ".kobarun-backup").filter("before-restore-").size(), safetyBefore + 1);
    }
    // Nothing is stuck: the same archive restores once the fault is gone.
    store.restore(archive);
    EXPECT_EQ(store.data.reports[0]->id, "r1");
    EXPECT_EQ(tmp.read("root/photos/r1/p1.jpg"), kPhoto);
    // After the faults are gone, the archive's lastBackupAt is taken over along with its report
    // and photo.
    EXPECT_EQ(*store.data.lastBackupAt, archivedData().lastBackupAt);
}

// What a restore replaced is removed after the swap; when that fails (a photo held open, say), the restore
// stands and the next start removes it. The data file set aside goes last: it tells that start the swap
// completed.
TEST_F(RestoreStore, ACleanUpThatFailsAfterTheSwapIsFinishedByTheNextStart) {
    // Each case restores again over the result of the previous one. The fault only fires while the
    // path still exists, so only the first removal attempt of that entry fails.
    const QString archive = put("good.kobarun-backup", zipOf(validEntries()));
    const struct {
        const char* name;
        QString failingRemoval;
        QStringList left;
    } cases[] = {
        {"photo folder", "/photos.pre-restore", {"data.json.pre-restore", "photos.pre-restore"}},
        {"data file", "/data.json.pre-restore", {"data.json.pre-restore"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            FaultScope fault([&](fileio::Op op, const QString& path) {
                return op == fileio::Op::remove && path.endsWith(c.failingRemoval) && fileio::exists(path);
            });
            ASSERT_NO_THROW(store.restore(archive));
        }
        EXPECT_EQ(store.data.reports[0]->id, "r1");
        // `left` lists what must still be in the root right after the restore, before any new
        // start has run.
        for (const QString& name : c.left) EXPECT_TRUE(entryNames(store.root()).contains(name)) << qPrintable(name);

        // A new Store loading the root plays the next start; it must finish the cleanup and keep
        // the restored report and photo.
        Store next;
        next.load(store.root());
        QStringList left = entryNames(store.root());
        left.removeIf([](const QString& n) { return n.startsWith("data.journal-"); });
        EXPECT_EQ(left, (QStringList{"backups", "data.json", "photos"}));
        ASSERT_EQ(next.data.reports.size(), 1u);
        EXPECT_EQ(next.data.reports[0]->id, "r1");
        EXPECT_EQ(tmp.read("root/photos/r1/p1.jpg"), kPhoto);
        const auto isRestore = [](const auto& a) { return a->action == "復元" && a->target == "good.kobarun-backup"; };
        // Exactly one restore line for this archive: the next start finishes the cleanup without
        // recording the restore a second time.
        EXPECT_EQ(std::count_if(next.data.audit.begin(), next.data.audit.end(), isRestore), 1);
    }
}

TEST_F(RestoreStore, DataFileInflatingFarBeyondItsSizeIsRefused) {
    // 20 MB of one repeated character: a valid ZIP entry, but no data document compresses like that.
    Data d = archivedData();
    const std::string document = encodeDataFile(d);
    // Drops the document's last character and inserts 20u << 20 = 20971520 spaces before a closing
    // brace. The result is still parseable JSON, so only the inflation check can refuse it.
    std::string padded = document.substr(0, document.size() - 1) + std::string(20u << 20, ' ') + "}";
    const QString path = put("bomb.kobarun-backup", zipOf(replaced(validEntries(), "data.json", std::move(padded))));
    const State before = state();
    EXPECT_EQ(restoreError(path), "バックアップファイルを読み込めません（ZIP形式ではないか、壊れています）");
    expectUnchanged(before);
}
