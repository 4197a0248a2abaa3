#include "core/format.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <limits>

#include "core/assets.h"
#include "core/data_root.h"
#include "support/temp_root.h"

namespace kobarun {
namespace {

TEST(Format, DatesAreYearMonthDayWithSlashes) {
    EXPECT_EQ(dateText(QDate(2025, 5, 3)), "2025/05/03");
    EXPECT_EQ(dateText(QDate(1999, 12, 31)), "1999/12/31");
    EXPECT_EQ(dateText(DateTime::local(2025, 1, 9, 23, 59)), "2025/01/09");
}

struct FixedCase {
    double value;
    int decimals;
    const char* expected;
};

TEST(Format, FixedDecimalsRoundsExactTiesAwayFromZero) {
    const FixedCase cases[] = {
        {540.0 / 480.0, 2, "1.13"},  // printf's "%.2f" gives 1.12 (ties to even)
        {1.125, 2, "1.13"},
        {-1.125, 2, "-1.13"},
        {2.675, 2, "2.68"},          // binary 2.67499999…: the written value is a tie
        {1.005, 2, "1.01"},
        {0.125, 2, "0.13"},
        {1.25, 1, "1.3"},
        {0.05, 1, "0.1"},
        {9.995, 2, "10.00"},         // carry into the whole part
        {99.95, 1, "100.0"},
        {0.0, 2, "0.00"},
        {-0.001, 2, "0.00"},         // never "-0.00"
        {-0.0, 1, "0.0"},
        {1.124999, 2, "1.12"},
        {3.0, 0, "3"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {1.0 / 3.0, 2, "0.33"},
        {2.0 / 3.0, 2, "0.67"},
        {123456.789, 2, "123456.79"},
        {1e-7, 2, "0.00"},
        {1234567890123.5, 0, "1234567890124"},
    };
    for (const FixedCase& c : cases)
        EXPECT_EQ(fixedDecimals(c.value, c.decimals), QString::fromLatin1(c.expected))
            << c.value << " with " << c.decimals << " decimals";
    EXPECT_EQ(fixedDecimals(std::numeric_limits<double>::quiet_NaN(), 2), "-");
    EXPECT_EQ(fixedDecimals(std::numeric_limits<double>::infinity(), 2), "-");
}

TEST(Format, ManDaysCarryTheUnit) {
    EXPECT_EQ(manDaysText(540.0 / 480.0), "1.13人工");
    EXPECT_EQ(manDaysText(540.0 / 480.0, 1), "1.1人工");
    EXPECT_EQ(manDaysText(0.0), "0.00人工");
}

TEST(Format, YenAndGroupedNumbers) {
    const std::pair<std::int64_t, const char*> grouped[] = {
        {0, "0"},         {7, "7"},           {999, "999"},         {1000, "1,000"},
        {16875, "16,875"}, {100000, "100,000"}, {1234567, "1,234,567"}, {-1500, "-1,500"},
        {-999, "-999"},
    };
    for (const auto& [value, text] : grouped) EXPECT_EQ(groupedNumber(value), QString::fromLatin1(text)) << value;
    EXPECT_EQ(groupedNumber(std::numeric_limits<std::int64_t>::min()), "-9,223,372,036,854,775,808");

    EXPECT_EQ(yenText(16875), "¥16,875");
    EXPECT_EQ(yenText(0), "¥0");
    EXPECT_EQ(yenText(-1500), "-¥1,500");
    EXPECT_EQ(yenText(1000000), "¥1,000,000");
}

TEST(Format, RateLabel) {
    EXPECT_EQ(rateLabel(std::nullopt), "未設定");
    EXPECT_EQ(rateLabel(12000), "1人工 ¥12,000");
    EXPECT_EQ(rateLabel(0), "1人工 ¥0");
}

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
