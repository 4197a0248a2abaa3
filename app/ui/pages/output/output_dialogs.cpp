/*
 * Writes the program's outputs (report PDF, report ledger CSV, Excel and photo ZIP, contractor
 * ledger, 出面表, site bundle) to files the user picks. The single-file saves go through
 * `saveOutput`. It takes a SaveJob of texts and opens the save picker, then calls a `prepare` step
 * on the UI thread that snapshots the data into copies and returns a writer. `runInBackground`
 * runs that writer on a QThread, showing an unclosable BusyDialog only when the write lasts past
 * `kBusyDelayMs`, and a snack bar then offers to open the result. Exceptions thrown on the worker
 * are carried back and rethrown on the UI thread, where they become a failure message. After every
 * wait the code checks `ctx.shellAlive()` before it touches the UI again.
 */
#include "ui/pages/output/output_dialogs.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <atomic>
#include <map>

#include "core/model/errors.h"
#include "core/model/format.h"
#include "core/model/worker_failure.h"
#include "core/output/contractor_ledger_pdf.h"
#include "core/output/exporter.h"
#include "core/output/pdf_service.h"
#include "core/output/workbooks.h"
#include "core/storage/store.h"
#include "ui/pages/operations.h"
#include "ui/shell/app_context.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/tiles.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

// Quick writes finish within this time and show no dialog at all.
constexpr int kBusyDelayMs = 400;

// Shown while an output is written. It cannot be closed: the writing cannot be stopped half way.
class BusyDialog : public Dialog {
public:
    BusyDialog(QWidget* parent, const QString& message) : Dialog(parent, QStringLiteral("出力中")) {
        setObjectName(QStringLiteral("busyDialog"));
        body()->addWidget(makeLabel(message, 14, false, colors().onSurfaceVariant, true));
        auto* bar = new QProgressBar;
        bar->setRange(0, 0);  // moving bar: the writing reports no steps
        bar->setTextVisible(false);
        bar->setFixedHeight(8);
        body()->addWidget(bar);
    }
    // `done(1)` ends the dialog's exec directly; the flag is what lets any later reject or close
    // event through.
    void finish() {
        finished_ = true;
        done(1);
    }
    // Escape arrives here; it is ignored until `finish`, so the dialog can't be dismissed while
    // the worker runs.
    void reject() override {
        if (finished_) Dialog::reject();
    }

protected:
    // The window's close button is refused in the same way until `finish`.
    void closeEvent(QCloseEvent* event) override {
        if (finished_)
            Dialog::closeEvent(event);
        else
            event->ignore();
    }

private:
    bool finished_ = false;
};

QString nativePath(const QString& path) { return QDir::toNativeSeparators(path); }

// "日報台帳_2025-06.csv" (and "出面表_2025-06_本町.pdf" with a `detail`): what the file holds and its period,
// as Windows accepts a name.
QString periodFileName(const QString& what, const LedgerDateRange& range, const QString& extension,
                       const QString& detail = QString()) {
    QString name = what + QLatin1Char('_') + Exporter::periodName(range);
    // The detail and its underscore are added only when the detail is non-empty, so there is no
    // trailing "_".
    if (!detail.isEmpty()) name += QLatin1Char('_') + detail;
    return Exporter::fileName(name + QLatin1Char('.') + extension);
}

struct SaveJob {
    QString title;         // save dialog title
    QString proposedName;  // file name proposed in it
    // `busyText` goes to the BusyDialog, `doneText` to the snack bar, and `failureTitle` heads the
    // message shown when preparing or writing throws.
    QString busyText;
    QString doneText;
    QString failureTitle;
    bool openFolder = false;  // the snack bar opens the folder instead of the file
};

// The save dialog, then the writing off the UI thread, then the snack bar with a way to open the result.
// `prepare` runs on the UI thread once a path is chosen (the data as it is then) and returns the writing.
using Writer = std::function<void(const QString& path)>;
// An exception from the picker becomes a snack bar. Cancelling (no value), an empty path or a
// shell that is gone meanwhile ends the save without a word.
void saveOutput(AppContext& ctx, const SaveJob& job, const std::function<Writer()>& prepare) {
    std::optional<QString> path;
    try {
        // The filter comes from the proposed name's suffix: "日報_x.pdf" gives "pdf" and so "PDFファイル
        // (*.pdf)".
        path =
            ctx.pickers().saveFile(job.title, job.proposedName, saveFileFilter(QFileInfo(job.proposedName).suffix()));
    } catch (const std::exception& e) {
        ctx.showSnackBar(QStringLiteral("ファイルを選択できませんでした: %1").arg(errorMessage(e)));
        return;
    }
    if (!path || path->isEmpty() || !ctx.shellAlive()) return;
    const QString file = *path;
    try {
        // `prepare` runs only after the picker has closed, so the copy holds the data as it is
        // now. Its exceptions and the writer's, which `runInBackground` rethrows, end up in the
        // same failure message.
        const Writer write = prepare();
        // Capturing by reference holds because `runInBackground` waits for the thread before it
        // returns.
        runInBackground(ctx, job.busyText, [&] { write(file); });
    } catch (const std::exception& e) {
        if (ctx.shellAlive()) showMessage(ctx, job.failureTitle, errorMessage(e), MessageKind::failure);
        return;
    }
    if (!ctx.shellAlive()) return;
    // With `openFolder` set (the photo ZIP), the snack bar's action opens the folder that holds
    // the file.
    const QString target = job.openFolder ? QFileInfo(file).absolutePath() : file;
    ctx.showSnackBar(job.doneText, job.openFolder ? QStringLiteral("フォルダを開く") : QStringLiteral("開く"),
                     [&ctx, target] { openWithSystem(ctx, target); });
}

}  // namespace

// The extension is compared in lower case, so "XLSX" gives "Excelファイル (*.xlsx)". An unknown
// extension returns an empty string, so the picker gets no filter.
QString saveFileFilter(const QString& extension) {
    const QString ext = extension.toLower();
    QString kind;
    if (ext == QLatin1String("pdf"))
        kind = QStringLiteral("PDF");
    else if (ext == QLatin1String("csv"))
        kind = QStringLiteral("CSV");
    else if (ext == QLatin1String("xlsx"))
        kind = QStringLiteral("Excel");
    else if (ext == QLatin1String("zip"))
        kind = QStringLiteral("ZIP");
    else
        return QString();
    return kind + QStringLiteral("ファイル (*.") + ext + QLatin1Char(')');
}

// ---- Parts -----------------------------------------------------------------------------------------

// A worker thread rather than a progress dialog on the UI thread: the core writers are single calls
// without steps to report between, and a big ZIP or bundle takes long enough that a window that stops
// painting looks hung. The worker only reads copies, so nothing the UI thread does meanwhile can race it.
void runInBackground(AppContext& ctx, const QString& message, const std::function<void()>& work) {
    // The worker writes both. `done` is atomic because the UI thread polls it while the worker
    // runs; `failure` is read only after `thread->wait()`.
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    // The lambda captures the locals by reference; this holds because `wait()` below joins the
    // thread before any of them go away.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = currentFailure();
        }
        done = true;
    }));

    // The first wait is a local loop polled every 15 ms that quits when the work is done or after
    // 400 ms. User input stays queued, not dropped, during this wait. A 100 ms write ends at about
    // the seventh tick without any dialog.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(15);
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done || elapsed.elapsed() >= kBusyDelayMs) loop.quit();
    });
    poll.start();
    thread->start();
    // A short wait with input held back: quick writes end here without any dialog.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Only a write still running after the delay shows the dialog, and only while the shell is
    // alive; otherwise the code goes straight to the blocking `wait()`. The same timer now also
    // ends the dialog once `done` is set.
    if (!done && ctx.shellAlive()) {
        DialogHandle<BusyDialog> busy(ctx.dialogParent(), message);
        BusyDialog* dialog = busy.get();
        QObject::connect(&poll, &QTimer::timeout, dialog, [&done, dialog] {
            if (done) dialog->finish();
        });
        // `done` is checked again because the worker may have ended while the dialog was being
        // built; an end after this check is caught by the next tick's `finish()`.
        if (!done) busy.exec();
    }
    poll.stop();
    thread->wait();
    // Rethrowing on the UI thread lets callers handle a worker failure in their own catch blocks.
    if (failure) std::rethrow_exception(failure);
}

std::unique_ptr<const Store> exportCopy(const Store& store, const RecordList<Report>& reports) {
    // The worker reads this separate read-only store, built from just the given reports, and not
    // `ctx.store`.
    return store.readOnlyCopy(store.data.exportCopy(reports));
}

// Each distinct report that the details point to is deep-copied once, through the map keyed by the
// original's address, so details sharing a report share its copy. Work and companion pointers are
// rebuilt to point into that copy, matched by address among the original's elements; a work not
// found in its report is copied on its own, together with its companion.
ContractorLedgerResult detachedCopy(const ContractorLedgerResult& result) {
    std::map<const Report*, std::shared_ptr<const Report>> reports;
    const auto detach = [&](const ContractorLedgerDetail& d) {
        ContractorLedgerDetail out = d;
        if (!d.report) return out;
        auto& copy = reports[d.report.get()];
        if (!copy) copy = std::make_shared<const Report>(*d.report);
        out.report = copy;
        // The work and the companion point into their report; keep them pointing into the copy.
        const Work* work = nullptr;
        for (std::size_t i = 0; i < d.report->works.size(); ++i)
            if (&d.report->works[i] == d.work.get()) work = &copy->works[i];
        if (!work) {
            out.work = d.work ? std::make_shared<const Work>(*d.work) : nullptr;
            out.companion = d.companion ? std::make_shared<const CompanionDetail>(*d.companion) : nullptr;
            return out;
        }
        // The aliasing constructor points at the copied work while keeping the whole copied report
        // alive.
        out.work = std::shared_ptr<const Work>(copy, work);
        const CompanionDetail* companion = nullptr;
        for (std::size_t i = 0; i < d.work->companionDetails.size(); ++i)
            if (&d.work->companionDetails[i] == d.companion.get()) companion = &work->companionDetails[i];
        // A companion not found by address in its work is copied on its own instead.
        out.companion = companion ? std::shared_ptr<const CompanionDetail>(copy, companion)
                                  : (d.companion ? std::make_shared<const CompanionDetail>(*d.companion) : nullptr);
        return out;
    };
    const auto detachAll = [&](std::vector<ContractorLedgerDetail>& details) {
        for (ContractorLedgerDetail& d : details) d = detach(d);
    };
    ContractorLedgerResult out = result;
    detachAll(out.details);
    for (auto& g : out.groups) detachAll(g.details);
    for (auto& s : out.sites) detachAll(s.details);
    return out;
}

void openWithSystem(AppContext& ctx, const QString& path) {
    // When the platform can't open the path, the snack bar shows it with native separators.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        ctx.showSnackBar(QStringLiteral("開けませんでした: %1").arg(nativePath(path)));
}

// Unlike the save dialogs, the path comes from the caller and no picker is shown. The copy is made
// from the one report, and the writer uses the copy's first report.
void writeReviewPdf(AppContext& ctx, const std::shared_ptr<Report>& report, const QString& path) {
    if (!report) return;
    try {
        const std::shared_ptr<const Store> copy = exportCopy(ctx.store, {report});
        runInBackground(ctx, QStringLiteral("PDFを作成しています…"),
                        [&] { ReportPdfService::write(path, *copy, *copy->data.reports.front()); });
    } catch (const std::exception& e) {
        qWarning("review PDF failed: %s", qUtf8Printable(errorMessage(e)));
        // The detail opens right after; a snack bar would be hidden behind it.
        showMessage(ctx, QStringLiteral("PDF出力"),
                    QStringLiteral("PDFを保存できませんでした: %1").arg(errorMessage(e)), MessageKind::failure);
    }
}

// ---- The save dialogs ------------------------------------------------------------------------------

void pdf(AppContext& ctx, const std::shared_ptr<Report>& report) {
    if (!report) return;
    const SaveJob job{
        QStringLiteral("日報PDFを保存"),
        Exporter::fileName(
            QStringLiteral("日報_%1_%2.pdf").arg(format::compactDate(report->date), Exporter::safe(report->worker))),
        QStringLiteral("PDFを作成しています…"), QStringLiteral("PDFを保存しました"),
        QStringLiteral("PDFを保存できませんでした")};
    saveOutput(ctx, job, [&ctx, report]() -> Writer {
        std::shared_ptr<const Store> copy = exportCopy(ctx.store, {report});
        // The writer captures the copy's shared_ptr, which keeps the copy alive until the
        // background write is over.
        return [copy](const QString& path) { ReportPdfService::write(path, *copy, *copy->data.reports.front()); };
    });
}

namespace {

// The report ledger's files: the reports as listed, without site restriction.
using ReportsWriter = void (*)(const QString&, const Store&, const RecordList<Report>&, const std::optional<QString>&);
void saveReports(AppContext& ctx, const SaveJob& job, const RecordList<Report>& reports, ReportsWriter write) {
    saveOutput(ctx, job, [&ctx, reports, write]() -> Writer {
        std::shared_ptr<const Store> copy = exportCopy(ctx.store, reports);
        return [copy, write](const QString& path) { write(path, *copy, copy->data.reports, std::nullopt); };
    });
}

// The contractor ledger's files; `kind` is "PDF", "CSV" or "Excel", written as `extension`.
using LedgerWriter = void (*)(const QString&, const ContractorLedgerResult&);
void saveLedger(AppContext& ctx, const ContractorLedgerResult& result, const QString& kind, const QString& extension,
                LedgerWriter write) {
    // For `kind` "CSV", the texts read "外注先台帳CSVを保存", "外注先台帳CSVを作成しています…" and so on, and the file
    // is "外注先台帳_<period>.csv".
    const QString what = QStringLiteral("外注先台帳") + kind;
    const SaveJob job{what + QStringLiteral("を保存"),
                      periodFileName(QStringLiteral("外注先台帳"), result.range, extension),
                      what + QStringLiteral("を作成しています…"), what + QStringLiteral("を保存しました"),
                      what + QStringLiteral("を保存できませんでした")};
    saveOutput(ctx, job, [&result, write]() -> Writer {
        // The detached copy leaves the worker no report shared with the live store.
        auto copy = std::make_shared<const ContractorLedgerResult>(detachedCopy(result));
        return [copy, write](const QString& path) { write(path, *copy); };
    });
}

}  // namespace

void csv(AppContext& ctx, const std::vector<std::shared_ptr<Report>>& reports, const LedgerDateRange& range) {
    saveReports(ctx,
                {QStringLiteral("CSVを保存"), periodFileName(QStringLiteral("日報台帳"), range, QStringLiteral("csv")),
                 QStringLiteral("CSVを書き出しています…"), QStringLiteral("CSVを保存しました"),
                 QStringLiteral("CSVを保存できませんでした")},
                reports, &Exporter::writeCsv);
}

// The sixth field, `openFolder`, is true, so the snack bar opens the folder holding the ZIP.
void zip(AppContext& ctx, const std::vector<std::shared_ptr<Report>>& reports, const LedgerDateRange& range) {
    saveReports(
        ctx,
        {QStringLiteral("写真ZIPを保存"), periodFileName(QStringLiteral("日報写真"), range, QStringLiteral("zip")),
         QStringLiteral("写真ZIPを作成しています…"), QStringLiteral("写真ZIPを保存しました"),
         QStringLiteral("写真ZIPを保存できませんでした"), true},
        reports, &Exporter::writePhotoZip);
}

void contractorPdf(AppContext& ctx, const ContractorLedgerResult& result) {
    saveLedger(ctx, result, QStringLiteral("PDF"), QStringLiteral("pdf"), &ContractorLedgerPdfService::write);
}

void contractorCsv(AppContext& ctx, const ContractorLedgerResult& result) {
    saveLedger(ctx, result, QStringLiteral("CSV"), QStringLiteral("csv"), &Exporter::writeContractorLedgerCsv);
}

void contractorXlsx(AppContext& ctx, const ContractorLedgerResult& result) {
    saveLedger(ctx, result, QStringLiteral("Excel"), QStringLiteral("xlsx"), &writeContractorLedgerWorkbook);
}

void reportsXlsx(AppContext& ctx, const std::vector<std::shared_ptr<Report>>& reports, const LedgerDateRange& range) {
    const SaveJob job{QStringLiteral("Excelを保存"),
                      periodFileName(QStringLiteral("日報台帳"), range, QStringLiteral("xlsx")),
                      QStringLiteral("Excelファイルを作成しています…"), QStringLiteral("Excelファイルを保存しました"),
                      QStringLiteral("Excelファイルを保存できませんでした")};
    saveOutput(ctx, job, [&ctx, reports, range]() -> Writer {
        std::shared_ptr<const Store> copy = exportCopy(ctx.store, reports);
        // Unlike `saveReports`, this passes the ledger's range on to the workbook writer.
        return [copy, range](const QString& path) { writeReportWorkbook(path, *copy, copy->data.reports, range); };
    });
}

namespace {

// The 出面表's files: its figures only (the entries behind the cells point into the live reports).
using AttendanceWriter = void (*)(const QString&, const AttendanceSheet&);
void saveAttendance(AppContext& ctx, const AttendanceSheet& sheet, const QString& kind, const QString& extension,
                    AttendanceWriter write) {
    const QString what = QStringLiteral("出面表") + kind;
    const QDate first(sheet.month.year(), sheet.month.month(), 1);
    // From the 1st of the sheet's month to the day before the next month's 1st, so a 30-day month
    // gives the 1st to the 30th. With a site filter, the site's name is added to the file name as
    // its detail.
    const LedgerDateRange month(first, first.addMonths(1).addDays(-1));
    const SaveJob job{what + QStringLiteral("を保存"),
                      periodFileName(QStringLiteral("出面表"), month, extension,
                                     sheet.filter.site ? sheet.filter.site->name : QString()),
                      what + QStringLiteral("を作成しています…"), what + QStringLiteral("を保存しました"),
                      what + QStringLiteral("を保存できませんでした")};
    saveOutput(ctx, job, [&sheet, write]() -> Writer {
        auto copy = std::make_shared<AttendanceSheet>(sheet);
        // Only the copy is cleared; the sheet on screen keeps its entries.
        copy->entries.clear();
        return [copy, write](const QString& path) { write(path, *copy); };
    });
}

}  // namespace

void attendancePdf(AppContext& ctx, const AttendanceSheet& sheet) {
    saveAttendance(ctx, sheet, QStringLiteral("PDF"), QStringLiteral("pdf"), &AttendanceSheetPdf::write);
}

void attendanceXlsx(AppContext& ctx, const AttendanceSheet& sheet) {
    saveAttendance(ctx, sheet, QStringLiteral("Excel"), QStringLiteral("xlsx"), &writeAttendanceWorkbook);
}

// ---- Bundle ----------------------------------------------------------------------------------------

void bundleDialog(AppContext& ctx, const std::shared_ptr<Site>& site) {
    // The dialog sets a period that starts on the 1st of the current month and ends today, then a
    // folder is picked. Every report with any block at the site is copied, and `Exporter::bundle`
    // writes into the folder; the path it returns is what the snack bar opens.
    if (!site) return;
    // Dialog result codes: `exec` returns `choose` only from the choose button, so Escape or
    // closing the window counts as not choosing.
    enum { cancel = 1, choose = 2 };
    const QDate today = clock::today();
    const QDate earliest(2000, 1, 1);
    QDate start(today.year(), today.month(), 1);
    QDate end = today;

    DialogHandle<Dialog> d(ctx.dialogParent(), site->name + QStringLiteral("　一括出力"));
    const ColorScheme& c = colors();
    auto* startRow = new ListTile(QStringLiteral("開始日"), format::date(start), QStringLiteral("event"),
                                  QStringLiteral("chevron_right"));
    auto* endRow = new ListTile(QStringLiteral("終了日"), format::date(end), QStringLiteral("event"),
                                QStringLiteral("chevron_right"));
    for (ListTile* row : {startRow, endRow}) {
        row->setColors(c.surface, c.outlineVariant);
        d->body()->addWidget(row);
    }
    QLabel* order = makeLabel(QStringLiteral("終了日は開始日以降にしてください"), 13, true, c.error, true);
    order->hide();
    d->body()->addWidget(order);
    d->body()->addWidget(makeLabel(QStringLiteral("PDF / CSV / Photos フォルダへ整理して出力します。"), 14, false,
                                   c.onSurfaceVariant, true));
    d->addButton(QStringLiteral("キャンセル"), cancel);
    QPushButton* chooseButton = d->addButton(QStringLiteral("出力先を選ぶ"), choose, ButtonKind::filled);

    // A start moved past the end leaves no period to export: the end has to be picked again first.
    const auto refresh = [&] {
        startRow->setSubtitle(format::date(start));
        endRow->setSubtitle(format::date(end));
        order->setVisible(end < start);
        chooseButton->setEnabled(!(end < start));
    };
    // `d` is checked after the date picker returns, before the dialog's labels are touched.
    QObject::connect(startRow, &QAbstractButton::clicked, d.get(), [&] {
        const std::optional<QDate> picked = ctx.pickers().pickDate(earliest, today, start);
        if (picked && d) {
            start = *picked;
            refresh();
        }
    });
    QObject::connect(endRow, &QAbstractButton::clicked, d.get(), [&] {
        // The end can't be picked before the start, and the picker opens at the start when the end
        // lies before it: with the start moved to the 20th and the end on the 10th, it opens on
        // the 20th.
        const std::optional<QDate> picked = ctx.pickers().pickDate(start, today, end < start ? start : end);
        if (picked && d) {
            end = *picked;
            refresh();
        }
    });
    chooseButton->setFocus();
    if (d.exec() != choose || !ctx.shellAlive()) return;

    std::optional<QString> folder;
    try {
        folder = ctx.pickers().chooseFolder(QStringLiteral("一括出力先を選択"));
    } catch (const std::exception& e) {
        ctx.showSnackBar(QStringLiteral("フォルダを選択できませんでした: %1").arg(errorMessage(e)));
        return;
    }
    if (!folder || folder->isEmpty() || !ctx.shellAlive()) return;

    QString written;
    try {
        RecordList<Report> atSite;
        for (const auto& r : ctx.store.data.reports)
            for (const Work& w : r->works)
                if (w.siteId == site->id) {
                    // The `break` adds each report once, at its first block at the site.
                    atSite.push_back(r);
                    break;
                }
        const std::shared_ptr<const Store> copy = exportCopy(ctx.store, atSite);
        // The site and the target folder are copied for the worker; `start` and `end` can't change
        // while the busy wait runs, because the period dialog is closed by then.
        const Site siteCopy = *site;
        const QString target = *folder;
        runInBackground(ctx, QStringLiteral("一括出力しています…"), [&] {
            written = Exporter::bundle(*copy, siteCopy, target, DateTime::localDate(start), DateTime::localDate(end));
        });
    } catch (const std::exception& e) {
        if (ctx.shellAlive())
            showMessage(ctx, QStringLiteral("一括出力できませんでした"), errorMessage(e), MessageKind::failure);
        return;
    }
    if (!ctx.shellAlive()) return;
    ctx.showSnackBar(QStringLiteral("一括出力しました: %1").arg(nativePath(written)), QStringLiteral("フォルダを開く"),
                     [&ctx, written] { openWithSystem(ctx, written); });
}

}  // namespace kobarun
