// kobarun-bench: measures the program on a reference data root against baselines measured in the same run,
// and prints one line per row with the ratio and its goal. A missed goal is a figure, not an error: the
// exit status is non-zero only when something could not be measured.

#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/import/importer.h"
#include "core/ledger/attendance_sheet.h"
#include "core/model/errors.h"
#include "core/output/pdf_service.h"
#include "core/output/workbooks.h"
#include "core/search/global_search.h"
#include "core/storage/data_file.h"
#include "core/storage/digest.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "reference_data.h"
#include "support/sample_package.h"
#include "ui/pages/page_registry.h"
#include "ui/shell/app_context.h"
#include "ui/shell/application.h"
#include "ui/shell/shell.h"
#include "ui/shell/shell_state.h"
#include "ui/widgets/theme.h"

using namespace kobarun;

namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs `f` `reps` times and gives the median seconds; `before` runs untimed ahead of each run.
double medianSeconds(int reps, const std::function<void()>& f, const std::function<void()>& before = {}) {
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        if (before) before();
        times.push_back(secondsOf(f));
    }
    return median(times);
}

void run(const QString& program, const QStringList& args, const QString& workingDir = QString()) {
    QProcess p;
    if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(
            qPrintable(program + QStringLiteral(" failed: ") + QString::fromUtf8(p.readAllStandardError())));
}

QString seconds(double s) {
    if (s < 0.001) return QStringLiteral("%1 µs").arg(s * 1e6, 0, 'f', 0);
    if (s < 1) return QStringLiteral("%1 ms").arg(s * 1e3, 0, 'f', 1);
    return QStringLiteral("%1 s").arg(s, 0, 'f', 2);
}

struct Row {
    QString name;
    QString ratio;  // empty for absolute rows
    QString goal;
    bool met = false;
    QString detail;
};

class Table {
public:
    void add(Row row) {
        std::printf("%-36s %-8s goal %-16s %-6s %s\n", qUtf8Printable(row.name),
                    qUtf8Printable(row.ratio.isEmpty() ? QStringLiteral("-") : row.ratio), qUtf8Printable(row.goal),
                    row.met ? "met" : "MISSED", qUtf8Printable(row.detail));
        std::fflush(stdout);
        rows_.push_back(std::move(row));
    }
    void error(const QString& name, const QString& message) {
        std::printf("%-36s ERROR %s\n", qUtf8Printable(name), qUtf8Printable(message));
        std::fflush(stdout);
        ++errors_;
    }
    int errors() const { return errors_; }
    void printMarkdown() const {
        std::printf("\n| Row | Ratio | Goal | | Measured |\n|---|---|---|---|---|\n");
        for (const Row& r : rows_)
            std::printf("| %s | %s | %s | %s | %s |\n", qUtf8Printable(r.name),
                        qUtf8Printable(r.ratio.isEmpty() ? QStringLiteral("–") : r.ratio), qUtf8Printable(r.goal),
                        r.met ? "met" : "**missed**", qUtf8Printable(r.detail));
    }

private:
    std::vector<Row> rows_;
    int errors_ = 0;
};

Row ratioRow(const QString& name, double measured, double baseline, double goal, const QString& extra = QString()) {
    const double ratio = baseline > 0 ? measured / baseline : 0;
    Row row{name, QString::number(ratio, 'f', 2), QStringLiteral("≤ %1").arg(goal), ratio <= goal,
            QStringLiteral("%1 vs baseline %2").arg(seconds(measured), seconds(baseline))};
    if (!extra.isEmpty()) row.detail += QStringLiteral("; ") + extra;
    return row;
}

struct Options {
    QString root;
    QString work;
    int reps = 3;
    QStringList only;  // row groups to run; empty for all
    QString page;      // only the page rows whose name holds this (for profiling one page)
};

bool wanted(const Options& o, const char* group) { return o.only.isEmpty() || o.only.contains(QLatin1String(group)); }

// ---- Rows ----------------------------------------------------------------------------------------------

void benchSave(Store& store, const Options& o, Table& report) {
    const QString copy = o.work + QStringLiteral("/dd-copy.tmp");
    const double baseline = medianSeconds(o.reps, [&] {
        run(QStringLiteral("dd"),
            {QStringLiteral("if=") + store.file(), QStringLiteral("of=") + copy, QStringLiteral("bs=4M"),
             QStringLiteral("conv=fsync"), QStringLiteral("status=none")});
    });
    fileio::removeFile(copy);
    // A clerk's small edit: one site's status, saved as a journal record.
    const auto flipSite = [&] {
        if (store.data.sites.empty()) return;
        Site& site = *store.data.sites.front();
        site.status = site.status == SiteStatus::active ? SiteStatus::completed : SiteStatus::active;
    };
    const double edit = medianSeconds(o.reps, [&] {
        flipSite();
        store.save();
    });
    report.add(ratioRow(QStringLiteral("Store::save after a small edit (site status)"), edit, 0.05, 1,
                        QStringLiteral("%1 ms (goal < 50 ms)").arg(edit * 1000, 0, 'f', 1)));
    // Folding the journal into the data file: the whole file written, as every save did before.
    const double measured = medianSeconds(
        o.reps, [&] { store.compact(); },
        [&] {
            flipSite();
            store.save();
        });
    report.add(ratioRow(QStringLiteral("Store::compact (the whole data file)"), measured, baseline, 1.5,
                        QStringLiteral("%1 MB").arg(double(fileio::fileSize(store.file())) / 1e6, 0, 'f', 0)));
}

void benchLoad(Store& store, const Options& o, Table& report) {
    const QString file = store.file();
    fileio::readFile(file);  // hot cache for both
    const double baseline = medianSeconds(o.reps, [&] {
        const std::string bytes = fileio::readFile(file);
        volatile auto keep = sha256Raw(bytes).size();
        (void)keep;
    });
    std::size_t reports = 0;
    const double measured = medianSeconds(o.reps, [&] {
        const auto buffer = std::make_shared<const std::string>(fileio::readFile(file));
        const Data data = Store::validatedSavedData(buffer);
        reports = data.reports.size();
    });
    report.add(ratioRow(QStringLiteral("Store::load (parse + validate)"), measured, baseline, 3,
                        QStringLiteral("%1 reports").arg(reports)));

    // The whole start-up load, with its save, for reference (no daily backup: the last one is recent).
    const double whole = medianSeconds(o.reps, [&] {
        Store s;
        s.load(store.root());
    });
    report.add({QStringLiteral("Store::load whole start-up (info)"),
                {},
                QStringLiteral("–"),
                true,
                QStringLiteral("%1 incl. the start-up save").arg(seconds(whole))});
}

// A package of just under 100 MiB: one person's reports with many large photos.
QString importPackage(const Options& o) {
    const QString path = o.work + QStringLiteral("/package-100mib.tavek");
    if (fileio::exists(path)) return path;
    sample::Options p;
    p.reports = 12;
    p.blocksPerReport = 2;
    p.photosPerBlock = 4;
    p.photoKB = 760;
    p.seed = 4242;
    fileio::writeFile(path, sample::packageBytes(sample::makePackage(p)), false);
    return path;
}

void benchImport(const Options& o, Table& report) {
    const QString package = importPackage(o);
    const std::int64_t size = fileio::fileSize(package);
    // The photos' base64 texts, found ahead (untimed).
    std::vector<std::string> base64;
    {
        const Json doc = Json::parse(fileio::readFile(package));
        for (const Json& r : doc.at("reports"))
            for (const Json& rec : r.at("siteRecords"))
                for (const Json& ph : rec.at("photos")) base64.push_back(ph.at("sharedJpegBase64").get<std::string>());
    }
    const QString scratch = o.work + QStringLiteral("/import-scratch");
    const auto clean = [&] { fileio::removeTree(scratch); };
    const double baseline = medianSeconds(
        o.reps,
        [&] {
            const std::string bytes = fileio::readFile(package);
            volatile auto keep = sha256Raw(bytes).size();
            (void)keep;
            fileio::makeDirs(scratch);
            int i = 0;
            for (const std::string& b : base64) {
                const auto decoded = decodeBase64(b);
                if (!decoded) throw std::runtime_error("bad base64");
                fileio::writeFile(scratch + QStringLiteral("/%1.jpg").arg(++i), *decoded, true);
            }
        },
        clean);
    clean();

    std::size_t committed = 0;
    std::unique_ptr<Store> store;
    const double measured = medianSeconds(
        o.reps,
        [&] {
            Importer importer(*store);
            committed = 0;
            for (const Importer::Result& r : importer.inspect(package)) {
                if (r.kind != Importer::Kind::fresh) continue;
                Importer(*store).commit(r.report);
                ++committed;
            }
        },
        [&] {
            store.reset();
            clean();
            Data empty;
            empty.lastBackupAt = bench::benchNow();
            empty.introducedAt = bench::benchNow();
            fileio::makeDirs(scratch);
            fileio::writeFile(scratch + QStringLiteral("/data.json"), encodeDataFile(empty), false);
            store = std::make_unique<Store>();
            store->load(scratch);
        });
    store.reset();
    clean();
    report.add(ratioRow(QStringLiteral("inspect + commit (100 MiB package)"), measured, baseline, 2,
                        QStringLiteral("%1 MB, %2 reports, %3 photos, into an empty root")
                            .arg(double(size) / 1e6, 0, 'f', 0)
                            .arg(committed)
                            .arg(base64.size())));
}

// The texts the search looks at, in one list.
std::vector<QString> searchTexts(const Data& data) {
    std::vector<QString> t;
    const auto all = [&](const QStringList& list) {
        for (const QString& s : list) t.push_back(s);
    };
    for (const auto& s : data.sites) {
        t.push_back(s->name);
        t.push_back(s->address);
        all(s->aliases);
    }
    for (const auto& e : data.employees) {
        t.push_back(e->name);
        all(e->identities);
    }
    for (const auto& x : data.externalSupports) {
        t.push_back(x->name);
        t.push_back(x->affiliation);
        all(x->identities);
    }
    for (const auto& c : data.externalSupportCompanies) t.push_back(c->name);
    for (const auto& r : data.reports) {
        t.push_back(r->id);
        t.push_back(r->worker);
        for (const Work& w : r->works) {
            t.push_back(w.sourceSite);
            t.push_back(w.address);
            t.push_back(w.content);
            all(w.companions);
            for (const CompanionDetail& c : w.companionDetails) {
                t.push_back(c.name);
                t.push_back(c.affiliation);
            }
        }
    }
    return t;
}

void benchSearch(const Store& store, const Options& o, Table& report) {
    const std::vector<QString> texts = searchTexts(store.data);
    for (const QString& query : {QStringLiteral("高橋"), QStringLiteral("Tower")}) {
        const QString needle = query.toLower();
        std::size_t found = 0;
        const int reps = std::max(o.reps, 9);  // short: more runs for a steadier median
        const double baseline = medianSeconds(reps, [&] {
            found = 0;
            for (const QString& t : texts)
                if (t.toLower().contains(needle)) ++found;
        });
        std::size_t hits = 0;
        const double measured = medianSeconds(reps, [&] { hits = GlobalSearch::search(store.data, query).size(); });
        Row row = ratioRow(QStringLiteral("GlobalSearch::search \"%1\"").arg(query), measured, baseline, 2,
                           QStringLiteral("%1 hits, %2 texts").arg(hits).arg(texts.size()));
        row.goal = QStringLiteral("≤ 2 and < 16 ms");
        row.met = row.met && measured < 0.016;
        report.add(row);
    }
}

// The first day of the month with the most reports.
QDate busiestMonth(const Data& data) {
    QHash<int, int> perMonth;
    int best = -1;
    for (const auto& r : data.reports) {
        const QDate d = r->date.date();
        const int key = d.year() * 12 + d.month() - 1;
        const int count = ++perMonth[key];
        if (best < 0 || count > perMonth.value(best)) best = key;
    }
    return best < 0 ? clock::today() : QDate(best / 12, best % 12 + 1, 1);
}

// Seconds until a modal dialog opened by `open` is shown (it is then closed), or until `open` returns when
// it opens none.
double secondsToDialog(const std::function<void()>& open, bool& opened) {
    opened = false;
    const auto t0 = Clock::now();
    std::optional<Clock::time_point> shown;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible()) {
            if (!shown) shown = Clock::now();
            opened = true;
            w->close();
        }
    });
    poll.start();
    open();
    poll.stop();
    return std::chrono::duration<double>(shown.value_or(Clock::now()) - t0).count();
}

void benchPages(Store& store, const Options& o, Table& report) {
    AppContext ctx(store, ShellState::initial());
    Shell shell(ctx);
    shell.resize(1280, 720);
    shell.show();
    QApplication::processEvents();

    struct PageRow {
        QString name;
        int index;
        std::function<void(ShellState&)> setup;
    };
    // The ledger page in one period and view.
    const auto ledger = [](LedgerPeriod period, LedgerView view) {
        return [period, view](ShellState& s) {
            s.ledgerPeriod = period;
            s.ledgerView = view;
        };
    };
    const std::vector<PageRow> rows = {
        {QStringLiteral("page ホーム"), homePage, {}},
        {QStringLiteral("page 日報台帳 this month"), ledgerPage, ledger(LedgerPeriod::thisMonth, LedgerView::reports)},
        {QStringLiteral("page 日報台帳 this year"), ledgerPage, ledger(LedgerPeriod::thisYear, LedgerView::reports)},
        {QStringLiteral("page 日報台帳 year, contractors"), ledgerPage,
         ledger(LedgerPeriod::thisYear, LedgerView::contractors)},
        {QStringLiteral("page 日報台帳 year, sites"), ledgerPage, ledger(LedgerPeriod::thisYear, LedgerView::sites)},
        {QStringLiteral("page 日報台帳 出面表"), ledgerPage,
         [month = busiestMonth(store.data)](ShellState& s) {
             s.ledgerView = LedgerView::attendance;
             s.attendanceMonth = month;
         }},
        {QStringLiteral("page カレンダー month"), calendarPage, {}},
        {QStringLiteral("page 社員"), employeesPage, {}},
        {QStringLiteral("page 現場"), sitesPage, {}},
        {QStringLiteral("page 写真"), photosPage, {}},
        {QStringLiteral("page 確認が必要"), issuesPage, {}},
        {QStringLiteral("page 操作履歴"), historyPage, {}},
        {QStringLiteral("page バックアップ"), backupPage, {}},
        {QStringLiteral("page 設定"), settingsPage, {}},
    };
    for (const PageRow& row : rows) {
        if (!row.name.contains(o.page)) continue;
        // Each run switches from another page, builds, lays out and paints, and deletes the old content.
        const double measured = medianSeconds(
            o.reps,
            [&] {
                ctx.switchPage(row.index, false);
                QApplication::processEvents();
            },
            [&] {
                ctx.switchPage(row.index == settingsPage ? homePage : settingsPage, false);
                QApplication::processEvents();
                if (row.setup) row.setup(ctx.state);
            });
        report.add({row.name, {}, QStringLiteral("< 50 ms"), measured < 0.05, seconds(measured)});
    }

    // The site with the most work blocks.
    QHash<QString, int> blocks;
    for (const auto& r : store.data.reports)
        for (const Work& w : r->works)
            if (w.siteId) ++blocks[*w.siteId];
    std::shared_ptr<Site> busiest;
    for (const auto& s : store.data.sites)
        if (!busiest || blocks.value(s->id) > blocks.value(busiest->id)) busiest = s;
    if (!busiest) return;
    bool opened = false;
    std::vector<double> times;
    for (int i = 0; i < o.reps; ++i) times.push_back(secondsToDialog([&] { reviewSiteDetail(ctx, busiest); }, opened));
    const double measured = median(times);
    report.add({QStringLiteral("site detail"),
                {},
                QStringLiteral("< 50 ms"),
                opened && measured < 0.05,
                QStringLiteral("%1, %2 blocks%3")
                    .arg(seconds(measured))
                    .arg(blocks.value(busiest->id))
                    .arg(opened ? QString() : QStringLiteral(", no dialog opened"))});
}

// The 出面表 of the busiest month: its figures, and its PDF and workbook (written as the save dialogs do).
void benchAttendance(const Store& store, const Options& o, Table& report) {
    const QDate month = busiestMonth(store.data);
    AttendanceSheet sheet;
    const double figures = medianSeconds(std::max(o.reps, 5), [&] { sheet = attendanceSheet(store.data, month, {}); });
    report.add({QStringLiteral("出面表 month figures"),
                {},
                QStringLiteral("< 50 ms"),
                figures < 0.05,
                QStringLiteral("%1, %2 rows, %3 entries, %4")
                    .arg(seconds(figures))
                    .arg(sheet.rows.size())
                    .arg(sheet.entries.size())
                    .arg(sheet.monthLabel())});
    sheet.entries.clear();
    const QString pdfFile = o.work + QStringLiteral("/出面表.pdf");
    const QString xlsxFile = o.work + QStringLiteral("/出面表.xlsx");
    const double pdf = medianSeconds(o.reps, [&] { AttendanceSheetPdf::write(pdfFile, sheet); });
    report.add({QStringLiteral("出面表 PDF"),
                {},
                QStringLiteral("< 1 s"),
                pdf < 1,
                QStringLiteral("%1, %2 KB").arg(seconds(pdf)).arg(fileio::fileSize(pdfFile) / 1024)});
    const double xlsx = medianSeconds(o.reps, [&] { writeAttendanceWorkbook(xlsxFile, sheet); });
    report.add({QStringLiteral("出面表 xlsx"),
                {},
                QStringLiteral("< 1 s"),
                xlsx < 1,
                QStringLiteral("%1, %2 KB").arg(seconds(xlsx)).arg(fileio::fileSize(xlsxFile) / 1024)});
    fileio::removeFile(pdfFile);
    fileio::removeFile(xlsxFile);
}

// `zip -r -6` of the data file and the photos, the baseline of the backup rows; the archive's size in `size`.
double zipBaselineSeconds(const Store& store, const Options& o, int reps, std::int64_t* size = nullptr) {
    const QString zipFile = o.work + QStringLiteral("/zip-baseline.zip");
    const double baseline = medianSeconds(
        reps,
        [&] {
            run(QStringLiteral("zip"),
                {QStringLiteral("-r"), QStringLiteral("-6"), QStringLiteral("-q"), zipFile, QStringLiteral("data.json"),
                 QStringLiteral("photos")},
                store.root());
        },
        [&] { fileio::removeFile(zipFile); });
    if (size) *size = fileio::fileSize(zipFile);
    fileio::removeFile(zipFile);
    return baseline;
}

void benchBackup(Store& store, const Options& o, Table& report) {
    const int reps = std::min(o.reps, 3);
    std::int64_t zipSize = 0;
    const double baseline = zipBaselineSeconds(store, o, reps, &zipSize);
    std::int64_t archiveSize = 0;
    const double measured = medianSeconds(reps, [&] {
        const QString archive = store.backup();
        archiveSize = fileio::fileSize(archive);
        fileio::removeFile(archive);
    });
    report.add(ratioRow(QStringLiteral("Store::backup"), measured, baseline, 1.2,
                        QStringLiteral("archive %1 MB, zip %2 MB")
                            .arg(double(archiveSize) / 1e6, 0, 'f', 0)
                            .arg(double(zipSize) / 1e6, 0, 'f', 0)));
}

// The daily backup of an office: the archive of the day before is there, and a day of 30 reports came in.
void benchDailyBackup(Store& store, const Options& o, Table& report) {
    const int reps = std::min(o.reps, 3);
    const QString previous = store.backup();
    const std::vector<QString> added = bench::addDay(store, 30, 4242);
    const auto removeDay = qScopeGuard([&] {
        std::erase_if(store.data.reports, [&](const std::shared_ptr<Report>& r) {
            return std::find(added.begin(), added.end(), r->id) != added.end();
        });
        for (const QString& id : added) fileio::removeTree(store.photos() + QLatin1Char('/') + id);
        store.save();
        fileio::removeFile(previous);
    });
    store.save();

    const double baseline = zipBaselineSeconds(store, o, reps);
    std::int64_t archiveSize = 0;
    const double measured = medianSeconds(reps, [&] {
        const QString archive = store.backup();
        archiveSize = fileio::fileSize(archive);
        fileio::removeFile(archive);
    });
    report.add(ratioRow(
        QStringLiteral("Store::backup, next day (+30)"), measured, baseline, 0.25,
        QStringLiteral("archive %1 MB, %2 reports").arg(double(archiveSize) / 1e6, 0, 'f', 0).arg(added.size())));
}

void benchPdf(const Options& o, Table& report) {
    const QString root = o.work + QStringLiteral("/pdf-root");
    fileio::removeTree(root);
    Data empty;
    empty.lastBackupAt = bench::benchNow();
    fileio::makeDirs(root);
    fileio::writeFile(root + QStringLiteral("/data.json"), encodeDataFile(empty), false);
    Store store;
    store.load(root);

    auto r = std::make_shared<kobarun::Report>();
    r->id = QStringLiteral("3b241101-e2bb-4255-8caf-4136c566a962");
    r->personId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    r->worker = QStringLiteral("山田太郎");
    r->hash = QString(64, QLatin1Char('0'));
    r->date = DateTime::local(2025, 12, 26);
    r->updatedAt = r->receivedAt = DateTime::local(2025, 12, 26, 18);
    Work w;
    w.id = QStringLiteral("w1");
    w.sourceSite = QStringLiteral("港南区マンション新築工事");
    w.content = QStringLiteral("型枠組立");
    w.start = 480;
    w.end = 1020;
    w.breakMinutes = 60;
    std::vector<QString> files;
    std::int64_t photoBytes = 0;
    for (int i = 0; i < 6; ++i) {
        const QString cached = o.work + QStringLiteral("/photo-2mb-%1.jpg").arg(i + 1);
        if (!fileio::exists(cached))
            fileio::writeFile(cached, sample::makeJpegOfSize(2 * 1024 * 1024, i + 1, 900 + std::uint64_t(i)), false);
        Photo p;
        p.id = QStringLiteral("p%1").arg(i + 1);
        p.path = QStringLiteral("photos/%1/%2.jpg").arg(r->id, p.id);
        p.description = QStringLiteral("写真%1").arg(i + 1);
        p.takenAt = r->date;
        fileio::makeDirs(QFileInfo(store.photoFile(p)).absolutePath());
        fileio::copyFile(cached, store.photoFile(p), true);
        files.push_back(store.photoFile(p));
        photoBytes += fileio::fileSize(store.photoFile(p));
        w.photos.push_back(p);
    }
    r->works.push_back(w);
    store.data.reports.push_back(r);

    for (const QString& f : files) fileio::readFile(f);  // hot cache for both
    const double baseline = medianSeconds(std::max(o.reps, 5), [&] {
        for (const QString& f : files) fileio::readFile(f);
    });
    std::size_t pdfBytes = 0;
    const double measured =
        medianSeconds(std::max(o.reps, 5), [&] { pdfBytes = ReportPdfService::build(store, *r).size(); });
    Row row = ratioRow(QStringLiteral("daily report PDF, six 2 MB photos"), measured, baseline, 3,
                       QStringLiteral("PDF %1 KB for %2 KB of photos").arg(pdfBytes / 1024).arg(photoBytes / 1024));
    const bool sizeOk = std::int64_t(pdfBytes) <= photoBytes + 150 * 1024;
    row.goal = QStringLiteral("≤ 3; size ≤ photos + 150 KB");
    row.met = row.met && sizeOk;
    report.add(row);
    fileio::removeTree(root);
}

void benchMemory(const Options& o, Table& report) {
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak-memory"), o.root});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        throw std::runtime_error("the memory probe failed: " + p.readAllStandardError().toStdString());
    const double peakKB = QString::fromUtf8(p.readAllStandardOutput()).trimmed().toDouble();
    const double fileBytes = double(fileio::fileSize(o.root + QStringLiteral("/data.json")));
    const double ratio = peakKB * 1024 / fileBytes;
    report.add({QStringLiteral("peak memory after load"), QString::number(ratio, 'f', 2), QStringLiteral("≤ 1.5"),
                ratio <= 1.5,
                QStringLiteral("%1 MB peak for a %2 MB data file")
                    .arg(peakKB / 1024, 0, 'f', 0)
                    .arg(fileBytes / 1e6, 0, 'f', 0)});
}

// The child process of benchMemory: loads the root as the program starts and prints its peak resident KB.
// Linux carries a forking parent's peak into the child's ru_maxrss (it is kept across exec), so the peak
// of this process's own memory is read from VmHWM where there is one.
int peakMemory(const QString& root) {
    Store store;
    store.load(root);
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) {
                std::printf("%lld\n", line.mid(6).trimmed().split(' ').value(0).toLongLong());
                return 0;
            }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

template <class F>
void guarded(Table& report, const char* name, F f) {
    try {
        f();
    } catch (const std::exception& e) {
        report.error(QString::fromUtf8(name), errorMessage(e));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("TZ")) {
        qputenv("TZ", "Asia/Tokyo");
        tzset();
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    clock::setNowForTesting([] { return bench::benchNow(); });

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.size() == 2 && args[0] == QLatin1String("--peak-memory")) return peakMemory(args[1]);

    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--reps") && i + 1 < args.size())
            o.reps = std::max(1, args[++i].toInt());
        else if (a == QLatin1String("--work") && i + 1 < args.size())
            o.work = args[++i];
        else if (a == QLatin1String("--only") && i + 1 < args.size())
            o.only = args[++i].split(QLatin1Char(','));
        else if (a == QLatin1String("--page") && i + 1 < args.size())
            o.page = args[++i];
        else if (o.root.isEmpty() && !a.startsWith(QLatin1String("--")))
            o.root = a;
        else {
            std::fprintf(stderr,
                         "usage: kobarun-bench <data root> [--reps N] [--work DIR] "
                         "[--only save,load,import,search,pages,attendance,backup,pdf,memory] [--page NAME]\n");
            return 2;
        }
    }
    if (o.root.isEmpty() || !fileio::exists(o.root + QStringLiteral("/data.json"))) {
        std::fprintf(stderr,
                     "kobarun-bench: no data root given or it has no data.json (make one with kobarun-bench-data)\n");
        return 2;
    }
    o.root = QFileInfo(o.root).absoluteFilePath();
    if (o.work.isEmpty()) o.work = QFileInfo(o.root).absolutePath() + QStringLiteral("/work");
    fileio::makeDirs(o.work);
    applyTheme(app);

    std::printf("kobarun-bench %s, median of %d runs (see bench/RESULTS.md)\n", qUtf8Printable(o.root), o.reps);
    Table report;
    Store store;
    guarded(report, "load the root", [&] { store.load(o.root); });
    if (!store.isLoaded()) return 1;

    if (wanted(o, "save")) guarded(report, "Store::save", [&] { benchSave(store, o, report); });
    if (wanted(o, "load")) guarded(report, "Store::load", [&] { benchLoad(store, o, report); });
    if (wanted(o, "import")) guarded(report, "inspect + commit", [&] { benchImport(o, report); });
    if (wanted(o, "search")) guarded(report, "GlobalSearch::search", [&] { benchSearch(store, o, report); });
    if (wanted(o, "pages")) guarded(report, "pages", [&] { benchPages(store, o, report); });
    if (wanted(o, "attendance")) guarded(report, "出面表", [&] { benchAttendance(store, o, report); });
    if (wanted(o, "backup")) guarded(report, "Store::backup", [&] { benchBackup(store, o, report); });
    if (wanted(o, "backup")) guarded(report, "Store::backup, next day", [&] { benchDailyBackup(store, o, report); });
    if (wanted(o, "pdf")) guarded(report, "daily report PDF", [&] { benchPdf(o, report); });
    if (wanted(o, "memory")) guarded(report, "peak memory", [&] { benchMemory(o, report); });
    report.printMarkdown();
    return report.errors() > 0 ? 1 : 0;
}
