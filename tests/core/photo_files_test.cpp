/*
 * Exercises the store's photo handling: classifying portable-absolute and device-local paths,
 * deriving managed paths of the form photos/<report>/<photo>.<ext>, resolving relative references
 * inside the store root, migrating photo references into that root, and stripping device paths
 * from a report's original JSON. The PhotoStore fixture loads a store in a temporary root. Each
 * test then pushes reports built by reportWithPhotos, runs migratePhotoReferences, and checks the
 * rewritten paths, the bytes on disk, the issues raised and the newest migration audit line.
 * FaultScope hooks the fileio layer during a migration, either to observe operations or to make
 * them fail.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

// One fixed instant serves the store load and the fixed clock, so timestamps written during a test
// compare equal to kNow.
const DateTime kNow = DateTime::local(2025, 6, 10, 9, 30);

// A loaded store in a fresh root, with a recent backup so that loading writes no archive.
class PhotoStore : public ::testing::Test {
protected:
    // The store root is tmp.file("root"), so tmp paths starting with "root/" land inside the
    // store; writeUnderRoot and tmp.read("root/...") rely on this.
    void SetUp() override { loadWithoutBackup(store, tmp.file("root"), Data(), kNow); }
    QString root() const { return store.root(); }
    void writeUnderRoot(const QString& relative, const std::string& bytes) { tmp.write("root/" + relative, bytes); }
    // Always reads the first work block of the chosen report; index picks the photo within it.
    Photo& photo(std::size_t report = 0, std::size_t index = 0) {
        return store.data.reports[report]->works[0].photos[index];
    }
    // Walks the audit trail from newest to oldest and returns the latest migration line, or null
    // when none exists; tests use null to show a run recorded nothing.
    const AuditEntry* lastMigrationLine() const {
        for (auto it = store.data.audit.rbegin(); it != store.data.audit.rend(); ++it)
            if ((*it)->action == "写真参照移行") return it->get();
        return nullptr;
    }

    TempRoot tmp;
    // Kept alive for the whole test beside the store; members are built in declaration order, so
    // tmp and clock exist before the store.
    FixedClock clock{kNow};
    Store store;
};

}  // namespace

// Leading slash or backslash, UNC prefixes and an ASCII drive letter followed by a separator count
// as absolute on every host. Drive-relative "C:x", digit or full-width drive letters, empty, ".",
// parent-relative paths and file URLs do not.
TEST(PhotoPathTest, AbsolutePortableFollowsWindowsRulesEverywhere) {
    for (const char* p : {"/x.jpg", "\\x.jpg", "//server/share/x.jpg", "\\\\server\\x", "C:/x.jpg", "c:\\x.jpg", "z:/"})
        EXPECT_TRUE(Store::isAbsolutePortable(p)) << p;
    // fromUtf8 is needed here because one case holds a full-width letter.
    for (const char* p : {"photos/r/p.jpg", "photos\\r\\p.jpg", "x.jpg", "C:x.jpg", "1:/x", "ｃ:/x", "", ".",
                          "../x.jpg", "file:///data/user/x"})
        EXPECT_FALSE(Store::isAbsolutePortable(QString::fromUtf8(p))) << p;
}

TEST(PhotoPathTest, DeviceLocalPaths) {
    for (const char* p :
         {"/data/user/0/app/x.jpg", "/storage/emulated/0/DCIM/x.jpg", "/var/mobile/Containers/Data/x.jpg",
          "/Users/me/x.jpg", "file:///data/user/0/x", "file:///storage/emulated/0/x", "file:///var/mobile/Containers/x",
          "file:///Users/me/x", "C:/pics/x.jpg", "d:\\pics\\x.jpg", "\\storage\\emulated\\0\\x.jpg"})
        EXPECT_TRUE(Store::isDeviceLocalPath(p)) << p;
    // The match is case-sensitive ("/users" fails), generic /home or /data paths fail, and a
    // device prefix inside an https URL does not count.
    for (const char* p : {"photos/r/p.jpg", "/home/me/x.jpg", "/data/x.jpg", "/users/me/x.jpg", "file:///home/x",
                          "https://example.com/Users/x", "C:x.jpg", ""})
        EXPECT_FALSE(Store::isDeviceLocalPath(p)) << p;
}

// Only the part after the last dot of the file name is used, and only when it is purely
// alphanumeric and at most 8 characters. It is lowercased; otherwise the fallback is jpg. A
// leading-dot name and a dot in a directory name both count as having no extension.
TEST(PhotoPathTest, ManagedPathTakesACleanExtensionInLowerCase) {
    const struct {
        const char* source;
        const char* managed;
    } cases[] = {
        {"C:\\pics\\IMG_1.JPEG", "photos/r/p.jpeg"}, {"/pics/IMG_1.Png", "photos/r/p.png"},
        {"/pics/IMG_1", "photos/r/p.jpg"},           {"/pics/IMG_1.toolongext", "photos/r/p.jpg"},
        {"/pics/IMG_1.jp-g", "photos/r/p.jpg"},      {"/pics/.hidden", "photos/r/p.jpg"},
        {"/pics.d/IMG_1", "photos/r/p.jpg"},         {"/pics/IMG.1.heic", "photos/r/p.heic"},
        {"notes/x.12345678", "photos/r/p.12345678"},
    };
    for (const auto& c : cases) EXPECT_EQ(Store::managedPhotoPath("r", "p", c.source), c.managed) << c.source;
}

// Every rejected reference raises the same FormatError message, whatever the reason for rejection.
TEST_F(PhotoStore, ResolveManagedPathNeverLeavesTheRoot) {
    // Covers empty and dot-only forms, ".." escapes that survive normalisation, Unix and Windows
    // absolute paths, and UNC paths.
    for (const char* p : {"", ".", "./", "..", "../x.jpg", "photos/../../x.jpg", "photos/..", "a/../photos/x.jpg",
                          "photos\\..\\..\\x.jpg", "/etc/passwd", "\\x", "C:/x.jpg", "C:\\x.jpg", "//srv/x"}) {
        try {
            store.resolveManagedPath(p);
            ADD_FAILURE() << "accepted " << p;
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), "写真参照が管理領域外を指しています") << p;
        }
    }
    // Backslashes become slashes, and doubled slashes and "." segments collapse, before the path
    // is joined to the root.
    EXPECT_EQ(store.resolveManagedPath("photos/r/p.jpg"), root() + "/photos/r/p.jpg");
    EXPECT_EQ(store.resolveManagedPath("photos\\r\\p.jpg"), root() + "/photos/r/p.jpg");
    EXPECT_EQ(store.resolveManagedPath("./photos//r/./p.jpg"), root() + "/photos/r/p.jpg");
    // Any relative path inside the root resolves, so the check only keeps references inside the
    // root and says nothing about the photos folder.
    EXPECT_EQ(store.resolveManagedPath("data.json"), store.file());  // not limited to the photo folder
    Photo p;
    p.path = "photos/r/p.jpg";
    // photoFile resolves a photo's stored path the same way resolveManagedPath does.
    EXPECT_EQ(store.photoFile(p), root() + "/photos/r/p.jpg");
}

// A relative backslash path under photos is already managed: migration leaves the text unchanged,
// reads the file through it and writes no audit line.
TEST_F(PhotoStore, BackslashPathUnderPhotosIsAlreadyManaged) {
    writeUnderRoot("photos/r1/p1.jpg", "a");
    store.data.reports.push_back(reportWithPhotos("r1", {"photos\\r1\\p1.jpg"}));
    store.migratePhotoReferences();
    EXPECT_EQ(photo().path, "photos\\r1\\p1.jpg");
    EXPECT_EQ(fileio::readFile(store.photoFile(photo())), "a");
    EXPECT_EQ(lastMigrationLine(), nullptr);
}

// The absolute source is copied to the managed name with its extension lowercased. The source
// stays where it is, and the audit line reports one photo with one success.
TEST_F(PhotoStore, AbsoluteSourceIsCopiedVerifiedAndKept) {
    tmp.write("old/IMG_1.JPEG", "jpeg one");
    store.data.reports.push_back(reportWithPhotos("r1", {tmp.file("old/IMG_1.JPEG")}));
    store.migratePhotoReferences();
    EXPECT_EQ(photo().path, "photos/r1/p1.jpeg");
    EXPECT_EQ(tmp.read("root/photos/r1/p1.jpeg"), "jpeg one");
    EXPECT_EQ(tmp.read("old/IMG_1.JPEG"), "jpeg one");                     // never moved or deleted
    // Only the final name exists in the folder, so no temporary copy is left behind.
    EXPECT_EQ(entryNames(root() + "/photos/r1"), QStringList{"p1.jpeg"});  // no partial copy left
    ASSERT_NE(lastMigrationLine(), nullptr);
    EXPECT_EQ(lastMigrationLine()->target, "1枚");
    EXPECT_EQ(lastMigrationLine()->note, "成功 1 / 欠損 0 / 失敗 0");
}

// Neither source exists on this host: a Windows drive path and a deleted temp path. Both are still
// rewritten to the managed path they would have taken, and each raises one issue.
TEST_F(PhotoStore, MissingSourceBecomesOneIssueAndAManagedPath) {
    store.data.reports.push_back(reportWithPhotos("r1", {"C:\\pics\\IMG_9.PNG", tmp.file("gone/x.jpg")}));
    store.migratePhotoReferences();
    EXPECT_EQ(photo(0, 0).path, "photos/r1/p1.png");
    // reportWithPhotos numbers the photos p1, p2 and so on, and the managed name follows the photo
    // id.
    EXPECT_EQ(photo(0, 1).path, "photos/r1/p2.jpg");
    ASSERT_EQ(store.data.issues.size(), 2u);
    // Issue ids take the form missing-photo-<report>-<photo>, and the issue's file field holds the
    // report id.
    EXPECT_EQ(store.data.issues[0]->id, "missing-photo-r1-p1");
    EXPECT_EQ(store.data.issues[0]->file, "r1");
    EXPECT_EQ(store.data.issues[0]->reason, "写真が見つかりません（写真ID: p1）");
    EXPECT_EQ(store.data.issues[0]->at, kNow);
    EXPECT_EQ(lastMigrationLine()->note, "成功 0 / 欠損 2 / 失敗 0");

    // On a second run every path is already managed, so no issue is added and no audit line is
    // appended.
    const std::size_t lines = store.data.audit.size();
    store.migratePhotoReferences();
    EXPECT_EQ(store.data.issues.size(), 2u);
    EXPECT_EQ(store.data.audit.size(), lines);  // nothing left to do, no history line

    // addMissingPhotoIssue skips a report and photo pair that already has an issue; a new report
    // id with the same photo id still adds one.
    store.addMissingPhotoIssue("r1", "p1");
    EXPECT_EQ(store.data.issues.size(), 2u);
    store.addMissingPhotoIssue("r2", "p1");
    EXPECT_EQ(store.data.issues.size(), 3u);
}

// The reference is an absolute path to the managed destination itself, so migration only rewrites
// it to the relative form.
TEST_F(PhotoStore, AbsolutePathOfTheManagedFileItselfIsRewrittenWithoutCopy) {
    writeUnderRoot("photos/r1/p1.jpg", "already here");
    store.data.reports.push_back(reportWithPhotos("r1", {root() + "/photos/r1/p1.jpg"}));
    std::vector<QString> copies;
    {
        // The hook records each copy and returns false, so no operation is made to fail; an empty
        // list proves no copy ran.
        FaultScope watch([&](fileio::Op op, const QString& path) {
            if (op == fileio::Op::copy) copies.push_back(path);
            return false;
        });
        store.migratePhotoReferences();
    }
    EXPECT_EQ(photo().path, "photos/r1/p1.jpg");
    EXPECT_TRUE(copies.empty());
    EXPECT_EQ(tmp.read("root/photos/r1/p1.jpg"), "already here");
    EXPECT_EQ(lastMigrationLine()->note, "成功 1 / 欠損 0 / 失敗 0");
}

// A managed file already holding different bytes is left alone. The reference keeps its absolute
// path and counts as a failure, and no issue is raised because the source exists.
TEST_F(PhotoStore, DifferentExistingManagedFileIsNeverOverwritten) {
    tmp.write("old/a.jpg", "source bytes");
    writeUnderRoot("photos/r1/p1.jpg", "other bytes");
    store.data.reports.push_back(reportWithPhotos("r1", {tmp.file("old/a.jpg")}));
    store.migratePhotoReferences();
    EXPECT_EQ(photo().path, tmp.file("old/a.jpg"));
    EXPECT_EQ(tmp.read("root/photos/r1/p1.jpg"), "other bytes");
    EXPECT_EQ(lastMigrationLine()->target, "0枚");
    EXPECT_EQ(lastMigrationLine()->note, "成功 0 / 欠損 0 / 失敗 1");
    EXPECT_TRUE(store.data.issues.empty());

    // The same content already in place counts as migrated.
    writeUnderRoot("photos/r1/p1.jpg", "source bytes");
    // With identical bytes now in place, the rerun rewrites the reference without needing a copy.
    store.migratePhotoReferences();
    EXPECT_EQ(photo().path, "photos/r1/p1.jpg");
}

// Relative references that resolve outside the root stay unchanged and count as failures. A
// relative file inside the root but outside photos is copied into the managed name for its index
// (p3) and also left where it was.
TEST_F(PhotoStore, RelativePathsOutsideThePhotoFolder) {
    writeUnderRoot("notes/x.jpg", "note photo");
    tmp.write("x.jpg", "outside the root");
    store.data.reports.push_back(reportWithPhotos("r1", {"../x.jpg", "photos/../../x.jpg", "notes/x.jpg"}));
    store.migratePhotoReferences();
    EXPECT_EQ(photo(0, 0).path, "../x.jpg");
    EXPECT_EQ(photo(0, 1).path, "photos/../../x.jpg");
    EXPECT_EQ(photo(0, 2).path, "photos/r1/p3.jpg");
    EXPECT_EQ(tmp.read("root/photos/r1/p3.jpg"), "note photo");
    EXPECT_EQ(tmp.read("root/notes/x.jpg"), "note photo");
    EXPECT_FALSE(fileio::exists(root() + "/photos/r1/p1.jpg"));
    EXPECT_EQ(lastMigrationLine()->note, "成功 1 / 欠損 0 / 失敗 2");
}

TEST_F(PhotoStore, FailedCopyIsCountedAndRetriedLater) {
    tmp.write("old/a.jpg", "bytes");
    store.data.reports.push_back(reportWithPhotos("r1", {tmp.file("old/a.jpg")}));
    {
        // While this scope lives, every copy fails; the retry below runs after the scope ends.
        FaultScope fault([](fileio::Op op, const QString&) { return op == fileio::Op::copy; });
        store.migratePhotoReferences();
    }
    // A failed copy leaves the reference and the target folder unchanged, so a later run can try
    // again.
    EXPECT_EQ(photo().path, tmp.file("old/a.jpg"));
    EXPECT_EQ(lastMigrationLine()->note, "成功 0 / 欠損 0 / 失敗 1");
    EXPECT_TRUE(entryNames(root() + "/photos/r1").isEmpty());
    store.migratePhotoReferences();
    EXPECT_EQ(photo().path, "photos/r1/p1.jpg");
}

// Builds a report JSON with extra keys, unmatched photos and device paths in several positions, to
// show exactly which members sanitizedOriginal drops or rewrites.
TEST_F(PhotoStore, SanitizedOriginalDropsDevicePathsAndKeepsEverythingElse) {
    const Json original = Json::parse(R"({
      "id": "r1", "ratio": 480.0, "note": "/Users/me/notes.txt",
      "siteRecords": [{
        "photos": [
          {"id": "p1", "path": "/storage/emulated/0/DCIM/a.jpg", "data": "/9j/", "caption": "外壁"},
          {"id": "p9", "path": "/storage/emulated/0/DCIM/z.jpg"},
          {"id": "p2", "Path": "C:\\pics\\b.jpg", "thumb": "file:///data/user/0/t.jpg"},
          {"id": 3, "path": "/var/mobile/Containers/c.jpg"}
        ],
        "other": ["/data/user/0/x", "keep", {"path": "/Users/x.jpg"}],
        "web": "https://example.com/Users/x"
      }]})");
    auto report = reportWithPhotos("r1", {"photos/r1/p1.jpg", "photos/r1/p2.jpg", "photos/r1/p3.png"}, original);
    // The JSON names this photo by the number 3, so the report photo gets the string "3" to match
    // it.
    report->works[0].photos[2].id = "3";
    // In the expected result, each photo object matched by id gets its path key ("path" or "Path")
    // replaced by the report's managed path. Photo p9 has no match and loses its path,
    // device-local object members such as note, thumb and the nested path are removed, and array
    // strings and non-device strings stay.
    const Json cleaned = store.sanitizedOriginal(*report);
    const Json expected = Json::parse(R"({
      "id": "r1", "ratio": 480.0,
      "siteRecords": [{
        "photos": [
          {"id": "p1", "path": "photos/r1/p1.jpg", "data": "/9j/", "caption": "外壁"},
          {"id": "p9"},
          {"id": "p2", "Path": "photos/r1/p2.jpg"},
          {"id": 3, "path": "photos/r1/p3.png"}
        ],
        "other": ["/data/user/0/x", "keep", {}],
        "web": "https://example.com/Users/x"
      }]})");
    // Comparing dumps also checks number formatting, such as 480.0 staying a float.
    EXPECT_EQ(cleaned.dump(), expected.dump());
    // The sanitised JSON is a separate value; the stored original is unchanged.
    EXPECT_EQ(report->original.value(), original);  // the report itself is untouched
}
