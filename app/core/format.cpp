/*
 * Turns dates, decimals, whole numbers and yen amounts into fixed display text without consulting
 * the locale. yenText and rateLabel build on groupedNumber, and manDaysText builds on
 * fixedDecimals.
 */
#include "format.h"

#include <charconv>
#include <cmath>
#include <string>

namespace kobarun {

QString dateText(const QDate& date) { return date.toString(QStringLiteral("yyyy/MM/dd")); }

QString dateText(const DateTime& value) { return dateText(value.date()); }

QString fixedDecimals(double value, int decimals) {
    if (!std::isfinite(value)) return QStringLiteral("-");
    if (decimals < 0) decimals = 0;

    // The shortest text that reads back as the same double is what a person typed or a calculator shows;
    // rounding that text (not the binary value) makes exact decimal ties round away from zero.
    char buffer[512];
    // With chars_format::fixed and no precision, to_chars writes the shortest fixed digits that
    // read back as the same double. The magnitude is used so that the sign is added once, at the
    // end.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    if (result.ec != std::errc()) return QStringLiteral("-");
    const std::string text(buffer, result.ptr);
    const std::size_t point = text.find('.');
    std::string whole = point == std::string::npos ? text : text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);

    bool roundUp = false;
    if (fraction.size() > std::size_t(decimals)) {
        // Only the first dropped digit decides: 2.675 with two decimals keeps "67", sees '5' and
        // rounds up to "268".
        roundUp = fraction[std::size_t(decimals)] >= '5';
        fraction.resize(std::size_t(decimals));
    } else {
        fraction.append(std::size_t(decimals) - fraction.size(), '0');
    }
    std::string digits = whole + fraction;
    // The carry moves left through nines and may add a digit. For example, 9.996 with two decimals
    // gives "999", then "000" with a leading 1 inserted, so "10.00".
    if (roundUp) {
        std::size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                break;
            }
            if (i == 0) digits.insert(digits.begin(), '1');
        }
    }
    const std::size_t wholeLength = digits.size() - std::size_t(decimals);
    std::string out = digits.substr(0, wholeLength);
    if (decimals > 0) out += '.' + digits.substr(wholeLength);
    // A result that rounds to all zeros, such as -0.004 with two decimals, gets no minus sign.
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    if (value < 0 && !zero) out.insert(out.begin(), '-');
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString manDaysText(double manDays, int decimals) {
    return fixedDecimals(manDays, decimals) + QStringLiteral("人工");
}

QString groupedNumber(std::int64_t value) {
    // Through the unsigned magnitude so that the smallest int64 has one too.
    std::uint64_t magnitude = value < 0 ? std::uint64_t(0) - std::uint64_t(value) : std::uint64_t(value);
    std::string digits = std::to_string(magnitude);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it: in "16875",
        // before the '8'.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    if (value < 0) out.insert(out.begin(), '-');
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString yenText(std::int64_t value) {
    QString digits = groupedNumber(value);
    // groupedNumber's text starts with '-' for a negative value; mid(1) drops it so the sign can
    // come before ¥.
    if (value < 0) return QStringLiteral("-¥") + digits.mid(1);
    return QStringLiteral("¥") + digits;
}

QString rateLabel(const std::optional<std::int64_t>& rate) {
    if (!rate) return QStringLiteral("未設定");
    return QStringLiteral("1人工 ") + yenText(*rate);
}

}  // namespace kobarun
