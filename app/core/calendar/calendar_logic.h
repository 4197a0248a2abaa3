#pragma once

#include <QDate>
#include <QString>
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

// One calendar day as the calendar and the home page tell it: its holidays, whether reports were due, who
// filed and who did not. `employeeFilter` narrows people and reports to one employee.
struct CalendarDay {
    QDate date;
    std::optional<QString> holidayName;         // national holiday
    std::optional<QString> companyHolidayName;  // the first company holiday stored for the day
    bool isToday = false;
    bool isLater = false;               // after today: nothing is due yet
    std::optional<QDate> introducedOn;  // the date of Data.introducedAt
    bool beforeIntroduction = false;    // before introducedOn: submissions are not checked
    bool required = false;              // reports were due (isSubmissionRequired)
    int expected = 0;                   // active employees considered
    RecordList<Employee> submitted;     // considered employees with a report that day, in stored order
    RecordList<Employee> missing;       // considered employees without one, only on a day that required them
    RecordList<Report> reports;         // the day's reports (the filtered employee's only), in stored order

    bool isSunday() const { return date.dayOfWeek() == 7; }
    bool isSaturday() const { return date.dayOfWeek() == 6; }
    // Sunday, a national holiday, or a company holiday.
    bool isHoliday() const { return isSunday() || holidayName || companyHolidayName; }
    SubmissionCounts counts() const { return {expected, int(submitted.size()), int(missing.size())}; }
};

CalendarDay calendarDay(const Data& data, const QDate& date, const std::optional<QString>& employeeFilter,
                        const QDate& today);
// Every day from `first` to `last` (inclusive), in order, gathered in one pass over the reports.
std::vector<CalendarDay> calendarDays(const Data& data, const QDate& first, const QDate& last,
                                      const std::optional<QString>& employeeFilter, const QDate& today);

// Counts of one day. `employeeFilter` narrows to one employee; `today` is the caller's current date.
SubmissionCounts submissionCounts(const Data& data, const QDate& date, const std::optional<QString>& employeeFilter,
                                  const QDate& today);

// Whether reports are expected for `date`: not in the future, not before the system was taken into use,
// and not a calendar holiday.
bool isSubmissionRequired(const RecordList<CompanyHoliday>& companyHolidays, const QDate& date,
                          const std::optional<DateTime>& introducedAt, const QDate& today);

// Sunday, a national holiday, or a company holiday. Saturday is a working day.
bool isCalendarHoliday(const RecordList<CompanyHoliday>& companyHolidays, const QDate& date);

// What a range of days would add as company holidays: one record per day, leaving out national holidays
// (never company holidays) and days that already are company holidays (kept as they are).
struct CompanyHolidayPlan {
    std::vector<QDate> days;              // to add, in date order
    std::vector<QDate> nationalHolidays;  // left out
    std::vector<QDate> alreadySet;        // left out
};
CompanyHolidayPlan planCompanyHolidays(const RecordList<CompanyHoliday>& companyHolidays, const QDate& first,
                                       const QDate& last);
// Appends the planned days, each at local midnight and named `name`.
void addCompanyHolidays(RecordList<CompanyHoliday>& companyHolidays, const CompanyHolidayPlan& plan,
                        const QString& name);

// What switching the company holiday of one day does: a day with one stored loses it (the first stored for
// the day), any other day becomes one named "会社休日". A national holiday is refused either way: it needs no
// company holiday, and one stored on such a day stays as it is.
struct CompanyHolidayToggle {
    enum Kind { add, remove, refused };
    Kind kind = refused;
    std::shared_ptr<CompanyHoliday> removed;  // remove: the record to take out
    CompanyHolidayPlan plan;                  // add: the one day
    QString refusal;                          // refused: why, as the switch's tip says it

    static QString defaultName() { return QStringLiteral("会社休日"); }
};
CompanyHolidayToggle companyHolidayToggle(const RecordList<CompanyHoliday>& companyHolidays, const QDate& date);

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

}  // namespace kobarun
