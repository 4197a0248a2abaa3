// Writes the seed corpora of the fuzz targets: valid inputs of every kind and a few typical broken ones.
// Usage: kobarun_fuzz_make_seeds CORPUS-FOLDER  (the folder holds one sub-folder per target).
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "core/import/importer.h"
#include "core/storage/change_record.h"
#include "core/storage/data_file.h"
#include "core/storage/data_snapshot.h"
#include "core/storage/digest.h"
#include "core/storage/file_io.h"
#include "core/storage/journal.h"
#include "core/storage/store.h"
#include "core/storage/zip_archive.h"
#include "fuzz_fixtures.h"
#include "fuzz_support.h"
#include "support/sample_package.h"

using namespace kobarun;

namespace {

// Set by main before any seed is written; put builds every path from it.
QString corpus;

// Writes one seed as corpus/target/seed-name, making the target folder on first use.
void put(const char* target, const char* name, const std::string& bytes) {
    const QString folder = corpus + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(folder);
    fileio::writeFile(folder + QStringLiteral("/seed-") + QLatin1String(name), bytes, false);
}

// Packs the entries in the given order; ZipWriter decides what happens with two entries of one
// name.
std::string zipOf(const std::vector<std::pair<QString, std::string>>& entries) {
    ZipWriter zip;
    for (const auto& [name, bytes] : entries) zip.add(name, bytes);
    return zip.finish();
}

// "stored" repeats the committed report, "revision" updates it, "fresh" uses new ids, and
// "generated" is a sample package of 2 reports with 2 blocks each and no photos, with generator
// seed 3.
void inspectSeeds() {
    put("inspect", "stored", fuzz::storedPackage().dump(2));
    put("inspect", "revision", fuzz::storedPackage(1).dump(2));
    put("inspect", "fresh",
        fuzz::packageOf(Json::array({fuzz::reportObject(QStringLiteral("5d3c2b1a-0f9e-4d8c-b7a6-958473625140"),
                                                        QStringLiteral("6e4d3c2b-1a0f-4e9d-8c7b-a69584736251"),
                                                        QStringLiteral("7f5e4d3c-2b1a-4f0e-9d8c-b7a695847362"), 0)}))
            .dump());
    sample::Options o;
    o.reports = 2;
    o.blocksPerReport = 2;
    o.photosPerBlock = 0;
    o.seed = 3;
    put("inspect", "generated", sample::packageBytes(sample::makePackage(o)));

    Json threeReports = fuzz::storedPackage(1);
    Json badDate = fuzz::reportObject(QStringLiteral("8a6f5e4d-3c2b-4a1f-8e9d-c8b7a6958473"),
                                      QStringLiteral("9b7a6f5e-4d3c-4b2a-9f0e-d9c8b7a69584"),
                                      QStringLiteral("0c8b7a6f-5e4d-4c3b-aa1f-e0d9c8b7a695"), 0);
    // A day that does not exist, so one report of the package is refused while the others can
    // still be read.
    badDate["date"] = "2025-02-30";
    threeReports["reports"].push_back(badDate);
    Json sevenPhotos = fuzz::reportObject(QStringLiteral("1d9c8b7a-6f5e-4d4c-bb2a-f1e0d9c8b7a6"),
                                          QStringLiteral("2e0d9c8b-7a6f-4e5d-8c3b-a2f1e0d9c8b7"),
                                          QStringLiteral("3f1e0d9c-8b7a-4f6e-9d4c-b3a2f1e0d9c8"), 0);
    // Six copies of the first photo, seven in all, each with the same photo id.
    for (int i = 0; i < 6; ++i)
        sevenPhotos["siteRecords"][0]["photos"].push_back(sevenPhotos["siteRecords"][0]["photos"][0]);
    threeReports["reports"].push_back(sevenPhotos);
    put("inspect", "three-reports", threeReports.dump());

    Json broken = fuzz::storedPackage();
    broken["reports"][0]["siteRecords"][0]["photos"][0]["sharedJpegBase64"] = "not base64!";
    put("inspect", "bad-base64", broken.dump());
    broken = fuzz::storedPackage();
    broken["schemaVersion"] = 2;
    put("inspect", "version-2", broken.dump());
    const std::string stored = fuzz::storedPackage().dump();
    // Cutting the compact JSON text in half leaves it unparsable.
    put("inspect", "truncated", stored.substr(0, stored.size() / 2));
    put("inspect", "empty-reports", fuzz::packageOf(Json::array()).dump());
}

// Seeds for the data file reader: the realistic fixture, an empty Data, an object with no keys, a
// legacy variant and a truncated copy.
void dataFileSeeds() {
    put("data_file", "realistic", fileio::readFile(QStringLiteral(KOBARUN_FIXTURES_DIR "/data_realistic.json")));
    put("data_file", "empty", encodeDataFile(Data()));
    put("data_file", "keys-missing", "{}");
    Json legacy = Json::parse(fileio::readFile(QStringLiteral(KOBARUN_FIXTURES_DIR "/data_realistic.json")));
    // The legacy seed drops the support companies and each support's companyId, makes
    // laborMinutesPerDay fractional and introducedAt unreadable.
    legacy.erase("externalSupportCompanies");
    for (Json& s : legacy["externalSupports"]) s.erase("companyId");
    legacy["laborMinutesPerDay"] = 450.9;
    legacy["introducedAt"] = "not a date";
    put("data_file", "legacy-affiliations", legacy.dump(2));
    const std::string realistic = fileio::readFile(QStringLiteral(KOBARUN_FIXTURES_DIR "/data_realistic.json"));
    // Two thirds of the fixture's text, which leaves it unparsable.
    put("data_file", "truncated", realistic.substr(0, realistic.size() * 2 / 3));
}

// Builds real backups from a Store on a temporary root, starting from an empty Data; the file at
// store.backup() after load is the empty-backup seed.
void restoreSeeds() {
    QTemporaryDir temp;
    const QString root = temp.path() + QStringLiteral("/root");
    Data d;
    d.introducedAt = DateTime::local(2025, 1, 1);
    d.lastBackupAt = fuzz::fixedNow();
    QDir().mkpath(root);
    fileio::writeFile(root + QStringLiteral("/data.json"), encodeDataFile(d), false);
    Store store;
    store.load(root);
    put("restore", "empty-backup", fileio::readFile(store.backup()));

    // A real backup of an imported package: one photo on disk, one whose file went missing.
    fileio::writeFile(temp.path() + QStringLiteral("/a.tavek"), fuzz::storedPackage().dump(2), false);
    // Imports and commits the stored package, so the next backup holds a report with one photo on
    // disk.
    for (const auto& r : Importer(store).inspect(temp.path() + QStringLiteral("/a.tavek")))
        if (r.report) Importer(store).commit(r.report);
    // A copy of the first photo gets a new id and a path in the stored report's photo folder where
    // no file exists, then save writes the backup read below.
    Photo missing = store.data.reports[0]->works[0].photos[0];
    missing.id = QStringLiteral("p-missing");
    missing.path = QStringLiteral("photos/%1/p-missing.jpg").arg(fuzz::kStoredReportId);
    store.data.reports[0]->works[0].photos.push_back(missing);
    store.save();
    const std::string archive = fileio::readFile(store.backup());
    put("restore", "backup", archive);

    auto reader = ZipReader::open(archive);
    std::vector<std::pair<QString, std::string>> entries;
    // Reads every entry with a limit of 1u << 30, which is 1073741824 bytes.
    for (const auto& e : reader->entries()) entries.emplace_back(e.name, *reader->read(e, 1u << 30));
    // Treats the last entry as the manifest, so this depends on the backup writer putting the
    // manifest last.
    Json manifest = Json::parse(entries.back().second);
    Json escaping = manifest;
    // The first photo path leaves the photo folder through "..", the case the restore must refuse.
    escaping["photos"][0]["path"] = "photos/../data.json";
    // Replaces only the last entry, the manifest, and packs the entries again in their order.
    auto withManifest = [&](const Json& m) {
        auto copy = entries;
        copy.back().second = m.dump(2);
        return zipOf(copy);
    };
    put("restore", "escaping-path", withManifest(escaping));
    Json wrongSize = manifest;
    wrongSize["photos"][0]["size"] = 1;
    put("restore", "wrong-size", withManifest(wrongSize));
    Json version2 = manifest;
    version2["version"] = 2;
    put("restore", "version-2", withManifest(version2));
    put("restore", "truncated", archive.substr(0, archive.size() / 2));
    // A data file's text, which is not a ZIP archive.
    put("restore", "not-zip", encodeDataFile(d));
}

// Date-time seeds written in list order, named 1 to 11 by their position.
void dateTimeSeeds() {
    const char* texts[] = {"2025-05-03T08:30:00.000",
                           "2025-05-03T08:30:00.123456Z",
                           "2025-05-03",
                           "2025-05-03 08:30",
                           "20250503T083000",
                           "2025-05-03T08:30:00+09:00",
                           "2025-05-03T08:30:00.5-0330",
                           "+012025-01-01T00:00:00.000Z",
                           "-000001-12-31T23:59:59.999999",
                           "2025-02-29",
                           "1948-09-11T23:30:00"};
    int n = 0;
    // The pre-increment makes the first name "1".
    for (const char* t : texts) put("date_time", std::to_string(++n).c_str(), t);
}

// Base64 seeds: a real encoding, the padding cases, empty input, and texts with a space, URL-safe
// characters and padding inside.
void base64Seeds() {
    put("base64", "jpeg", encodeBase64(fuzz::tinyJpeg(1)));
    put("base64", "one-pad", "QUJDRA==");
    put("base64", "two-pad", "QUJDREU=");
    put("base64", "empty", "");
    put("base64", "bad-char", "QUJD RA==");
    put("base64", "url-safe", "-_-_");
    put("base64", "pad-inside", "QU=DRA==");
}

}  // namespace

// Builds a journal as saves write it: one header frame, then one change record per edit, each
// taken between a snapshot before the edit and the data after it, so the records replay in order
// from the masters to the final data.
void journalSeeds() {
    // Records as saves write them, on the masters the target starts from.
    const Data base = fuzz::mastersForInspection();
    Data now = base.clone();
    std::string bytes = journal::frame(R"({"format":"kobarun-journal","version":1,"dataFile":"00"})");
    const auto add = [&](const std::function<void(Data&)>& edit) {
        const DataSnapshot saved = DataSnapshot::of(now);
        edit(now);
        bytes += journal::frame(*changeRecord(saved, now));
    };
    add([](Data& d) { d.employees[0]->rate = 19000; });
    add([](Data& d) {
        auto r = std::make_shared<Report>();
        r->id = fuzz::kStoredReportId;
        r->personId = fuzz::kPersonId;
        r->worker = QStringLiteral("山田太郎");
        r->hash = QString(64, QLatin1Char('a'));
        r->date = DateTime::local(2025, 6, 9);
        r->updatedAt = DateTime::local(2025, 6, 9, 18);
        r->receivedAt = fuzz::fixedNow();
        r->original = OriginalJson::fromValue(fuzz::storedPackage()["reports"][0]);
        d.reports.push_back(r);
    });
    add([](Data& d) {
        d.reports[0]->employeeId = d.employees[0]->id;
        d.audit.push_back(std::make_shared<AuditEntry>(
            AuditEntry{fuzz::fixedNow(), QStringLiteral("取込"), QStringLiteral("山田太郎"), QString()}));
        d.laborMinutesPerDay = 450;
    });
    // Removes the first employee, the one the report was linked to two edits before.
    add([](Data& d) { d.employees.erase(d.employees.begin()); });
    put("journal", "records", bytes);
    // Dropping the last 7 bytes tears the final record.
    put("journal", "torn", bytes.substr(0, bytes.size() - 7));
    // One record taking the masters straight to the final data, framed three times, so a replay
    // applies it once and meets it twice more.
    const std::string last = journal::frame(*changeRecord(DataSnapshot::of(base), now));
    put("journal", "repeated", last + last + last);
}

// Takes exactly one argument, the corpus folder, and returns 2 otherwise; setUpProcess runs before
// any seed is made, so the fixed clock and time zone shape every value, and corpus is set before
// the first put.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    fuzz::setUpProcess();
    corpus = QString::fromLocal8Bit(argv[1]);
    inspectSeeds();
    dataFileSeeds();
    restoreSeeds();
    dateTimeSeeds();
    base64Seeds();
    journalSeeds();
    return 0;
}
