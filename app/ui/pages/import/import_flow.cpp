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
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/import/importer.h"
#include "core/import/linking.h"
#include "core/model/errors.h"
#include "core/model/format.h"
#include "core/model/models.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "ui/pages/page_registry.h"
#include "ui/shell/app_context.h"
#include "ui/shell/shell.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/icons.h"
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

// The answer could not be written: what it was about is no longer in the report as stored now.
void tellGone(AppContext& ctx) {
    if (ctx.shellAlive())
        showMessage(ctx, QStringLiteral("反映できませんでした"), RecordGone().message(), MessageKind::failure);
}

enum class Saved { yes, failed, gone };

// Saves what `edit` changes, telling the user when it will take a while. A failed save is told and `failed`
// (the change stays in memory): it ends the import. An edit that no longer finds its record (RecordGone)
// changes nothing, is told and `gone`.
Saved saveChange(AppContext& ctx, const std::function<void()>& edit, ImportProgress* progress = nullptr,
                 const QString& detail = QString()) {
    std::optional<ImportProgress> own;
    if (!progress) progress = &own.emplace(ctx);
    progress->begin(QStringLiteral("保存しています…"), detail, largeDataFile(ctx.store));
    try {
        ctx.store.change(OnSaveFailure::keep, edit);
    } catch (const RecordGone&) {
        progress->end();
        tellGone(ctx);
        return Saved::gone;
    } catch (const std::exception& e) {
        progress->end();
        ctx.reportChangeFailure(OnSaveFailure::keep, errorMessage(e));
        return Saved::failed;
    }
    progress->end();
    return Saved::yes;
}

// A block, or a companion, of a report as stored now; empty parts when it is not there.
struct Found {
    std::shared_ptr<Report> report;
    Work* work = nullptr;
    CompanionDetail* companion = nullptr;
};

Found locate(const Data& data, const QString& reportId, const QString& workId) {
    Found found;
    found.report = findRecord(data.reports, reportId);
    if (found.report) found.work = findWork(*found.report, workId);
    return found;
}

Found locate(const Data& data, const WorkRef& ref) { return locate(data, ref.reportId, ref.workId); }

Found locate(const Data& data, const CompanionRef& ref) {
    Found found = locate(data, ref.reportId, ref.workId);
    if (found.work) found.companion = findCompanion(*found.work, ref.companion);
    return found;
}

// After a person was registered or linked as employee `employeeId`: the employee companions of the same name
// still without a link are offered in one question, and linked in one change. False when a save failed.
bool offerNamesakes(AppContext& ctx, const QString& employeeId, const QString& name) {
    if (!ctx.shellAlive()) return true;
    const int n = namesakeCompanionReports(ctx.store.data, name);
    if (n == 0) return true;
    if (!confirm(ctx, QStringLiteral("同じ名前の同行者"),
                 QStringLiteral("同じ名前の同行者 %1件もこの社員に紐付けますか").arg(n), QStringLiteral("紐付けない"),
                 QStringLiteral("紐付ける")) ||
        !ctx.shellAlive())
        return true;
    return saveChange(ctx, [&] {
               const auto employee = findRecord(ctx.store.data.employees, employeeId);
               if (!employee) throw RecordGone();
               linkNamesakeCompanions(ctx.store, employee, name);
           }) != Saved::failed;
}

// The pure part of reading a package runs on a worker thread; the window keeps painting (and other work
// may start, as at any wait) until it is done.
Importer::Package readPackage(const QString& path) {
    // Handed over under a lock of its own rather than by the thread's end alone, so that the sanitizer's
    // thread checks see the hand-over too (Qt's own waits are invisible to them).
    std::mutex handOver;
    Importer::Package package;
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create([&handOver, &package, path] {
        Importer::Package read;
        try {
            read = Importer::readPackage(path);
        } catch (...) {
            read.path = path;
            read.failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(handOver);
        package = std::move(read);
    }));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec();
    worker->wait();
    const std::lock_guard<std::mutex> lock(handOver);
    return package;
}

QString orUnset(const QString& text, const QString& unset) { return text.isEmpty() ? unset : text; }

// The employee and support companions of the report still without a link, each asked about once per session.
// Each is looked up again before it is asked about: an answer's wait may have let a revision replace the
// report. False when a save failed.
bool askCompanions(AppContext& ctx, LinkSession& session, const QString& reportId) {
    std::vector<CompanionRef> companions;
    if (const auto report = findRecord(ctx.store.data.reports, reportId))
        for (std::size_t w = 0; w < report->works.size(); ++w)
            for (std::size_t c = 0; c < report->works[w].companionDetails.size(); ++c)
                companions.push_back(CompanionRef::of(*report, w, c));
    for (const CompanionRef& ref : companions) {
        if (!ctx.shellAlive()) return true;
        const Found found = locate(ctx.store.data, ref);
        if (!found.companion || !session.shouldAsk(ctx.store.data, *found.report, *found.companion)) continue;
        const CompanionDetail asked = *found.companion;
        switch (linkCompanion(ctx, ref)) {
            case LinkAnswer::linked:
                if (const Found now = locate(ctx.store.data, ref); now.companion) session.answered(*now.companion);
                break;
            case LinkAnswer::later:
                session.deferred(asked);
                break;
            case LinkAnswer::gone:
                break;
            case LinkAnswer::failed:
                return false;
        }
    }
    return true;
}

// The questions about what the commit of a report left open, each name at most once per import. False when
// a save failed.
bool askOpenLinks(AppContext& ctx, LinkSession& session, const QString& reportId) {
    const auto report = [&] { return findRecord(ctx.store.data.reports, reportId); };
    bool senderOpen = false;
    if (const auto r = report()) senderOpen = !r->employeeId;
    if (senderOpen && !linkEmployee(ctx, reportId)) return false;
    QStringList works;
    if (const auto r = report())
        for (const Work& w : r->works) works.push_back(w.id);
    for (const QString& workId : works) {
        if (!ctx.shellAlive()) return true;
        // An earlier answer may have linked this block already (the same name twice in one report).
        const Found found = locate(ctx.store.data, reportId, workId);
        if (found.work && !found.work->siteId && !link(ctx, WorkRef{reportId, workId})) return false;
    }
    return askCompanions(ctx, session, reportId);
}

// The text of "修正版があります": which report, and the two revisions' times.
QString revisionQuestion(const Importer::Result& result) {
    QString text = QStringLiteral("%1 の日報").arg(result.subject);
    if (result.stored)
        text += QStringLiteral("\n保存済みの版：%1 更新").arg(format::dateTimeMinutes(result.stored->updatedAt));
    text += QStringLiteral("\n新しい版：%1 更新").arg(format::dateTimeMinutes(result.report->updatedAt));
    return text + QStringLiteral("\n\n新しい内容に置き換えますか？");
}

// Each outcome has its own mark, so that a long list can be scanned for what changed.
QString outcomeIconName(Importer::Outcome outcome) {
    switch (outcome) {
        case Importer::Outcome::imported:
            return QStringLiteral("check_circle");
        case Importer::Outcome::replaced:
            return QStringLiteral("published_with_changes");
        case Importer::Outcome::declined:
            return QStringLiteral("do_not_disturb_on");
        case Importer::Outcome::unchanged:
            return QStringLiteral("done_all");
        case Importer::Outcome::pending:
        case Importer::Outcome::failed:
            break;
    }
    return QStringLiteral("error");
}

QIcon outcomeIcon(Importer::Outcome outcome) {
    switch (outcome) {
        case Importer::Outcome::imported:
        case Importer::Outcome::replaced:
            return icon(outcomeIconName(outcome), colors().success);
        case Importer::Outcome::declined:
        case Importer::Outcome::unchanged:
            return icon(outcomeIconName(outcome), colors().onSurfaceVariant);
        case Importer::Outcome::pending:
        case Importer::Outcome::failed:
            break;
    }
    return icon(outcomeIconName(outcome), colors().error);
}

// "取り込み結果": one line per result.
void showResults(AppContext& ctx, const std::vector<Importer::Result>& results) {
    DialogHandle<Dialog> d(ctx.dialogParent(), QStringLiteral("取り込み結果"));
    if (results.empty()) {
        d->body()->addWidget(
            makeLabel(QStringLiteral("取り込む日報はありませんでした"), 14, false, colors().onSurfaceVariant));
    } else {
        auto* list = new QListWidget;
        list->setObjectName(QStringLiteral("importResults"));
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setFocusPolicy(Qt::NoFocus);
        list->setIconSize(QSize(20, 20));
        list->setUniformItemSizes(true);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setWordWrap(false);
        for (const auto& r : results) {
            auto* item = new QListWidgetItem(outcomeIcon(r.outcome), r.line(), list);
            item->setFlags(Qt::ItemIsEnabled);
            item->setData(Qt::UserRole, outcomeIconName(r.outcome));
            if (r.outcome == Importer::Outcome::failed) item->setForeground(colors().error);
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

    // What the answers teach carries to the reports after them: each name is asked about once.
    LinkSession session;
    for (Importer::Result& result : results) {
        // The same report may come twice in one import (the first revision and a later one in two files):
        // the second is then a duplicate or a revision of what the first stored.
        Importer::reclassify(ctx.store.data, result);
        switch (result.kind) {
            case Importer::Kind::fresh:
            case Importer::Kind::update: {
                bool replace = result.kind == Importer::Kind::update;
                if (replace) {
                    if (!ctx.shellAlive() || !confirm(ctx, QStringLiteral("修正版があります"), revisionQuestion(result),
                                                      QStringLiteral("キャンセル"), QStringLiteral("置き換える"))) {
                        result.settle(Importer::Outcome::declined);
                        break;
                    }
                    // Another import may have stored this revision, or a newer one, while the question waited.
                    Importer::reclassify(ctx.store.data, result);
                    if (result.kind == Importer::Kind::duplicate) {
                        result.settle(Importer::Outcome::unchanged);
                        break;
                    }
                    replace = result.kind == Importer::Kind::update;
                }
                session.match(ctx.store.data, *result.report);
                if (saveChange(
                        ctx, [&] { Importer(ctx.store).commit(result.report, replace); }, &progress,
                        result.report->worker) != Saved::yes)
                    return;  // a failed save ends the import; what is in memory stays
                result.settle(replace ? Importer::Outcome::replaced : Importer::Outcome::imported);
                if (ctx.shellAlive() && !askOpenLinks(ctx, session, result.report->id)) return;
                break;
            }
            case Importer::Kind::duplicate:
                result.settle(Importer::Outcome::unchanged);
                break;
            case Importer::Kind::error:
                result.settle(Importer::Outcome::failed);
                break;  // it has its issue already
        }
    }

    // Writes the issues that inspection added for refused files.
    if (saveChange(
            ctx, [] {}, &progress) != Saved::yes)
        return;
    if (ctx.shellAlive()) showResults(ctx, results);
}

void pickPackages(AppContext& ctx) {
    std::optional<QStringList> files;
    try {
        files =
            ctx.pickers().openFiles(QStringLiteral(".tavekファイルを選択"), QStringLiteral("日報パッケージ (*.tavek)"));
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

CompanionRef CompanionRef::of(const Report& report, std::size_t work, std::size_t position) {
    const Work& w = report.works.at(work);
    return CompanionRef{report.id, w.id, CompanionKey::of(w, position)};
}

bool linkEmployee(AppContext& ctx, const QString& reportId) {
    QString worker;
    if (const auto report = findRecord(ctx.store.data.reports, reportId))
        worker = report->worker;
    else
        return true;
    const RecordList<Employee> employees = linkableEmployees(ctx.store.data);
    QStringList options{QStringLiteral("＋ 新しい社員として登録")};
    QStringList names;
    for (const auto& e : employees) names.push_back(e->name);
    options += names;
    // Enter takes the employee of the same name when there is exactly one, else registers the sender.
    const auto namesake = soleNamesake(names, worker);
    const std::optional<int> choice = chooseOption(ctx, QStringLiteral("「%1」を社員に紐付け").arg(worker), options,
                                                   namesake ? int(*namesake) + 1 : 0);
    if (!ctx.shellAlive()) return true;
    // Closing the dialog registers the sender too: a report is never left without its person.
    const auto chosen = choice && *choice > 0 ? employees[std::size_t(*choice - 1)] : nullptr;
    QString linked;
    const Saved saved = saveChange(ctx, [&] {
        const auto report = findRecord(ctx.store.data.reports, reportId);
        if (!report) throw RecordGone();
        linked = linkSender(ctx.store, *report, chosen)->id;
    });
    if (saved == Saved::failed) return false;
    return saved != Saved::yes || offerNamesakes(ctx, linked, worker);
}

bool link(AppContext& ctx, const WorkRef& ref) {
    QString sourceSite;
    QString address;
    if (const Found found = locate(ctx.store.data, ref); found.work && !found.work->siteId) {
        sourceSite = found.work->sourceSite;
        address = found.work->address;
    } else {
        tellGone(ctx);
        return true;
    }
    const RecordList<Site> sites = ctx.store.data.sites;
    QStringList options{QStringLiteral("＋ 新しい現場として登録")};
    QStringList names;
    for (const auto& s : sites) {
        options.push_back(s->name + QStringLiteral("　") + s->address);
        names.push_back(s->name);
    }
    const auto namesake = soleNamesake(names, sourceSite);
    const std::optional<int> choice = chooseOption(
        ctx, QStringLiteral("「%1」の登録先\n%2").arg(sourceSite, orUnset(address, QStringLiteral("住所情報なし"))),
        options, namesake ? int(*namesake) + 1 : 0);
    if (!ctx.shellAlive()) return true;
    const auto chosen = choice && *choice > 0 ? sites[std::size_t(*choice - 1)] : nullptr;
    return saveChange(ctx, [&] {
               const Found now = locate(ctx.store.data, ref);
               // The answer is about this name: a block that a revision moved to another site is not.
               if (!now.work || now.work->sourceSite != sourceSite) throw RecordGone();
               linkSite(ctx.store, *now.report, *now.work, chosen);
           }) != Saved::failed;
}

LinkAnswer linkCompanion(AppContext& ctx, const CompanionRef& ref) {
    CompanionDetail asked;
    if (const Found found = locate(ctx.store.data, ref); found.companion && companionNeedsAction(*found.companion)) {
        asked = *found.companion;
    } else {
        tellGone(ctx);
        return LinkAnswer::gone;
    }
    // Writes the answer into the companion as stored now, as long as it is still of the type asked about.
    const auto answer = [&](const std::function<void(Report&, CompanionDetail&)>& apply) {
        const Saved saved = saveChange(ctx, [&] {
            const Found now = locate(ctx.store.data, ref);
            if (!now.companion || now.companion->type != asked.type) throw RecordGone();
            apply(*now.report, *now.companion);
        });
        return saved == Saved::yes ? LinkAnswer::linked : saved == Saved::gone ? LinkAnswer::gone : LinkAnswer::failed;
    };
    const Data& data = ctx.store.data;
    const QString later = QStringLiteral("後で確認する");

    if (asked.type == CompanionType::employee) {
        const RecordList<Employee> employees = linkableEmployees(data);
        QStringList options{QStringLiteral("＋ 新しい社員として登録")};
        QStringList names;
        for (const auto& e : employees) names.push_back(e->name);
        options += names;
        options.push_back(later);
        // Enter never links a companion to someone of another name: "後で確認する" unless one namesake.
        const auto namesake = soleNamesake(names, asked.name);
        const std::optional<int> choice =
            chooseOption(ctx, QStringLiteral("同行者「%1」を社員に紐付け").arg(asked.name), options,
                         namesake ? int(*namesake) + 1 : int(options.size()) - 1);
        if (!ctx.shellAlive() || !choice || *choice > int(employees.size())) return LinkAnswer::later;
        const auto chosen = *choice == 0 ? nullptr : employees[std::size_t(*choice - 1)];
        QString linked;
        const LinkAnswer result = answer([&](Report& report, CompanionDetail& detail) {
            linked = linkCompanionEmployee(ctx.store, report, detail, chosen)->id;
        });
        if (result == LinkAnswer::linked && !offerNamesakes(ctx, linked, asked.name)) return LinkAnswer::failed;
        return result;
    } else if (asked.type == CompanionType::externalSupport) {
        const RecordList<ExternalSupport> supports = linkableSupports(data);
        QStringList options{QStringLiteral("＋ 新しい外部応援として登録")};
        QStringList names;
        for (const auto& s : supports) {
            options.push_back(s->name + QStringLiteral("　") + orUnset(s->affiliation, QStringLiteral("所属未設定")));
            names.push_back(s->name);
        }
        options.push_back(later);
        const auto namesake = soleNamesake(names, asked.name);
        const std::optional<int> choice =
            chooseOption(ctx,
                         QStringLiteral("外部応援「%1」の登録先\n%2")
                             .arg(asked.name, orUnset(asked.affiliation, QStringLiteral("所属未設定"))),
                         options, namesake ? int(*namesake) + 1 : int(options.size()) - 1);
        if (!ctx.shellAlive() || !choice || *choice > int(supports.size())) return LinkAnswer::later;
        const auto chosen = *choice == 0 ? nullptr : supports[std::size_t(*choice - 1)];
        return answer(
            [&](Report& report, CompanionDetail& detail) { linkCompanionSupport(ctx.store, report, detail, chosen); });
    }
    return LinkAnswer::later;  // others are only given a type
}

void organizeCompanion(AppContext& ctx, const CompanionRef& ref) {
    QString name;
    if (const Found found = locate(ctx.store.data, ref);
        found.companion &&
        (found.companion->type == CompanionType::unknown || found.companion->type == CompanionType::other)) {
        name = found.companion->name;
    } else {
        tellGone(ctx);
        return;
    }
    const QStringList options{QStringLiteral("自社社員"), QStringLiteral("外部応援"), QStringLiteral("その他"),
                              QStringLiteral("キャンセル")};
    const CompanionType types[] = {CompanionType::employee, CompanionType::externalSupport, CompanionType::other};
    const std::optional<int> choice =
        chooseOption(ctx, QStringLiteral("「%1」の区分を選択").arg(name), options, int(options.size()) - 1);
    if (!ctx.shellAlive() || !choice || *choice >= 3) return;
    const CompanionType type = types[*choice];
    // The same companion in other reports: one question for all of them.
    bool everywhere = false;
    if (const Found found = locate(ctx.store.data, ref); found.companion) {
        const int others = sameCompanionReports(ctx.store.data, *found.report, *found.companion, type);
        if (others > 0) {
            everywhere = confirm(ctx, QStringLiteral("ほかの日報にも反映"),
                                 QStringLiteral("同行者「%1」はほかの日報 %2件にもあります。\nすべて「%3」にしますか？")
                                     .arg(name)
                                     .arg(others)
                                     .arg(label(type)),
                                 QStringLiteral("この日報だけ"), QStringLiteral("すべてに反映"));
            if (!ctx.shellAlive()) return;
        }
    }
    bool linkNext = false;
    if (saveChange(ctx, [&] {
            const Found now = locate(ctx.store.data, ref);
            if (!now.companion) throw RecordGone();
            if (everywhere)
                setCompanionTypeEverywhere(ctx.store, *now.report, *now.companion, type);
            else
                setCompanionType(ctx.store, *now.report, *now.companion, type);
            linkNext = companionNeedsAction(*now.companion) &&
                       (type == CompanionType::employee || type == CompanionType::externalSupport);
        }) != Saved::yes)
        return;
    if (ctx.shellAlive() && linkNext) linkCompanion(ctx, ref);
}

}  // namespace kobarun
