/*
 * Tests the export commands' dialogs end to end on a shell whose pickers are fakes: each picker
 * call is recorded and answered from queued answers (save paths, dates, folders), and an empty
 * queue acts as a cancel. OutputFixture builds one site, one support company with its worker and
 * two April reports with photo files, so every command has data. OpenedUrls stands in for the
 * system's file opener, so the snack bar's action button can be clicked and its target checked.
 * ShownWatch catches the busy window, which the dialog-answering helpers do not see. Outputs land
 * in a temporary folder that is listed afterwards to prove what was or was not written.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <atomic>

#include "core/ledger/attendance_sheet.h"
#include "core/ledger/contractor_ledger.h"
#include "core/model/errors.h"
#include "core/output/exporter.h"
#include "core/output_support.h"
#include "support/store_helpers.h"
#include "ui/pages/operations.h"
#include "ui/pages/output/output_dialogs.h"
#include "ui/pages/page_registry.h"
#include "ui/shell/snack_bar.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/pickers.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

using testing::ShellFixture;

// Records what the program asks the system to open instead of opening it.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    // Routes every file URL passed to QDesktopServices to the open slot below, named by string, so
    // nothing is launched during the tests.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Unregistered on destruction so later openings are not sent to a destroyed object.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // The URLs in the order they were asked for; tests clear it before each click.
    QList<QUrl> urls;

public Q_SLOTS:
    // Must stay a slot: the handler is found by this name at run time.
    void open(const QUrl& url) { urls << url; }
};

// A site with two reports in April 2025 (one on 10 April with a photo, one on 20 April with two photos
// and a work elsewhere) and an external support worker of a company on both; the clock stands on
// 30 April 2025.
struct OutputFixture {
    OutputFixture() {
        Data& data = f.store.data;
        // The slash in the name is kept on purpose: output names must replace it (see the bundle
        // folder and the attendance case).
        site = std::make_shared<Site>("site-1", "本町/第2現場", DateTime::local(2024, 1, 1));
        data.sites.push_back(site);
        auto company = std::make_shared<ExternalSupportCompany>();
        company->id = "c1";
        company->name = "田中工業";
        company->createdAt = DateTime::local(2024, 1, 1);
        data.externalSupportCompanies.push_back(company);
        auto support = std::make_shared<ExternalSupport>("s1", "一郎", "田中工業", DateTime::local(2024, 1, 1));
        support->companyId = "c1";
        data.externalSupports.push_back(support);

        // First report: one work on site-1 with one photo; second: a site-1 work with two photos
        // plus a work with no site (one photo) that outputs for the site must leave out.
        first = addReport("11111111-aaaa", DateTime::local(2025, 4, 10), "山田/太郎", {{"site-1", 1}});
        second =
            addReport("22222222-bbbb", DateTime::local(2025, 4, 20), "佐藤花子", {{"site-1", 2}, {std::nullopt, 1}});
    }

    // Adds a report whose works are all 480–1020 with a 60 break and one external support
    // companion "s1" at rate 18000; each photo is a real JPEG written under the data root. For id
    // "22222222-bbbb" with works {{"site-1", 2}, {nullopt, 1}} this gives works "22222222-bbbb-w1"
    // with photos "-w1-p1" and "-w1-p2", and "22222222-bbbb-w2" with "-w2-p1", at
    // photos/22222222-bbbb/<photo id>.jpg.
    std::shared_ptr<Report> addReport(const QString& id, const DateTime& date, const QString& worker,
                                      const std::vector<std::pair<std::optional<QString>, int>>& works) {
        auto r = std::make_shared<Report>();
        r->id = id;
        r->personId = "p-" + id;
        r->worker = worker;
        r->hash = QString(64, QLatin1Char('0'));
        r->date = date;
        r->updatedAt = date;
        r->receivedAt = date;
        // Pre-incremented below, so work numbers start at 1.
        int n = 0;
        for (const auto& [siteId, photos] : works) {
            Work w;
            w.id = id + QStringLiteral("-w%1").arg(++n);
            // A work without a site gets a different source site name, so leaking it into a site's
            // output would show.
            w.sourceSite = siteId ? "本町" : "駅前";
            w.siteId = siteId;
            w.content = "型枠の組立";
            // 1020 - 480 - 60 = 480, the same 480 minutes given to the companion.
            w.start = 480;
            w.end = 1020;
            w.breakMinutes = 60;
            CompanionDetail c;
            c.type = CompanionType::externalSupport;
            c.externalSupportId = "s1";
            c.name = "一郎";
            c.workMinutes = 480;
            c.appliedRate = 18000;
            w.companionDetails.push_back(c);
            for (int k = 1; k <= photos; ++k) {
                Photo p;
                p.id = QStringLiteral("%1-p%2").arg(w.id).arg(k);
                p.path = QStringLiteral("photos/%1/%2.jpg").arg(id, p.id);
                p.description = QStringLiteral("写真%1").arg(k);
                f.root.write(p.path, testing::makeJpeg(320, 240));
                w.photos.push_back(p);
            }
            r->works.push_back(w);
        }
        f.store.data.reports.push_back(r);
        return r;
    }

    // The ledger for all of April 2025, the month holding both reports.
    ContractorLedgerResult ledger() const {
        return ContractorLedger::calculate(f.store.data, LedgerDateRange(QDate(2025, 4, 1), QDate(2025, 4, 30)));
    }
    // An empty filter: the April sheet across every site.
    AttendanceSheet attendance() const { return attendanceSheet(f.store.data, QDate(2025, 4, 1), {}); }
    QString out(const QString& name) const { return QDir(outDir.path()).filePath(name); }
    SnackBar* snack() const { return f.shell->snackBar(); }

    // Declared before f, so it is constructed before the shell and outlives it.
    testing::FixedClock clock{DateTime::local(2025, 4, 30, 15)};
    ShellFixture f;
    QTemporaryDir outDir;
    std::shared_ptr<Site> site;
    std::shared_ptr<Report> first, second;
};

// The first n bytes of a written file, enough to check a format's leading signature; substr clamps
// n to a shorter file.
std::string head(const QString& path, std::size_t n) { return fileio::readFile(path).substr(0, n); }

// Each save dialog proposes a name of what the file holds and its period, and offers the file's type.
TEST(OutputDialogs, SaveDialogsProposeTheirNamesAndTypesAndCancelWritesNothing) {
    OutputFixture o;
    const ContractorLedgerResult result = o.ledger();
    AppContext& ctx = *o.f.ctx;
    const auto& reports = o.f.store.data.reports;
    // The ledger's own range, 1–30 April, which names files by month alone.
    const LedgerDateRange april = result.range;
    const LedgerDateRange year(QDate(2025, 1, 1), QDate(2025, 12, 31));
    // A range that is neither a whole month nor a whole year, so both dates go into the name.
    const LedgerDateRange custom(QDate(2025, 4, 1), QDate(2025, 5, 15));
    const ContractorLedgerResult customLedger = ContractorLedger::calculate(o.f.store.data, custom);
    AttendanceFilter atSite;
    atSite.site = AttendanceSite{o.site->id, QString(), o.site->name};
    const AttendanceSheet siteSheet = attendanceSheet(o.f.store.data, QDate(2025, 4, 1), atSite);
    struct Case {
        std::function<void()> run;
        const char* title;
        const char* name;
        const char* filter;
    };
    const char* const pdfType = "PDFファイル (*.pdf)";
    const char* const csvType = "CSVファイル (*.csv)";
    const char* const excelType = "Excelファイル (*.xlsx)";
    const Case cases[] = {
        {[&] { pdf(ctx, o.first); }, "日報PDFを保存", "日報_20250410_山田_太郎.pdf", pdfType},
        {[&] {
             // Tab and newline become underscores in the proposed name, the trailing newline
             // included.
             o.second->worker = QStringLiteral("佐藤\t花子\n");
             pdf(ctx, o.second);
         },
         "日報PDFを保存", "日報_20250420_佐藤_花子_.pdf", pdfType},
        {[&] { csv(ctx, reports, april); }, "CSVを保存", "日報台帳_2025-04.csv", csvType},
        {[&] { csv(ctx, reports, year); }, "CSVを保存", "日報台帳_2025.csv", csvType},
        {[&] { csv(ctx, reports, custom); }, "CSVを保存", "日報台帳_2025-04-01_2025-05-15.csv", csvType},
        {[&] { zip(ctx, reports, april); }, "写真ZIPを保存", "日報写真_2025-04.zip", "ZIPファイル (*.zip)"},
        {[&] { contractorPdf(ctx, result); }, "外注先台帳PDFを保存", "外注先台帳_2025-04.pdf", pdfType},
        {[&] { contractorPdf(ctx, customLedger); }, "外注先台帳PDFを保存", "外注先台帳_2025-04-01_2025-05-15.pdf",
         pdfType},
        {[&] { contractorCsv(ctx, result); }, "外注先台帳CSVを保存", "外注先台帳_2025-04.csv", csvType},
        {[&] { reportsXlsx(ctx, reports, april); }, "Excelを保存", "日報台帳_2025-04.xlsx", excelType},
        {[&] { reportsXlsx(ctx, reports, year); }, "Excelを保存", "日報台帳_2025.xlsx", excelType},
        {[&] { contractorXlsx(ctx, result); }, "外注先台帳Excelを保存", "外注先台帳_2025-04.xlsx", excelType},
        {[&] { attendancePdf(ctx, o.attendance()); }, "出面表PDFを保存", "出面表_2025-04.pdf", pdfType},
        {[&] { attendanceXlsx(ctx, o.attendance()); }, "出面表Excelを保存", "出面表_2025-04.xlsx", excelType},
        // The site's name as Windows accepts it ("本町/第2現場").
        {[&] { attendanceXlsx(ctx, siteSheet); }, "出面表Excelを保存", "出面表_2025-04_本町_第2現場.xlsx", excelType},
    };
    // Each case must make exactly one save-file call, with the title, proposed name and filter of
    // its kind.
    for (const Case& c : cases) {
        o.f.pickers->calls.clear();
        c.run();  // no answer queued: cancelled
        ASSERT_EQ(o.f.pickers->calls.size(), 1) << c.name;
        EXPECT_EQ(o.f.pickers->calls[0].kind, "saveFile");
        EXPECT_EQ(o.f.pickers->calls[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(o.f.pickers->calls[0].detail, QString::fromUtf8(c.name));
        EXPECT_EQ(o.f.pickers->calls[0].filter, QString::fromUtf8(c.filter)) << c.name;
    }
    // Cancelling every dialog leaves the output folder empty and shows no snack bar.
    EXPECT_TRUE(testing::entryNames(o.outDir.path()).isEmpty());
    EXPECT_FALSE(o.snack()->isVisible());
}

TEST(OutputDialogs, FileTypesCompleteTheNamesTypedWithoutThem) {
    // A known type name maps to its filter; an unknown one maps to an empty string.
    EXPECT_EQ(saveFileFilter(QStringLiteral("PDF")), QStringLiteral("PDFファイル (*.pdf)"));
    EXPECT_EQ(saveFileFilter(QStringLiteral("txt")), QString());
    EXPECT_EQ(filterExtension(QStringLiteral("日報パッケージ (*.tavek)")), QStringLiteral("tavek"));
    EXPECT_EQ(filterExtension(QStringLiteral("すべてのファイル (*)")), QString());
    const struct {
        const char* filter;
        const char* path;
        const char* expected;
    } cases[] = {
        {"PDFファイル (*.pdf)", "/tmp/報告", "/tmp/報告.pdf"},
        {"PDFファイル (*.pdf)", "/tmp/報告.pdf", "/tmp/報告.pdf"},
        {"PDFファイル (*.pdf)", "/tmp/報告.PDF", "/tmp/報告.PDF"},
        {"PDFファイル (*.pdf)", "/tmp/6.15", "/tmp/6.15.pdf"},  // a dot of the name's own
        {"PDFファイル (*.pdf)", "/tmp/.pdf", "/tmp/.pdf.pdf"},
        {"PDFファイル (*.pdf)", "/tmp/pdf/報告", "/tmp/pdf/報告.pdf"},
        {"Excelファイル (*.xlsx)", "C:/書類/台帳.xls", "C:/書類/台帳.xls.xlsx"},
        {"", "/tmp/報告", "/tmp/報告"},
        {"すべてのファイル (*)", "/tmp/報告", "/tmp/報告"},
    };
    // The extension is added only when the name does not already end in it, ignoring case: "6.15"
    // gets ".pdf" because ".15" is not it, "台帳.xls" gets ".xlsx", a folder named pdf does not
    // count, and an empty or "*" filter leaves the path as typed.
    for (const auto& c : cases)
        EXPECT_EQ(withFilterExtension(QString::fromUtf8(c.path), QString::fromUtf8(c.filter)),
                  QString::fromUtf8(c.expected))
            << c.path;
}

// The system's save dialog itself (Qt's own under the offscreen platform): it offers the type and adds the
// extension to a name typed without it, asking before it replaces a file of the completed name.
TEST(OutputDialogs, TheSaveDialogOffersTheTypeAndCompletesTheName) {
    QTemporaryDir dir;
    // The real pickers with no parent window, so the Qt dialog itself is exercised.
    const std::unique_ptr<Pickers> pickers = makeQtPickers([] { return nullptr; });
    const QString type = QStringLiteral("PDFファイル (*.pdf)");
    QStringList offered;
    const auto typeName = [&](const QString& typed) {
        // typed is captured by value because this answer runs after typeName has returned; offered
        // and dir live for the whole test.
        return [&, typed](QDialog* d) {
            auto* dialog = qobject_cast<QFileDialog*>(d);
            ASSERT_TRUE(dialog);
            offered = dialog->nameFilters();
            dialog->setDirectory(dir.path());
            dialog->selectFile(typed);
            // The dialog's own accept runs Qt's name completion and overwrite check, which a plain
            // close would skip.
            d->accept();  // the file dialog's own accept, as its save button
        };
    };
    // Queues the given answers for the dialogs that open during one saveFile call, then checks all
    // were used and no other dialog appeared.
    const auto save = [&](std::initializer_list<DialogAnswers::Answer> steps) {
        DialogAnswers answers;
        for (const auto& step : steps) answers.then(step);
        const std::optional<QString> chosen =
            pickers->saveFile(QStringLiteral("PDFを保存"), QStringLiteral("日報.pdf"), type);
        EXPECT_TRUE(answers.done());
        EXPECT_TRUE(answers.unexpected.isEmpty());
        return chosen;
    };

    EXPECT_EQ(save({typeName(QStringLiteral("報告"))}), dir.filePath(QStringLiteral("報告.pdf")));
    EXPECT_EQ(offered, QStringList{type});
    // An uppercase extension already matches, so nothing is added.
    EXPECT_EQ(save({typeName(QStringLiteral("報告.PDF"))}), dir.filePath(QStringLiteral("報告.PDF")));
    EXPECT_EQ(save({typeName(QStringLiteral("6.15"))}), dir.filePath(QStringLiteral("6.15.pdf")));

    // "6.15.pdf" exists: replacing it is asked first.
    fileio::writeFile(dir.filePath(QStringLiteral("6.15.pdf")), "earlier", false);
    QStringList question;
    const auto answerWith = [&](const char* button) {
        return [&, button](QDialog* d) {
            question = testing::labelTexts(d);
            testing::clickButton(d, button);
        };
    };
    // Cancelling the replace question cancels the whole save: no path comes back.
    EXPECT_EQ(save({typeName(QStringLiteral("6.15")), answerWith("キャンセル")}), std::nullopt);
    EXPECT_TRUE(question.join(QLatin1Char('|')).contains(QStringLiteral("は既にあります。置き換えますか？")))
        << question.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(save({typeName(QStringLiteral("6.15")), answerWith("置き換える")}),
              dir.filePath(QStringLiteral("6.15.pdf")));
    // saveFile only chooses a name; writing is left to the caller, so the old content stays.
    EXPECT_EQ(fileio::readFile(dir.filePath(QStringLiteral("6.15.pdf"))), "earlier");  // only the name was chosen
}

// For each output, queues its path as the save answer, checks the written file's leading bytes,
// the snack bar's message and button, and what the button opens.
TEST(OutputDialogs, WrittenFilesAnnounceThemselvesAndOpen) {
    OutputFixture o;
    OpenedUrls opened;
    const ContractorLedgerResult result = o.ledger();
    AppContext& ctx = *o.f.ctx;
    // CSV outputs are expected to start with this UTF-8 byte order mark before their first quoted
    // header.
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::function<void()> run;
        const char* file;
        std::string start;
        const char* message;
        const char* action;
        bool opensFolder;
    };
    const Case cases[] = {
        {[&] { pdf(ctx, o.second); }, "日報.pdf", "%PDF-", "PDFを保存しました", "開く", false},
        {[&] { csv(ctx, o.f.store.data.reports, result.range); }, "台帳.csv", bom + "\"日付\",\"社員\"",
         "CSVを保存しました", "開く", false},
        {[&] { zip(ctx, o.f.store.data.reports, result.range); }, "写真.zip", "PK\x03\x04", "写真ZIPを保存しました",
         "フォルダを開く", true},
        {[&] { contractorPdf(ctx, result); }, "外注先.pdf", "%PDF-", "外注先台帳PDFを保存しました", "開く", false},
        {[&] { contractorCsv(ctx, result); }, "外注先.csv", bom + "\"外注先別 稼働・支払予定台帳\"",
         "外注先台帳CSVを保存しました", "開く", false},
        {[&] { reportsXlsx(ctx, o.f.store.data.reports, result.range); }, "台帳.xlsx", "PK\x03\x04",
         "Excelファイルを保存しました", "開く", false},
        {[&] { contractorXlsx(ctx, result); }, "外注先.xlsx", "PK\x03\x04", "外注先台帳Excelを保存しました", "開く",
         false},
        {[&] { attendancePdf(ctx, o.attendance()); }, "出面表.pdf", "%PDF-", "出面表PDFを保存しました", "開く", false},
        {[&] { attendanceXlsx(ctx, o.attendance()); }, "出面表.xlsx", "PK\x03\x04", "出面表Excelを保存しました", "開く",
         false},
    };
    for (const Case& c : cases) {
        const QString path = o.out(QString::fromUtf8(c.file));
        // The fake pickers answer the next save-file call with this path.
        o.f.pickers->saveAnswers.push_back(path);
        c.run();
        EXPECT_EQ(head(path, c.start.size()), c.start) << c.file;
        ASSERT_TRUE(o.snack()->isVisible()) << c.file;
        EXPECT_EQ(o.snack()->text(), QString::fromUtf8(c.message));
        QPushButton* action = o.snack()->actionButton();
        ASSERT_TRUE(action->isVisible());
        EXPECT_EQ(action->text(), QString::fromUtf8(c.action));
        opened.urls.clear();
        action->click();
        // The photo ZIP's button opens the folder holding it; every other button opens the file
        // itself.
        const QString target = c.opensFolder ? o.outDir.path() : path;
        EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(target)}) << c.file;
        // Dismissed so the next case's visibility check sees only its own snack bar.
        o.snack()->dismiss();
    }
    // Only the files asked for: no temporary files are left beside them.
    EXPECT_EQ(testing::entryNames(o.outDir.path()).size(), 9);
    // The ZIP holds the photos of every report passed in.
    const auto zipBytes = fileio::readFile(o.out("写真.zip"));
    // A byte search over the archive; ZIP entry names are stored uncompressed, so the second
    // report's second photo is found by its built name.
    EXPECT_NE(zipBytes.find("20250420_本町_佐藤花子_22222222_22222222_2.jpg"), std::string::npos);
}

TEST(OutputDialogs, FailuresAreShownAsMessages) {
    OutputFixture o;
    AppContext& ctx = *o.f.ctx;
    // Runs an action that must raise a modal message, records its labels and closes it; the title
    // must be one label and some label must contain text, which an empty text always does.
    const auto expectMessage = [&](const std::function<void()>& run, const QString& title, const QString& text) {
        QStringList texts;
        ASSERT_TRUE(testing::withModal(run, [&](QWidget* d) {
            texts = testing::labelTexts(d);
            testing::clickButton(d, "閉じる");
        })) << title.toStdString();
        EXPECT_TRUE(texts.contains(title)) << texts.join('|').toStdString();
        bool found = false;
        for (const QString& t : texts) found = found || t.contains(text);
        EXPECT_TRUE(found) << text.toStdString() << " in " << texts.join('|').toStdString();
        EXPECT_FALSE(o.snack()->isVisible());
    };

    // A folder that does not exist.
    o.f.pickers->saveAnswers.push_back(o.out("missing/日報.pdf"));
    expectMessage([&] { pdf(ctx, o.first); }, "PDFを保存できませんでした", "");

    // A photo reference that leaves the data root stops the ZIP; nothing is written.
    o.second->works[0].photos[0].path = "../../outside.jpg";
    o.f.pickers->saveAnswers.push_back(o.out("写真.zip"));
    expectMessage([&] { zip(ctx, o.f.store.data.reports, o.ledger().range); }, "写真ZIPを保存できませんでした",
                  "写真参照が管理領域外を指しています");
    EXPECT_TRUE(testing::entryNames(o.outDir.path()).isEmpty());

    // The writing on the worker throws an exception of no std type: a failure like any other.
    {
        const QString outDir = o.outDir.path();
        // Active only inside this block; only writes under the output folder are made to fail, so
        // reading the data still works.
        testing::ForeignFaultScope fault([outDir](fileio::Op op, const QString& path) {
            return op == fileio::Op::write && path.startsWith(outDir);
        });
        o.f.pickers->saveAnswers.push_back(o.out("日報台帳.csv"));
        expectMessage([&] { csv(ctx, o.f.store.data.reports, o.ledger().range); }, "CSVを保存できませんでした",
                      "予期しないエラーが発生しました");
    }
    // A failed write leaves no partial or temporary file behind.
    EXPECT_TRUE(testing::entryNames(o.outDir.path()).isEmpty());
}

// Calls `shown` once, from the event loop, with the first window named `name` that shows while it lives.
class ShownWatch : public QObject {
public:
    // Filters every object's events in the application until destroyed, since the watched window
    // is created later.
    ShownWatch(const QString& name, std::function<void(QWidget*)> shown) : name_(name), shown_(std::move(shown)) {
        qApp->installEventFilter(this);
    }
    ~ShownWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Matches by object name only; shown_ being emptied after the first match is what makes
        // the call happen at most once.
        if (event->type() == QEvent::Show && shown_ && watched->objectName() == name_) {
            auto* widget = static_cast<QWidget*>(watched);
            // Queued so the callback runs from the event loop after the show has finished, not
            // inside the show event; with the widget as context the call is dropped if it is
            // destroyed first.
            QMetaObject::invokeMethod(
                widget, [widget, shown = std::exchange(shown_, {})] { shown(widget); }, Qt::QueuedConnection);
        }
        // Never consumes the event, so the window shows normally.
        return false;
    }

private:
    QString name_;
    std::function<void(QWidget*)> shown_;
};

TEST(OutputDialogs, BackgroundWorkShowsABusyDialogThatCannotBeClosed) {
    OutputFixture o;
    std::atomic<bool> release{false};
    bool stillOpen = false;
    QStringList texts;
    // The busy window is no question (the dialog answers pass it over): it is caught as it shows.
    ShownWatch busy(QStringLiteral("busyDialog"), [&](QWidget* d) {
        texts = testing::labelTexts(d);
        testing::pressKey(d, Qt::Key_Escape);
        d->close();
        QCoreApplication::processEvents();
        stillOpen = d->isVisible();
        release = true;
    });
    runInBackground(*o.f.ctx, "写真ZIPを作成しています…", [&] {
        // Waits at most 1000 × 10 ms = 10 s, so a missed busy window fails the test instead of
        // hanging it.
        for (int i = 0; i < 1000 && !release; ++i) QThread::msleep(10);
    });
    EXPECT_TRUE(release);
    // Escape and close were both ignored while the work ran.
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(texts.contains("写真ZIPを作成しています…"));
    // The busy window is gone once runInBackground returns.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The work's failure reaches the caller with its message.
    try {
        // The exception thrown on the worker is rethrown in the caller, keeping its type and
        // message.
        runInBackground(*o.f.ctx, "…", [] { throw FileError("書き込めません"); });
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.message(), "書き込めません");
    }
}

TEST(OutputDialogs, BundleDialogPicksThePeriodAndTheFolder) {
    OutputFixture o;
    OpenedUrls opened;
    auto& pickers = *o.f.pickers;
    // Taken in order: 15 April for the start click, 25 April for the end click.
    pickers.dateAnswers = {QDate(2025, 4, 15), QDate(2025, 4, 25)};
    pickers.folderAnswers.push_back(o.outDir.path());
    QStringList before, after;
    ASSERT_TRUE(testing::withModal([&] { bundleDialog(*o.f.ctx, o.site); },
                                   [&](QWidget* d) {
                                       before = testing::labelTexts(d);
                                       ASSERT_TRUE(testing::clickButton(d, "開始日"));
                                       ASSERT_TRUE(testing::clickButton(d, "終了日"));
                                       after = testing::labelTexts(d);
                                       testing::clickButton(d, "出力先を選ぶ");
                                   }));
    EXPECT_TRUE(before.contains("本町/第2現場　一括出力"));
    for (const char* t :
         {"開始日", "2025/04/01", "終了日", "2025/04/30", "PDF / CSV / Photos フォルダへ整理して出力します。"})
        EXPECT_TRUE(before.contains(QString::fromUtf8(t))) << t;
    EXPECT_TRUE(after.contains("2025/04/15"));
    EXPECT_TRUE(after.contains("2025/04/25"));

    ASSERT_EQ(pickers.calls.size(), 3);
    // The start picker is offered dates up to the current end, 30 April, with 1 April preselected;
    // after the start became 15 April the end picker is offered 15–30 April with 30 April
    // preselected.
    EXPECT_EQ(pickers.calls[0].detail, "2000-01-01..2025-04-30 2025-04-01");
    EXPECT_EQ(pickers.calls[1].detail, "2025-04-15..2025-04-30 2025-04-30");
    EXPECT_EQ(pickers.calls[2].kind, "chooseFolder");
    EXPECT_EQ(pickers.calls[2].title, "一括出力先を選択");

    // Only the report of 20 April lies in the period; its work elsewhere stays out of CSV and photos.
    const QString bundle = o.out("本町_第2現場_2025-04");
    EXPECT_EQ(testing::entryNames(o.outDir.path()), QStringList{"本町_第2現場_2025-04"});
    EXPECT_EQ(testing::entryNames(bundle), (QStringList{"CSV", "PDF", "Photos"}));
    EXPECT_EQ(testing::entryNames(bundle + "/PDF"), QStringList{"20250420_佐藤花子_22222222.pdf"});
    EXPECT_EQ(testing::entryNames(bundle + "/CSV"), QStringList{"日報台帳.csv"});
    // Two photos: the 20 April report's two site photos; its third, of the work with no site, is
    // left out.
    EXPECT_EQ(testing::entryNames(bundle + "/Photos").size(), 2);
    ASSERT_TRUE(o.snack()->isVisible());
    // The message gives the bundle path in the platform's separators.
    EXPECT_EQ(o.snack()->text(), "一括出力しました: " + QDir::toNativeSeparators(bundle));
    EXPECT_EQ(o.snack()->actionButton()->text(), "フォルダを開く");
    o.snack()->actionButton()->click();
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(bundle)});
}

TEST(OutputDialogs, BundleDialogCancelsAndRefusesAReversedPeriod) {
    OutputFixture o;
    auto& pickers = *o.f.pickers;
    // キャンセル, then Escape: no folder is asked for.
    for (const auto& answer :
         std::vector<std::function<void(QWidget*)>>{[](QWidget* d) { testing::clickButton(d, "キャンセル"); },
                                                    [](QWidget* d) { testing::pressKey(d, Qt::Key_Escape); }}) {
        // Both ways of closing return without any picker being called.
        ASSERT_TRUE(testing::withModal([&] { bundleDialog(*o.f.ctx, o.site); }, answer));
    }
    EXPECT_TRUE(pickers.calls.isEmpty());

    // A start after the end: output is refused until the end is picked again.
    pickers.dateAnswers = {QDate(2025, 4, 20), QDate(2025, 4, 25), QDate(2025, 4, 27)};
    ASSERT_TRUE(testing::withModal([&] { bundleDialog(*o.f.ctx, o.site); },
                                   [&](QWidget* d) {
                                       testing::clickButton(d, "終了日");  // 20 April
                                       testing::clickButton(d, "開始日");  // 25 April, after the end
                                       EXPECT_TRUE(testing::labelTexts(d).contains("終了日は開始日以降にしてください"));
                                       EXPECT_FALSE(testing::findButton(d, "出力先を選ぶ")->isEnabled());
                                       // The end picker now starts from the start date, 25 April;
                                       // the queued 27 April makes the period valid again.
                                       testing::clickButton(d, "終了日");  // offered from the start, set to it
                                       EXPECT_EQ(pickers.calls.back().detail, "2025-04-25..2025-04-30 2025-04-25");
                                       EXPECT_TRUE(testing::labelTexts(d).contains("2025/04/27"));
                                       EXPECT_FALSE(
                                           testing::labelTexts(d).contains("終了日は開始日以降にしてください"));
                                       EXPECT_TRUE(testing::findButton(d, "出力先を選ぶ")->isEnabled());
                                       testing::clickButton(d, "キャンセル");
                                   }));
    // The folder dialog cancelled: nothing is written.
    ASSERT_TRUE(testing::withModal([&] { bundleDialog(*o.f.ctx, o.site); },
                                   [](QWidget* d) { testing::clickButton(d, "出力先を選ぶ"); }));
    EXPECT_EQ(pickers.calls.back().kind, "chooseFolder");
    EXPECT_TRUE(testing::entryNames(o.outDir.path()).isEmpty());
    EXPECT_FALSE(o.snack()->isVisible());
}

// The writing runs on another thread: it must read copies that later changes of the live data leave alone.
TEST(OutputDialogs, WorkerCopiesShareNothingWithTheLiveData) {
    OutputFixture o;
    Data& live = o.f.store.data;
    const ContractorLedgerResult result = o.ledger();
    ASSERT_FALSE(result.details.empty());
    // Both copies must produce the same output as the originals before the live data changes.
    const ContractorLedgerResult copy = detachedCopy(result);
    const QString csvBefore = Exporter::contractorLedgerCsv(result);
    EXPECT_EQ(Exporter::contractorLedgerCsv(copy), csvBefore);
    const auto store = exportCopy(o.f.store, {o.second, o.first});
    const QString reportsBefore = Exporter::csv(o.f.store, {o.second, o.first});
    EXPECT_EQ(Exporter::csv(*store, store->data.reports), reportsBefore);
    // The copied store resolves a photo to the same file as the live one, so photos are still
    // found.
    EXPECT_EQ(store->photoFile(store->data.reports[0]->works[0].photos[0]),
              o.f.store.photoFile(o.second->works[0].photos[0]));

    // Change everything the outputs read.
    for (const auto& r : live.reports)
        for (Work& w : r->works) {
            w.content = "変更後";
            for (CompanionDetail& c : w.companionDetails) c.appliedRate = 1;
        }
    live.externalSupportCompanies[0]->name = "改名後";
    live.sites[0]->name = "改名後";
    // Changed along with names, content and rates, so a copy still reading the live data would
    // change its output.
    live.laborMinutesPerDay = 60;

    EXPECT_EQ(Exporter::contractorLedgerCsv(copy), csvBefore);
    EXPECT_EQ(Exporter::csv(*store, store->data.reports), reportsBefore);
    for (const auto& d : copy.details) {
        for (const auto& r : live.reports) EXPECT_NE(d.report.get(), r.get());
        // Pointer difference from the start of the copied report's works; an index outside them
        // means the work points elsewhere, such as into the live report.
        const auto index = d.work.get() - d.report->works.data();
        EXPECT_TRUE(index >= 0 && std::size_t(index) < d.report->works.size())
            << "the work points into its report's copy";
    }
}

TEST(OutputDialogs, ReviewVariableWritesThePdfWithoutAsking) {
    OutputFixture o;
    const QString path = o.out("review.pdf");
    // Writes straight to the given path; no save dialog is shown, so the pickers record no call.
    reviewReportPdf(*o.f.ctx, o.second, path);
    EXPECT_EQ(head(path, 5), "%PDF-");
    EXPECT_TRUE(o.f.pickers->calls.isEmpty());
}

}  // namespace
}  // namespace kobarun

#include "output_dialogs_test.moc"
