#include "ui/pages/import/import_flow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <vector>

#include "core/model/errors.h"
#include "core/storage/file_io.h"
#include "core/import/importer.h"
#include "core/model/models.h"
#include "core/storage/store.h"
#include "ui/pages/page_registry.h"
#include "ui/shell/app_context.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/icons.h"
#include "ui/shell/shell.h"
#include "ui/widgets/theme.h"

namespace kobarun {

namespace {

// A package this large takes long enough to read that the progress shows at once.
constexpr std::int64_t kLargePackageBytes = 4 * 1024 * 1024;
// Shorter work shows no window at all.
constexpr int kProgressDelayMs = 400;
// How often long work on the UI thread lets the window paint.
constexpr int kPaintIntervalMs = 40;

// The window that tells what a long import is doing: a line of text, the file, and a busy bar. It has no
// buttons and cannot be closed by the user; it goes when the work is done or a question is asked.
class ProgressDialog : public Dialog {
public:
    explicit ProgressDialog(QWidget* parent) : Dialog(parent, QStringLiteral("取り込み中")) {
        setObjectName(QStringLiteral("importProgress"));
        setWindowFlag(Qt::WindowCloseButtonHint, false);
        text_ = makeLabel(QString(), 14, false, colors().onSurface);
        detail_ = makeLabel(QString(), 13, false, colors().onSurfaceVariant);
        detail_->setMinimumWidth(360);
        detail_->setMaximumWidth(460);
        bar_ = new QProgressBar;
        bar_->setRange(0, 0);  // busy
        bar_->setTextVisible(false);
        bar_->setFixedHeight(8);
        body()->addWidget(text_);
        body()->addWidget(detail_);
        body()->addSpacing(4);
        body()->addWidget(bar_);
    }

    void setTexts(const QString& text, const QString& detail) {
        text_->setText(text);
        // Long file names are shortened in the middle so that the window keeps its size.
        detail_->setText(detail_->fontMetrics().elidedText(detail, Qt::ElideMiddle, detail_->maximumWidth()));
        detail_->setVisible(!detail.isEmpty());
    }

    QLabel* text() const { return text_; }

protected:
    void reject() override {}  // Escape does not end the work

private:
    QLabel* text_;
    QLabel* detail_;
    QProgressBar* bar_;
};

// Progress of one import: shown when a step is known to be long (a large file, a large save) or lasts
// longer than a moment, hidden before every question to the user.
class ImportProgress {
public:
    explicit ImportProgress(AppContext& ctx) : ctx_(ctx) {
        delay_.setSingleShot(true);
        delay_.setInterval(kProgressDelayMs);
        QObject::connect(&delay_, &QTimer::timeout, [this] { show(); });
    }
    ~ImportProgress() { delete dialog_.data(); }
    ImportProgress(const ImportProgress&) = delete;
    ImportProgress& operator=(const ImportProgress&) = delete;

    // A new step: shown at once when `now` (then painted before the caller goes on), else after a delay.
    void begin(const QString& text, const QString& detail, bool now) {
        text_ = text;
        detail_ = detail;
        if (dialog_ && dialog_->isVisible()) {
            dialog_->setTexts(text_, detail_);
            paintNow();
        } else if (now) {
            show();
        } else {
            delay_.start();
        }
        sincePaint_.start();
    }

    // Before the user is asked something, and when the work is done.
    void end() {
        delay_.stop();
        if (dialog_) dialog_->hide();
    }

    // Called from inside long work on the UI thread: lets the window paint now and then. Input stays
    // with the progress window (and the window is not shown to the user before the delay ends).
    void keepPainting() {
        if (sincePaint_.isValid() && sincePaint_.elapsed() < kPaintIntervalMs) return;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        sincePaint_.start();
    }

private:
    void show() {
        delay_.stop();
        if (!ctx_.shellAlive()) return;
        if (!dialog_) dialog_ = new ProgressDialog(ctx_.dialogParent());
        dialog_->setTexts(text_, detail_);
        dialog_->show();
        dialog_->raise();
        paintNow();
    }

    void paintNow() {
        if (!dialog_) return;
        dialog_->repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    AppContext& ctx_;
    QPointer<ProgressDialog> dialog_;
    QTimer delay_;
    QElapsedTimer sincePaint_;
    QString text_;
    QString detail_;
};

// A save that tells the user when it will take a while.
void saveData(AppContext& ctx, ImportProgress* progress = nullptr) {
    std::optional<ImportProgress> own;
    if (!progress) progress = &own.emplace(ctx);
    progress->begin(QStringLiteral("保存しています…"), QString(), largeDataFile(ctx.store));
    ctx.store.save();
    progress->end();
}

// The pure part of reading a package runs on a worker thread; the window keeps painting (and other work
// may start, as at any wait) until it is done.
Importer::Package readPackage(const QString& path) {
    Importer::Package package;
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create([&package, path] {
        try {
            package = Importer::readPackage(path);
        } catch (...) {
            package.path = path;
            package.failure = std::current_exception();
        }
    }));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec();
    worker->wait();
    return package;
}

void removeIssues(Data& data, const QString& reportId, const QString& fragment) {
    std::erase_if(data.issues, [&](const std::shared_ptr<Issue>& issue) {
        return issue->file == reportId && issue->reason.contains(fragment);
    });
}

// Employees a name can be linked to: all of them whatever their status, except those merged into another
// person (they no longer count as anyone, and no report is ever matched to them again).
RecordList<Employee> linkableEmployees(const Data& data) {
    RecordList<Employee> list;
    for (const auto& e : data.employees)
        if (!e->mergedIntoPersonId) list.push_back(e);
    return list;
}

void learnIdentity(QStringList& identities, const std::optional<QString>& identity) {
    if (identity && !identities.contains(*identity)) identities.push_back(*identity);
}

QString plainRate(const std::optional<std::int64_t>& rate) {
    return rate ? QString::number(*rate) : QStringLiteral("未設定");
}

QString orUnset(const QString& text, const QString& unset) { return text.isEmpty() ? unset : text; }

bool needsLink(const CompanionDetail& c) {
    return (c.type == CompanionType::employee && !c.employeeId) ||
           (c.type == CompanionType::externalSupport && !c.externalSupportId);
}

// The dialogs for what the commit of a new report left open.
void linkNewReport(AppContext& ctx, const std::shared_ptr<Report>& report) {
    if (!report->employeeId) linkEmployee(ctx, report);
    std::vector<std::size_t> unlinked;
    for (std::size_t i = 0; i < report->works.size(); ++i)
        if (!report->works[i].siteId) unlinked.push_back(i);
    for (std::size_t i : unlinked) {
        if (!ctx.shellAlive()) return;
        link(ctx, report, report->works[i]);
    }
    resolveCompanions(ctx, report);
}

// "取り込み結果": one line per result.
void showResults(AppContext& ctx, const std::vector<Importer::Result>& results) {
    DialogHandle<Dialog> d(ctx.dialogParent(), QStringLiteral("取り込み結果"));
    if (results.empty()) {
        d->body()->addWidget(makeLabel(QStringLiteral("取り込む日報はありませんでした"), 14, false,
                                       colors().onSurfaceVariant));
    } else {
        auto* list = new QListWidget;
        list->setObjectName(QStringLiteral("importResults"));
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setFocusPolicy(Qt::NoFocus);
        list->setIconSize(QSize(20, 20));
        list->setUniformItemSizes(true);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setWordWrap(false);
        const QIcon ok = icon(QStringLiteral("check_circle"), colors().success);
        const QIcon failed = icon(QStringLiteral("error"), colors().error);
        for (const auto& r : results) {
            auto* item = new QListWidgetItem(r.kind == Importer::Kind::error ? failed : ok, r.message, list);
            item->setFlags(Qt::ItemIsEnabled);
            if (r.kind == Importer::Kind::error) item->setForeground(colors().error);
        }
        list->ensurePolished();
        const int rowHeight = std::max(38, list->sizeHintForRow(0));
        // As tall as its lines, up to a height that still fits a small screen (then it scrolls).
        list->setFixedHeight(std::min(420, rowHeight * int(results.size()) + 2 * list->frameWidth() + 8));
        list->setMinimumWidth(std::max(380, list->sizeHintForColumn(0) + 40));
        d->body()->addWidget(list);
    }
    d->addButton(QStringLiteral("閉じる"), 1, ButtonKind::filled)->setFocus();
    d.exec();
}

}  // namespace

// ---- Importing ----------------------------------------------------------------------------------------

void importPackages(AppContext& ctx, const QStringList& paths) {
    // A second start of the program without files hands over an empty list: nothing to tell about.
    if (paths.isEmpty()) return;
    ImportProgress progress(ctx);

    // Every file is inspected before anything is committed.
    std::vector<Importer::Result> results;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        const QFileInfo info(path);
        progress.begin(QStringLiteral("ファイルを確認しています（%1 / %2）").arg(i + 1).arg(paths.size()),
                       info.fileName(), info.size() >= kLargePackageBytes);
        Importer importer(ctx.store);
        importer.step = [&progress] { progress.keepPainting(); };
        for (auto& r : importer.inspect(readPackage(path))) results.push_back(std::move(r));
    }
    progress.end();

    for (const Importer::Result& result : results) {
        switch (result.kind) {
            case Importer::Kind::fresh:
                progress.begin(QStringLiteral("保存しています…"), result.report->worker, largeDataFile(ctx.store));
                Importer(ctx.store).commit(result.report);
                progress.end();
                if (ctx.shellAlive()) linkNewReport(ctx, result.report);
                break;
            case Importer::Kind::update:
                if (!ctx.shellAlive()) break;
                if (!confirm(ctx, QStringLiteral("修正版があります"), QStringLiteral("新しい内容に置き換えますか？"),
                             QStringLiteral("キャンセル"), QStringLiteral("置き換える")))
                    break;
                progress.begin(QStringLiteral("保存しています…"), result.report->worker, largeDataFile(ctx.store));
                Importer(ctx.store).commit(result.report, true);
                progress.end();
                resolveCompanions(ctx, result.report);
                break;
            case Importer::Kind::duplicate:
            case Importer::Kind::error:
                break;  // an error has its issue already
        }
    }

    // Also keeps the issues of refused files.
    saveData(ctx, &progress);
    if (ctx.shellAlive()) showResults(ctx, results);
}

void pickPackages(AppContext& ctx) {
    std::optional<QStringList> files;
    try {
        files = ctx.pickers().openFiles(QStringLiteral(".tavekファイルを選択"), QStringLiteral("日報パッケージ (*.tavek)"));
    } catch (const std::exception& e) {
        ctx.showSnackBar(QStringLiteral("ファイルを選択できませんでした: %1").arg(errorMessage(e)));
        return;
    }
    if (!files || !ctx.shellAlive()) return;
    QStringList paths;
    for (const QString& f : *files)
        if (!f.isEmpty()) paths.push_back(f);
    if (paths.isEmpty()) return;
    // Started, not waited for: the button's click has returned by the time the import asks anything.
    QTimer::singleShot(0, ctx.shell(), [&ctx, paths] { ctx.importFiles(paths); });
}

// ---- Linking ------------------------------------------------------------------------------------------

void linkEmployee(AppContext& ctx, const std::shared_ptr<Report>& report) {
    Data& data = ctx.store.data;
    const RecordList<Employee> employees = linkableEmployees(data);
    QStringList options{QStringLiteral("＋ 新しい社員として登録")};
    for (const auto& e : employees) options.push_back(e->name);
    const std::optional<int> choice =
        chooseOption(ctx, QStringLiteral("「%1」を社員に紐付け").arg(report->worker), options);
    if (!ctx.shellAlive()) return;

    std::shared_ptr<Employee> employee;
    if (choice && *choice > 0) {
        employee = employees[std::size_t(*choice - 1)];
    } else {
        // Closing the dialog registers the sender too: a report is never left without its person.
        employee = std::make_shared<Employee>(newUuid(), report->worker, clock::now());
        data.employees.push_back(employee);
    }
    learnIdentity(employee->identities, report->personId);
    report->employeeId = employee->id;
    report->appliedRate = employee->rate;
    ctx.store.log(QStringLiteral("社員紐付け"), report->worker,
                  QStringLiteral("→ %1 / 適用単価 %2").arg(employee->name, plainRate(employee->rate)));
    removeIssues(data, report->id, QStringLiteral("社員"));
    saveData(ctx);
}

void link(AppContext& ctx, const std::shared_ptr<Report>& report, Work& work) {
    Data& data = ctx.store.data;
    const RecordList<Site> sites = data.sites;
    QStringList options{QStringLiteral("＋ 新しい現場として登録")};
    for (const auto& s : sites) options.push_back(s->name + QStringLiteral("　") + s->address);
    const std::optional<int> choice = chooseOption(
        ctx, QStringLiteral("「%1」の登録先\n%2").arg(work.sourceSite, orUnset(work.address, QStringLiteral("住所情報なし"))),
        options);
    if (!ctx.shellAlive()) return;

    std::shared_ptr<Site> site;
    if (choice && *choice > 0) {
        site = sites[std::size_t(*choice - 1)];
        if (site->name == work.sourceSite || site->aliases.contains(work.sourceSite)) {
            ctx.store.log(QStringLiteral("現場紐付け"), work.sourceSite, QStringLiteral("→ ") + site->name);
        } else {
            site->aliases.push_back(work.sourceSite);
            ctx.store.log(QStringLiteral("現場別名紐付け"), work.sourceSite,
                          QStringLiteral("→ ") + site->name);
        }
    } else {
        site = std::make_shared<Site>(newUuid(), work.sourceSite, clock::now(), work.address);
        data.sites.push_back(site);
        ctx.store.log(QStringLiteral("現場新規登録"), site->name, site->address);
    }
    work.siteId = site->id;
    removeIssues(data, report->id, QStringLiteral("現場「%1」").arg(work.sourceSite));
    saveData(ctx);
}

void linkCompanion(AppContext& ctx, const std::shared_ptr<Report>& report, CompanionDetail& detail) {
    Data& data = ctx.store.data;
    const QString later = QStringLiteral("後で確認する");

    if (detail.type == CompanionType::employee) {
        const RecordList<Employee> employees = linkableEmployees(data);
        QStringList options;
        for (const auto& e : employees) options.push_back(e->name);
        options.push_back(later);
        const std::optional<int> choice =
            chooseOption(ctx, QStringLiteral("同行者「%1」を社員に紐付け").arg(detail.name), options);
        if (!ctx.shellAlive() || !choice || *choice >= int(employees.size())) return;
        const auto& employee = employees[std::size_t(*choice)];
        detail.employeeId = employee->id;
        detail.appliedRate = employee->rate;
        learnIdentity(employee->identities, detail.companionId);
        ctx.store.log(QStringLiteral("社員紐付け"), detail.name, QStringLiteral("同行者 → ") + employee->name);
    } else if (detail.type == CompanionType::externalSupport) {
        RecordList<ExternalSupport> supports;
        for (const auto& s : data.externalSupports)
            if (s->status == ExternalSupportStatus::active) supports.push_back(s);
        QStringList options{QStringLiteral("＋ 新しい外部応援として登録")};
        for (const auto& s : supports)
            options.push_back(s->name + QStringLiteral("　") + orUnset(s->affiliation, QStringLiteral("所属未設定")));
        options.push_back(later);
        const std::optional<int> choice = chooseOption(
            ctx,
            QStringLiteral("外部応援「%1」の登録先\n%2").arg(detail.name, orUnset(detail.affiliation, QStringLiteral("所属未設定"))),
            options);
        if (!ctx.shellAlive() || !choice || *choice > int(supports.size())) return;
        std::shared_ptr<ExternalSupport> support;
        if (*choice == 0) {
            support = std::make_shared<ExternalSupport>(newUuid(), detail.name, detail.affiliation, clock::now());
            if (auto company = ensureSupportCompany(data, detail.affiliation)) support->companyId = company->id;
            data.externalSupports.push_back(support);
            ctx.store.log(QStringLiteral("外部応援新規登録"), support->name, support->affiliation);
        } else {
            support = supports[std::size_t(*choice - 1)];
        }
        detail.externalSupportId = support->id;
        detail.appliedRate = support->rate;
        learnIdentity(support->identities, detail.companionId);
        ctx.store.log(QStringLiteral("外部応援紐付け"), detail.name, QStringLiteral("→ ") + support->name);
    } else {
        return;  // others are only given a type
    }
    removeIssues(data, report->id, QStringLiteral("「%1」").arg(detail.name));
    saveData(ctx);
}

void organizeCompanion(AppContext& ctx, const std::shared_ptr<Report>& report, CompanionDetail& detail) {
    const QStringList options{QStringLiteral("自社社員"), QStringLiteral("外部応援"), QStringLiteral("その他"),
                              QStringLiteral("キャンセル")};
    const CompanionType types[] = {CompanionType::employee, CompanionType::externalSupport, CompanionType::other};
    const std::optional<int> choice =
        chooseOption(ctx, QStringLiteral("「%1」の区分を選択").arg(detail.name), options);
    if (!ctx.shellAlive() || !choice || *choice >= 3) return;
    detail.type = types[*choice];
    ctx.store.log(QStringLiteral("同行者区分変更"), detail.name, label(detail.type));
    saveData(ctx);
    if (ctx.shellAlive() && (detail.type == CompanionType::employee || detail.type == CompanionType::externalSupport))
        linkCompanion(ctx, report, detail);
}

void resolveCompanions(AppContext& ctx, const std::shared_ptr<Report>& report) {
    for (Work& work : report->works)
        for (CompanionDetail& detail : work.companionDetails) {
            if (!needsLink(detail)) continue;
            if (!ctx.shellAlive()) return;
            linkCompanion(ctx, report, detail);
        }
}

}  // namespace kobarun
