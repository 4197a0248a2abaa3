#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <cstdint>
#include <functional>
#include <optional>

namespace kobarun {

// An instant with microsecond precision that remembers whether it is written as local time or as UTC.
// QDateTime keeps only milliseconds, and the data file keeps microseconds.
class DateTime {
public:
    DateTime() = default;

    // Local wall-clock fields in the system time zone.
    static DateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                          int microsecond = 0);
    static DateTime localDate(const QDate& date) { return local(date.year(), date.month(), date.day()); }
    static DateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int microsecond = 0);
    static DateTime fromMicroseconds(std::int64_t usSinceEpoch, bool isUtc);
    static DateTime fromQDateTime(const QDateTime& value);  // keeps the zone form (UTC or local)

    // The ISO-8601 forms: "2025-05-03", "2025-05-03T08:30", "2025-05-03 08:30:00.123456",
    // "20250503T083000", a trailing "Z" or numeric offset (yields UTC). Nothing else parses.
    static std::optional<DateTime> parse(const QString& text);
    static std::optional<DateTime> parse(std::string_view utf8);

    // "2025-05-03T08:30:00.000", "...00.123456" when the microseconds are not zero, "Z" for UTC.
    QString toIsoString() const;

    std::int64_t microsecondsSinceEpoch() const { return us_; }
    bool isUtc() const { return utc_; }

    // Fields in the value's own zone form (local fields for local values, UTC fields for UTC values).
    QDate date() const;
    QTime time() const;  // millisecond precision
    int year() const { return date().year(); }
    int month() const { return date().month(); }
    int day() const { return date().day(); }
    int microsecond() const;  // 0..999999 within the second
    QDateTime toQDateTime() const;

    DateTime toLocal() const { return fromMicroseconds(us_, false); }
    DateTime toUtc() const { return fromMicroseconds(us_, true); }

    // Local midnight of this value's calendar date.
    DateTime dayStart() const { return localDate(date()); }
    DateTime addMicroseconds(std::int64_t us) const { return fromMicroseconds(us_ + us, utc_); }
    DateTime addDays(int days) const;  // calendar days, keeping the wall-clock time

    // Instants compare regardless of their zone form.
    bool operator==(const DateTime& o) const { return us_ == o.us_ && utc_ == o.utc_; }
    bool sameInstant(const DateTime& o) const { return us_ == o.us_; }
    bool isBefore(const DateTime& o) const { return us_ < o.us_; }
    bool isAfter(const DateTime& o) const { return us_ > o.us_; }

private:
    DateTime(std::int64_t us, bool isUtc) : us_(us), utc_(isUtc) {}
    std::int64_t us_ = 0;
    bool utc_ = false;
};

// The program's clock. Tests replace it to fix "now" and "today".
namespace clock {
DateTime now();  // local time
inline QDate today() { return now().date(); }
void setNowForTesting(std::function<DateTime()> source);  // empty function restores the real clock
}  // namespace clock

}  // namespace kobarun
