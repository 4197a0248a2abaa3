#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>

#include "date_time.h"

namespace kobarun {

// Display forms shared by the pages and the PDF/CSV outputs. All are independent of the locale.

// "2025/05/03".
QString dateText(const QDate& date);
QString dateText(const DateTime& value);  // its calendar date in its own zone form

// `value` with exactly `decimals` digits after the point, rounded as a calculator does: from the shortest
// decimal form of the double, exact ties away from zero (1.125 -> "1.13", 2.675 -> "2.68",
// -1.125 -> "-1.13"). Never "-0.00". Not-finite values give "-".
QString fixedDecimals(double value, int decimals);

// Man-days: fixedDecimals followed by "人工" ("1.13人工"); pages use two decimals, the home page one.
QString manDaysText(double manDays, int decimals = 2);

// Whole number in the pattern "#,###": "16,875", "0", "-1,500".
QString groupedNumber(std::int64_t value);

// Amount in yen: "¥16,875", "¥0", "-¥1,500".
QString yenText(std::int64_t value);

// A rate per man-day: "1人工 ¥12,000", or "未設定" when there is none.
QString rateLabel(const std::optional<std::int64_t>& rate);

}  // namespace kobarun
