#include "core/model/format.h"

#include <QByteArray>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kobarun::format {

namespace {
QString pad(int v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); }
}  // namespace

QString date(const QDate& d) {
    return pad(d.year(), 4) + QLatin1Char('/') + pad(d.month(), 2) + QLatin1Char('/') + pad(d.day(), 2);
}
QString date(const DateTime& d) { return date(d.date()); }
QString compactDate(const QDate& d) { return pad(d.year(), 4) + pad(d.month(), 2) + pad(d.day(), 2); }
QString compactDate(const DateTime& d) { return compactDate(d.date()); }

// A time read with "Z" or an offset is kept as UTC: the clerk reads it on this computer's clock.
QString dateTimeMinutes(const DateTime& d) {
    const DateTime local = d.toLocal();
    const QTime t = local.time();
    return date(local.date()) + QLatin1Char(' ') + pad(t.hour(), 2) + QLatin1Char(':') + pad(t.minute(), 2);
}

QString dateTimeSeconds(const DateTime& d) {
    return dateTimeMinutes(d) + QLatin1Char(':') + pad(d.toLocal().time().second(), 2);
}

QString japaneseDate(const QDate& d) {
    return QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
}

namespace {
// Hours cut toward zero, minutes as the remainder in 0..59.
std::pair<std::int64_t, std::int64_t> hoursAndMinutes(std::int64_t minutes) {
    return {minutes / 60, ((minutes % 60) + 60) % 60};
}
}  // namespace

QString hm(std::int64_t minutes) {
    const auto [h, m] = hoursAndMinutes(minutes);
    return QStringLiteral("%1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0'));
}

QString duration(std::int64_t minutes) {
    const auto [h, m] = hoursAndMinutes(minutes);
    if (m == 0) return QStringLiteral("%1時間").arg(h);
    return QStringLiteral("%1時間%2分").arg(h).arg(m);
}

QString fixed(double value, int decimals) {
    if (!std::isfinite(value)) return QStringLiteral("0");
    // Round the shortest decimal text that reads back as the same double, so that a value printed as
    // 1.125 is treated as the tie it looks like, not as its binary neighbour 1.12499999...
    const double magnitude = std::fabs(value);
    char buf[64];
    int precision = 1;
    for (; precision < 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*e", precision - 1, magnitude);
        if (std::strtod(buf, nullptr) == magnitude) break;
    }
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, magnitude);
    // buf is "d.ddde±XX": digits and the power of ten of the first digit.
    QByteArray digits;
    const char* c = buf;
    for (; *c && *c != 'e'; ++c)
        if (*c >= '0' && *c <= '9') digits += *c;
    const int exponent = std::atoi(c + 1);
    // Keep the digits down to 10^-decimals.
    const int keep = exponent + 1 + decimals;
    QByteArray kept;
    if (keep > 0) {
        kept = digits.left(keep);
        while (kept.size() < keep) kept += '0';
        if (keep < digits.size() && digits[keep] >= '5') {
            int i = int(kept.size()) - 1;
            for (; i >= 0; --i) {
                if (kept[i] == '9') {
                    kept[i] = '0';
                } else {
                    kept[i] = char(kept[i] + 1);
                    break;
                }
            }
            if (i < 0) kept.prepend('1');
        }
    } else if (keep == 0 && !digits.isEmpty() && digits[0] >= '5') {
        kept = "1";
    } else {
        kept = "0";
    }
    // kept is the rounded value times 10^decimals.
    while (kept.size() < decimals + 1) kept.prepend('0');
    QString text = QString::fromLatin1(kept.left(kept.size() - decimals));
    if (decimals > 0) text += QLatin1Char('.') + QString::fromLatin1(kept.right(decimals));
    const bool isZero = kept.count('0') == kept.size();
    if (value < 0 && !isZero) text.prepend(QLatin1Char('-'));
    return text;
}

QString grouped(std::int64_t value) {
    const bool negative = value < 0;
    // Work on the magnitude as unsigned so the most negative value has a text too.
    std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(value) : std::uint64_t(value);
    QString digits = QString::number(magnitude);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return negative ? QLatin1Char('-') + digits : digits;
}

QString yen(std::int64_t value) {
    if (value < 0) return QStringLiteral("-¥") + grouped(value).mid(1);
    return QStringLiteral("¥") + grouped(value);
}

QString rateLabel(const std::optional<std::int64_t>& rate) {
    return rate ? QStringLiteral("1人工 ") + yen(*rate) : QStringLiteral("未設定");
}

QString rateText(const std::optional<std::int64_t>& rate) {
    return rate ? QStringLiteral("1人工 ") + yen(*rate) : QStringLiteral("単価未設定");
}

QString fileSize(std::int64_t bytes) {
    constexpr std::int64_t kb = 1024, mb = kb * 1024, gb = mb * 1024;
    if (bytes < mb) return grouped(bytes <= 0 ? 0 : (bytes + kb - 1) / kb) + QStringLiteral(" KB");
    if (bytes < gb) return fixed(double(bytes) / double(mb), 1) + QStringLiteral(" MB");
    return fixed(double(bytes) / double(gb), 2) + QStringLiteral(" GB");
}

QString aliases(const QStringList& names) { return QStringLiteral("別名：") + names.join(QStringLiteral("、")); }

}  // namespace kobarun::format
