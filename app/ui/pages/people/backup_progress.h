#pragma once

namespace kobarun {

class AppContext;

// Takes a backup with the default name prefix before a merge or a permanent deletion, with a progress
// window when it takes a while. Raises the backup's failure.
void backupWithProgress(AppContext& ctx);

}  // namespace kobarun
