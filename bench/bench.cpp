// kobarun-bench: measures the program on a reference data root against baselines measured in the same run,
// and prints one line per row with the ratio and its goal. A missed goal is a figure, not an error: the
// exit status is non-zero only when something could not be measured, or the root is not what its preset
// makes.

#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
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
#include "core/import/linking.h"
#include "core/ledger/attendance_sheet.h"
#include "core/model/errors.h"
#include "core/output/pdf_service.h"
#include "core/output/workbooks.h"
#include "core/search/global_search.h"
#include "core/storage/data_file.h"
#include "core/storage/data_snapshot.h"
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
    QString small;  // a small root, whose save is the baseline of the save on the root
    QString work;
    int reps = 3;
    QStringList only;  // row groups to run; empty for all
    QString page;      // only the page rows whose name holds this (for profiling one page)
    QString preset;    // the reference data the root holds; by default the root folder's name
};

bool wanted(const Options& o, const char* group) { return o.only.isEmpty() || o.only.contains(QLatin1String(group)); }

QString megabytes(double bytes) { return QStringLiteral("%1 MB").arg(bytes / 1e6, 0, 'f', 1); }

// Reading the data file (hot cache) and hashing it: what no start can avoid.
double readAndHashSeconds(const QString& file, int reps) {
    fileio::readFile(file);
    return medianSeconds(reps, [&] {
        const std::string bytes = fileio::readFile(file);
        volatile auto keep = sha256Raw(bytes).size();
        (void)keep;
    });
}

// Bytes this process has had written to the disk so far (the kernel's count of the file pages it dirtied);
// none where the kernel does not tell.
std::optional<std::int64_t> writtenBytes() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("write_bytes:")) return line.mid(12).trimmed().toLongLong();
    return std::nullopt;
}

// The data and the photo folders of a loaded root as they were when this was made. Rows that import or
// back up put the root back with it, so that a run leaves the root as it found it (the journal the undo
// writes is folded by the compaction at the end of the run).
class RootState {
public:
    explicit RootState(Store& store)
        : store_(store), data_(DataSnapshot::of(store.data)), photoFolders_(photoFolders(store)) {}
    // Also when a row failed part way (after a restore that went through, this one changes nothing).
    ~RootState() {
        try {
            restore();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kobarun-bench: the root could not be put back: %s\n",
                         qUtf8Printable(errorMessage(e)));
        }
    }
    RootState(const RootState&) = delete;
    RootState& operator=(const RootState&) = delete;

    // Through the one change path, as any edit; then the photo folders the imports added are removed.
    void restore() {
        store_.change(OnSaveFailure::keep, [&] { data_.restore(store_.data); });
        for (const QString& folder : photoFolders(store_))
            if (!photoFolders_.contains(folder)) fileio::removeTree(store_.photos() + QLatin1Char('/') + folder);
    }

private:
    static QSet<QString> photoFolders(const Store& store) {
        const QStringList list = QDir(store.photos()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return QSet<QString>(list.begin(), list.end());
    }

    Store& store_;
    DataSnapshot data_;
    QSet<QString> photoFolders_;
};

// ---- Rows ----------------------------------------------------------------------------------------------

// A clerk's small edit: one site's status, saved as a journal record.
void flipSite(Store& store) {
    if (store.data.sites.empty()) return;
    Site& site = *store.data.sites.front();
    site.status = site.status == SiteStatus::active ? SiteStatus::completed : SiteStatus::active;
}

double smallEditSeconds(Store& store, int reps) {
    return medianSeconds(reps, [&] {
        flipSite(store);
        store.save();
    });
}

// `small`, when given, is a small root loaded in this run: the same save there is the baseline, since a
// save should cost what changed, not the history.
void benchSave(Store& store, Store* small, const Options& o, Table& report) {
    const QString copy = o.work + QStringLiteral("/dd-copy.tmp");
    const double baseline = medianSeconds(o.reps, [&] {
        run(QStringLiteral("dd"),
            {QStringLiteral("if=") + store.file(), QStringLiteral("of=") + copy, QStringLiteral("bs=4M"),
             QStringLiteral("conv=fsync"), QStringLiteral("status=none")});
    });
    fileio::removeFile(copy);
    const double edit = smallEditSeconds(store, o.reps);
    const double onSmall = small ? smallEditSeconds(*small, o.reps) : 0.05;
    Row row = ratioRow(QStringLiteral("Store::save after a small edit (site status)"), edit, onSmall, 2,
                       small ? QStringLiteral("baseline: the same save on %1 (%2 reports)")
                                   .arg(QFileInfo(small->root()).fileName())
                                   .arg(small->data.reports.size())
                             : QStringLiteral("baseline: the fixed 50 ms (no --small root given)"));
    row.goal = QStringLiteral("≤ 2 and < 50 ms");
    row.met = row.met && edit < 0.05;
    report.add(row);
    // Folding the journal into the data file: the whole file written, as every save did before.
    const double measured = medianSeconds(
        o.reps, [&] { store.compact(); },
        [&] {
            flipSite(store);
            store.save();
        });
    report.add(ratioRow(QStringLiteral("Store::compact (the whole data file)"), measured, baseline, 1.5,
                        QStringLiteral("%1 MB").arg(double(fileio::fileSize(store.file())) / 1e6, 0, 'f', 0)));
}

void benchLoad(Store& store, const Options& o, Table& report) {
    const QString file = store.file();
    const double baseline = readAndHashSeconds(file, o.reps);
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

// Start-up until the window takes input: the root loaded as the program loads it, the main window built and
// shown, until its first frame is drawn. Against reading the data file and hashing it.
void benchStartup(const Store& store, const Options& o, Table& report) {
    const double baseline = readAndHashSeconds(store.file(), o.reps);
    std::unique_ptr<Store> loaded;
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<Shell> shell;
    // Closing is not part of the start: done between the runs, untimed.
    const auto close = [&] {
        shell.reset();
        ctx.reset();
        loaded.reset();
    };
    const double measured = medianSeconds(
        o.reps,
        [&] {
            loaded = std::make_unique<Store>();
            loaded->load(store.root());
            ctx = std::make_unique<AppContext>(*loaded);
            shell = std::make_unique<Shell>(*ctx);
            shell->resize(1280, 720);
            QEventLoop loop;
            bool drawn = false;
            shell->afterFirstFrame([&] {
                drawn = true;
                loop.quit();
            });
            shell->ensurePolished();
            shell->show();
            QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
            if (!drawn) loop.exec();
            if (!drawn) throw std::runtime_error("the main window drew no frame within a minute");
        },
        close);
    close();
    report.add(ratioRow(QStringLiteral("start-up until the window is usable"), measured, baseline, 1.3,
                        QStringLiteral("load + main window + first frame; %1 data file")
                            .arg(megabytes(double(fileio::fileSize(store.file()))))));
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

// Reading a package, hashing it, decoding its photos and writing them (flushed, as the importer writes
// them): the part of an import no program can skip.
double packageBaselineSeconds(const QString& package, const QString& scratch, int reps) {
    std::vector<std::string> base64;
    {
        const Json doc = Json::parse(fileio::readFile(package));
        for (const Json& r : doc.at("reports"))
            for (const Json& rec : r.at("siteRecords"))
                for (const Json& ph : rec.at("photos")) base64.push_back(ph.at("sharedJpegBase64").get<std::string>());
    }
    const auto clean = [&] { fileio::removeTree(scratch); };
    const double took = medianSeconds(
        reps,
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
    return took;
}

void benchImport(const Options& o, Table& report) {
    const QString package = importPackage(o);
    const std::int64_t size = fileio::fileSize(package);
    const QString scratch = o.work + QStringLiteral("/import-scratch");
    const auto clean = [&] { fileio::removeTree(scratch); };
    const double baseline = packageBaselineSeconds(package, scratch, o.reps);

    std::size_t committed = 0;
    std::size_t photos = 0;
    std::unique_ptr<Store> store;
    const double measured = medianSeconds(
        o.reps,
        [&] {
            Importer importer(*store);
            committed = 0;
            photos = 0;
            for (const Importer::Result& r : importer.inspect(package)) {
                if (r.kind != Importer::Kind::fresh) continue;
                Importer(*store).commit(r.report);
                ++committed;
                for (const Work& w : r.report->works) photos += w.photos.size();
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
                            .arg(photos)));
}

// A package as one of the root's employees sends it from his phone: the phone's id the root knows him by,
// the root's active sites by their names, and the root's employees and external supports as companions.
// The sender and the sites link by themselves; the phone's ids of the companions are new to the office, so
// the import asks about each companion once and the clerk links the namesake.
struct KnownPackage {
    QString path;
    int reports = 0;
    int photos = 0;
    std::int64_t fileBytes = 0;
    std::int64_t photoBytes = 0;  // decoded
};

KnownPackage writeKnownPackage(const Data& data, const QString& path, std::size_t sender, int reports,
                               int photosPerReport, int photoKB, std::uint64_t seed) {
    RecordList<Employee> senders;
    for (const auto& e : data.employees)
        if (e->status == EmployeeStatus::active && !e->mergedIntoPersonId && !e->identities.isEmpty())
            senders.push_back(e);
    std::vector<sample::SiteSpec> active;
    for (const auto& s : data.sites)
        if (s->status == SiteStatus::active) active.push_back({s->name, s->address});
    std::vector<ExternalSupport> supports;
    for (const auto& x : data.externalSupports)
        if (x->status == ExternalSupportStatus::active && !x->mergedIntoPersonId) supports.push_back(*x);
    if (senders.size() < 3 || active.empty() || supports.size() < 2)
        throw std::runtime_error("the root lacks active employees with a phone id, active sites or supports");

    sample::Options p;
    const Employee& person = *senders[sender % senders.size()];
    p.personName = person.name;
    p.personId = person.identities.front();
    p.reports = reports;
    p.startDate = bench::lastDay().addDays(1);
    for (std::size_t i = 0; i < std::min<std::size_t>(3, active.size()); ++i)
        p.sites.push_back(active[(sender + i) % active.size()]);
    for (std::size_t i = 1; i <= 2; ++i) {
        p.companions.push_back({QStringLiteral("employee"), senders[(sender + i) % senders.size()]->name, {}});
        const ExternalSupport& x = supports[(sender + i) % supports.size()];
        p.companions.push_back({QStringLiteral("externalSupport"), x.name, x.affiliation});
    }
    p.companionsPerBlock = 2;
    p.photosPerBlock = photosPerReport;
    p.photoKB = photoKB;
    p.seed = seed;
    const Json package = sample::makePackage(p);

    KnownPackage out{path, reports};
    for (const Json& r : package.at("reports"))
        for (const Json& rec : r.at("siteRecords"))
            for (const Json& ph : rec.at("photos")) {
                const auto jpeg = decodeBase64(ph.at("sharedJpegBase64").get<std::string>());
                if (!jpeg) throw std::runtime_error("bad base64");
                out.photoBytes += std::int64_t(jpeg->size());
                ++out.photos;
            }
    fileio::writeFile(path, sample::packageBytes(package), false);
    out.fileBytes = fileio::fileSize(path);
    return out;
}

template <class T>
std::shared_ptr<T> namesake(const RecordList<T>& records, const QString& name) {
    QStringList names;
    for (const auto& r : records) names.push_back(r->name);
    const auto i = soleNamesake(names, name);
    return i ? records[*i] : nullptr;
}

struct ImportOutcome {
    int stored = 0;
    int answers = 0;  // questions the clerk answered
};

// An import as a clerk makes it in the program: every package inspected first, then each new report stored
// and each question the program asks about it answered as Enter answers it (the one employee, site or
// support of the same name; otherwise a new employee or site for the sender and the sites, "後で確認する" for
// a companion). Each store and each answer is its own change, saved before the next question.
ImportOutcome clerkImport(Store& store, const QStringList& packages) {
    std::vector<Importer::Result> results;
    for (const QString& path : packages)
        for (Importer::Result& r : Importer(store).inspect(Importer::readPackage(path)))
            results.push_back(std::move(r));
    const auto answer = [&store](const std::function<void()>& edit) { store.change(OnSaveFailure::keep, edit); };
    ImportOutcome outcome;
    LinkSession session;
    for (Importer::Result& result : results) {
        Importer::reclassify(store.data, result);
        if (result.kind != Importer::Kind::fresh && result.kind != Importer::Kind::update) continue;
        const std::shared_ptr<Report> report = result.report;
        const bool replace = result.kind == Importer::Kind::update;
        session.match(store.data, *report);
        answer([&] { Importer(store).commit(report, replace); });
        ++outcome.stored;
        if (!report->employeeId) {
            const auto chosen = namesake(linkableEmployees(store.data), report->worker);
            answer([&] { linkSender(store, *report, chosen); });
            ++outcome.answers;
        }
        for (Work& work : report->works) {
            if (work.siteId) continue;
            const auto chosen = namesake(store.data.sites, work.sourceSite);
            answer([&] { linkSite(store, *report, work, chosen); });
            ++outcome.answers;
        }
        for (Work& work : report->works)
            for (CompanionDetail& detail : work.companionDetails) {
                if (!session.shouldAsk(store.data, *report, detail)) continue;
                ++outcome.answers;
                std::shared_ptr<Employee> employee;
                std::shared_ptr<ExternalSupport> support;
                if (detail.type == CompanionType::employee)
                    employee = namesake(linkableEmployees(store.data), detail.name);
                else if (detail.type == CompanionType::externalSupport)
                    support = namesake(linkableSupports(store.data), detail.name);
                if (employee)
                    answer([&] { linkCompanionEmployee(store, *report, detail, employee); });
                else if (support)
                    answer([&] { linkCompanionSupport(store, *report, detail, support); });
                if (employee || support)
                    session.answered(detail);
                else
                    session.deferred(detail);
            }
    }
    // The issues of refused files.
    answer([] {});
    return outcome;
}

// Packages imported into the loaded root as a clerk imports them, against reading, hashing, decoding and
// writing their photos. Every run starts from the root as it was.
void benchImportIntoRoot(Store& store, const Options& o, Table& report) {
    struct Case {
        QString name;
        int reports;
        int photosPerReport;
        std::uint64_t seed;
        int reps;
    };
    const Case cases[] = {
        // Short: more runs for a steadier median.
        {QStringLiteral("import into the root: 1 report, 3 photos"), 1, 3, 5101, std::max(o.reps, 5)},
        {QStringLiteral("import into the root: 25 reports"), 25, 2, 5125, o.reps},
    };
    RootState before(store);
    for (const Case& c : cases) {
        const KnownPackage package =
            writeKnownPackage(store.data, o.work + QStringLiteral("/known-%1.tavek").arg(c.seed), std::size_t(c.seed),
                              c.reports, c.photosPerReport, 200, c.seed);
        const auto removePackage = qScopeGuard([&] { fileio::removeFile(package.path); });
        const double baseline =
            packageBaselineSeconds(package.path, o.work + QStringLiteral("/import-scratch"), c.reps);
        ImportOutcome outcome;
        const double measured = medianSeconds(
            c.reps, [&] { outcome = clerkImport(store, {package.path}); }, [&] { before.restore(); });
        if (outcome.stored != c.reports) throw std::runtime_error("the package's reports were not all stored");
        report.add(ratioRow(c.name, measured, baseline, 2,
                            QStringLiteral("%1, %2 photos, %3 questions answered, into %4 reports")
                                .arg(megabytes(double(package.fileBytes)))
                                .arg(package.photos)
                                .arg(outcome.answers)
                                .arg(store.data.reports.size() - std::size_t(outcome.stored))));
    }
    before.restore();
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

// A clerk's day on the root, with yesterday's archive in place: 30 one-report packages imported one by one
// with their questions answered, and 20 small edits. The bytes the day writes are measured against what the
// day brought (its package files and decoded photos); then the daily backup is made. Everything is undone
// at the end, the archives removed.
void benchDay(Store& store, const Options& o, Table& report) {
    constexpr int kImports = 30;
    RootState before(store);
    std::vector<KnownPackage> packages;
    QString previous;
    const auto removeFiles = qScopeGuard([&] {
        for (const KnownPackage& p : packages) fileio::removeFile(p.path);
        if (!previous.isEmpty()) fileio::removeFile(previous);
    });
    std::int64_t brought = 0;
    for (int i = 0; i < kImports; ++i) {
        // One report each of a different employee, with two or three photos of 100 to 300 KB.
        packages.push_back(writeKnownPackage(store.data, o.work + QStringLiteral("/day-%1.tavek").arg(i + 1),
                                             std::size_t(i), 1, 2 + i % 2, 100 + (i * 67) % 201,
                                             7000 + std::uint64_t(i)));
        brought += packages.back().fileBytes + packages.back().photoBytes;
    }
    previous = store.backup();

    const std::optional<std::int64_t> written0 = writtenBytes();
    ImportOutcome day;
    int edits = 0;
    const double took = secondsOf([&] {
        for (int i = 0; i < kImports; ++i) {
            const ImportOutcome one = clerkImport(store, {packages[std::size_t(i)].path});
            day.stored += one.stored;
            day.answers += one.answers;
            if (i % 3 == 2) continue;
            // Two small edits for every three imports: a site's status, as the site dialog sets it.
            const auto& site = store.data.sites[std::size_t(edits++) % store.data.sites.size()];
            store.change(OnSaveFailure::keep, [&] {
                site->status = site->status == SiteStatus::active ? SiteStatus::completed : SiteStatus::active;
                store.log(QStringLiteral("現場状態変更"), site->name, label(site->status));
            });
        }
    });
    const std::optional<std::int64_t> written1 = writtenBytes();
    if (day.stored != kImports) throw std::runtime_error("the day's reports were not all stored");
    if (written0 && written1) {
        const double bytes = double(*written1 - *written0);
        const double ratio = bytes / double(brought);
        report.add({QStringLiteral("bytes written for a clerk's day"), QString::number(ratio, 'f', 2),
                    QStringLiteral("≤ 3"), ratio <= 3,
                    QStringLiteral("%1 written for %2 of packages and photos; %3 imports, %4 answers, %5 edits in %6")
                        .arg(megabytes(bytes), megabytes(double(brought)))
                        .arg(day.stored)
                        .arg(day.answers)
                        .arg(edits)
                        .arg(seconds(took))});
    } else {
        report.error(QStringLiteral("bytes written for a clerk's day"),
                     QStringLiteral("/proc/self/io is not readable"));
    }

    const int reps = std::min(o.reps, 3);
    const double baseline = zipBaselineSeconds(store, o, reps);
    std::int64_t archiveSize = 0;
    const double measured = medianSeconds(reps, [&] {
        const QString archive = store.backup();
        archiveSize = fileio::fileSize(archive);
        fileio::removeFile(archive);
    });
    report.add(
        ratioRow(QStringLiteral("Store::backup, next day (+30)"), measured, baseline, 0.25,
                 QStringLiteral("archive %1 MB, after the day above").arg(double(archiveSize) / 1e6, 0, 'f', 0)));
    before.restore();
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

// What the memory probe saw after `Store::load` returned, in KB; -1 where the system does not tell.
struct MemoryAfterLoad {
    double peakKB = -1;
    double residentKB = -1;
    double anonymousKB = -1;
    double fileKB = -1;
};

MemoryAfterLoad probeMemory(const Options& o) {
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-after-load"), o.root});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        throw std::runtime_error("the memory probe failed: " + p.readAllStandardError().toStdString());
    const QStringList figures = QString::fromUtf8(p.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    if (figures.size() != 4) throw std::runtime_error("the memory probe gave no figures");
    return {figures[0].toDouble(), figures[1].toDouble(), figures[2].toDouble(), figures[3].toDouble()};
}

// Peak and resident memory of a process that loaded the root, from one probe.
void benchMemory(const Options& o, Table& report, bool peak, bool resident) {
    const MemoryAfterLoad m = probeMemory(o);
    const double fileBytes = double(fileio::fileSize(o.root + QStringLiteral("/data.json")));
    const auto row = [&](const QString& name, double kb, double goal, const QString& what) {
        const double ratio = kb * 1024 / fileBytes;
        report.add({name, QString::number(ratio, 'f', 2), QStringLiteral("≤ %1").arg(goal), ratio <= goal,
                    QStringLiteral("%1 %2 for a %3 data file").arg(megabytes(kb * 1024), what, megabytes(fileBytes))});
    };
    if (peak) row(QStringLiteral("peak memory after load"), m.peakKB, 1.5, QStringLiteral("peak"));
    if (resident) {
        if (m.residentKB < 0) throw std::runtime_error("the system does not tell the resident memory");
        row(QStringLiteral("resident memory after load"), m.residentKB, 0.25,
            QStringLiteral("resident (%1 anonymous, %2 file pages)")
                .arg(megabytes(m.anonymousKB * 1024), megabytes(m.fileKB * 1024)));
    }
}

// The child process of benchMemory: loads the root as the program starts and prints, in KB, its peak
// resident memory, its resident memory now, and the anonymous and file-backed parts of that.
// Linux carries a forking parent's peak into the child's ru_maxrss (it is kept across exec), so the peak
// of this process's own memory is read from VmHWM where there is one.
int memoryAfterLoad(const QString& root) {
    Store store;
    store.load(root);
    std::map<QByteArray, long long> kb;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) kb[line.left(colon)] = line.mid(colon + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    const auto figure = [&](const char* name) { return kb.count(name) ? kb[name] : -1LL; };
    long long peak = figure("VmHWM");
    if (peak < 0) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        peak = usage.ru_maxrss;
    }
    std::printf("%lld %lld %lld %lld\n", peak, figure("VmRSS"), figure("RssAnon"), figure("RssFile"));
    return 0;
}

// The exit status for a root that is not what its preset makes (2 is a wrong command line, 1 a row that
// could not be measured).
constexpr int kRefused = 3;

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
    if (args.size() == 2 && args[0] == QLatin1String("--memory-after-load")) return memoryAfterLoad(args[1]);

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
        else if (a == QLatin1String("--small") && i + 1 < args.size())
            o.small = args[++i];
        else if (a == QLatin1String("--preset") && i + 1 < args.size())
            o.preset = args[++i];
        else if (o.root.isEmpty() && !a.startsWith(QLatin1String("--")))
            o.root = a;
        else {
            std::fprintf(
                stderr,
                "usage: kobarun-bench <data root> [--preset small|year] [--reps N] [--work DIR] [--small ROOT] "
                "[--only save,load,startup,memory,rss,import,import-year,search,pages,attendance,backup,day,"
                "pdf] [--page NAME]\n");
            return 2;
        }
    }
    if (o.root.isEmpty()) {
        std::fprintf(stderr, "kobarun-bench: no data root given (make one with kobarun-bench-data)\n");
        return 2;
    }
    o.root = QFileInfo(o.root).absoluteFilePath();
    // A root that is not what its preset makes (cut short, emptied, another data set) would give figures
    // that look like results: refused before anything is loaded or measured.
    if (o.preset.isEmpty()) o.preset = QFileInfo(o.root).fileName();
    const auto preset = bench::preset(o.preset);
    const auto smallPreset = bench::preset(QStringLiteral("small"));
    if (!preset) {
        std::fprintf(stderr, "kobarun-bench: which reference data does %s hold? Name it with --preset small|year\n",
                     qUtf8Printable(o.root));
        return 2;
    }
    const auto refused = [](const QString& why) {
        std::fprintf(stderr,
                     "kobarun-bench: %s. Not measured: make the root afresh (remove its folder, then make bench or "
                     "make bench-year).\n",
                     qUtf8Printable(why));
        return kRefused;
    };
    if (const auto why = bench::mismatch(*preset, o.root)) return refused(*why);
    if (!o.small.isEmpty())
        if (const auto why = bench::mismatch(*smallPreset, o.small)) return refused(*why);
    // Two stores on one root would each keep their own journal of it.
    if (!o.small.isEmpty() && QFileInfo(o.small).canonicalFilePath() == QFileInfo(o.root).canonicalFilePath()) {
        std::fprintf(stderr, "kobarun-bench: --small must name another root than the one measured\n");
        return 2;
    }
    if (o.work.isEmpty()) o.work = QFileInfo(o.root).absolutePath() + QStringLiteral("/work");
    fileio::makeDirs(o.work);
    applyTheme(app);

    std::printf("kobarun-bench %s (\"%s\"), median of %d runs (see bench/RESULTS.md)\n", qUtf8Printable(o.root),
                qUtf8Printable(o.preset), o.reps);
    Table report;
    Store store;
    guarded(report, "load the root", [&] { store.load(o.root); });
    if (!store.isLoaded()) return 1;
    if (const auto why = bench::mismatch(*preset, o.root, store.data.reports.size())) return refused(*why);
    std::printf("%zu reports, data file %s\n", store.data.reports.size(),
                qUtf8Printable(megabytes(double(fileio::fileSize(store.file())))));
    RootState initial(store);
    std::unique_ptr<Store> small;
    std::unique_ptr<RootState> smallInitial;
    if (wanted(o, "save") && !o.small.isEmpty())
        guarded(report, "load the small root", [&] {
            small = std::make_unique<Store>();
            small->load(QFileInfo(o.small).absoluteFilePath());
            smallInitial = std::make_unique<RootState>(*small);
        });
    if (small && small->isLoaded())
        if (const auto why = bench::mismatch(*smallPreset, small->root(), small->data.reports.size()))
            return refused(*why);

    if (wanted(o, "save"))
        guarded(report, "Store::save", [&] { benchSave(store, smallInitial ? small.get() : nullptr, o, report); });
    if (wanted(o, "load")) guarded(report, "Store::load", [&] { benchLoad(store, o, report); });
    // The rows that load the root anew find it at rest, without a journal to replay.
    if (wanted(o, "startup") || wanted(o, "memory") || wanted(o, "rss"))
        guarded(report, "fold the journal", [&] { store.compact(); });
    if (wanted(o, "startup")) guarded(report, "start-up", [&] { benchStartup(store, o, report); });
    if (wanted(o, "memory") || wanted(o, "rss"))
        guarded(report, "memory after load", [&] { benchMemory(o, report, wanted(o, "memory"), wanted(o, "rss")); });
    if (wanted(o, "import")) guarded(report, "inspect + commit", [&] { benchImport(o, report); });
    if (wanted(o, "import-year"))
        guarded(report, "import into the root", [&] { benchImportIntoRoot(store, o, report); });
    if (wanted(o, "search")) guarded(report, "GlobalSearch::search", [&] { benchSearch(store, o, report); });
    if (wanted(o, "pages")) guarded(report, "pages", [&] { benchPages(store, o, report); });
    if (wanted(o, "attendance")) guarded(report, "出面表", [&] { benchAttendance(store, o, report); });
    if (wanted(o, "backup")) guarded(report, "Store::backup", [&] { benchBackup(store, o, report); });
    // The next day's backup follows the day, so the backup rows bring the day's row along.
    if (wanted(o, "day") || wanted(o, "backup")) guarded(report, "a clerk's day", [&] { benchDay(store, o, report); });
    if (wanted(o, "pdf")) guarded(report, "daily report PDF", [&] { benchPdf(o, report); });

    // The roots as they were: what the rows changed undone, and the journal folded, so that each data file
    // is again byte for byte what it was (compaction of equal data writes equal bytes).
    guarded(report, "put the root back", [&] {
        initial.restore();
        store.compact();
    });
    if (smallInitial)
        guarded(report, "put the small root back", [&] {
            smallInitial->restore();
            small->compact();
        });
    report.printMarkdown();
    return report.errors() > 0 ? 1 : 0;
}
