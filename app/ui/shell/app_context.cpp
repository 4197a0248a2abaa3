/*
 * Holds the objects every page shares and forwards window operations to the Shell while one is
 * attached; without one, the operations that touch `state` change it directly and the rest do
 * nothing. Data changes go through change(), which turns any exception from Store::change into a
 * message through reportChangeFailure. Imports go through importFiles, which counts nesting in
 * importDepth_ and parks paths in deferredImports_ while a WholeDataWork guard is alive. The last
 * guard to end queues those paths on the shell.
 */
#include "ui/shell/app_context.h"

#include <QScopeGuard>
#include <QTimer>
#include <QtDebug>
#include <utility>

#include "core/model/errors.h"
#include "core/storage/background_backup.h"
#include "core/storage/external_backup.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "ui/pages/page_registry.h"
#include "ui/shell/application.h"
#include "ui/shell/shell.h"
#include "ui/widgets/dialogs.h"

namespace kobarun {

// The pickers ask dialogParent() at each use, so they follow the shell as it is attached or
// closed.
AppContext::AppContext(Store& s, ShellState initialState)
    : store(s),
      state(std::move(initialState)),
      pickers_(makeQtPickers([this] { return dialogParent(); })),
      externalBackup_(std::make_unique<ExternalBackup>(s)),
      dailyBackup_(std::make_unique<BackgroundBackup>(s)),
      importHandler_(&importPackages) {
    // A successful background backup clears the error kept from an earlier failure. A failure
    // stores the message, logs it and shows it in the snack bar.
    QObject::connect(dailyBackup_.get(), &BackgroundBackup::finished, [this] { store.startupBackupError.reset(); });
    QObject::connect(dailyBackup_.get(), &BackgroundBackup::failed, [this](const QString& message) {
        store.startupBackupError = message;
        qWarning("automatic backup failed: %s", qUtf8Printable(message));
        showSnackBar(QStringLiteral("自動バックアップに失敗しました: %1").arg(message));
    });
}

AppContext::~AppContext() = default;

void AppContext::setPickers(std::unique_ptr<Pickers> pickers) { pickers_ = std::move(pickers); }

bool AppContext::shellAlive() const { return !shell_.isNull(); }

Shell* AppContext::shell() const { return shell_.data(); }

// shell_ is a QPointer and reads as null once the Shell is destroyed.
QWidget* AppContext::dialogParent() const { return shell_ ? shell_->window() : nullptr; }

void AppContext::switchPage(int index, bool clearSearch) {
    if (shell_) {
        shell_->setPage(index, clearSearch);
        return;
    }
    // Without a window, the page index is clamped to 0 … kPageCount − 1.
    if (clearSearch) state.searchText.clear();
    state.page = std::clamp(index, 0, kPageCount - 1);
}

void AppContext::rebuild() {
    if (shell_) shell_->rebuild();
}

void AppContext::setSearchText(const QString& text) {
    if (shell_)
        shell_->setSearchText(text);
    else
        state.searchText = text;
}

void AppContext::showSnackBar(const QString& text, const QString& actionLabel, std::function<void()> action) {
    if (shell_) shell_->showSnackBar(text, actionLabel, std::move(action));
}

void AppContext::afterDialogClosed(std::function<void()> callback) {
    if (shell_) shell_->afterDialogClosed(std::move(callback));
}

bool AppContext::change(OnSaveFailure onFailure, const std::function<void()>& edit) {
    QString failure;
    try {
        // True only when Store::change returns without throwing.
        store.change(onFailure, edit);
        return true;
    } catch (const std::exception& e) {
        failure = errorMessage(e);
    } catch (...) {
        failure = QStringLiteral("不明なエラーが発生しました");
    }
    reportChangeFailure(onFailure, failure);
    return false;
}

void AppContext::reportChangeFailure(OnSaveFailure onFailure, const QString& failure) {
    const QString outcome = onFailure == OnSaveFailure::rollBack
                                ? QStringLiteral("変更は保存されていません。元の状態に戻しました。")
                                : QStringLiteral("変更は画面に残っています。次に保存できたときに書き込まれます。");
    // Without a window, the failure is only logged.
    if (!shellAlive()) {
        qWarning().noquote() << "保存できませんでした:" << failure;
        return;
    }
    showMessage(*this, QStringLiteral("保存できませんでした"), failure + QStringLiteral("\n\n") + outcome,
                MessageKind::failure);
    // The page shows what is in memory now (a change put back, or one kept).
    if (shellAlive()) rebuild();
}

void AppContext::importFiles(const QStringList& paths) {
    if (!importHandler_) return;
    // During restore or backup work, the paths are kept and imported once the last guard ends.
    if (wholeDataDepth_ > 0) {
        deferredImports_ += paths;
        return;
    }
    ++importDepth_;
    // The guard lowers the depth however the handler exits, including by an exception that is not
    // caught here.
    const auto done = qScopeGuard([this] { --importDepth_; });
    // Called from queued events (drops, the channel, start-up): a failure ends this import only.
    try {
        importHandler_(*this, paths);
    } catch (const std::exception& e) {
        Application::reportError(e);
    }
}

AppContext::WholeDataWork::WholeDataWork(AppContext& ctx) : ctx_(ctx) { ++ctx_.wholeDataDepth_; }

AppContext::WholeDataWork::~WholeDataWork() {
    // Only the outermost guard acts. Example: with two nested guards, depth 2 → 1 returns; 1 → 0
    // with kept paths queues the import.
    if (--ctx_.wholeDataDepth_ > 0 || ctx_.deferredImports_.isEmpty()) return;
    // Started after the caller has shown its result, as a drop would have been.
    const QStringList paths = std::exchange(ctx_.deferredImports_, {});
    AppContext* ctx = &ctx_;
    // With the shell as context, the import is dropped if the window closes first. Without a
    // shell, kept paths are discarded.
    if (ctx_.shell_) QTimer::singleShot(0, ctx_.shell_.data(), [ctx, paths] { ctx->importFiles(paths); });
}

void AppContext::setImportHandler(ImportHandler handler) { importHandler_ = std::move(handler); }

void AppContext::attachShell(Shell* shell) { shell_ = shell; }

// True when the data file is at least `limit` bytes, 16 MiB by default.
bool largeDataFile(const Store& store, std::int64_t limit) { return fileio::fileSize(store.file()) >= limit; }

}  // namespace kobarun
