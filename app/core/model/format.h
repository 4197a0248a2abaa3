#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "core/model/date_time.h"

namespace kobarun::format {

// "yyyy/MM/dd"
QString date(const QDate& d);
QString date(const DateTime& d);
// "yyyyMMdd" (file names)
QString compactDate(const QDate& d);
QString compactDate(const DateTime& d);
// "yyyy/MM/dd HH:mm:ss" and "yyyy/MM/dd HH:mm"
QString dateTimeSeconds(const DateTime& d);
QString dateTimeMinutes(const DateTime& d);
// "yyyy年M月d日"
QString japaneseDate(const QDate& d);

// A time of day as "HH:mm": 480 gives "08:00", 1500 gives "25:00". Hours are cut toward zero, the
// minutes are the non-negative remainder.
QString hm(std::int64_t minutes);
// A length of time: "2時間", "1時間30分".
QString duration(std::int64_t minutes);

// A real number with a fixed number of decimals, exact ties rounded away from zero as a calculator does
// (540 ÷ 480 = 1.125 gives "1.13"). printf's tie rule is not used.
QString fixed(double value, int decimals);
// Man-days with two decimals ("1.13"), or one decimal on the home page.
inline QString manDays(double value, int decimals = 2) { return fixed(value, decimals); }

// Whole number with "," between groups of three digits ("#,###"; 0 gives "0").
QString grouped(std::int64_t value);
// "¥16,875"
QString yen(std::int64_t value);
// "1人工 ¥12,000", or "未設定" when absent.
QString rateLabel(const std::optional<std::int64_t>& rate);
// The rate text of the people rows: "1人工 ¥12,000", or "単価未設定" when absent.
QString rateText(const std::optional<std::int64_t>& rate);

// A file size as Windows shows it: whole kilobytes (rounded up) below 1 MB, then "137.9 MB", "2.35 GB"
// (1 KB = 1024 bytes).
QString fileSize(std::int64_t bytes);
// A site's other names: "別名：本町、北浜".
QString aliases(const QStringList& names);

}  // namespace kobarun::format
