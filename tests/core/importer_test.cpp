/*
 * Tests for the .tavek importer, run against a Store loaded from a temporary directory with a
 * fixed clock. inspect reads one file and returns one Result per report: fresh, update, duplicate
 * or error. A failure of the whole file gives a single error. Every error also adds an Issue
 * naming the file, and photos are written to photos/<reportId>/<photoId>.jpg during inspection,
 * before any commit. commit adds or replaces a report, raises linking reminders as issues, logs an
 * audit entry and saves. Fault injectors on file I/O stand in for disk failures.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "core/import/importer.h"
#include "core/import/linking.h"
#include "core/model/history_text.h"
#include "core/storage/digest.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "support/sample_package.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"

using namespace kobarun;
using kobarun::testing::FixedClock;
using kobarun::testing::TempRoot;
using Kind = Importer::Kind;

namespace {

// The message expected for unreadable files, members of the wrong JSON type, deep nesting and
// failed photo writes.
const QString kDamaged = QStringLiteral("破損したファイルです");

// Removes a fault injector when the test ends, whatever happens.
struct FaultGuard {
    explicit FaultGuard(fileio::FaultInjector injector) { fileio::setFaultInjectorForTesting(std::move(injector)); }
    ~FaultGuard() { fileio::setFaultInjectorForTesting({}); }
};

// at() throws when the id member is absent, so the tests use this only on packages that have ids.
QString id(const Json& object) { return qs(object.at("id").get<std::string>()); }

class ImporterTest : public ::testing::Test {
protected:
    // temp is declared first and so built first; the store's data file lives in it.
    TempRoot temp;
    // Issue times and receivedAt equal this instant in the tests, so the importer reads its time
    // from this clock.
    FixedClock fixedClock{DateTime::local(2025, 5, 10, 9, 0)};
    Store store;

    // Each test starts from an empty store under temp/data.
    void SetUp() override { store.load(temp.file(QStringLiteral("data"))); }

    // A valid package of generated content; small photos.
    static Json package(int reports = 1, int photosPerBlock = 1, int blocks = 1, std::uint64_t seed = 7) {
        sample::Options o;
        o.reports = reports;
        o.photosPerBlock = photosPerBlock;
        o.blocksPerReport = blocks;
        o.seed = seed;
        return sample::makePackage(o);
    }

    // Files go under in/, apart from the store's data directory, so dataFiles never sees inputs.
    QString write(const QString& name, const std::string& bytes) {
        temp.write(QStringLiteral("in/") + name, bytes);
        return temp.file(QStringLiteral("in/") + name);
    }
    QString write(const QString& name, const Json& package) { return write(name, sample::packageBytes(package)); }

    // A new Importer for every call; all lasting state is in the store.
    std::vector<Importer::Result> inspect(const QString& path) { return Importer(store).inspect(path); }
    std::vector<Importer::Result> inspect(const Json& package, const QString& name = QStringLiteral("a.tavek")) {
        return inspect(write(name, package));
    }

    // Imports every fresh or updated report, as the import flow does after the user agreed.
    void importAll(const Json& package, const QString& name = QStringLiteral("a.tavek")) {
        for (const auto& r : inspect(package, name)) {
            ASSERT_NE(r.kind, Kind::error) << r.message.toStdString();
            if (r.report) Importer(store).commit(r.report, r.kind == Kind::update);
        }
    }

    // Files under the data root apart from the data file and the backups.
    QStringList dataFiles() const {
        QStringList out;
        const QString root = store.root();
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // Drops the root and its separator, giving paths such as photos/<id>/<id>.jpg.
            const QString rel = it.next().mid(root.size() + 1);
            if (rel != QLatin1String("data.json") && !rel.startsWith(QLatin1String("backups/")) &&
                !rel.startsWith(QLatin1String("data.journal-")))
                out << rel;
        }
        out.sort();
        return out;
    }

    QString photoPath(const QString& reportId, const QString& photoId) const {
        return store.root() + QStringLiteral("/photos/") + reportId + QLatin1Char('/') + photoId +
               QStringLiteral(".jpg");
    }

    // A failure yields exactly one result of kind error with no report.
    static void expectSingleError(const std::vector<Importer::Result>& results, const QString& message) {
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].kind, Kind::error);
        EXPECT_EQ(results[0].message, message);
        EXPECT_EQ(results[0].report, nullptr);
    }
};

}  // namespace

// ---- The id pattern ----------------------------------------------------------------------------------

TEST(ImporterValidTest, MatchesRfc4122VariantUuidsOfVersionsOneToEightOnly) {
    // Upper case is accepted and versions 1 to 8 and the RFC 4122 variant nibbles 8 to b pass. The
    // bad list covers versions 0 and 9, variant c, text around the id, missing hyphens, a non-hex
    // digit and a path prefix.
    for (const char* good : {"0f8fad5b-d9cb-469f-a165-70867728950e", "0F8FAD5B-D9CB-169F-B165-70867728950E",
                             "00000000-0000-8000-a000-000000000000", "ffffffff-ffff-4fff-8fff-ffffffffffff"})
        EXPECT_TRUE(Importer::valid(QString::fromUtf8(good))) << good;
    for (const char* bad : {"", "0f8fad5b-d9cb-069f-a165-70867728950e", "0f8fad5b-d9cb-969f-a165-70867728950e",
                            "0f8fad5b-d9cb-469f-c165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e\n",
                            "\n0f8fad5b-d9cb-469f-a165-70867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                            "0f8fad5bd9cb469fa16570867728950e", "0f8fad5b-d9cb-469f-a165-70867728950g",
                            "../../0f8fad5b-d9cb-469f-a165-70867728950e"})
        EXPECT_FALSE(Importer::valid(QString::fromUtf8(bad))) << bad;
    // The Json overload accepts only a string holding a valid id; null and numbers are refused.
    EXPECT_TRUE(Importer::valid(Json("0f8fad5b-d9cb-469f-a165-70867728950e")));
    EXPECT_FALSE(Importer::valid(Json()));
    EXPECT_FALSE(Importer::valid(Json(12345)));
}

// ---- Failures, in the order the checks run ----------------------------------------------------------

TEST_F(ImporterTest, EveryFailureReachesTheUserWithItsMessageAndOneIssue) {
    using Mutation = std::function<void(Json&)>;
    // Each case breaks one thing in a fresh valid package. The cases that break two things expect
    // the earlier check's message, which fixes the order of the checks.
    struct Case {
        const char* name;
        Mutation mutate;
        const char* message;
    };
    // Return references into the package, so mutations edit it in place.
    const auto site = [](Json& p) -> Json& { return p["reports"][0]["siteRecords"][0]; };
    const auto photo = [&](Json& p) -> Json& { return site(p)["photos"][0]; };
    // The length cases sit on the limit: 12,582,912 base64 characters decode to 9,437,184 bytes (9
    // MiB), so 12,582,913 is one character over.
    const Case cases[] = {
        // The file as a whole.
        {"type", [](Json& p) { p["type"] = "tavek2"; }, "未対応の.tavek形式です"},
        {"type missing", [](Json& p) { p.erase("type"); }, "未対応の.tavek形式です"},
        {"schemaVersion 2", [](Json& p) { p["schemaVersion"] = 2; }, "未対応の.tavek形式です"},
        {"schemaVersion text", [](Json& p) { p["schemaVersion"] = "1"; }, "未対応の.tavek形式です"},
        {"type before ids",
         [](Json& p) {
             // Both type and packageId are wrong; the type check runs first.
             p["type"] = 1;
             p["packageId"] = "x";
         },
         "未対応の.tavek形式です"},
        {"packageId", [](Json& p) { p["packageId"] = "not-a-uuid"; }, "必須情報が不足しています"},
        {"packageId missing", [](Json& p) { p.erase("packageId"); }, "必須情報が不足しています"},
        {"person array", [](Json& p) { p["person"] = Json::array(); }, "必須情報が不足しています"},
        {"reports object", [](Json& p) { p["reports"] = Json::object(); }, "必須情報が不足しています"},
        {"reports before personId",
         [](Json& p) {
             // Without reports the package fails as incomplete before the malformed personId is
             // looked at.
             p.erase("reports");
             p["person"]["personId"] = 1;
         },
         "必須情報が不足しています"},
        {"personId", [](Json& p) { p["person"]["personId"] = "abc"; }, "不正な作成者IDです"},
        {"personId missing", [](Json& p) { p["person"].erase("personId"); }, "不正な作成者IDです"},
        // One report.
        {"report id", [](Json& p) { p["reports"][0]["id"] = "r1"; }, "Report IDまたは現場情報が不正です"},
        {"report id number", [](Json& p) { p["reports"][0]["id"] = 7; }, "Report IDまたは現場情報が不正です"},
        {"siteRecords object", [](Json& p) { p["reports"][0]["siteRecords"] = Json::object(); },
         "Report IDまたは現場情報が不正です"},
        // Stored, it would be a report without works, which the next start refuses as damage.
        {"siteRecords empty", [](Json& p) { p["reports"][0]["siteRecords"] = Json::array(); },
         "Report IDまたは現場情報が不正です"},
        {"report id before date",
         [](Json& p) {
             // A report without an id fails on the id before its bad date is read.
             p["reports"][0].erase("id");
             p["reports"][0]["date"] = "x";
         },
         "Report IDまたは現場情報が不正です"},
        {"date", [](Json& p) { p["reports"][0]["date"] = "2025/05/03"; }, "日付が不正です"},
        {"updatedAt missing", [](Json& p) { p["reports"][0].erase("updatedAt"); }, "日付が不正です"},
        {"date before sites",
         [&](Json& p) {
             // A bad date is reported before the site's empty name.
             p["reports"][0]["date"] = "x";
             site(p)["siteName"] = "";
         },
         "日付が不正です"},
        {"site id", [&](Json& p) { site(p)["id"] = "s"; }, "現場の必須情報が不正です"},
        {"site name blank", [&](Json& p) { site(p)["siteName"] = " \t　"; }, "現場の必須情報が不正です"},
        {"site name missing", [&](Json& p) { site(p).erase("siteName"); }, "現場の必須情報が不正です"},
        {"site id repeated", [&](Json& p) { p["reports"][0]["siteRecords"].push_back(site(p)); },
         "現場の必須情報が不正です"},
        {"site before photo count",
         [&](Json& p) {
             // An empty site name is reported before the seven photos.
             site(p)["siteName"] = "";
             site(p)["photos"] = Json::array({1, 2, 3, 4, 5, 6, 7});
         },
         "現場の必須情報が不正です"},
        {"seven photos",
         [&](Json& p) {
             // The sample block has one photo, so adding six gives seven, one more than the six
             // allowed in PhotoLimitsAtTheirBoundaries.
             for (int i = 0; i < 6; ++i) site(p)["photos"].push_back(sample::photoObject(newUuid(), "x"));
         },
         "写真枚数が上限を超えています"},
        {"photo id", [&](Json& p) { photo(p)["id"] = "../../evil"; }, "写真IDが不正です"},
        {"photo id is the site id", [&](Json& p) { photo(p)["id"] = site(p)["id"]; }, "写真IDが不正です"},
        {"photo id missing", [&](Json& p) { photo(p).erase("id"); }, "写真IDが不正です"},
        {"photo id before data",
         [&](Json& p) {
             // A bad photo id wins over its missing data.
             photo(p)["id"] = "x";
             photo(p).erase("sharedJpegBase64");
         },
         "写真IDが不正です"},
        {"photo data missing", [&](Json& p) { photo(p).erase("sharedJpegBase64"); }, "写真が欠損または大きすぎます"},
        {"photo data number", [&](Json& p) { photo(p)["sharedJpegBase64"] = 12; }, "写真が欠損または大きすぎます"},
        {"photo data too long", [&](Json& p) { photo(p)["sharedJpegBase64"] = std::string(12'582'913, 'A'); },
         "写真が欠損または大きすぎます"},
        {"photo data not base64", [&](Json& p) { photo(p)["sharedJpegBase64"] = "/9j/4AAQ*kZJRg=="; },
         "写真が破損しています"},
        {"photo data bad padding", [&](Json& p) { photo(p)["sharedJpegBase64"] = "QUJD="; }, "写真が破損しています"},
        // Long in bytes, not in characters: checked as base64, not refused as too long.
        {"photo data non-ASCII",
         [&](Json& p) {
             std::string s;
             // 6,291,457 two-byte characters make 12,582,914 bytes but only 6,291,457 characters.
             // The text is refused as corrupt, not as too long, so the limit counts characters.
             for (int i = 0; i < 6'291'457; ++i) s += "é";
             photo(p)["sharedJpegBase64"] = s;
         },
         "写真が破損しています"},
        // Members of the wrong JSON type.
        {"report not an object", [](Json& p) { p["reports"][0] = 5; }, "破損したファイルです"},
        {"site record not an object", [](Json& p) { p["reports"][0]["siteRecords"][0] = "site"; },
         "破損したファイルです"},
        {"site name object", [&](Json& p) { site(p)["siteName"] = Json::object(); }, "破損したファイルです"},
        {"photos object", [&](Json& p) { site(p)["photos"] = Json::object(); }, "破損したファイルです"},
        {"photo not an object", [&](Json& p) { site(p)["photos"][0] = "photo"; }, "破損したファイルです"},
        {"startMinutes text", [&](Json& p) { site(p)["startMinutes"] = "480"; }, "破損したファイルです"},
        {"breakMinutes boolean", [&](Json& p) { site(p)["breakMinutes"] = true; }, "破損したファイルです"},
        {"number in companions",
         [&](Json& p) {
             // One non-string entry makes the whole companion list a wrong type.
             site(p)["companions"] = Json::array({"佐藤", 1});
         },
         "破損したファイルです"},
        {"companion not an object", [&](Json& p) { site(p)["companionDetails"] = Json::array({"佐藤"}); },
         "破損したファイルです"},
        {"workMinutes text", [&](Json& p) { site(p)["companionDetails"][0]["workMinutes"] = "60"; },
         "破損したファイルです"},
        {"workContent array", [&](Json& p) { site(p)["workContent"] = Json::array(); }, "破損したファイルです"},
        {"person name object", [](Json& p) { p["person"]["name"] = Json::object(); }, "破損したファイルです"},
        {"takenAt object", [&](Json& p) { photo(p)["takenAt"] = Json::object(); }, "破損したファイルです"},
    };
    // Every case must add exactly one issue carrying the file name, the same reason, the clock
    // time and a valid id, and must store no report.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json p = package(1, 1);
        c.mutate(p);
        // Issues accumulate across cases in the one store, so growth is measured per case.
        const std::size_t issuesBefore = store.data.issues.size();
        const auto results = inspect(p, QStringLiteral("日報.tavek"));
        expectSingleError(results, QString::fromUtf8(c.message));
        ASSERT_EQ(store.data.issues.size(), issuesBefore + 1);
        const Issue& issue = *store.data.issues.back();
        EXPECT_EQ(issue.file, QStringLiteral("日報.tavek"));
        EXPECT_EQ(issue.reason, QString::fromUtf8(c.message));
        EXPECT_EQ(issue.at, DateTime::local(2025, 5, 10, 9, 0));
        EXPECT_TRUE(Importer::valid(issue.id));
    }
    EXPECT_TRUE(store.data.reports.empty());
}

// The extension is checked, ignoring case, before anything is read: non-JSON bytes and a path that
// does not exist both get the extension message.
TEST_F(ImporterTest, ExtensionIsCheckedFirstAndWithoutRegardToCase) {
    const Json p = package();
    expectSingleError(inspect(write(QStringLiteral("a.json"), std::string("not even json"))),
                      QStringLiteral("拡張子が .tavek ではありません"));
    expectSingleError(inspect(p, QStringLiteral("a.tavek.txt")), QStringLiteral("拡張子が .tavek ではありません"));
    // The extension is tested before the file is touched.
    expectSingleError(inspect(temp.file(QStringLiteral("missing.zip"))),
                      QStringLiteral("拡張子が .tavek ではありません"));
    const auto results = inspect(p, QStringLiteral("A.TAVEK"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].kind, Kind::fresh);
    // The last issue is still missing.zip's, because the accepted A.TAVEK raised none.
    EXPECT_EQ(store.data.issues.back()->file, QStringLiteral("missing.zip"));
}

TEST_F(ImporterTest, FileOverTheLimitIsRefusedWithoutBeingRead) {
    const QString path = temp.file(QStringLiteral("big.tavek"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit; resize makes the file without writing its content.
        ASSERT_TRUE(f.resize(Importer::kMaxFileBytes + 1));  // sparse
    }
    bool read = false;
    // Records any read. The size check must refuse the file before reading it.
    FaultGuard guard([&](fileio::Op op, const QString&) {
        if (op == fileio::Op::read) read = true;
    });
    expectSingleError(inspect(path), QStringLiteral("ファイルが大きすぎます（上限 100MB）"));
    EXPECT_FALSE(read);
}

TEST_F(ImporterTest, UnreadableFileIsADamagedFile) {
    // A path with no file gives the damaged message, and the issue names the file by its base
    // name.
    expectSingleError(inspect(temp.file(QStringLiteral("nowhere.tavek"))), kDamaged);
    EXPECT_EQ(store.data.issues.back()->file, QStringLiteral("nowhere.tavek"));
}

TEST_F(ImporterTest, BrokenBytesBecomeDecoderMessages) {
    const std::string valid = sample::packageBytes(package());
    struct Case {
        const char* name;
        std::string bytes;
        const char* messagePrefix;
    };
    std::string badUtf8 = valid;
    // Replaces the three UTF-8 bytes of 山 with bytes that are not valid UTF-8. The rest of the
    // JSON stays well formed, so the failure comes from UTF-8 checking.
    badUtf8.replace(badUtf8.find("山田"), 3, "\xff\xfe\xfd");
    std::string overlong = valid;
    overlong.replace(overlong.find("山田"), 3, "\xc0\xaf\x41");
    std::string surrogate = valid;
    surrogate.replace(surrogate.find("山田"), 3, "\xed\xa0\x80");
    // JSON syntax errors get a prefixed parser message. Byte-level UTF-8 faults get their own
    // message. Valid JSON that is not an object, or is nested 100000 deep, counts as damage, even
    // when the brackets never close.
    const Case cases[] = {
        {"truncated", valid.substr(0, valid.size() / 2), "JSONの形式が不正です: "},
        {"empty", "", "JSONの形式が不正です: "},
        {"trailing garbage", valid + "}", "JSONの形式が不正です: "},
        {"escaped lone surrogate", R"({"type": "tavek", "x": "\ud800"})", "JSONの形式が不正です: "},
        {"invalid UTF-8", badUtf8, "UTF-8として読み込めません"},
        {"overlong UTF-8", overlong, "UTF-8として読み込めません"},
        {"encoded surrogate", surrogate, "UTF-8として読み込めません"},
        {"top-level array", "[" + valid + "]", "破損したファイルです"},
        {"top-level text", "\"tavek\"", "破損したファイルです"},
        {"deep nesting", std::string(100000, '['), "破損したファイルです"},
        {"deep nesting, closed", std::string(100000, '[') + std::string(100000, ']'), "破損したファイルです"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto results = inspect(write(QStringLiteral("b.tavek"), c.bytes));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].kind, Kind::error);
        EXPECT_TRUE(results[0].message.startsWith(QString::fromUtf8(c.messagePrefix)))
            << results[0].message.toStdString();
        // The issue stores the full message, parser detail included.
        EXPECT_EQ(store.data.issues.back()->reason, results[0].message);
    }
    // The decoder's detail reaches the user, without the library's tag.
    const auto truncated = inspect(write(QStringLiteral("c.tavek"), valid.substr(0, 40)));
    // The parser's detail follows the prefix, but nlohmann's [json.exception...] tag is stripped.
    EXPECT_GT(truncated[0].message.size(), QStringLiteral("JSONの形式が不正です: ").size() + 10);
    EXPECT_FALSE(truncated[0].message.contains(QStringLiteral("[json.exception")));
}

TEST_F(ImporterTest, NestingIsLimitedInsideReportsButModerateDepthPasses) {
    // Wraps "x" in depth nested arrays.
    const auto nested = [](int depth) {
        Json v = "x";
        for (int i = 0; i < depth; ++i) v = Json::array({std::move(v)});
        return v;
    };
    Json p = package(2, 0);
    p["reports"][0]["note"] = nested(150);
    p["reports"][1]["note"] = nested(300);
    // One report nested 300 deep fails the whole file with a single error, even though the other
    // report is fine.
    expectSingleError(inspect(p), kDamaged);

    // At 150 levels both reports pass, and the nested note is kept in the original JSON.
    p["reports"][1]["note"] = nested(150);
    const auto results = inspect(p);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].kind, Kind::fresh);
    EXPECT_EQ(results[0].report->original.value()["note"], nested(150));
}

TEST_F(ImporterTest, ByteOrderMarkIsAccepted) {
    // A leading UTF-8 byte order mark is skipped before parsing.
    const auto results = inspect(write(QStringLiteral("bom.tavek"), "\xef\xbb\xbf" + sample::packageBytes(package())));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].kind, Kind::fresh);
}

// A bad report is refused on its own: its neighbours stay fresh, and only one issue is added.
TEST_F(ImporterTest, MixedPackageRefusesOnlyTheBadReport) {
    Json p = package(3, 1);
    p["reports"][1]["date"] = "昨日";
    const auto results = inspect(p, QStringLiteral("山田_4月.tavek"));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].kind, Kind::fresh);
    EXPECT_EQ(results[1].kind, Kind::error);
    EXPECT_EQ(results[1].message, QStringLiteral("日付が不正です"));
    EXPECT_EQ(results[2].kind, Kind::fresh);
    ASSERT_EQ(store.data.issues.size(), 1u);
    EXPECT_EQ(store.data.issues[0]->file, QStringLiteral("山田_4月.tavek"));
    EXPECT_EQ(store.data.issues[0]->reason, QStringLiteral("日付が不正です"));
    // The hash is of the whole package's bytes, so reports from one file share it.
    EXPECT_EQ(results[0].report->hash, results[2].report->hash);
    EXPECT_EQ(results[0].report->id, id(p["reports"][0]));
    EXPECT_EQ(results[2].report->id, id(p["reports"][2]));
}

TEST_F(ImporterTest, EmptyReportListGivesNoResultAndNoIssue) {
    Json p = package(0);
    // An empty report list is a valid package: no results and no issue.
    EXPECT_TRUE(inspect(p).empty());
    EXPECT_TRUE(store.data.issues.empty());
}

TEST_F(ImporterTest, PhotoLimitsAtTheirBoundaries) {
    Json p = package(1, 6);
    Json& photo = p["reports"][0]["siteRecords"][0]["photos"][5];
    // 'A' is the base64 digit for zero, so this decodes to 9,437,184 zero bytes, asserted below as
    // the file size.
    photo["sharedJpegBase64"] = std::string(12'582'912, 'A');  // the longest text allowed: 9 MiB of zeros
    const auto results = inspect(p);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].kind, Kind::fresh) << results[0].message.toStdString();
    EXPECT_EQ(results[0].report->works[0].photos.size(), 6u);
    EXPECT_EQ(fileio::fileSize(photoPath(results[0].report->id, id(photo))), 9'437'184);
}

// ---- Reading a report -------------------------------------------------------------------------------

TEST_F(ImporterTest, BuildsRecordsWithDefaultsAndTextForms) {
    // An upper-case id is valid and is kept as sent, not lowered.
    const QString reportId = QStringLiteral("6F9619FF-8B86-4011-B42D-00C04FC964FF");
    Json report = sample::reportObject(reportId, QStringLiteral("2025-05-03"), QStringLiteral("2025-05-03T18:00:00Z"),
                                       {QStringLiteral("  港南区マンション新築工事\u3000")});
    Json& site = report["siteRecords"][0];
    // With an empty companionDetails list, the plain names become detail records of unknown type
    // with no id.
    site["companions"] = Json::array({"佐藤", "鈴木"});
    site["companionDetails"] = Json::array();
    const std::string jpeg = sample::makeJpeg(64, 48, 1, 1);
    const QString photoId = newUuid();
    site["photos"] = Json::array({sample::photoObject(photoId, jpeg)});
    Json second = Json::object();
    second["id"] = u8(newUuid());
    // Text members given as other JSON types are kept as their JSON text: 101, true, 3.5.
    second["siteName"] = 101;  // a text member given as a number
    second["siteAddress"] = true;
    // Minutes are cut to integers: 480.9 to 480, -0.7 to 0, and 1e300 held at the int64 maximum.
    second["startMinutes"] = 480.9;
    second["endMinutes"] = 1e300;
    second["breakMinutes"] = -0.7;
    second["workContent"] = "内装";
    second["photoMemo"] = 3.5;
    second["unknownMember"] = Json::object({{"ignored", true}});
    Json detail = Json::object();
    detail["companionId"] = 42;
    detail["name"] = "高橋";
    detail["type"] = 3;
    detail["workMinutes"] = 300.99;
    // This block has detail records, so its plain name stays in companions without becoming a
    // detail.
    second["companions"] = Json::array({"無視される名前"});
    second["companionDetails"] = Json::array({detail});
    Json withDate = sample::photoObject(newUuid(), sample::makeJpeg(64, 48, 2, 2));
    withDate["takenAt"] = "2025-05-03T10:15:00";
    withDate["description"] = "作業前";
    Json badDate = sample::photoObject(newUuid(), sample::makeJpeg(64, 48, 3, 3));
    // A takenAt that cannot be parsed falls back to the report date, as does an absent one.
    badDate["takenAt"] = "きのう";
    second["photos"] = Json::array({withDate, badDate});
    report["siteRecords"].push_back(second);

    Json p = sample::packageOf({report});
    // A numeric sender name becomes the worker text "12".
    p["person"]["name"] = 12;
    const auto results = inspect(p);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].kind, Kind::fresh) << results[0].message.toStdString();
    EXPECT_EQ(results[0].message, QStringLiteral("取り込み可能"));
    const Report& r = *results[0].report;
    EXPECT_EQ(r.id, reportId);  // upper case is a valid id and kept as sent
    EXPECT_EQ(r.personId, QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_EQ(r.worker, QStringLiteral("12"));
    EXPECT_EQ(r.date, DateTime::local(2025, 5, 3));
    EXPECT_EQ(r.updatedAt, DateTime::utc(2025, 5, 3, 18));
    EXPECT_EQ(r.receivedAt, DateTime::local(2025, 5, 10, 9, 0));
    // The hash covers the exact bytes written, not the report alone.
    EXPECT_EQ(r.hash, sha256Hex(sample::packageBytes(p)));
    EXPECT_FALSE(r.employeeId.has_value());
    EXPECT_FALSE(r.appliedRate.has_value());
    EXPECT_EQ(r.original.value(), report);
    ASSERT_EQ(r.works.size(), 2u);

    const Work& a = r.works[0];
    // The site text is trimmed of ASCII spaces and U+3000.
    EXPECT_EQ(a.sourceSite, QStringLiteral("港南区マンション新築工事"));
    EXPECT_EQ(a.address, QString());
    EXPECT_EQ(a.start, 480);
    EXPECT_EQ(a.end, 1020);
    EXPECT_EQ(a.breakMinutes, 60);
    // 1020 - 480 - 60 gives the 480 minutes of work.
    EXPECT_EQ(a.minutes(), 480);
    EXPECT_EQ(a.companions, (QStringList{QStringLiteral("佐藤"), QStringLiteral("鈴木")}));
    ASSERT_EQ(a.companionDetails.size(), 2u);
    EXPECT_EQ(a.companionDetails[1].name, QStringLiteral("鈴木"));
    EXPECT_EQ(a.companionDetails[1].type, CompanionType::unknown);
    EXPECT_FALSE(a.companionDetails[1].companionId.has_value());
    ASSERT_EQ(a.photos.size(), 1u);
    EXPECT_EQ(a.photos[0].path,
              QStringLiteral("photos/") + reportId + QLatin1Char('/') + photoId + QStringLiteral(".jpg"));
    EXPECT_EQ(a.photos[0].takenAt, r.date);
    EXPECT_EQ(fileio::readFile(store.photoFile(a.photos[0])), jpeg);

    const Work& b = r.works[1];
    EXPECT_EQ(b.sourceSite, QStringLiteral("101"));
    EXPECT_EQ(b.address, QStringLiteral("true"));
    EXPECT_EQ(b.start, 480);
    EXPECT_EQ(b.end, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(b.breakMinutes, 0);
    // With an end at the int64 maximum, minutes() gives 1440.
    EXPECT_EQ(b.minutes(), 1440);
    EXPECT_EQ(b.photoMemo, QStringLiteral("3.5"));
    ASSERT_EQ(b.companionDetails.size(), 1u);
    EXPECT_EQ(b.companionDetails[0].companionId, QStringLiteral("42"));
    EXPECT_EQ(b.companionDetails[0].type, CompanionType::unknown);
    // workMinutes 300.99 is truncated to 300.
    EXPECT_EQ(b.companionDetails[0].workMinutes, 300);
    EXPECT_EQ(b.companions, QStringList{QStringLiteral("無視される名前")});
    EXPECT_EQ(b.photos[0].takenAt, DateTime::local(2025, 5, 3, 10, 15));
    EXPECT_EQ(b.photos[0].description, QStringLiteral("作業前"));
    EXPECT_EQ(b.photos[1].takenAt, r.date);

    // The package content is kept as sent: key order, 480.9 as a real, non-ASCII unescaped.
    const std::string original(r.original.text().view());
    // original keeps the report's own text: 480.9 stays a real, keys keep their order and
    // non-ASCII stays unescaped.
    EXPECT_NE(original.find("\"startMinutes\": 480.9"), std::string::npos);
    EXPECT_NE(original.find("港南区マンション新築工事"), std::string::npos);
    EXPECT_LT(original.find("\"siteName\": 101"), original.find("\"siteAddress\": true"));
}

TEST_F(ImporterTest, SchemaVersionAsRealOneIsAccepted) {
    Json p = package();
    // 1.0 equals 1 as a JSON number; the text "1" was refused above.
    p["schemaVersion"] = 1.0;
    EXPECT_EQ(inspect(p)[0].kind, Kind::fresh);
}

TEST_F(ImporterTest, SameIdInTwoReportsIsAcceptedButNotWithinOne) {
    Json p = package(2, 1);
    // Site and photo ids need to be unique only within one report. Photos of different reports go
    // to different folders.
    p["reports"][1]["siteRecords"][0]["id"] = p["reports"][0]["siteRecords"][0]["id"];
    p["reports"][1]["siteRecords"][0]["photos"][0]["id"] = p["reports"][0]["siteRecords"][0]["photos"][0]["id"];
    const auto results = inspect(p);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].kind, Kind::fresh);
    EXPECT_EQ(results[1].kind, Kind::fresh);
}

// ---- Classification -------------------------------------------------------------------------------

TEST_F(ImporterTest, SameFileTwiceIsDuplicateAndLeavesPhotosUntouched) {
    // Two reports with two photos each: four files.
    const Json p = package(2, 2);
    importAll(p);
    ASSERT_EQ(store.data.reports.size(), 2u);
    const QStringList photos = dataFiles();
    EXPECT_EQ(photos.size(), 4);

    std::vector<QString> writes;
    // Records photo writes and folder creation; a duplicate must make neither.
    FaultGuard guard([&](fileio::Op op, const QString& path) {
        if ((op == fileio::Op::write || op == fileio::Op::makeDirs) && path.startsWith(store.photos()))
            writes.push_back(path);
    });
    const auto results = inspect(p);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results) {
        EXPECT_EQ(r.kind, Kind::duplicate);
        EXPECT_EQ(r.message, QStringLiteral("この日報は取り込み済みです"));
        EXPECT_EQ(r.report, nullptr);
    }
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(dataFiles(), photos);
}

// A different hash with a strictly later updatedAt is an update. An equal or earlier updatedAt
// makes it a duplicate.
TEST_F(ImporterTest, ClassifiesRevisionsByHashAndUpdatedAt) {
    Json p = package(1, 1);
    importAll(p);
    const std::shared_ptr<Report> stored = store.data.reports[0];
    const DateTime storedAt = stored->updatedAt;

    struct Case {
        const char* name;
        std::int64_t shiftSeconds;
        Kind kind;
    };
    const Case cases[] = {
        {"later", 1, Kind::update},
        {"same instant", 0, Kind::duplicate},
        {"earlier", -3600, Kind::duplicate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json revised = p;
        // Shifts the stored instant by whole seconds; the content change below gives a different
        // hash.
        revised["reports"][0]["updatedAt"] = u8(storedAt.addMicroseconds(c.shiftSeconds * 1000000).toIsoString());
        revised["reports"][0]["siteRecords"][0]["workContent"] = "変更後";
        const auto results = inspect(revised);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].kind, c.kind);
        EXPECT_EQ(results[0].report != nullptr, c.kind == Kind::update);
        if (c.kind == Kind::update) {
            EXPECT_EQ(results[0].message, QStringLiteral("新しい修正版です"));
        }
    }
    // The same instant written in another zone form is not later either.
    Json utc = p;
    ASSERT_TRUE(storedAt.isUtc());
    // The same instant in local form compares equal to the stored UTC value, so it is not later.
    utc["reports"][0]["updatedAt"] = u8(storedAt.toLocal().toIsoString());
    utc["reports"][0]["siteRecords"][0]["workContent"] = "変更後";
    EXPECT_EQ(inspect(utc)[0].kind, Kind::duplicate);
    // Inspection alone never changes stored reports.
    EXPECT_EQ(store.data.reports[0], stored);
}

TEST_F(ImporterTest, SameHashIsDuplicateEvenWithALaterUpdatedAt) {
    Json p = package(1, 0);
    const QString path = write(QStringLiteral("a.tavek"), p);
    // The file was not changed, so its hash equals the stored one on the second inspect.
    for (const auto& r : inspect(path)) Importer(store).commit(r.report);
    // A stored revision older than the file's own: the hash alone decides.
    store.data.reports[0]->updatedAt = DateTime::local(2000, 1, 1);
    EXPECT_EQ(inspect(path)[0].kind, Kind::duplicate);
}

TEST_F(ImporterTest, RevisedPhotoWithTheSameIdAndOtherBytesIsRefused) {
    const Json p = package(1, 2);
    importAll(p);
    const QString reportId = id(p["reports"][0]);
    const QString photoId = id(p["reports"][0]["siteRecords"][0]["photos"][1]);
    const std::string before = fileio::readFile(photoPath(reportId, photoId));

    // A wholly different JPEG, and one with the same length but a different last byte: both are
    // refused, so the whole content is compared.
    for (const std::string& other : {sample::makeJpeg(64, 48, 9, 9), before.substr(0, before.size() - 1) + "x"}) {
        Json revised = p;
        revised["reports"][0]["updatedAt"] = "2030-01-01T00:00:00";
        revised["reports"][0]["siteRecords"][0]["photos"][1]["sharedJpegBase64"] = encodeBase64(other);
        expectSingleError(inspect(revised), QStringLiteral("同じ写真IDの内容が一致しません"));
        // The stored photo keeps its bytes.
        EXPECT_EQ(fileio::readFile(photoPath(reportId, photoId)), before);
    }
    EXPECT_EQ(store.data.reports.size(), 1u);
}

TEST_F(ImporterTest, PhotosOfARefusedReportStayAndAFailedWriteIsADamagedFile) {
    Json p = package(1, 2, 2);
    // The photos of the first block are written before the second block's bad photo refuses the
    // report, and they stay.
    p["reports"][0]["siteRecords"][1]["photos"][0]["sharedJpegBase64"] = "!!!!";
    expectSingleError(inspect(p), QStringLiteral("写真が破損しています"));
    const QString reportId = id(p["reports"][0]);
    EXPECT_TRUE(fileio::exists(photoPath(reportId, id(p["reports"][0]["siteRecords"][0]["photos"][1]))));

    FaultGuard guard([](fileio::Op op, const QString& path) {
        if (op == fileio::Op::write && path.contains(QLatin1String(".jpg")))
            throw FileError(QStringLiteral("disk full"));
    });
    // A new seed gives new ids, so the write is a fresh file, and its failure is reported as
    // damage.
    expectSingleError(inspect(package(1, 1, 1, 99)), kDamaged);
}

TEST_F(ImporterTest, PhotoCutShortByAFullDiskDoesNotBlockTheNextImport) {
    const Json p = package(1, 1, 1, 41);
    const Json& photo = p["reports"][0]["siteRecords"][0]["photos"][0];
    const QString path = photoPath(id(p["reports"][0]), id(photo));
    {
        // The disk fills up half way through the photo.
        FaultGuard guard([](fileio::Op op, const QString& file) {
            // Only the flush of a JPEG fails, after half of it was written.
            if (op != fileio::Op::flush || !file.contains(QLatin1String(".jpg"))) return;
            QFile::resize(file, QFileInfo(file).size() / 2);
            throw FileError(QStringLiteral("disk full"));
        });
        expectSingleError(inspect(p), kDamaged);
    }
    // Formerly the half photo stayed under its final name and every later import of the report failed
    // with "同じ写真IDの内容が一致しません".
    EXPECT_FALSE(fileio::exists(path));
    const auto again = inspect(p);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].kind, Kind::fresh) << again[0].message.toStdString();
    // The retry writes the photo's full decoded bytes.
    EXPECT_EQ(fileio::readFile(path), *decodeBase64(photo["sharedJpegBase64"].get<std::string>()));
}

// ---- Hostile packages -----------------------------------------------------------------------------------

TEST_F(ImporterTest, HostileIdsNeverFormAPathAndStoredReportsStayUnchanged) {
    importAll(package(1, 1, 1, 3));
    const std::string dataBefore = kobarun::testing::storedText(store.root());
    const QStringList filesBefore = dataFiles();

    const QString rid = newUuid();
    // Traversal, absolute, Windows, trailing newline, dot and empty ids. Each must fail the id
    // check before any path is built from it.
    const QStringList hostile = {QStringLiteral("../../../outside"),
                                 QStringLiteral("/tmp/outside"),
                                 QStringLiteral("..\\..\\outside"),
                                 QStringLiteral("C:\\Windows\\outside"),
                                 rid + QStringLiteral("/../../x"),
                                 rid + QStringLiteral("\n"),
                                 QStringLiteral("."),
                                 QString()};
    for (const QString& bad : hostile) {
        SCOPED_TRACE(bad.toStdString());
        Json asReport = package(1, 1, 1, 4);
        asReport["reports"][0]["id"] = u8(bad);
        expectSingleError(inspect(asReport), QStringLiteral("Report IDまたは現場情報が不正です"));
        Json asPhoto = package(1, 1, 1, 5);
        asPhoto["reports"][0]["siteRecords"][0]["photos"][0]["id"] = u8(bad);
        expectSingleError(inspect(asPhoto), QStringLiteral("写真IDが不正です"));
    }
    // Neither the data file nor the photo tree changed, and nothing appeared next to the store.
    EXPECT_EQ(dataFiles(), filesBefore);
    EXPECT_EQ(kobarun::testing::storedText(store.root()), dataBefore);
    EXPECT_EQ(store.data.reports.size(), 1u);
    EXPECT_FALSE(fileio::exists(temp.file(QStringLiteral("outside.jpg"))));
    EXPECT_FALSE(fileio::exists(temp.file(QStringLiteral("outside"))));
}

TEST_F(ImporterTest, PhotosLandOnlyInTheirReportsFolder) {
    const Json p = package(2, 3, 2);
    const auto results = inspect(p);
    QStringList expected;
    for (const auto& r : results) {
        ASSERT_EQ(r.kind, Kind::fresh);
        for (const Work& w : r.report->works)
            for (const Photo& photo : w.photos) {
                EXPECT_EQ(photo.path, QStringLiteral("photos/%1/%2.jpg").arg(r.report->id, photo.id));
                expected << photo.path;
            }
    }
    expected.sort();
    // Two reports, two blocks and three photos each: 12 files, all under their own report's
    // folder.
    EXPECT_EQ(expected.size(), 12);
    EXPECT_EQ(dataFiles(), expected);
}

// ---- Matching -----------------------------------------------------------------------------------------

class ImporterMatchingTest : public ImporterTest {
protected:
    // The sender id put into the packages, and the identity looked up for the sender.
    static constexpr const char* kPerson = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const QString employeeIdentity = QStringLiteral("11111111-1111-4111-8111-111111111111");
    const QString supportIdentity = QStringLiteral("22222222-2222-4222-8222-222222222222");

    // Records are pushed onto store.data directly, without commit or save.
    std::shared_ptr<Employee> employee(const QString& name, std::optional<std::int64_t> rate, QStringList identities) {
        auto e = Data::make(Employee(newUuid(), name, DateTime::local(2024, 1, 1)));
        e->rate = rate;
        e->identities = std::move(identities);
        store.data.employees.push_back(e);
        return e;
    }
    std::shared_ptr<ExternalSupport> support(const QString& name, std::optional<std::int64_t> rate,
                                             QStringList identities) {
        auto s = Data::make(ExternalSupport(newUuid(), name, QStringLiteral("鈴木工業"), DateTime::local(2024, 1, 1)));
        s->rate = rate;
        s->identities = std::move(identities);
        store.data.externalSupports.push_back(s);
        return s;
    }
    std::shared_ptr<Site> site(const QString& name, QStringList aliases = {}, SiteStatus status = SiteStatus::active) {
        auto s = Data::make(Site(newUuid(), name, DateTime::local(2024, 1, 1), QString(), std::move(aliases), status));
        store.data.sites.push_back(s);
        return s;
    }

    static Json companionDetail(const char* type, std::optional<QString> companionId, const QString& name) {
        Json d = Json::object();
        if (companionId) d["companionId"] = u8(*companionId);
        d["name"] = u8(name);
        d["type"] = type;
        d["workMinutes"] = 480;
        return d;
    }

    // A report over the given site names with the given companion details on its first block.
    std::shared_ptr<Report> inspectOne(const QStringList& siteNames, const std::vector<Json>& details = {},
                                       const QStringList& plainCompanions = {}) {
        // The first block gets the given detail records and plain names, replacing the sample's.
        Json report = sample::reportObject(newUuid(), QStringLiteral("2025-05-03"),
                                           QStringLiteral("2025-05-03T18:00:00"), siteNames);
        Json& first = report["siteRecords"][0];
        first["companionDetails"] = Json::array();
        for (const Json& d : details) first["companionDetails"].push_back(d);
        first["companions"] = Json::array();
        for (const QString& c : plainCompanions) first["companions"].push_back(u8(c));
        const auto results = inspect(sample::packageOf({report}, QString::fromLatin1(kPerson)));
        EXPECT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].kind, Kind::fresh) << results[0].message.toStdString();
        return results[0].report;
    }
};

// The sender is the first employee in list order that is not merged and whose identities hold the
// id exactly. Case counts, and status does not.
TEST_F(ImporterMatchingTest, SenderMatchesTheFirstUnmergedEmployeeWithTheIdentity) {
    const QString person = QString::fromLatin1(kPerson);
    auto merged = employee(QStringLiteral("山田（旧）"), 15000, {person});
    merged->mergedIntoPersonId = QStringLiteral("someone");
    employee(QStringLiteral("別人"), 1, {QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")});  // case differs
    auto first = employee(QStringLiteral("山田太郎"), 18000, {QStringLiteral("x"), person});
    first->status = EmployeeStatus::excluded;  // status does not matter
    employee(QStringLiteral("山田（二人目）"), 20000, {person});

    auto r = inspectOne({QStringLiteral("現場")});
    EXPECT_EQ(r->employeeId, first->id);
    // The employee's rate is copied into the report at inspection.
    EXPECT_EQ(r->appliedRate, 18000);

    // The rate is a snapshot of the moment of parsing.
    first->rate = 25000;
    // Changing the employee later leaves the copied rate.
    EXPECT_EQ(r->appliedRate, 18000);
    first->rate.reset();
    auto unpriced = inspectOne({QStringLiteral("現場")});
    EXPECT_EQ(unpriced->employeeId, first->id);
    // An employee without a rate gives a report without an applied rate.
    EXPECT_FALSE(unpriced->appliedRate.has_value());
}

// The incoming site name is trimmed, then compared with stored names and aliases in list order,
// archived sites included. Stored names are compared untrimmed, and there is no partial match.
TEST_F(ImporterMatchingTest, SitesMatchByNameOrAliasWhateverTheirStatus) {
    auto byName = site(QStringLiteral("港南区マンション新築工事"));
    auto retired = site(QStringLiteral("戸塚の現場"), {QStringLiteral("戸塚区戸建て改修工事")}, SiteStatus::archived);
    site(QStringLiteral("戸塚区戸建て改修工事"));  // later in the list: the alias above comes first
    site(QStringLiteral(" 青葉区店舗内装工事 "));  // stored names are not trimmed
    auto r = inspectOne({QStringLiteral(" 港南区マンション新築工事 "), QStringLiteral("戸塚区戸建て改修工事"),
                         QStringLiteral("青葉区店舗内装工事"), QStringLiteral("港南区マンション新築工事（2期）")});
    ASSERT_EQ(r->works.size(), 4u);
    EXPECT_EQ(r->works[0].siteId, byName->id);
    EXPECT_EQ(r->works[1].siteId, retired->id);
    EXPECT_FALSE(r->works[2].siteId.has_value());
    EXPECT_FALSE(r->works[3].siteId.has_value());
}

// A detail matches only a record of its own type whose identities hold its companionId, skipping
// merged records. Type other, a missing id or an identity of the wrong type matches nothing.
TEST_F(ImporterMatchingTest, CompanionsMatchByTypeAndIdentityOnly) {
    auto mergedEmployee = employee(QStringLiteral("佐藤（旧）"), 1, {employeeIdentity});
    mergedEmployee->mergedIntoPersonId = QStringLiteral("x");
    auto sato = employee(QStringLiteral("佐藤次郎"), 16000, {employeeIdentity});
    auto takahashi = support(QStringLiteral("高橋健一"), 18000, {supportIdentity});
    auto mergedSupport = support(QStringLiteral("伊藤（旧）"), 1, {QStringLiteral("merged-support")});
    mergedSupport->mergedIntoPersonId = takahashi->id;

    auto r =
        inspectOne({QStringLiteral("現場")},
                   {
                       companionDetail("employee", employeeIdentity, QStringLiteral("佐藤")),
                       companionDetail("externalSupport", supportIdentity, QStringLiteral("高橋")),
                       companionDetail("externalSupport", employeeIdentity, QStringLiteral("型違い")),
                       companionDetail("other", employeeIdentity, QStringLiteral("その他")),
                       companionDetail("employee", std::nullopt, QStringLiteral("ID無し")),
                       companionDetail("externalSupport", QStringLiteral("merged-support"), QStringLiteral("伊藤")),
                   });
    const auto& d = r->works[0].companionDetails;
    ASSERT_EQ(d.size(), 6u);
    // A matched companion takes the record's rate as its applied rate.
    EXPECT_EQ(d[0].employeeId, sato->id);
    EXPECT_EQ(d[0].appliedRate, 16000);
    EXPECT_FALSE(d[0].externalSupportId.has_value());
    EXPECT_EQ(d[1].externalSupportId, takahashi->id);
    EXPECT_EQ(d[1].appliedRate, 18000);
    for (std::size_t i = 2; i < d.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(d[i].employeeId.has_value());
        EXPECT_FALSE(d[i].externalSupportId.has_value());
        EXPECT_FALSE(d[i].appliedRate.has_value());
    }

    // Plain companion names never match, even when a name equals an identity.
    auto plain = inspectOne({QStringLiteral("現場")}, {}, {employeeIdentity});
    ASSERT_EQ(plain->works[0].companionDetails.size(), 1u);
    EXPECT_EQ(plain->works[0].companionDetails[0].name, employeeIdentity);
    EXPECT_FALSE(plain->works[0].companionDetails[0].employeeId.has_value());
}

// ---- Commit --------------------------------------------------------------------------------------------

TEST_F(ImporterMatchingTest, CommitAppendsLogsRaisesIssuesInOrderAndSaves) {
    // An employee with another identity, so the sender stays unmatched.
    employee(QStringLiteral("別人"), 1, {QStringLiteral("nobody")});
    auto r = inspectOne({QStringLiteral("港南"), QStringLiteral("戸塚")},
                        {companionDetail("employee", employeeIdentity, QStringLiteral("佐藤")),
                         companionDetail("other", std::nullopt, QStringLiteral("中村")),
                         companionDetail("externalSupport", supportIdentity, QStringLiteral("高橋")),
                         companionDetail("unknown", std::nullopt, QStringLiteral("小林"))});
    // Commit time differs from inspection time; issues carry the commit time.
    fixedClock.set(DateTime::local(2025, 5, 10, 10, 0));
    const std::size_t auditBefore = store.data.audit.size();
    Importer(store).commit(r);

    ASSERT_EQ(store.data.reports.size(), 1u);
    EXPECT_EQ(store.data.reports[0], r);
    QStringList reasons;
    for (const auto& issue : store.data.issues) {
        EXPECT_EQ(issue->file, r->id);
        EXPECT_EQ(issue->at, DateTime::local(2025, 5, 10, 10, 0));
        EXPECT_TRUE(Importer::valid(issue->id));
        reasons << issue->reason;
    }
    // One reminder each for the sender, every unmatched site in block order, and each unmatched
    // companion by type. Type other raises none.
    EXPECT_EQ(reasons, (QStringList{QStringLiteral("社員「山田太郎」の紐付けが必要です"),
                                    QStringLiteral("現場「港南」の紐付けが必要です"),
                                    QStringLiteral("現場「戸塚」の紐付けが必要です"),
                                    QStringLiteral("同行者「佐藤」の社員紐付けが必要です"),
                                    QStringLiteral("同行者「高橋」の外部応援紐付けが必要です"),
                                    // untyped, yet its hours count: somebody must say who it was
                                    QStringLiteral("同行者「小林」の区分整理が必要です")}));
    ASSERT_EQ(store.data.audit.size(), auditBefore + 1);
    EXPECT_EQ(store.data.audit.back()->action, QStringLiteral("日報取り込み"));
    // The report by its day and sender: the history never shows an id.
    EXPECT_EQ(store.data.audit.back()->target, QStringLiteral("2025/05/03 山田太郎"));
    // The note pairs the sender's name with an ISO timestamp with milliseconds.
    EXPECT_EQ(store.data.audit.back()->note, QStringLiteral("山田太郎 / 2025-05-03T00:00:00.000"));

    // Saved: a fresh store reads the same report back.
    Store reloaded;
    reloaded.load(store.root());
    ASSERT_EQ(reloaded.data.reports.size(), 1u);
    EXPECT_EQ(reloaded.data.reports[0]->toJson(), r->toJson());
    EXPECT_EQ(reloaded.data.issues.size(), 6u);
}

TEST_F(ImporterMatchingTest, MatchedReportRaisesNoIssue) {
    employee(QStringLiteral("山田太郎"), 18000, {QString::fromLatin1(kPerson)});
    employee(QStringLiteral("佐藤次郎"), 16000, {employeeIdentity});
    site(QStringLiteral("港南"));
    auto r =
        inspectOne({QStringLiteral("港南")}, {companionDetail("employee", employeeIdentity, QStringLiteral("佐藤"))});
    // With sender, site and companion all matched, commit raises no issue.
    Importer(store).commit(r);
    EXPECT_TRUE(store.data.issues.empty());
}

// A revision of a report whose untyped companion the clerk typed and linked: the type stays with the companion
// (same id), its link follows, and the reminders are neither repeated nor kept for what is settled.
TEST_F(ImporterMatchingTest, RevisionKeepsTheTypeChosenForItsCompanionAndRepeatsNoReminder) {
    site(QStringLiteral("港南"));
    const QString kept = QStringLiteral("33333333-3333-4333-8333-333333333333");
    const QString dropped = QStringLiteral("44444444-4444-4444-8444-444444444444");
    Json report = sample::reportObject(newUuid(), QStringLiteral("2025-05-03"), QStringLiteral("2025-05-03T18:00:00"),
                                       {QStringLiteral("港南")});
    report["siteRecords"][0]["companionDetails"] =
        Json::array({companionDetail("unknown", kept, QStringLiteral("小林")),
                     companionDetail("unknown", dropped, QStringLiteral("木村")),
                     companionDetail("employee", employeeIdentity, QStringLiteral("佐藤"))});
    auto results = inspect(sample::packageOf({report}, QString::fromLatin1(kPerson)));
    ASSERT_EQ(results.size(), 1u);
    const auto first = results[0].report;
    Importer(store).commit(first);
    const QString id = first->id;
    const auto reasons = [&] {
        QStringList out;
        for (const auto& i : store.data.issues)
            if (i->file == id) out << i->reason;
        return out;
    };
    EXPECT_EQ(reasons(), (QStringList{QStringLiteral("社員「山田太郎」の紐付けが必要です"),
                                      QStringLiteral("同行者「小林」の区分整理が必要です"),
                                      QStringLiteral("同行者「木村」の区分整理が必要です"),
                                      QStringLiteral("同行者「佐藤」の社員紐付けが必要です")}));
    // The clerk: 小林 is 自社 and linked to a new employee; 木村 is その他.
    CompanionDetail& kobayashi = first->works[0].companionDetails[0];
    // Typing and linking 小林 and typing 木村 as other settles their reminders, leaving two open.
    setCompanionType(store, *first, kobayashi, CompanionType::employee);
    auto kobayashiEmployee = linkCompanionEmployee(store, *first, kobayashi, nullptr);
    setCompanionType(store, *first, first->works[0].companionDetails[1], CompanionType::other);
    const QStringList open = reasons();
    EXPECT_EQ(open, (QStringList{QStringLiteral("社員「山田太郎」の紐付けが必要です"),
                                 QStringLiteral("同行者「佐藤」の社員紐付けが必要です")}));

    // The phone sends the report again, still without types; 木村 now has another id (another person).
    report["updatedAt"] = "2025-05-04T08:00:00";
    // A new companionId for 木村 makes it another companion, so the type chosen earlier does not
    // carry over.
    report["siteRecords"][0]["companionDetails"][1]["companionId"] = "55555555-5555-4555-8555-555555555555";
    results = inspect(sample::packageOf({report}, QString::fromLatin1(kPerson)));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].kind, Kind::update);
    // Replacing keeps 小林's type and link by matching on the same companionId.
    Importer(store).commit(results[0].report, true);
    const auto& companions = store.data.reports.at(0)->works[0].companionDetails;
    EXPECT_EQ(companions[0].type, CompanionType::employee);
    EXPECT_EQ(companions[0].employeeId, kobayashiEmployee->id);
    EXPECT_EQ(companions[1].type, CompanionType::unknown) << "another id: not the companion that was typed";
    // Only 木村's reminder returns, once; open reminders are not repeated.
    EXPECT_EQ(reasons(), open + QStringList{QStringLiteral("同行者「木村」の区分整理が必要です")});

    // The same revision once more adds nothing.
    Importer(store).commit(results[0].report, false);
    EXPECT_EQ(reasons(), open + QStringList{QStringLiteral("同行者「木村」の区分整理が必要です")});
}

TEST_F(ImporterTest, ReplacementKeepsThePositionAndLogsTheRevision) {
    // Three reports; only the middle one is revised.
    const Json first = package(3, 1, 1, 11);
    importAll(first);
    const QString middle = id(first["reports"][1]);
    ASSERT_EQ(store.data.reports[1]->id, middle);
    const auto before = store.data.reports;

    Json revised = first;
    // The time and content change, so the hash changes and the later time makes it an update.
    revised["reports"][1]["updatedAt"] = "2025-04-30T20:00:00.250";
    revised["reports"][1]["siteRecords"][0]["workContent"] = "修正後の作業内容";
    const auto results = inspect(revised);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].kind, Kind::duplicate);
    ASSERT_EQ(results[1].kind, Kind::update);
    Importer(store).commit(results[1].report, true);

    ASSERT_EQ(store.data.reports.size(), 3u);
    // The revision takes the old report's place. Its neighbours are the same objects as before.
    EXPECT_EQ(store.data.reports[0], before[0]);
    EXPECT_EQ(store.data.reports[1], results[1].report);
    EXPECT_EQ(store.data.reports[2], before[2]);
    EXPECT_EQ(store.data.reports[1]->works[0].content, QStringLiteral("修正後の作業内容"));
    EXPECT_EQ(store.data.audit.back()->action, QStringLiteral("修正版置き換え"));
    EXPECT_EQ(store.data.audit.back()->target, reportSubject(*store.data.reports[1]));
    // The note carries the revision's updatedAt with its milliseconds, as sent.
    EXPECT_EQ(store.data.audit.back()->note, QStringLiteral("山田太郎 / 2025-04-30T20:00:00.250"));

    // Declining the revision (replace false) keeps the stored report and logs nothing.
    Json again = revised;
    // A later revision that the user declines.
    again["reports"][1]["updatedAt"] = "2025-05-01T08:00:00";
    const auto later = inspect(again);
    ASSERT_EQ(later[1].kind, Kind::update);
    const std::size_t auditBefore = store.data.audit.size();
    // With replace false the stored report stays and no audit entry is logged.
    Importer(store).commit(later[1].report, false);
    EXPECT_EQ(store.data.reports[1], results[1].report);
    EXPECT_EQ(store.data.audit.size(), auditBefore);
}

TEST_F(ImporterTest, SameReportTwiceInOneImportIsCommittedOnce) {
    Json p = package(1, 1);
    // The same report twice in one package: both inspect as fresh, since neither is stored yet.
    p["reports"].push_back(p["reports"][0]);
    const auto results = inspect(p);
    ASSERT_EQ(results.size(), 2u);
    ASSERT_EQ(results[0].kind, Kind::fresh);
    ASSERT_EQ(results[1].kind, Kind::fresh);

    Importer(store).commit(results[0].report);
    const std::size_t audit = store.data.audit.size();
    const std::size_t issues = store.data.issues.size();
    EXPECT_GT(issues, 0u);
    int saves = 0;
    // Connected after the first commit, so only the second commit's saves are counted.
    QObject::connect(&store, &Store::saved, [&] { ++saves; });
    Importer(store).commit(results[1].report);
    ASSERT_EQ(store.data.reports.size(), 1u);
    EXPECT_EQ(store.data.reports[0], results[0].report);
    EXPECT_EQ(store.data.audit.size(), audit);
    // Its reminders are open already: the second copy does not repeat them.
    EXPECT_EQ(store.data.issues.size(), issues);
    // The second commit adds nothing, yet still saves once.
    EXPECT_EQ(saves, 1);
}

TEST_F(ImporterTest, GeneratedPackagesOfEveryShapeImport) {
    sample::Options o;
    o.reports = 2;
    o.blocksPerReport = 2;
    o.companionsPerBlock = 6;
    o.photosPerBlock = 6;
    o.photoKB = 24;
    o.seed = 123;
    const Json p = sample::makePackage(o);
    // Same options, same package.
    EXPECT_EQ(p, sample::makePackage(o));  // reproducible from the seed
    const auto results = inspect(p);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results) {
        ASSERT_EQ(r.kind, Kind::fresh) << r.message.toStdString();
        ASSERT_EQ(r.report->works.size(), 2u);
        for (const Work& w : r.report->works) {
            EXPECT_EQ(w.photos.size(), 6u);
            EXPECT_EQ(w.companionDetails.size(), 6u);
            for (const Photo& photo : w.photos) {
                const std::string jpeg = fileio::readFile(store.photoFile(photo));
                // Every photo starts with the JPEG start-of-image bytes and is within 15% of the
                // requested 24 KB.
                EXPECT_EQ(jpeg.substr(0, 3), std::string("\xff\xd8\xff"));
                EXPECT_NEAR(double(jpeg.size()), 24 * 1024.0, 24 * 1024.0 * 0.15);
            }
        }
    }
    // A revision of the same seed updates the same reports.
    importAll(p);
    // A revision with the same seed gives the same ids with later updatedAt values, so both
    // reports update.
    o.revision = 1;
    o.reports = 2;
    const auto revised = inspect(sample::makePackage(o));
    ASSERT_EQ(revised.size(), 2u);
    EXPECT_EQ(revised[0].kind, Kind::update);
    EXPECT_EQ(revised[1].kind, Kind::update);
}

// The packages shipped in examples/ for new users import as described in the README.
TEST_F(ImporterTest, ExamplePackagesImport) {
    // Fixtures sit in tests/fixtures; the examples at the top of the source tree.
    const QString examples = QDir::cleanPath(QStringLiteral(KOBARUN_FIXTURES_DIR "/../../examples")) + QLatin1Char('/');
    // The example files hold five and three reports.
    const auto first = inspect(examples + QStringLiteral("山田太郎_2025-04.tavek"));
    const auto second = inspect(examples + QStringLiteral("田中一郎_2025-04.tavek"));
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), 3u);
    std::set<CompanionType> types;
    for (const auto* results : {&first, &second})
        for (const auto& r : *results) {
            ASSERT_EQ(r.kind, Kind::fresh) << r.message.toStdString();
            for (const Work& w : r.report->works)
                for (const CompanionDetail& c : w.companionDetails) types.insert(c.type);
            Importer(store).commit(r.report);
        }
    // Together the examples use four companion types.
    EXPECT_EQ(types.size(), 4u);

    const auto revision = inspect(examples + QStringLiteral("山田太郎_2025-04_修正版.tavek"));
    ASSERT_EQ(revision.size(), 2u);
    EXPECT_EQ(revision[0].kind, Kind::update);
    EXPECT_EQ(revision[1].kind, Kind::update);
    EXPECT_TRUE(store.data.issues.size() > 0);
    // The example reminders are all linking issues; none is a damaged file.
    for (const auto& issue : store.data.issues) EXPECT_NE(issue->reason, kDamaged);
}
