/*
 * Checks that the data root and the assets folder come from their environment variables, with the
 * path cleaned, and what each falls back to when its variable is empty or unset.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/output/assets.h"
#include "core/storage/data_root.h"
#include "support/scoped_env.h"
#include "support/temp_root.h"

namespace kobarun {
namespace {

TEST(DataRoot, EnvironmentVariableWinsWhenNotEmpty) {
    testing::ScopedEnv guard("KOBARUN_DATA_DIR");
    testing::TempRoot root;
    // The sub/.. step and the trailing slash are cleaned away, leaving root/data.
    qputenv("KOBARUN_DATA_DIR", (root.path() + "/sub/../data/").toUtf8());
    EXPECT_EQ(dataRootFromEnvironment(), QDir::cleanPath(root.path() + "/data"));

    // An empty value counts as unset: the root falls back to the HanamokuManager folder in the
    // generic data location.
    qputenv("KOBARUN_DATA_DIR", "");
    EXPECT_EQ(
        dataRootFromEnvironment(),
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/HanamokuManager"));
    qunsetenv("KOBARUN_DATA_DIR");
    EXPECT_TRUE(dataRootFromEnvironment().endsWith("/HanamokuManager"));
}

TEST(Assets, EnvironmentThenSourceTree) {
    testing::ScopedEnv guard("KOBARUN_ASSETS_DIR");
    testing::TempRoot root;
    qputenv("KOBARUN_ASSETS_DIR", root.path().toUtf8());
    EXPECT_EQ(assetsDir(), QDir::cleanPath(root.path()));
    EXPECT_EQ(assetFile("fonts/x.ttf"), QDir::cleanPath(root.path()) + "/fonts/x.ttf");

    // Without the variable the assets folder is looked for elsewhere; the existing font file
    // proves a real folder was found.
    qunsetenv("KOBARUN_ASSETS_DIR");
    // The test program has no "assets" beside it: the source tree's folder, which holds the fonts.
    EXPECT_TRUE(QFileInfo(assetFile("fonts/NotoSansJP-Regular.ttf")).isFile()) << assetsDir().toStdString();
}

}  // namespace
}  // namespace kobarun
