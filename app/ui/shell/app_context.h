#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/shell/shell_state.h"
#include "ui/widgets/pickers.h"

class QWidget;

namespace kobarun {

class BackgroundBackup;
class ExternalBackup;
class Shell;
class Store;
enum class OnSaveFailure;

// What every page and dialog receives: the store, the page state, the pickers and the operations of the
// main window. It outlives the main window (the entry and the tests create it first), so code that waited
// in a modal dialog can always ask shellAlive() before it goes on.
//
// Rules for code that waits (dialogs, pickers):
//   - after every wait, check `ctx.shellAlive()` before touching widgets or showing more;
//   - records are held by shared_ptr: keep the one you edit, lists may change while you wait;
//   - saves rebuild the page shown, so widgets of a page's content from before the wait may be gone
//     (deleted later): read what you need from them before waiting, or hold them in a QPointer.
// All shell operations are safe without a main window: they then do nothing (the state still changes).
class AppContext {
public:
    explicit AppContext(Store& store, ShellState state = ShellState::initial());
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    Store& store;
    ShellState state;

    // File dialogs and date pickers (replace them in tests with setPickers).
    Pickers& pickers() { return *pickers_; }
    // The copies of the backups to a second folder, made in the background for the whole run.
    ExternalBackup& externalBackup() { return *externalBackup_; }
    // The daily backup, written in the background while the window is used. A failure is kept in
    // `store.startupBackupError` and told in the snack bar.
    BackgroundBackup& dailyBackup() { return *dailyBackup_; }
    void setPickers(std::unique_ptr<Pickers> pickers);

    // ---- The main window ----
    bool shellAlive() const;
    Shell* shell() const;
    QWidget* dialogParent() const;  // the main window, or none

    // Selects a page (clamped to 0–9) and rebuilds. The rail, the Meta shortcuts and search hits clear the
    // search text; links inside pages (the issues row, the rate settings link) keep it.
    void switchPage(int index, bool clearSearch);
    // Rebuilds the page shown, the frame and the search panel from data and state. Call after changing
    // `state`; saves rebuild by themselves.
    void rebuild();
    void setSearchText(const QString& text);

    // A short message at the bottom of the window for 4 seconds, with an optional action button
    // (e.g. 「フォルダを開く」) that runs `action` and closes the message.
    void showSnackBar(const QString& text, const QString& actionLabel = QString(), std::function<void()> action = {});

    // Runs `callback` once after the next frame, and only while the main window still exists. Used to open
    // a follow-up dialog or message after a dialog has closed.
    void afterDialogClosed(std::function<void()> callback);

    // ---- Changing data ----
    // Runs `edit` through Store::change and says so when it could not be saved: a message "保存できませんでした"
    // with the reason and what became of the change. True when it was saved. Every change of data made from
    // the window goes through here.
    bool change(OnSaveFailure onFailure, const std::function<void()>& edit);
    // How change() tells a failure, for flows that run Store::change themselves (the import shows its
    // progress around the save).
    void reportChangeFailure(OnSaveFailure onFailure, const QString& failure);

    // ---- Import ----
    // The one entry for package files: command line, "openFiles" calls, dropped files and the import
    // button all end here. Paths are passed as given; the import checks them itself.
    void importFiles(const QStringList& paths);
    using ImportHandler = std::function<void(AppContext&, const QStringList&)>;
    void setImportHandler(ImportHandler handler);  // tests; the default is importPackages (page_registry.h)

    // ---- Work on the whole data root ----
    // A restore or a backup reads or replaces the whole data root while the window keeps painting. An
    // import that arrives meanwhile (a drop, a second start) waits until that work is done, and a restore
    // is not started while an import is under way (it may be waiting in one of its dialogs). Such work runs
    // through runWholeDataWork or backupWithProgress (whole_data_work.h), which hold this guard.
    bool importing() const { return importDepth_ > 0; }
    class WholeDataWork {
    public:
        explicit WholeDataWork(AppContext& ctx);
        ~WholeDataWork();
        WholeDataWork(const WholeDataWork&) = delete;
        WholeDataWork& operator=(const WholeDataWork&) = delete;

    private:
        AppContext& ctx_;
    };

    // Used by the Shell itself.
    void attachShell(Shell* shell);

private:
    QPointer<Shell> shell_;
    std::unique_ptr<Pickers> pickers_;
    std::unique_ptr<ExternalBackup> externalBackup_;
    std::unique_ptr<BackgroundBackup> dailyBackup_;
    ImportHandler importHandler_;
    int importDepth_ = 0;
    int wholeDataDepth_ = 0;
    QStringList deferredImports_;
};

// A data file this large takes long enough to write that a save shows what is happening.
inline constexpr std::int64_t kLargeDataFileBytes = 16 * 1024 * 1024;
bool largeDataFile(const Store& store, std::int64_t limit = kLargeDataFileBytes);

}  // namespace kobarun
