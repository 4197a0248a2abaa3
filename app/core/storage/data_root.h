#pragma once

#include <QString>

namespace kobarun {

// The data root chosen by the environment: KOBARUN_DATA_DIR when it is set and not empty, otherwise the
// per-user application data folder joined with "HanamokuManager". Absolute, cleaned, no trailing separator.
// Needed before the store loads (the one-program-per-data-root lock), so it stands on its own.
QString dataRootFromEnvironment();

}  // namespace kobarun
