#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/assets.h"
#include "core/data_root.h"
#include "support/temp_root.h"

namespace kobarun {
namespace {

// Restores an environment variable after the test.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    ~EnvGuard() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

TEST(DataRoot, EnvironmentVariableWinsWhenNotEmpty) {
    EnvGuard guard("KOBARUN_DATA_DIR");
    testing::TempRoot root;
    qputenv("KOBARUN_DATA_DIR", (root.path() + "/sub/../data/").toUtf8());
    EXPECT_EQ(dataRootFromEnvironment(), QDir::cleanPath(root.path() + "/data"));

    qputenv("KOBARUN_DATA_DIR", "");
    EXPECT_EQ(dataRootFromEnvironment(),
              QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/HanamokuManager"));
    qunsetenv("KOBARUN_DATA_DIR");
    EXPECT_TRUE(dataRootFromEnvironment().endsWith("/HanamokuManager"));
}

TEST(Assets, EnvironmentThenSourceTree) {
    EnvGuard guard("KOBARUN_ASSETS_DIR");
    testing::TempRoot root;
    qputenv("KOBARUN_ASSETS_DIR", root.path().toUtf8());
    EXPECT_EQ(assetsDir(), QDir::cleanPath(root.path()));
    EXPECT_EQ(assetFile("fonts/x.ttf"), QDir::cleanPath(root.path()) + "/fonts/x.ttf");

    qunsetenv("KOBARUN_ASSETS_DIR");
    // The test program has no "assets" beside it: the source tree's folder, which holds the fonts.
    EXPECT_TRUE(QFileInfo(assetFile("fonts/NotoSansJP-Regular.ttf")).isFile()) << assetsDir().toStdString();
}

}  // namespace
}  // namespace kobarun
