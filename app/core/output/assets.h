#pragma once

#include <QString>

namespace kobarun {

// The folder holding fonts/ and the other program assets:
// KOBARUN_ASSETS_DIR when set and not empty; else "assets" beside the executable when it exists (the
// installed program); else the source tree's app/assets (development builds and tests).
QString assetsDir();

// A file below the assets folder, e.g. assetFile("fonts/NotoSansJP-Regular.ttf").
QString assetFile(const QString& relative);

// The copyright notices and licences of the libraries, fonts and icons shipped with the program (UTF-8),
// in the assets folder.
QString thirdPartyNoticesFile();

// Its text. A FormatError saying what is wrong (in Japanese, with the file's place) when the file is
// missing, cannot be read or is empty.
QString readThirdPartyNotices();

}  // namespace kobarun
