// Every operation that changes files, run once with a failure at each of its file steps in turn: the
// failure must reach the user, the next start must load the data root, nothing saved before may be lost,
// and the operation must work again once the fault is gone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/import/importer.h"
#include "core/labour/master_maintenance.h"
#include "core/labour/person_merge.h"
#include "core/output/exporter.h"
#include "core/output/pdf_service.h"
#include "core/output/workbooks.h"
#include "core/storage/data_file.h"
#include "core/storage/digest.h"
#include "core/storage/file_io.h"
#include "core/storage/journal.h"
#include "core/storage/store.h"
#include "core/storage/zip_archive.h"
#include "support/sample_package.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

const DateTime kNow = DateTime::local(2025, 6, 10, 9, 30);
const QString kUnusedEmployee = QStringLiteral("e-unused");
const QString kSiteId = QStringLiteral("site-1");

bool changesFiles(fileio::Op op) { return op != fileio::Op::read; }

// The records as the next start finds them. History lines and the backup time are left out: an operation
// may legitimately have written them before it failed (a backup that succeeded, say); they are checked apart.
struct RootState {
    std::string records;
    std::map<QString, std::string> photos;
    std::vector<QString> audit;
    bool operator==(const RootState& o) const { return records == o.records && photos == o.photos; }
};

// The data as a start finds it (the data file and its journal), and the photo files.
RootState stateOf(const QString& root) {
    Data d = Store::storedData(root);
    std::vector<QString> audit;
    for (const auto& a : d.audit)
        audit.push_back(a->action + QLatin1Char('|') + a->target + QLatin1Char('|') + a->note);
    d.audit.clear();
    d.lastBackupAt.reset();
    return {encodeDataFile(d), snapshot(root + QStringLiteral("/photos")), audit};
}

// A small archive, so that the folder of backups holds real ones.
std::string tinyArchive() {
    ZipWriter zip;
    zip.add(QStringLiteral("data.json"), encodeDataFile(Data()));
    zip.add(QStringLiteral("manifest.json"), R"({"format": "KobarunBackup", "version": 1, "photos": []})");
    return zip.finish();
}

std::shared_ptr<Report> reportOf(const QString& id, const QString& employeeId, const QStringList& photos) {
    auto r = reportWithPhotos(id, photos);
    r->employeeId = employeeId;
    r->appliedRate = 18000;
    r->works[0].siteId = kSiteId;
    return r;
}

// Inputs made once: the package of the import, a backup made elsewhere (another report with its own photo)
// and an older JSON backup.
struct Inputs {
    std::string package;
    std::string archive;
    std::string legacy;
};

const Inputs& inputs() {
    static const Inputs made = [] {
        Inputs in;
        sample::Options o;
        o.reports = 1;
        o.photosPerBlock = 3;
        o.companionsPerBlock = 1;
        o.personId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        in.package = sample::packageBytes(sample::makePackage(o));

        TempRoot other;
        Data d;
        d.lastBackupAt = kNow;
        d.reports.push_back(reportOf(QStringLiteral("r9"), QStringLiteral("e-yamada"), {"photos/r9/p1.jpg"}));
        other.write("photos/r9/p1.jpg", sample::makeJpeg(48, 32, 99, 7));
        other.write("data.json", encodeDataFile(d));
        Store s;
        s.load(other.path());
        in.archive = fileio::readFile(s.backup());

        Data legacy;
        legacy.reports.push_back(reportOf(QStringLiteral("r1"), QStringLiteral("e-yamada"), {"photos/r1/p1.jpg"}));
        in.legacy = encodeDataFile(legacy);
        return in;
    }();
    return made;
}

const QStringList kExports = {QStringLiteral("日報.pdf"), QStringLiteral("日報台帳.csv"), QStringLiteral("写真.zip"),
                              QStringLiteral("日報台帳.xlsx")};
const std::string kOldExport = "an export made earlier";

// One data root: masters, two reports with photos on disk, eight regular backups and a safety backup;
// beside it the inputs and an output folder holding earlier exports.
struct Fixture {
    TempRoot tmp{TempRoot::memoryBase()};
    QString root = tmp.file("root");
    QString out = tmp.file("out");
    QString package = tmp.file("in/山田_2025-06.tavek");
    QString archive = tmp.file("in/restore-me.kobarun-backup");
    QString legacy = tmp.file("root/backups/older.json");
    std::unique_ptr<Store> loaded;

    // `withAbsolutePhoto`: older data that points at a photo elsewhere on the disk, not loaded yet (the
    // start-up migrates it).
    explicit Fixture(bool withAbsolutePhoto) {
        Data d;
        d.introducedAt = DateTime::local(2025, 1, 1);
        d.lastBackupAt = kNow;
        const DateTime created = DateTime::local(2025, 1, 2);
        auto yamada = Data::make(Employee(QStringLiteral("e-yamada"), QStringLiteral("山田太郎"), created));
        yamada->identities = {QStringLiteral("phone-yamada")};
        d.employees = {yamada, Data::make(Employee(QStringLiteral("e-yamada2"), QStringLiteral("山田 太郎"), created)),
                       Data::make(Employee(kUnusedEmployee, QStringLiteral("未使用"), created))};
        d.externalSupports.push_back(Data::make(
            ExternalSupport(QStringLiteral("s-1"), QStringLiteral("鈴木"), QStringLiteral("鈴木工業"), created)));
        d.sites.push_back(Data::make(Site(kSiteId, QStringLiteral("本町現場"), created)));
        d.reports.push_back(
            reportOf(QStringLiteral("r1"), QStringLiteral("e-yamada"), {"photos/r1/p1.jpg", "photos/r1/p2.jpg"}));
        d.reports.push_back(reportOf(QStringLiteral("r2"), QStringLiteral("e-yamada2"), {"photos/r2/p1.jpg"}));
        int n = 0;
        for (const char* path : {"photos/r1/p1.jpg", "photos/r1/p2.jpg", "photos/r2/p1.jpg"})
            tmp.write(QStringLiteral("root/") + QLatin1String(path), sample::makeJpeg(48, 32, ++n, 7));
        if (withAbsolutePhoto) {
            tmp.write("elsewhere/IMG_1.JPG", sample::makeJpeg(48, 32, 9, 7));
            Photo p = d.reports[1]->works[0].photos[0];
            p.id = QStringLiteral("p-abs");
            p.path = tmp.file("elsewhere/IMG_1.JPG");
            d.reports[1]->works[0].photos.push_back(p);
        }
        tmp.write("root/data.json", encodeDataFile(d));
        const std::string small = tinyArchive();
        for (int i = 1; i <= 8; ++i)
            tmp.write(QStringLiteral("root/backups/backup-174900000000%1.kobarun-backup").arg(i), small);
        tmp.write("root/backups/before-restore-1749000000000.kobarun-backup", small);
        tmp.write("in/山田_2025-06.tavek", inputs().package);
        tmp.write("in/restore-me.kobarun-backup", inputs().archive);
        tmp.write("root/backups/older.json", inputs().legacy);
        for (const QString& name : kExports) tmp.write("out/" + name, kOldExport);
        if (!withAbsolutePhoto) reload();
    }

    Store& store() { return *loaded; }
    // A new store over the data root, as at the next start.
    void reload() {
        loaded = std::make_unique<Store>();
        loaded->load(root);
    }
    QStringList outputs() const { return entryNames(out); }
};

// What each operation's run left, besides the data root.
struct Outcome {
    std::optional<QString> error;  // the message of what was raised
    std::vector<Importer::Result> results;
};

struct Case {
    const char* name;
    bool absolutePhoto = false;
    // Photos written for a report that then failed stay (they are whole and match the package).
    bool keepsPartialPhotos = false;
    std::function<void(Fixture&, Outcome&)> run;
    // Extra checks after the run (faulty or not) and after the next start; `failed` when the run's own
    // outcome reported a failure.
    std::function<void(Fixture&, const Outcome&, bool failed)> check = [](Fixture&, const Outcome&, bool) {};
    // A failure that the operation reports in its results instead of raising it.
    std::function<bool(Fixture&, const Outcome&)> reportedOtherwise = [](Fixture&, const Outcome&) { return false; };
};

Outcome runCase(const Case& c, Fixture& f) {
    Outcome o;
    try {
        c.run(f, o);
    } catch (const std::exception& e) {
        o.error = errorMessage(e);
    }
    return o;
}

const Report& firstReport(const Store& s) { return *s.data.reports.front(); }

// An export replaces the earlier file whole or leaves it as it was, and leaves no temporary file.
void checkExport(Fixture& f, const QString& name, const char* magic, bool failed) {
    EXPECT_EQ(f.outputs(), (QStringList{"写真.zip", "日報.pdf", "日報台帳.csv", "日報台帳.xlsx"}));
    const std::string bytes = fileio::readFile(f.out + "/" + name);
    if (failed) {
        EXPECT_EQ(bytes, kOldExport);
    } else {
        EXPECT_EQ(bytes.rfind(magic, 0), 0u) << "not a whole new file";
    }
}

std::vector<Case> cases() {
    return {
        {.name = "save",
         .run =
             [](Fixture& f, Outcome&) {
                 f.store().data.laborMinutesPerDay = 420;
                 f.store().log(QStringLiteral("設定変更"), QStringLiteral("人工"));
                 f.store().save();
             }},
        {.name = "start-up with its photo migration",
         .absolutePhoto = true,
         .run = [](Fixture& f, Outcome&) { f.reload(); },
         // A copy that fails is counted in the history line and tried again at the next start.
         .reportedOtherwise =
             [](Fixture& f, const Outcome&) {
                 for (const auto& line : f.store().data.audit)
                     if (line->action == QStringLiteral("写真参照移行") &&
                         line->note.endsWith(QStringLiteral("失敗 1")))
                         return true;
                 return false;
             }},
        {.name = "backup with pruning",
         .run = [](Fixture& f, Outcome&) { f.store().backup(); },
         .check =
             [](Fixture& f, const Outcome&, bool failed) {
                 const QStringList archives = backupsEnding(f.store(), ".kobarun-backup");
                 EXPECT_EQ(archives.filter("before-restore-").size(), 1);
                 // Pruning never takes more than it should; a failed backup may leave the old ones unpruned.
                 const auto regular = archives.filter(QRegularExpression("^backup-")).size();
                 EXPECT_TRUE(failed ? regular >= 7 && regular <= 9 : regular == 7) << archives.join(", ").toStdString();
                 EXPECT_TRUE(backupsEnding(f.store(), ".tmp").isEmpty());
                 for (const QString& name : archives)
                     EXPECT_TRUE(ZipReader::open(fileio::readFile(f.store().backups() + "/" + name)))
                         << qPrintable(name);
             }},
        {.name = "restore of an archive", .run = [](Fixture& f, Outcome&) { f.store().restore(f.archive); }},
        {.name = "restore of an older JSON backup", .run = [](Fixture& f, Outcome&) { f.store().restore(f.legacy); }},
        {.name = "import: inspection with its photo files and the commit",
         .keepsPartialPhotos = true,
         .run =
             [](Fixture& f, Outcome& o) {
                 o.results = Importer(f.store()).inspect(f.package);
                 for (const auto& r : o.results)
                     if (r.kind == Importer::Kind::fresh) Importer(f.store()).commit(r.report);
             },
         .check =
             [](Fixture& f, const Outcome&, bool) {
                 // Whatever stays in the photo folder is a whole photo of the package or one from before.
                 const Json package = Json::parse(inputs().package);
                 const Json& report = package["reports"][0];
                 std::map<QString, std::string> expected;
                 for (const Json& rec : report["siteRecords"])
                     for (const Json& p : rec["photos"])
                         expected[QStringLiteral("%1/%2.jpg").arg(qs(report["id"]), qs(p["id"]))] =
                             *decodeBase64(p["sharedJpegBase64"].get<std::string>());
                 for (const auto& [name, bytes] : snapshot(f.store().photos())) {
                     if (name.startsWith("r1/") || name.startsWith("r2/")) continue;
                     ASSERT_TRUE(expected.count(name)) << qPrintable(name);
                     EXPECT_EQ(bytes, expected[name]) << "a torn photo file: " << qPrintable(name);
                 }
             },
         .reportedOtherwise =
             [](Fixture&, const Outcome& o) {
                 for (const auto& r : o.results)
                     if (r.kind == Importer::Kind::error && !r.message.isEmpty()) return true;
                 return false;
             }},
        {.name = "person merge with its backup",
         .run =
             [](Fixture& f, Outcome&) {
                 runEmployeeMerge(
                     f.store(), [&] { f.store().backup(); }, f.store().data.employees[1], f.store().data.employees[0],
                     18000);
             }},
        // As the deletion dialog runs it.
        {.name = "deletion of an unused employee with its backup",
         .run =
             [](Fixture& f, Outcome&) {
                 f.store().backup();
                 if (MasterMaintenance::deleteEmployeeIfUnused(f.store().data, kUnusedEmployee)) {
                     f.store().log(QStringLiteral("社員削除"), QStringLiteral("未使用"),
                                   QStringLiteral("未使用マスターを完全削除"));
                     f.store().save();
                 }
             }},
        {.name = "report CSV",
         .run = [](Fixture& f,
                   Outcome&) { Exporter::writeCsv(f.out + "/日報台帳.csv", f.store(), f.store().data.reports); },
         .check = [](Fixture& f, const Outcome&,
                     bool failed) { checkExport(f, "日報台帳.csv", "\xef\xbb\xbf\"", failed); }},
        {.name = "photo ZIP",
         .run = [](Fixture& f,
                   Outcome&) { Exporter::writePhotoZip(f.out + "/写真.zip", f.store(), f.store().data.reports); },
         .check = [](Fixture& f, const Outcome&, bool failed) { checkExport(f, "写真.zip", "PK", failed); }},
        {.name = "report workbook",
         .run =
             [](Fixture& f, Outcome&) {
                 writeReportWorkbook(f.out + "/日報台帳.xlsx", f.store(), f.store().data.reports,
                                     LedgerDateRange(QDate(2025, 5, 1), QDate(2025, 5, 31)));
             },
         .check = [](Fixture& f, const Outcome&, bool failed) { checkExport(f, "日報台帳.xlsx", "PK", failed); }},
        {.name = "report PDF",
         .run = [](Fixture& f,
                   Outcome&) { ReportPdfService::write(f.out + "/日報.pdf", f.store(), firstReport(f.store())); },
         .check = [](Fixture& f, const Outcome&, bool failed) { checkExport(f, "日報.pdf", "%PDF", failed); }},
        {.name = "site bundle",
         .run =
             [](Fixture& f, Outcome&) {
                 Exporter::bundle(f.store(), *f.store().data.sites[0], f.out, DateTime::local(2025, 5, 1),
                                  DateTime::local(2025, 5, 31));
             },
         .check =
             [](Fixture& f, const Outcome&, bool failed) {
                 // A bundle that failed is not left half made, where it would pass for a complete one.
                 QStringList expected = {"写真.zip", "日報.pdf", "日報台帳.csv", "日報台帳.xlsx"};
                 if (!failed) expected.prepend("本町現場_2025-05");
                 EXPECT_EQ(f.outputs().join(" | ").toStdString(), expected.join(" | ").toStdString());
             }},
    };
}

// Fails the `failAt`-th file step; a failing flush first cuts the file short, as a full disk does.
void injectFault(int failAt, fileio::Op* failedOp) {
    auto count = std::make_shared<int>(0);
    fileio::setFaultInjectorForTesting([=](fileio::Op op, const QString& path) {
        if (!changesFiles(op) || ++*count != failAt) return;
        *failedOp = op;
        if (op == fileio::Op::flush) QFile::resize(path, QFileInfo(path).size() / 2);
        throw FileError(QStringLiteral("書き込みに失敗しました（テスト）: %1").arg(path));
    });
}

int countSteps(const Case& c, RootState* after, Outcome* outcome) {
    Fixture f(c.absolutePhoto);
    int steps = 0;
    fileio::setFaultInjectorForTesting([&](fileio::Op op, const QString&) { steps += changesFiles(op); });
    *outcome = runCase(c, f);
    fileio::setFaultInjectorForTesting({});
    f.loaded.reset();  // the program ends
    Store next;
    next.load(f.root);
    *after = stateOf(f.root);
    return steps;
}

}  // namespace

class FaultInjectionTest : public ::testing::TestWithParam<std::size_t> {
protected:
    FixedClock clock{kNow};
    void TearDown() override { fileio::setFaultInjectorForTesting({}); }
};

TEST_P(FaultInjectionTest, EveryFailingFileStepIsReportedAndLosesNothing) {
    const Case c = cases()[GetParam()];
    RootState before;
    {
        Fixture f(c.absolutePhoto);
        before = stateOf(f.root);
    }
    RootState after;
    Outcome clean;
    const int steps = countSteps(c, &after, &clean);
    ASSERT_FALSE(clean.error) << qPrintable(*clean.error);
    ASSERT_GT(steps, 0);

    for (int failAt = 1; failAt <= steps; ++failAt) {
        Fixture f(c.absolutePhoto);
        fileio::Op failedOp = fileio::Op::read;
        injectFault(failAt, &failedOp);
        const Outcome o = runCase(c, f);
        fileio::setFaultInjectorForTesting({});
        SCOPED_TRACE(::testing::Message() << c.name << ", failing step " << failAt << " (op " << int(failedOp) << ")");

        // The failure reaches the user with a message, unless a clean-up that does not matter failed.
        const bool failed = o.error.has_value() || c.reportedOtherwise(f, o);
        if (o.error) {
            EXPECT_FALSE(o.error->isEmpty());
        }
        c.check(f, o, failed);

        // The next start loads the data root, and finds the state before or after the operation, whole.
        f.loaded.reset();  // the program ends
        auto next = std::make_unique<Store>();
        ASSERT_NO_THROW(next->load(f.root)) << "the data root no longer loads";
        const RootState now = stateOf(f.root);
        if (c.keepsPartialPhotos) {
            EXPECT_TRUE(now.records == before.records || now.records == after.records) << "records of neither state";
            EXPECT_TRUE(
                std::includes(now.photos.begin(), now.photos.end(), before.photos.begin(), before.photos.end()));
            EXPECT_TRUE(std::includes(after.photos.begin(), after.photos.end(), now.photos.begin(), now.photos.end()));
        } else {
            EXPECT_TRUE(now == before || now == after) << "records or photos of neither state";
        }
        if (!failed) {
            EXPECT_TRUE(failedOp == fileio::Op::remove && now == after) << "a failure went unreported";
        }
        const bool unchanged = c.keepsPartialPhotos ? now.records == before.records : now == before;
        if (unchanged) {
            EXPECT_TRUE(now.audit.size() >= before.audit.size() &&
                        std::equal(before.audit.begin(), before.audit.end(), now.audit.begin()))
                << "history lines were lost";
        }
        for (const QString& name : entryNames(f.root))
            EXPECT_TRUE(QStringList({"data.json", "photos", "backups"}).contains(name) ||
                        name.startsWith("data.json.tmp.preserved-") || journal::numberOf(f.root + "/" + name) > 0)
                << "left in the data root: " << qPrintable(name);
        if (::testing::Test::HasFatalFailure()) return;

        // Nothing is stuck: after a restart the operation runs through (when the failed run had not done it).
        next.reset();
        if (unchanged) {
            f.reload();
            const Outcome second = runCase(c, f);
            EXPECT_FALSE(second.error) << "the retry failed: " << qPrintable(second.error.value_or(QString()));
            EXPECT_FALSE(c.reportedOtherwise(f, second)) << "the retry failed";
        }
    }
}

std::string operationName(const ::testing::TestParamInfo<std::size_t>& info) {
    static const char* const names[] = {
        "Save",           "PhotoMigration", "Backup",         "RestoreArchive", "RestoreLegacyJson",
        "Import",         "PersonMerge",    "MasterDeletion", "ReportCsv",      "PhotoZip",
        "ReportWorkbook", "ReportPdf",      "SiteBundle"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultInjectionTest, ::testing::Range(std::size_t(0), cases().size()),
                         operationName);
