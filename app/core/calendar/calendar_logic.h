#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/model/date_time.h"
#include "core/model/models.h"

namespace kobarun {

// The cells of a month view, weeks starting on Sunday: 35 or 42 cells, empty before the 1st and after the
// last day. A month outside 1..12 (or a year QDate cannot hold) gives 35 empty cells.
std::vector<std::optional<QDate>> monthGrid(int year, int month);

struct SubmissionCounts {
    int expected = 0;   // active employees considered for the day
    int submitted = 0;  // of those, how many have at least one report dated that day
    int missing = 0;    // expected − submitted on a day that requires reports, else 0
};

// Counts of one day. `employeeFilter` narrows to one employee; `today` is the caller's current date.
SubmissionCounts submissionCounts(const Data& data, const QDate& date, const std::optional<QString>& employeeFilter,
                                  const QDate& today);

// Whether reports are expected for `date`: not in the future, not before the system was taken into use,
// and not a calendar holiday.
bool isSubmissionRequired(const RecordList<CompanyHoliday>& companyHolidays, const QDate& date,
                          const std::optional<DateTime>& introducedAt, const QDate& today);

// Sunday, a national holiday, or a company holiday. Saturday is a working day.
bool isCalendarHoliday(const RecordList<CompanyHoliday>& companyHolidays, const QDate& date);

// Japan's national holidays under the law in force in each year from 2000 on (earlier years follow the law
// of 2000), computed without a stored table. Weekdays are 1 = Monday … 7 = Sunday.
class JapaneseHolidayCalendar {
public:
    using Table = std::map<QDate, QString>;

    // All national holidays of the year, in date order, including 国民の休日 and 振替休日.
    static Table forYear(int year);
    // The holiday name of the date, or none.
    static std::optional<QString> name(const QDate& date);

    // Day of the month of the n-th Monday.
    static int nthWeekday(int year, int month, int n);
    // Day of March / September of the equinox holiday (formula valid for 2000–2099).
    static int vernalEquinox(int year);
    static int autumnalEquinox(int year);
};

// Tells whether a date-time falls on one calendar date (in its own zone form, as DateTime::date() does),
// comparing integers instead of converting every value: scans over years of reports stay cheap.
class CalendarDayMatcher {
public:
    explicit CalendarDayMatcher(const QDate& day);
    bool matches(const DateTime& value) const;

private:
    QDate day_;
    std::int64_t localStart_ = 0, localEnd_ = 0;
    std::int64_t utcStart_ = 0, utcEnd_ = 0;
    bool exact_ = false;  // false when local midnights could not be pinned down (then convert each value)
};

}  // namespace kobarun
