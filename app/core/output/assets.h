#pragma once

#include <QString>

namespace kobarun {

// The folder holding fonts/ and the other program assets:
// KOBARUN_ASSETS_DIR when set and not empty; else "assets" beside the executable when it exists (the
// installed program); else the source tree's app/assets (development builds and tests).
QString assetsDir();

// A file below the assets folder, e.g. assetFile("fonts/NotoSansJP-Regular.ttf").
QString assetFile(const QString& relative);

}  // namespace kobarun
