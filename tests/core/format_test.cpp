/*
 * Checks the text helpers in format against fixed expected strings: rounding to a number of
 * decimals, clock times and durations from minutes, yen and grouped amounts, date forms, rate
 * labels, file sizes and alias lists.
 */
#include <gtest/gtest.h>

#include "core/model/format.h"

#include <limits>

using namespace kobarun;

// Ties round away from zero: 540/480 is 1.125 and gives 1.13, and -1.125 gives -1.13; -0.001 must
// print 0.00 with no minus sign.
TEST(FormatTest, FixedDecimalsRoundTiesAwayFromZero) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // 9.995 carries into a new leading digit, giving 10.00, and 1e20 must print every digit
    // instead of exponent form.
    const Case cases[] = {
        {540.0 / 480.0, 2, "1.13"}, {1.125, 2, "1.13"},       {1.124, 2, "1.12"},
        {0.0, 2, "0.00"},           {1.0, 2, "1.00"},         {2.675, 2, "2.68"},
        {0.005, 2, "0.01"},         {0.004, 2, "0.00"},       {9.995, 2, "10.00"},
        {-1.125, 2, "-1.13"},       {-0.001, 2, "0.00"},      {1.05, 1, "1.1"},
        {0.25, 1, "0.3"},           {123456.5, 0, "123457"},  {1e-7, 2, "0.00"},
        {1.75, 2, "1.75"},          {3.0 / 480.0, 2, "0.01"}, {1e20, 2, "100000000000000000000.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(format::fixed(c.value, c.decimals), QString::fromLatin1(c.text)) << c.value;
}

// hm keeps hours past 24, so 1500 gives 25:00; duration leaves out the minutes when they are zero
// (120 gives 2時間) but keeps 0時間 for spans under an hour.
TEST(FormatTest, TimesOfDayAndLengthsOfTime) {
    struct Case {
        std::int64_t minutes;
        const char* hm;
        const char* duration;
    };
    const Case cases[] = {
        {480, "08:00", "8時間"},
        {1020, "17:00", "17時間"},
        {0, "00:00", "0時間"},
        {1439, "23:59", "23時間59分"},
        {1500, "25:00", "25時間"},
        {90, "01:30", "1時間30分"},
        {120, "02:00", "2時間"},
        {5, "00:05", "0時間5分"},
        // Hours cut toward zero, the remainder kept non-negative.
        {-30, "00:30", "0時間30分"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format::hm(c.minutes), QString::fromUtf8(c.hm)) << c.minutes;
        EXPECT_EQ(format::duration(c.minutes), QString::fromUtf8(c.duration)) << c.minutes;
    }
}

// yen puts the minus before the yen sign, so -1500 gives -¥1,500; an unset rate gives different
// texts from rateLabel and rateText.
TEST(FormatTest, AmountsDatesAndRates) {
    EXPECT_EQ(format::yen(16875), "¥16,875");
    EXPECT_EQ(format::yen(0), "¥0");
    EXPECT_EQ(format::yen(1234567), "¥1,234,567");
    EXPECT_EQ(format::yen(-1500), "-¥1,500");
    EXPECT_EQ(format::grouped(999), "999");
    EXPECT_EQ(format::grouped(1000), "1,000");
    EXPECT_EQ(format::rateLabel(12000), "1人工 ¥12,000");
    EXPECT_EQ(format::rateLabel(std::nullopt), "未設定");
    EXPECT_EQ(format::rateText(std::nullopt), "単価未設定");
    EXPECT_EQ(format::date(QDate(2025, 4, 5)), "2025/04/05");
    EXPECT_EQ(format::compactDate(QDate(2025, 4, 5)), "20250405");
    EXPECT_EQ(format::japaneseDate(QDate(2025, 4, 5)), "2025年4月5日");
    EXPECT_EQ(format::dateTimeSeconds(DateTime::local(2025, 4, 5, 7, 8, 9)), "2025/04/05 07:08:09");
}

TEST(FormatTest, TiesHiddenByBinaryAndExtremes) {
    // 1.005 and 2.675 are stored just below the tie; as written they are ties and round up.
    EXPECT_EQ(format::fixed(1.005, 2), "1.01");
    // An exact binary tie, rounded away from zero to -3.
    EXPECT_EQ(format::fixed(-2.5, 0), "-3");
    // Rounding carries through both nines, giving 100.0.
    EXPECT_EQ(format::fixed(99.95, 1), "100.0");
    // At one decimal 1.125 is not a tie and gives 1.1.
    EXPECT_EQ(format::manDays(540.0 / 480.0, 1), "1.1");
    // The int64 minimum has no positive counterpart in int64, so this checks that the most
    // negative value is still grouped whole.
    EXPECT_EQ(format::grouped(std::numeric_limits<std::int64_t>::min()), "-9,223,372,036,854,775,808");
    // Only the date part of a DateTime is printed, so 23:59 still shows the 9th.
    EXPECT_EQ(format::date(DateTime::local(2025, 1, 9, 23, 59)), "2025/01/09");
}

// Under 1,048,576 bytes, sizes are whole KB rounded up, so 1 gives 1 KB and 1025 gives 2 KB, with
// 0 as 0 KB; from there up they show MB with one decimal and no grouping (1,073,741,823 gives
// 1024.0 MB), and from 1,073,741,824 bytes GB with two decimals.
TEST(FormatTest, FileSizesAsWindowsShowsThem) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 KB"},
        {1, "1 KB"},
        {1024, "1 KB"},
        {1025, "2 KB"},
        {524'288, "512 KB"},
        {1'048'575, "1,024 KB"},
        {1'048'576, "1.0 MB"},
        {144'610'450, "137.9 MB"},
        {1'073'741'823, "1024.0 MB"},
        {1'073'741'824, "1.00 GB"},
        {3'221'225'472 + 536'870'912, "3.50 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(format::fileSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    // Aliases are joined with 、 after a 別名： prefix.
    EXPECT_EQ(format::aliases({QStringLiteral("本町"), QStringLiteral("北浜")}), "別名：本町、北浜");
}
