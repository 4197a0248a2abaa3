/*
 * Takes a store backup while the store's progress callback is swapped for one that drives a modal
 * progress dialog. The previous callback and the override cursor are put back whether the backup
 * succeeds or throws.
 */
#include "ui/pages/people/backup_progress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <limits>

#include "core/storage/store.h"
#include "ui/shell/app_context.h"

namespace kobarun {

void backupWithProgress(AppContext& ctx) {
    Store& store = ctx.store;
    QProgressDialog progress(QStringLiteral("バックアップを作成しています…"), QString(), 0, 0, ctx.dialogParent());
    progress.setWindowTitle(QStringLiteral("バックアップ"));
    progress.setCancelButton(nullptr);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // Stops QProgressDialog from showing itself on its own timer; the callback below decides when
    // it appears.
    progress.setMinimumDuration(std::numeric_limits<int>::max());  // shown by hand below
    progress.setMinimumWidth(380);

    QElapsedTimer clock;
    clock.start();
    qint64 lastPaint = 0;
    const auto previous = store.progress;
    // The callback captures the dialog, clock and lastPaint by reference, so the previous callback
    // must be back in place before this function returns.
    store.progress = [&](qsizetype done, qsizetype total) {
        const qint64 now = clock.elapsed();
        // Quick backups show nothing; longer ones a window that keeps painting (user input stays blocked).
        if (now < 300 || now - lastPaint < 50) return;
        lastPaint = now;
        // A total of zero or less leaves the dialog in its busy 0..0 range. Larger totals are
        // clamped to int, and done is clamped to that maximum.
        if (total > 0) {
            progress.setMaximum(int(std::min<qsizetype>(total, std::numeric_limits<int>::max())));
            progress.setValue(int(std::min<qsizetype>(done, progress.maximum())));
        }
        if (!progress.isVisible()) progress.show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto finish = [&] {
        store.progress = previous;
        QApplication::restoreOverrideCursor();
        progress.hide();
    };
    // The catch restores the callback, cursor and dialog before rethrowing, so a failed backup
    // still reaches the caller.
    try {
        store.backup();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

}  // namespace kobarun
