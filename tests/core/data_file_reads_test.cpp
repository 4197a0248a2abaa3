// The reports' package contents are read where they stand in the data file: a start reads the file through
// once in pieces and holds none of them; a read that fails later (a network drive that drops, a USB stick
// pulled) fails the operation that needed it with a message, never the program, and loses nothing.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/output/pdf_service.h"
#include "core/storage/background_backup.h"
#include "core/storage/data_file.h"
#include "core/storage/file_io.h"
#include "core/storage/journal.h"
#include "core/storage/store.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

const DateTime kNow = DateTime::local(2025, 6, 10, 9, 30);

// A report whose package content is a few kilobytes, as photos make it (their base64 and more).
std::shared_ptr<Report> reportWithContent(int n) {
    Json original = Json::object();
    original["id"] = QStringLiteral("r%1").arg(n).toStdString();
    original["memo"] = "現場メモ " + std::to_string(n);
    original["photos"] = Json::array({Json{{"data", std::string(3000 + n * 100, char('A' + n % 26))}}});
    return reportWithPhotos(QStringLiteral("r%1").arg(n), {}, original);
}

Data sample() {
    Data d;
    d.sites.push_back(Data::make(Site(QStringLiteral("s1"), QStringLiteral("横浜A現場"), kNow)));
    for (int i = 1; i <= 6; ++i) d.reports.push_back(reportWithContent(i));
    return d;
}

std::string frozen(const Data& d) { return encodeDataFile(d); }

bool isDataFile(fileio::Op op, const QString& path) {
    return op == fileio::Op::read && path.endsWith(QStringLiteral("/data.json"));
}

// A file's bytes, read past the fault seam.
std::string bytesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    const QByteArray all = f.readAll();
    return std::string(all.constData(), std::size_t(all.size()));
}

}  // namespace

TEST(DataFileReads, AStartHoldsNoPackageContentAndReadsItWhereItStands) {
    TempRoot tmp;
    FixedClock clock(kNow);
    Store store;
    loadWithoutBackup(store, tmp.path(), sample(), kNow);
    const std::string text = tmp.read("data.json");
    for (const auto& r : store.data.reports) {
        const OriginalJson::Location at = r->original.location();
        ASSERT_TRUE(at.place.file) << "in memory: " << r->id.toStdString();
        EXPECT_EQ(text.substr(at.place.offset, at.place.length), std::string(r->original.text().view()));
    }
    EXPECT_EQ(frozen(store.data), text);

    // A start that cannot read the file says so and changes nothing.
    const FaultScope fault(isDataFile);
    Store next;
    try {
        next.load(tmp.path());
        ADD_FAILURE() << "the start went on";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().contains("テスト用の障害")) << e.message().toStdString();
    }
    EXPECT_EQ(bytesOf(tmp.file("data.json")), text);
}

TEST(DataFileReads, AReadThatFailsFailsWhatNeededItAndLosesNothing) {
    const struct {
        const char* name;
        // Runs the operation while the data file cannot be read; returns the message it failed with (empty
        // when it needed nothing of the file and worked).
        std::function<QString(Store&)> run;
    } cases[] = {
        {"a backup",
         [](Store& store) {
             try {
                 store.backup();
             } catch (const FileError& e) {
                 return e.message();
             }
             return QString();
         }},
        {"the daily backup on a worker",
         [](Store& store) {
             BackgroundBackup backup(store);
             QSignalSpy failed(&backup, &BackgroundBackup::failed);
             backup.start();
             if (!failed.wait(30000)) return QString();
             return failed.first().first().toString();
         }},
        {"the close",
         [](Store& store) {
             try {
                 store.compact();
             } catch (const FileError& e) {
                 return e.message();
             }
             return QString();
         }},
        {"a rewrite on a worker",
         [](Store& store) {
             store.compactionThreshold = 1;
             store.change(OnSaveFailure::keep, [&] { store.data.sites[0]->name = QStringLiteral("横浜B現場"); });
             store.compactionThreshold.reset();
             if (!store.compacting()) return QStringLiteral("not started");
             store.finishCompaction();
             // Nothing is told: the journals stay and the rewrite is tried again later.
             return QStringLiteral("データファイルを読めません");
         }},
        {"a report's PDF",
         [](Store& store) {
             EXPECT_FALSE(ReportPdfService::build(store, *store.data.reports[0]).empty());
             return QString();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot tmp;
        FixedClock clock(kNow);
        std::string live;
        {
            Store store;
            loadWithoutBackup(store, tmp.path(), sample(), kNow);
            // A save since the last rewrite, so that there is a journal to fold in.
            store.change(OnSaveFailure::keep, [&] { store.data.laborMinutesPerDay = 450; });
            const std::string dataFile = tmp.read("data.json");
            const QStringList backupsBefore = entryNames(store.backups());
            {
                const FaultScope fault(isDataFile);
                const QString message = c.run(store);
                if (!message.isEmpty()) {
                    EXPECT_TRUE(message.contains("データファイルを読めません")) << message.toStdString();
                }
                EXPECT_EQ(bytesOf(tmp.file("data.json")), dataFile) << "nothing half written in its place";
                EXPECT_FALSE(fileio::exists(store.file() + ".tmp"));
                EXPECT_EQ(entryNames(store.backups()), backupsBefore) << "no archive, no temporary file";
                // Saves go on meanwhile, into the journal.
                store.change(OnSaveFailure::keep,
                             [&] { store.data.employees.push_back(Data::make(Employee("e1", "山田太郎", kNow))); });
            }
            EXPECT_EQ(frozen(Store::storedData(tmp.path())), frozen(store.data));
            // Once the file reads again, the same works, and the next start finds everything.
            store.compact();
            EXPECT_EQ(tmp.read("data.json"), frozen(store.data));
            EXPECT_TRUE(journal::files(tmp.path()).isEmpty());
            store.backup();
            live = frozen(store.data);
        }
        Store next;
        next.load(tmp.path());
        EXPECT_EQ(frozen(next.data), live);
    }
}
