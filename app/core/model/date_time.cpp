/*
 * Implements DateTime as signed microseconds since the Unix epoch plus a flag for UTC or local
 * form, using QDateTime for calendar work and adding back the sub-millisecond part that QDateTime
 * cannot hold. Parsing matches one regular expression and checks the fields. It then reads the
 * wall clock either as local time, or as UTC shifted by the written offset. Local dates go through
 * a per-thread cache of days that have one UTC offset. The clock namespace returns a source
 * installed by tests, guarded by a mutex, or else the system clock.
 */
#include "core/model/date_time.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <array>
#include <chrono>
#include <mutex>

namespace kobarun {

namespace {

constexpr std::int64_t kUsPerMs = 1000;
constexpr std::int64_t kUsPerSecond = 1000000;
// Six-digit years reach past what microseconds since the epoch can count (about 292,000 years); within
// this bound every value, a day or an offset added, still fits.
constexpr int kMaxYear = 99999;

// Rounds toward negative infinity, where C++ division cuts toward zero: floorDiv(-1500, 1000)
// gives -2, not -1. Without this, instants before 1970 would land in the next millisecond, second
// or day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Dropping the sub-millisecond part by flooring maps -1 µs to millisecond -1, the one before the
// epoch.
QDateTime qdt(std::int64_t us, bool isUtc) {
    const std::int64_t ms = floorDiv(us, kUsPerMs);
    return isUtc ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

QString pad(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

// Years 0..9999 get four digits, others a sign and six digits: -5 gives "-000005" and 12345 gives
// "+012345", both forms that parse() reads back.
QString yearText(int y) {
    if (y >= 0 && y <= 9999) return pad(y, 4);
    return (y < 0 ? QStringLiteral("-") : QStringLiteral("+")) + pad(std::abs(y), 6);
}

}  // namespace

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    const QDateTime v(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
    return DateTime(v.toMSecsSinceEpoch() * kUsPerMs + microsecond, false);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    const QDateTime v(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
    return DateTime(v.toMSecsSinceEpoch() * kUsPerMs + microsecond, true);
}

DateTime DateTime::fromMicroseconds(std::int64_t usSinceEpoch, bool isUtc) { return DateTime(usSinceEpoch, isUtc); }

DateTime DateTime::fromQDateTime(const QDateTime& value) {
    // An OffsetFromUTC value counts as UTC because only the instant is kept and its offset is
    // dropped; QDateTime supplies no microseconds.
    const bool isUtc = value.timeSpec() == Qt::UTC || value.timeSpec() == Qt::OffsetFromUTC;
    return DateTime(value.toMSecsSinceEpoch() * kUsPerMs, isUtc);
}

std::optional<DateTime> DateTime::parse(std::string_view utf8) {
    return parse(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

std::optional<DateTime> DateTime::parse(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral("^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
                       "(?:[T ](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
                       "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    int micro = 0;
    if (!m.captured(7).isEmpty()) {
        // Fraction digits are padded and cut to six, truncating rather than rounding: ".5" gives
        // 500000 and ".1234567" gives 123456.
        const QString digits = (m.captured(7) + QStringLiteral("000000")).left(6);
        micro = digits.toInt();
    }
    // The year bound is checked before QDate is built, so the arithmetic further down stays in
    // range.
    if (year < -kMaxYear || year > kMaxYear) return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const bool zoned = !m.captured(8).isEmpty();
    if (!zoned) {
        const QDateTime v(date, QTime(hour, minute, second), Qt::LocalTime);
        // A local wall-clock time that QDateTime reports as invalid yields no value.
        if (!v.isValid()) return std::nullopt;
        return DateTime(v.toMSecsSinceEpoch() * kUsPerMs + micro, false);
    }
    // The written wall clock is read as UTC and the offset is then undone:
    // "2025-05-03T08:30+09:00" becomes 2025-05-02 23:30 UTC, because "+" subtracts and "-" adds.
    const QDateTime v(date, QTime(hour, minute, second), Qt::UTC);
    std::int64_t us = v.toMSecsSinceEpoch() * kUsPerMs + micro;
    if (!m.captured(9).isEmpty()) {
        const int offHours = m.captured(10).toInt();
        const int offMinutes = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
        if (offMinutes > 59) return std::nullopt;
        const std::int64_t offset = (std::int64_t(offHours) * 60 + offMinutes) * 60 * kUsPerSecond;
        us += (m.captured(9) == QLatin1String("-")) ? offset : -offset;
    }
    // An offset can carry the instant past the last year that is written and read again.
    static const std::int64_t first =
        QDateTime(QDate(-kMaxYear, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() * kUsPerMs;
    // The last microsecond of year 99999 is the millisecond after 23:59:59.999, times 1000, minus
    // one.
    static const std::int64_t last =
        (QDateTime(QDate(kMaxYear, 12, 31), QTime(23, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch() + 1) * kUsPerMs - 1;
    if (us < first || us > last) return std::nullopt;
    return DateTime(us, true);
}

QString DateTime::toIsoString() const {
    const QDateTime v = toQDateTime();
    const QDate d = v.date();
    const QTime t = v.time();
    const int micro = microsecond();
    QString s = yearText(d.year()) + QLatin1Char('-') + pad(d.month(), 2) + QLatin1Char('-') + pad(d.day(), 2) +
                QLatin1Char('T') + pad(t.hour(), 2) + QLatin1Char(':') + pad(t.minute(), 2) + QLatin1Char(':') +
                pad(t.second(), 2) + QLatin1Char('.') + pad(micro / 1000, 3);
    // Three more digits appear only when the sub-millisecond part is non-zero: 123456 µs gives
    // ".123456", while 123000 µs gives ".123".
    if (micro % 1000 != 0) s += pad(micro % 1000, 3);
    if (utc_) s += QLatin1Char('Z');
    return s;
}

QDateTime DateTime::toQDateTime() const { return qdt(us_, utc_); }
namespace {

// 2440588 is the Julian day number of 1970-01-01, so epoch day 0 maps to that date.
constexpr std::int64_t kUsPerDay = std::int64_t(86400) * kUsPerSecond;
constexpr std::int64_t kUnixEpochJulianDay = 2440588;

// A local calendar day as the instants it spans, [start, end).
struct LocalDay {
    std::int64_t start = 0;
    std::int64_t end = 0;  // empty while end <= start
    QDate date;
};

// Turning an instant into a local date through QDateTime asks the time zone every time, and pages ask it
// for every report of years; days asked for recently are kept per thread. Only days with one UTC offset
// throughout are kept: there every instant between the two midnights has that date.
QDate localDateOf(std::int64_t us) {
    thread_local std::array<LocalDay, 1024> days{};  // years of days without two sharing a place
    // The slot is the UTC day number masked to 0..1023, which works because the size is a power of
    // two. A negative day number wraps when cast, yet the mask still gives a valid index.
    LocalDay& slot = days[std::size_t(floorDiv(us, kUsPerDay)) & (days.size() - 1)];
    // A default slot has start == end == 0, so it never matches until it is filled.
    if (slot.start <= us && us < slot.end) return slot.date;
    const QDate d = qdt(us, false).date();
    const QDateTime start = d.startOfDay(Qt::LocalTime);
    const QDateTime end = d.addDays(1).startOfDay(Qt::LocalTime);
    // A day is kept only if both midnights exist at 00:00, it is exactly 86,400,000 ms long, and
    // its start and last millisecond share an offset. Days with an offset change are asked of
    // QDateTime each time.
    if (start.isValid() && end.isValid() && start.time() == QTime(0, 0) && end.time() == QTime(0, 0) &&
        end.toMSecsSinceEpoch() - start.toMSecsSinceEpoch() == kUsPerDay / kUsPerMs &&
        start.offsetFromUtc() == end.addMSecs(-1).offsetFromUtc())
        slot = {start.toMSecsSinceEpoch() * kUsPerMs, end.toMSecsSinceEpoch() * kUsPerMs, d};
    return d;
}

}  // namespace

QDate DateTime::date() const {
    // UTC dates need no time zone: day number plus Julian epoch, so -1 µs gives Julian day
    // 2440587, which is 1969-12-31.
    if (utc_) return QDate::fromJulianDay(floorDiv(us_, kUsPerDay) + kUnixEpochJulianDay);
    return localDateOf(us_);
}
QTime DateTime::time() const { return toQDateTime().time(); }

int DateTime::microsecond() const {
    // Subtracting the floored second keeps the result in 0..999999: -1 µs gives 999999.
    const std::int64_t within = us_ - floorDiv(us_, kUsPerSecond) * kUsPerSecond;
    return int(within);
}

DateTime DateTime::addDays(int days) const {
    const QDateTime v = toQDateTime().addDays(days);
    // QDateTime::addDays works in milliseconds, so the microseconds below the millisecond are
    // carried over by hand.
    const std::int64_t subMs = us_ - floorDiv(us_, kUsPerMs) * kUsPerMs;
    return DateTime(v.toMSecsSinceEpoch() * kUsPerMs + subMs, utc_);
}

namespace clock {

namespace {
std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}
std::function<DateTime()>& source() {
    static std::function<DateTime()> s;
    return s;
}
}  // namespace

DateTime now() {
    {
        std::lock_guard<std::mutex> lock(sourceMutex());
        // The installed source runs while the lock is held, so it must not call now() or
        // setNowForTesting().
        if (source()) return source()();
    }
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The system clock's instant is returned in local form, which is the form today() reads its
    // date from.
    return DateTime::fromMicroseconds(us, false);
}

void setNowForTesting(std::function<DateTime()> s) {
    std::lock_guard<std::mutex> lock(sourceMutex());
    // Moving in an empty function makes source() test false, so now() falls back to the system
    // clock.
    source() = std::move(s);
}

}  // namespace clock

}  // namespace kobarun
