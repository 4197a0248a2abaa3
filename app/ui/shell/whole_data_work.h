#pragma once

#include <QString>
#include <functional>

namespace kobarun {

class AppContext;

// Work on the whole data root (a backup, a restore) runs here, behind a progress window that is modal over
// the whole program and cannot be closed, while the main window keeps painting. Files that arrive meanwhile
// (a drop, files handed over by a second start) are imported once the work has ended, never in the middle of
// it (AppContext::WholeDataWork).

// Runs `work` on the window's thread; the store's progress calls update the window and let events run.
// Raises what `work` raises.
void runWholeDataWork(AppContext& ctx, const QString& text, const std::function<void()>& work);

// A backup with the default prefix. Its archive is written on a worker thread from a copy of the data taken
// when it begins, and recorded here once complete (old archives pruned, the history line, the save, the
// copy to the second folder). Returns the archive; raises the backup's failure.
QString backupWithProgress(AppContext& ctx, const QString& text);

}  // namespace kobarun
