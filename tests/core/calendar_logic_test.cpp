/*
 * Checks the holiday and submission logic of the calendar code. JapaneseHolidayCalendar is
 * compared year by year with a CSV reference list from 2000 to 2050, after mapping the reference
 * names to the program's names. It is also checked on hand-picked dates and in its steps: nth
 * Monday, equinox days, and years far outside the list. The later tests build employees, reports
 * and company holidays in a SubmissionFixture and check that single days, day ranges, counts and
 * isSubmissionRequired give the same answers. They also check that planning and toggling company
 * holidays skip national and existing holidays without changing the list they read.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <map>
#include <span>
#include <tuple>

#include "core/calendar/calendar_logic.h"

using namespace kobarun;

namespace {

using Table = JapaneseHolidayCalendar::Table;

// The program's name for an entry of the reference list, mapping only the differences that the fixture's
// notes explain.
QString programName(const QDate& date, const QString& referenceName) {
    // Only the listed differences are mapped; any other reference name, including "休日（祝日扱い）" on
    // other dates, passes through unchanged and would then show as a mismatch.
    if (referenceName == QStringLiteral("休日")) return QStringLiteral("国民の休日");
    if (referenceName.endsWith(QStringLiteral(" 振替休日"))) return QStringLiteral("振替休日");
    if (referenceName == QStringLiteral("休日（祝日扱い）")) {
        if (date == QDate(2019, 5, 1)) return QStringLiteral("即位の日");
        if (date == QDate(2019, 10, 22)) return QStringLiteral("即位礼正殿の儀");
    }
    if (referenceName == QStringLiteral("体育の日（スポーツの日）") && date.year() < 2020)
        return QStringLiteral("体育の日");
    return referenceName;
}

// date -> name of the reference list, in the program's names.
std::map<QDate, QString> referenceHolidays() {
    // KOBARUN_FIXTURES_DIR is joined to the file name as a string literal at compile time.
    QFile file(QStringLiteral(KOBARUN_FIXTURES_DIR "/japanese_holidays_2000_2050.csv"));
    // EXPECT rather than ASSERT, since ASSERT_* cannot be used in a function returning a value; an
    // unopened file yields an empty map that the caller's ASSERT_GT then rejects.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    std::map<QDate, QString> result;
    bool header = true;
    // trimmed() also strips a trailing carriage return, so lines ending in CRLF parse as well.
    for (const QByteArray& rawLine : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        // Blank and '#' lines are skipped before the header check, so notes may stand above the
        // header.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (header) {
            EXPECT_EQ(line, QStringLiteral("date,name"));
            header = false;
            continue;
        }
        const QStringList fields = line.split(QLatin1Char(','));
        EXPECT_EQ(fields.size(), 2) << line.toStdString();
        const QDate date = QDate::fromString(fields[0], Qt::ISODate);
        EXPECT_TRUE(date.isValid()) << line.toStdString();
        // A date appearing twice keeps the name of its last line.
        result[date] = programName(date, fields[1]);
    }
    return result;
}

QString describe(const QDate& d, const QString& name) { return d.toString(Qt::ISODate) + QLatin1Char(' ') + name; }

// Only the date is set; the name keeps its default, which the tests that need a name overwrite.
std::shared_ptr<CompanyHoliday> companyHoliday(const DateTime& at) {
    auto h = std::make_shared<CompanyHoliday>();
    h->date = at;
    return h;
}

}  // namespace

TEST(JapaneseHolidayCalendarTest, MatchesIndependentListForEveryYearFrom2000To2050) {
    const std::map<QDate, QString> reference = referenceHolidays();
    // More than 850 entries and a first date of 1 January 2000 guard against a truncated or wrong
    // fixture.
    ASSERT_GT(reference.size(), 850u);
    ASSERT_EQ(reference.begin()->first, QDate(2000, 1, 1));
    for (int year = 2000; year <= 2050; ++year) {
        const Table table = JapaneseHolidayCalendar::forYear(year);
        QStringList missing, extra;
        // The map is sorted by date, so lower_bound plus the year check visits exactly that year's
        // entries.
        for (auto it = reference.lower_bound(QDate(year, 1, 1)); it != reference.end() && it->first.year() == year;
             ++it) {
            const auto found = table.find(it->first);
            // A date with a different name appears in both lists, once under each name, so the
            // message shows both sides.
            if (found == table.end() || found->second != it->second) missing << describe(it->first, it->second);
        }
        for (const auto& [date, name] : table) {
            const auto found = reference.find(date);
            if (found == reference.end() || found->second != name) extra << describe(date, name);
        }
        EXPECT_TRUE(missing.isEmpty() && extra.isEmpty())
            << year << " reference only: " << missing.join(QStringLiteral("; ")).toStdString()
            << " / computed only: " << extra.join(QStringLiteral("; ")).toStdString();
    }
}

TEST(JapaneseHolidayCalendarTest, RulesOfNotableYears) {
    struct Case {
        QDate date;
        const char* name;  // nullptr: no holiday
    };
    // A null name means the date must have no holiday; these include Mondays that only became
    // holidays under other years' rules.
    const Case cases[] = {
        {QDate(2024, 2, 11), "建国記念の日"}, {QDate(2024, 2, 12), "振替休日"},   {QDate(2024, 9, 22), "秋分の日"},
        {QDate(2024, 9, 23), "振替休日"},     {QDate(2024, 3, 20), "春分の日"},   {QDate(2025, 5, 4), "みどりの日"},
        {QDate(2025, 5, 5), "こどもの日"},    {QDate(2025, 5, 6), "振替休日"},    {QDate(2025, 11, 24), "振替休日"},
        {QDate(2025, 9, 23), "秋分の日"},     {QDate(2026, 9, 21), "敬老の日"},   {QDate(2026, 9, 22), "国民の休日"},
        {QDate(2026, 9, 23), "秋分の日"},     {QDate(2020, 7, 23), "海の日"},     {QDate(2020, 7, 24), "スポーツの日"},
        {QDate(2020, 8, 10), "山の日"},       {QDate(2020, 7, 20), nullptr},      {QDate(2020, 10, 12), nullptr},
        {QDate(2020, 8, 11), nullptr},        {QDate(2021, 7, 22), "海の日"},     {QDate(2021, 7, 23), "スポーツの日"},
        {QDate(2021, 8, 8), "山の日"},        {QDate(2021, 8, 9), "振替休日"},    {QDate(2021, 10, 11), nullptr},
        {QDate(2019, 2, 23), nullptr},        {QDate(2020, 2, 23), "天皇誕生日"}, {QDate(2020, 2, 24), "振替休日"},
        {QDate(2022, 12, 31), nullptr},       {QDate(2025, 1, 13), "成人の日"},
    };
    // The law of earlier years: Monday holidays from 2000 and 2003, the old substitute and citizens'
    // holiday rules until 2006, 山の日 from 2016, the accession days of 2019, 体育の日 until 2019.
    const Case earlier[] = {
        {QDate(2000, 1, 10), "成人の日"},        {QDate(2000, 1, 15), nullptr},
        {QDate(2002, 7, 20), "海の日"},          {QDate(2002, 9, 15), "敬老の日"},
        {QDate(2002, 9, 16), "振替休日"},        {QDate(2003, 7, 21), "海の日"},
        {QDate(2003, 9, 15), "敬老の日"},        {QDate(2004, 9, 20), "敬老の日"},
        {QDate(2004, 9, 15), nullptr},           {QDate(2006, 4, 29), "みどりの日"},
        {QDate(2006, 5, 4), "国民の休日"},       {QDate(2003, 5, 4), nullptr},  // a Sunday stayed a Sunday
        {QDate(2001, 4, 30), "振替休日"},        {QDate(2007, 4, 29), "昭和の日"},
        {QDate(2007, 4, 30), "振替休日"},        {QDate(2007, 5, 4), "みどりの日"},
        {QDate(2008, 5, 6), "振替休日"},         {QDate(2009, 9, 22), "国民の休日"},
        {QDate(2015, 8, 11), nullptr},           {QDate(2016, 8, 11), "山の日"},
        {QDate(2018, 12, 23), "天皇誕生日"},     {QDate(2018, 12, 24), "振替休日"},
        {QDate(2018, 10, 8), "体育の日"},        {QDate(2019, 4, 30), "国民の休日"},
        {QDate(2019, 5, 1), "即位の日"},         {QDate(2019, 5, 2), "国民の休日"},
        {QDate(2019, 5, 6), "振替休日"},         {QDate(2019, 10, 14), "体育の日"},
        {QDate(2019, 12, 23), nullptr},          {QDate(2022, 10, 10), "スポーツの日"},
        {QDate(2019, 10, 22), "即位礼正殿の儀"},
    };
    // A span per array lets one loop walk both tables without copying them.
    for (const std::span<const Case> table : {std::span<const Case>(cases), std::span<const Case>(earlier)}) {
        for (const Case& c : table) {
            const std::optional<QString> name = JapaneseHolidayCalendar::name(c.date);
            // The streamed failure message is built only when the check fails, that is when name
            // holds a value, so the dereference in the else branch only runs then.
            if (c.name)
                EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.date.toString(Qt::ISODate).toStdString();
            else
                EXPECT_FALSE(name) << c.date.toString(Qt::ISODate).toStdString() << " " << name->toStdString();
        }
    }
    // No day of 2019 may carry 天皇誕生日, whatever its date.
    for (const auto& [date, name] : JapaneseHolidayCalendar::forYear(2019))
        EXPECT_NE(name, QStringLiteral("天皇誕生日")) << date.toString(Qt::ISODate).toStdString();

    // Years before 2000 follow the law of 2000: the same names on the same rules.
    const auto names = [](int year) {
        // Collects only the names of a year's table, so presence can be checked without knowing
        // the dates.
        QStringList out;
        for (const auto& [date, name] : JapaneseHolidayCalendar::forYear(year)) out << name;
        return out;
    };
    EXPECT_EQ(JapaneseHolidayCalendar::name(QDate(1999, 12, 23)), QStringLiteral("天皇誕生日"));
    EXPECT_EQ(JapaneseHolidayCalendar::name(QDate(1999, 10, 11)), QStringLiteral("体育の日"));
    EXPECT_FALSE(JapaneseHolidayCalendar::name(QDate(1999, 8, 11)));
    EXPECT_TRUE(names(1995).contains(QStringLiteral("みどりの日")));
    EXPECT_FALSE(names(1995).contains(QStringLiteral("昭和の日")));
}

TEST(JapaneseHolidayCalendarTest, StepsOfTheTable) {
    // Returns the day of the month of the nth Monday: January 2025 starts on a Wednesday, so its
    // Mondays fall on 6 and 13 and the second is 13.
    EXPECT_EQ(JapaneseHolidayCalendar::nthWeekday(2025, 1, 2), 13);
    EXPECT_EQ(JapaneseHolidayCalendar::nthWeekday(2024, 7, 3), 15);  // July 2024 starts on a Monday
    EXPECT_EQ(JapaneseHolidayCalendar::nthWeekday(2023, 10, 2), 9);  // October 2023 starts on a Sunday
    EXPECT_EQ(JapaneseHolidayCalendar::nthWeekday(2022, 1, 1), 3);   // January 2022 starts on a Saturday
    struct Equinox {
        int year, vernal, autumnal;
    };
    const Equinox equinoxes[] = {{2024, 20, 22}, {2025, 20, 23}, {2026, 20, 23}, {2000, 20, 23},
                                 {2012, 20, 22}, {2044, 20, 22}, {2099, 20, 23}};
    for (const Equinox& e : equinoxes) {
        EXPECT_EQ(JapaneseHolidayCalendar::vernalEquinox(e.year), e.vernal) << e.year;
        EXPECT_EQ(JapaneseHolidayCalendar::autumnalEquinox(e.year), e.autumnal) << e.year;
    }
    // Years before 2000 make Y and Q negative: Q truncates toward zero, the result rounds toward -infinity.
    EXPECT_EQ(JapaneseHolidayCalendar::vernalEquinox(1999), 20);    // floor(-0.242194 + 20.69115 - 0)
    EXPECT_EQ(JapaneseHolidayCalendar::autumnalEquinox(1995), 22);  // floor(-1.21097 + 23.09 + 1), not Q = -2

    // Every table is in date order and never fails, whatever the year.
    for (int year : {1, 1900, 1999, 2100, 9999}) {
        // Years 1 and 9999 lie far outside the list, yet the table must still be built and hold
        // only dates of that year.
        const Table table = JapaneseHolidayCalendar::forYear(year);
        EXPECT_GE(table.size(), 12u) << year;  // far years may lose the equinox days (no such day)
        for (const auto& [date, name] : table) EXPECT_EQ(date.year(), year);
    }
    // QDate has no year 0, so that year has no holidays at all.
    EXPECT_TRUE(JapaneseHolidayCalendar::forYear(0).empty());
    // An invalid date has no holiday name.
    EXPECT_FALSE(JapaneseHolidayCalendar::name(QDate()));
}

TEST(MonthGridTest, ExamplesOfFiveAndSixWeeks) {
    struct Case {
        int year, month, cells, lead, days;
    };
    // Weeks start on Sunday, and lead is the number of empty cells before day 1: a month starting
    // on Sunday has lead 0, one starting on Saturday has lead 6.
    const Case cases[] = {
        {2026, 3, 35, 0, 31},  // starts on a Sunday
        {2026, 8, 42, 6, 31},  // starts on a Saturday: 6 + 31 > 35
        {2026, 2, 35, 0, 28},  // a four-week February, last week empty
        {2025, 11, 42, 6, 30}, {2024, 2, 35, 4, 29}, {2025, 6, 35, 0, 30}, {2025, 5, 35, 4, 31},
    };
    for (const Case& c : cases) {
        const auto grid = monthGrid(c.year, c.month);
        ASSERT_EQ(int(grid.size()), c.cells) << c.year << "-" << c.month;
        for (int i = 0; i < c.cells; ++i) {
            // Maps a cell to its day: with lead 6, cell 6 is day 1 and cells 0 to 5 are empty.
            const int day = i - c.lead + 1;
            if (day >= 1 && day <= c.days)
                EXPECT_EQ(grid[std::size_t(i)], QDate(c.year, c.month, day)) << c.month << " cell " << i;
            else
                EXPECT_FALSE(grid[std::size_t(i)]) << c.month << " cell " << i;
        }
    }
    // Even an invalid month still gives a grid of 35 cells.
    EXPECT_EQ(monthGrid(2026, 13).size(), 35u);
}

TEST(CalendarHolidayTest, SundaysNationalAndCompanyHolidays) {
    RecordList<CompanyHoliday> company;
    // A Saturday alone is no holiday; Sundays, national holidays (including substitute ones) and
    // company holidays are.
    EXPECT_FALSE(isCalendarHoliday(company, QDate(2025, 6, 7)));  // a plain Saturday
    EXPECT_TRUE(isCalendarHoliday(company, QDate(2025, 6, 8)));   // Sunday
    EXPECT_TRUE(isCalendarHoliday(company, QDate(2025, 5, 6)));   // 振替休日
    EXPECT_FALSE(isCalendarHoliday(company, QDate(2025, 6, 10)));
    company.push_back(companyHoliday(DateTime::local(2025, 6, 10, 15, 30)));  // time of day is ignored
    company.push_back(companyHoliday(DateTime::local(2025, 6, 7)));
    // Only the date part of a company holiday counts, so one stored at 15:30 still covers its
    // whole day.
    EXPECT_TRUE(isCalendarHoliday(company, QDate(2025, 6, 10)));
    EXPECT_TRUE(isCalendarHoliday(company, QDate(2025, 6, 7)));
    EXPECT_FALSE(isCalendarHoliday(company, QDate(2025, 6, 11)));
}

TEST(CalendarHolidayTest, SubmissionRequiredFromIntroductionUntilToday) {
    RecordList<CompanyHoliday> company{companyHoliday(DateTime::local(2025, 6, 11))};
    const QDate today(2025, 6, 12);  // a Thursday
    const std::optional<DateTime> introduced = DateTime::local(2025, 6, 2, 14, 0);
    // Arguments are the holidays, the day asked, the introduction time and today; a day is
    // required from the introduction date, regardless of its time, up to today inclusive.
    EXPECT_TRUE(isSubmissionRequired(company, today, introduced, today));
    EXPECT_FALSE(isSubmissionRequired(company, today.addDays(1), introduced, today));
    EXPECT_TRUE(isSubmissionRequired(company, QDate(2025, 6, 2), introduced, today));  // day of introduction
    EXPECT_FALSE(isSubmissionRequired(company, QDate(2025, 5, 30), introduced, today));
    // Without an introduction time any past working day is required.
    EXPECT_TRUE(isSubmissionRequired(company, QDate(2025, 5, 30), std::nullopt, today));
    EXPECT_FALSE(isSubmissionRequired(company, QDate(2025, 6, 11), introduced, today));  // company holiday
    EXPECT_FALSE(isSubmissionRequired(company, QDate(2025, 6, 8), introduced, today));   // Sunday
    // Saturday is a working day here, unlike Sunday or a company holiday.
    EXPECT_TRUE(isSubmissionRequired(company, QDate(2025, 6, 7), introduced, today));    // Saturday
}

namespace {

struct SubmissionFixture {
    Data data;
    // Passes the id for both of the first two constructor arguments, so names and ids match in
    // assertions.
    std::shared_ptr<Employee> addEmployee(const QString& id, EmployeeStatus status = EmployeeStatus::active) {
        auto e = std::make_shared<Employee>(id, id, DateTime::local(2025, 1, 1));
        e->status = status;
        data.employees.push_back(e);
        return e;
    }
    void addReport(const std::optional<QString>& employeeId, const DateTime& date) {
        auto r = std::make_shared<Report>();
        // A fresh id per report keeps reports distinct even when employee and time repeat.
        r->id = newUuid();
        r->employeeId = employeeId;
        r->date = date;
        data.reports.push_back(r);
    }
};

}  // namespace

TEST(SubmissionCountsTest, CountsActiveEmployeesOncePerDay) {
    SubmissionFixture f;
    f.addEmployee("a");
    f.addEmployee("b");
    f.addEmployee("c");
    f.addEmployee("paused", EmployeeStatus::paused);
    f.addEmployee("excluded", EmployeeStatus::excluded);
    f.data.introducedAt = DateTime::local(2025, 6, 1);
    const QDate day(2025, 6, 10);  // Tuesday
    f.addReport(QStringLiteral("a"), DateTime::local(2025, 6, 10, 8, 0));
    f.addReport(QStringLiteral("a"), DateTime::local(2025, 6, 10, 23, 59, 59, 999999));  // same person again
    f.addReport(QStringLiteral("paused"), DateTime::local(2025, 6, 10));
    f.addReport(std::nullopt, DateTime::local(2025, 6, 10));                            // unlinked
    f.addReport(QStringLiteral("b"), DateTime::local(2025, 6, 11));                     // next day
    f.addReport(QStringLiteral("c"), DateTime::local(2025, 6, 9, 23, 59, 59, 999999));  // day before
    f.addReport(QStringLiteral("unknown"), DateTime::local(2025, 6, 10));

    // Only the three active employees are expected; a's two reports count once, and reports of
    // paused, unlinked, unknown or other-day entries do not count, leaving 3 - 1 = 2 missing.
    SubmissionCounts c = submissionCounts(f.data, day, std::nullopt, QDate(2025, 6, 20));
    EXPECT_EQ(c.expected, 3);
    EXPECT_EQ(c.submitted, 1);
    EXPECT_EQ(c.missing, 2);

    // Tomorrow never misses reports; a holiday neither.
    c = submissionCounts(f.data, day, std::nullopt, QDate(2025, 6, 9));
    // With today set to the day before, the asked day lies in the future: submissions still count,
    // but nothing is missing.
    EXPECT_EQ(c.submitted, 1);
    EXPECT_EQ(c.missing, 0);
    // On a Sunday the expected count stays 3, but missing is 0.
    c = submissionCounts(f.data, QDate(2025, 6, 8), std::nullopt, QDate(2025, 6, 20));
    EXPECT_EQ(c.expected, 3);
    EXPECT_EQ(c.missing, 0);

    // Filtering on an active employee narrows expected to that one person.
    c = submissionCounts(f.data, day, QStringLiteral("a"), QDate(2025, 6, 20));
    EXPECT_EQ(c.expected, 1);
    EXPECT_EQ(c.submitted, 1);
    EXPECT_EQ(c.missing, 0);
    c = submissionCounts(f.data, day, QStringLiteral("b"), QDate(2025, 6, 20));
    EXPECT_EQ(c.expected, 1);
    EXPECT_EQ(c.submitted, 0);
    EXPECT_EQ(c.missing, 1);
    for (const char* filter : {"paused", "nobody"}) {
        // A paused or unknown filter yields zero for all three counts.
        c = submissionCounts(f.data, day, QString::fromLatin1(filter), QDate(2025, 6, 20));
        EXPECT_EQ(c.expected, 0) << filter;
        EXPECT_EQ(c.submitted, 0) << filter;
        EXPECT_EQ(c.missing, 0) << filter;
    }

    // Before the system was taken into use nothing is missing.
    c = submissionCounts(f.data, QDate(2025, 5, 30), std::nullopt, QDate(2025, 6, 20));
    // Before the introduction date the expected count stays 3, but missing is 0.
    EXPECT_EQ(c.expected, 3);
    EXPECT_EQ(c.missing, 0);
}

namespace {

QStringList ids(const RecordList<Employee>& employees) {
    QStringList out;
    for (const auto& e : employees) out << e->id;
    return out;
}

}  // namespace

// Active a, b, c (in that order), paused p, excluded x. Taken into use on Friday 25 April 2025, today is
// Thursday 12 June; 11 June is the company holiday 創立記念日.
TEST(CalendarDayTest, WhoFiledAndWhoDidNot) {
    // Report times probe day edges: 23:59:59.999999 still belongs to its own day, and 14:30 on the
    // introduction day does not push that day out of range.
    SubmissionFixture f;
    for (const char* id : {"a", "b", "c"}) f.addEmployee(QString::fromLatin1(id));
    f.addEmployee("p", EmployeeStatus::paused);
    f.addEmployee("x", EmployeeStatus::excluded);
    f.data.introducedAt = DateTime::local(2025, 4, 25, 14, 30);
    auto founding = companyHoliday(DateTime::local(2025, 6, 11, 9));
    founding->name = QStringLiteral("創立記念日");
    f.data.companyHolidays.push_back(founding);
    f.addReport(QStringLiteral("a"), DateTime::local(2025, 6, 10, 8));
    f.addReport(QStringLiteral("a"), DateTime::local(2025, 6, 10, 23, 59, 59, 999999));
    f.addReport(QStringLiteral("p"), DateTime::local(2025, 6, 10));
    f.addReport(std::nullopt, DateTime::local(2025, 6, 10, 12));
    f.addReport(QStringLiteral("gone"), DateTime::local(2025, 6, 10, 12));  // an employee deleted since
    f.addReport(QStringLiteral("x"), DateTime::local(2025, 6, 10, 12));
    f.addReport(QStringLiteral("c"), DateTime::local(2025, 6, 9, 23, 59, 59, 999999));
    f.addReport(QStringLiteral("b"), DateTime::local(2025, 6, 11));
    f.addReport(QStringLiteral("a"), DateTime::local(2025, 6, 8));
    f.addReport(QStringLiteral("a"), DateTime::local(2025, 4, 29));
    f.addReport(QStringLiteral("b"), DateTime::local(2025, 4, 24));
    f.addReport(QStringLiteral("a"), DateTime::local(2025, 6, 12, 7));
    const QDate today(2025, 6, 12);

    struct Case {
        const char* what;
        QDate date;
        std::optional<QString> filter;
        QStringList submitted, missing;
        int expected, reports;
        bool required;
    };
    const QStringList abc{"a", "b", "c"};
    // Fields: description, date, filter, ids filed, ids missing, expected count, reports listed,
    // required. Reports include paused, excluded, unlinked and deleted employees' ones, so 6 are
    // listed on the weekday while only a counts.
    const Case cases[] = {
        {"weekday", {2025, 6, 10}, {}, {"a"}, {"b", "c"}, 3, 6, true},
        {"filter: filed", {2025, 6, 10}, "a", {"a"}, {}, 1, 2, true},
        {"filter: did not file", {2025, 6, 10}, "b", {}, {"b"}, 1, 0, true},
        {"filter: paused", {2025, 6, 10}, "p", {}, {}, 0, 1, true},
        {"filter: excluded", {2025, 6, 10}, "x", {}, {}, 0, 1, true},
        {"filter: nobody", {2025, 6, 10}, "nobody", {}, {}, 0, 0, true},
        {"last microsecond of the day", {2025, 6, 9}, {}, {"c"}, {"a", "b"}, 3, 1, true},
        {"company holiday", {2025, 6, 11}, {}, {"b"}, {}, 3, 1, false},
        {"Sunday", {2025, 6, 8}, {}, {"a"}, {}, 3, 1, false},
        {"Saturday", {2025, 6, 7}, {}, {}, abc, 3, 0, true},
        {"national holiday", {2025, 4, 29}, {}, {"a"}, {}, 3, 1, false},
        {"before introduction", {2025, 4, 24}, {}, {"b"}, {}, 3, 1, false},
        {"day of introduction", {2025, 4, 25}, {}, {}, abc, 3, 0, true},
        {"today", {2025, 6, 12}, {}, {"a"}, {"b", "c"}, 3, 1, true},
        {"tomorrow", {2025, 6, 13}, {}, {}, {}, 3, 0, false},
    };
    for (const Case& k : cases) {
        const CalendarDay day = calendarDay(f.data, k.date, k.filter, today);
        EXPECT_EQ(day.date, k.date) << k.what;
        EXPECT_EQ(ids(day.submitted), k.submitted) << k.what;
        EXPECT_EQ(ids(day.missing), k.missing) << k.what;
        EXPECT_EQ(day.expected, k.expected) << k.what;
        EXPECT_EQ(int(day.reports.size()), k.reports) << k.what;
        EXPECT_EQ(day.required, k.required) << k.what;
        // Each day is checked against the other entry points too: required must match
        // isSubmissionRequired, and counts() must match both the lists and submissionCounts.
        EXPECT_EQ(day.required, isSubmissionRequired(f.data.companyHolidays, k.date, f.data.introducedAt, today))
            << k.what;
        const SubmissionCounts counts = day.counts();
        EXPECT_EQ(counts.expected, k.expected) << k.what;
        EXPECT_EQ(counts.submitted, int(k.submitted.size())) << k.what;
        EXPECT_EQ(counts.missing, int(k.missing.size())) << k.what;
        const SubmissionCounts rule = submissionCounts(f.data, k.date, k.filter, today);
        // std::tie compares the three counts in one check and prints them together on failure.
        EXPECT_EQ(std::tie(rule.expected, rule.submitted, rule.missing),
                  std::tie(counts.expected, counts.submitted, counts.missing))
            << k.what;
    }

    // What the day says about itself.
    const CalendarDay before = calendarDay(f.data, QDate(2025, 4, 24), std::nullopt, today);
    // introducedOn is the date part of introducedAt, the first required day.
    EXPECT_TRUE(before.beforeIntroduction);
    EXPECT_EQ(before.introducedOn, QDate(2025, 4, 25));
    EXPECT_FALSE(calendarDay(f.data, QDate(2025, 4, 25), std::nullopt, today).beforeIntroduction);
    EXPECT_EQ(calendarDay(f.data, QDate(2025, 4, 29), std::nullopt, today).holidayName, QStringLiteral("昭和の日"));
    const CalendarDay founded = calendarDay(f.data, QDate(2025, 6, 11), std::nullopt, today);
    EXPECT_EQ(founded.companyHolidayName, QStringLiteral("創立記念日"));
    // A company holiday has no national holiday name yet still counts as a holiday.
    EXPECT_FALSE(founded.holidayName);
    EXPECT_TRUE(founded.isHoliday());
    const CalendarDay now = calendarDay(f.data, today, std::nullopt, today);
    EXPECT_TRUE(now.isToday);
    EXPECT_FALSE(now.isLater);
    EXPECT_TRUE(calendarDay(f.data, today.addDays(1), std::nullopt, today).isLater);
    // The reports of the day keep their stored order; unlinked persons' reports are listed but never count.
    const CalendarDay tuesday = calendarDay(f.data, QDate(2025, 6, 10), std::nullopt, today);
    // Indices 3 and 4 follow the order in which the reports were added: a, a, p, unlinked,
    // deleted, x.
    ASSERT_EQ(tuesday.reports.size(), 6u);
    EXPECT_EQ(tuesday.reports[3]->employeeId, std::nullopt);
    EXPECT_EQ(tuesday.reports[4]->employeeId, QStringLiteral("gone"));

    // Without an introduction date every past working day is checked.
    f.data.introducedAt.reset();
    // With the introduction reset, the day before it becomes required: b filed, so a and c are
    // missing.
    const CalendarDay unchecked = calendarDay(f.data, QDate(2025, 4, 24), std::nullopt, today);
    EXPECT_FALSE(unchecked.beforeIntroduction);
    EXPECT_EQ(ids(unchecked.missing), (QStringList{"a", "c"}));
}

// A range is gathered in one pass; each of its days must be the day asked alone, also at the range's edges
// and for values written in UTC (which count by their own date).
TEST(CalendarDayTest, RangeAgreesWithSingleDays) {
    // The reports cover 75 days starting before the range and ending after it, two per day, so the
    // range's edges are crossed.
    SubmissionFixture f;
    f.addEmployee("a");
    f.addEmployee("b");
    f.addEmployee("p", EmployeeStatus::paused);
    f.data.introducedAt = DateTime::local(2025, 4, 3, 18);
    // The empty id stands for an unlinked report and "gone" for an employee no longer listed; both
    // cycle through every fifth report.
    const QStringList people = {"a", "b", "p", "", "gone"};
    for (int i = 0; i < 150; ++i) {
        const QDate d = QDate(2025, 3, 25).addDays(i % 75);
        const QString id = people[i % people.size()];
        const std::optional<QString> employee = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
        // Every eleventh report is written in UTC at 20:00 and every seventh (not eleventh) at the
        // day's last microsecond; the rest are at 08:00 local time.
        if (i % 11 == 0)
            f.addReport(employee, DateTime::utc(d.year(), d.month(), d.day(), 20));
        else if (i % 7 == 0)
            f.addReport(employee, DateTime::local(d.year(), d.month(), d.day(), 23, 59, 59, 999999));
        else
            f.addReport(employee, DateTime::local(d.year(), d.month(), d.day(), 8));
    }
    f.data.companyHolidays.push_back(companyHoliday(DateTime::local(2025, 4, 18, 13)));
    const QDate today(2025, 5, 15);

    for (const std::optional<QString>& filter : {std::optional<QString>(), std::optional<QString>("a"),
                                                 std::optional<QString>("p"), std::optional<QString>("none")}) {
        const std::vector<CalendarDay> days =
            calendarDays(f.data, QDate(2025, 4, 1), QDate(2025, 5, 31), filter, today);
        // April and May together give 30 + 31 = 61 days.
        ASSERT_EQ(days.size(), 61u);
        for (const CalendarDay& range : days) {
            const std::string at = range.date.toString(Qt::ISODate).toStdString();
            const CalendarDay alone = calendarDay(f.data, range.date, filter, today);
            EXPECT_EQ(ids(range.submitted), ids(alone.submitted)) << at;
            EXPECT_EQ(ids(range.missing), ids(alone.missing)) << at;
            EXPECT_EQ(range.reports, alone.reports) << at;
            EXPECT_EQ(range.isHoliday(), isCalendarHoliday(f.data.companyHolidays, range.date)) << at;
            EXPECT_EQ(range.holidayName, JapaneseHolidayCalendar::name(range.date)) << at;
            int reports = 0;
            for (const auto& r : f.data.reports)
                if (r->date.date() == range.date && (!filter || r->employeeId == filter)) ++reports;
            EXPECT_EQ(int(range.reports.size()), reports) << at;
        }
    }
    // A start after the end gives no days.
    EXPECT_TRUE(calendarDays(f.data, QDate(2025, 5, 2), QDate(2025, 5, 1), std::nullopt, today).empty());
}

TEST(CompanyHolidayPlanTest, RangeSkipsNationalHolidaysAndKeepsExistingOnes) {
    RecordList<CompanyHoliday> company;
    auto existing = companyHoliday(DateTime::local(2025, 5, 2, 10));
    existing->name = QStringLiteral("既存");
    company.push_back(existing);

    const CompanyHolidayPlan plan = planCompanyHolidays(company, QDate(2025, 4, 26), QDate(2025, 5, 7));
    const auto dates = [](const std::vector<QDate>& days) {
        QStringList out;
        for (const QDate& d : days) out << d.toString(QStringLiteral("MM-dd"));
        return out;
    };
    // Saturday and Sunday become company holidays too: the name tells the reason on the calendar.
    EXPECT_EQ(dates(plan.days), (QStringList{"04-26", "04-27", "04-28", "04-30", "05-01", "05-07"}));
    // National holidays in the range go to their own list rather than becoming company holidays.
    EXPECT_EQ(dates(plan.nationalHolidays), (QStringList{"04-29", "05-03", "05-04", "05-05", "05-06"}));
    // A day that already has a company holiday, even one stored at 10:00, is reported as already
    // set and left out of days.
    EXPECT_EQ(dates(plan.alreadySet), QStringList{"05-02"});

    addCompanyHolidays(company, plan, QStringLiteral("ゴールデンウィーク"));
    // The one existing entry plus the six planned days.
    ASSERT_EQ(company.size(), 7u);
    // New entries are appended in plan order at local midnight, and the existing entry keeps its
    // place and name.
    EXPECT_EQ(company[0], existing);
    EXPECT_EQ(existing->name, "既存");
    for (std::size_t i = 1; i < company.size(); ++i) {
        EXPECT_EQ(company[i]->name, "ゴールデンウィーク");
        EXPECT_EQ(company[i]->date, DateTime::localDate(plan.days[i - 1]));
    }

    // Across the new year; a single day; an empty range.
    const CompanyHolidayPlan newYear = planCompanyHolidays(company, QDate(2025, 12, 29), QDate(2026, 1, 3));
    // The range may cross a year; only New Year's Day is national here.
    EXPECT_EQ(dates(newYear.days), (QStringList{"12-29", "12-30", "12-31", "01-02", "01-03"}));
    EXPECT_EQ(dates(newYear.nationalHolidays), QStringList{"01-01"});
    EXPECT_EQ(dates(planCompanyHolidays(company, QDate(2025, 6, 10), QDate(2025, 6, 10)).days), QStringList{"06-10"});
    // A single day that is already a company holiday plans nothing.
    EXPECT_TRUE(planCompanyHolidays(company, QDate(2025, 5, 2), QDate(2025, 5, 2)).days.empty());
    const CompanyHolidayPlan backwards = planCompanyHolidays(company, QDate(2025, 6, 10), QDate(2025, 6, 9));
    EXPECT_TRUE(backwards.days.empty() && backwards.nationalHolidays.empty() && backwards.alreadySet.empty());
}

TEST(CompanyHolidayToggleTest, ADaySwitchesBetweenWorkdayAndCompanyHolidayButNeverOnANationalHoliday) {
    RecordList<CompanyHoliday> company;
    auto first = companyHoliday(DateTime::local(2025, 6, 10, 9));  // stored with a time of day
    // Two entries on the same day, and one on a national holiday, test which entry a toggle
    // removes and that stored data does not override the refusal.
    auto second = companyHoliday(DateTime::local(2025, 6, 10));
    auto onNational = companyHoliday(DateTime::local(2025, 5, 5));
    company = {first, second, onNational};
    const QString refusal = QStringLiteral("日本の祝日は会社休日にできません");

    struct Case {
        const char* name;
        QDate date;
        CompanyHolidayToggle::Kind kind;
        std::shared_ptr<CompanyHoliday> removed;
        QString refusal;
    };
    // Fields: case name, date, expected kind, entry removed, refusal text. Removal picks the first
    // stored entry of the day; national and substitute holidays are refused with text, while an
    // invalid date is refused with empty text.
    const Case cases[] = {
        {"a working day", QDate(2025, 6, 11), CompanyHolidayToggle::add, nullptr, QString()},
        {"a Sunday", QDate(2025, 6, 15), CompanyHolidayToggle::add, nullptr, QString()},
        {"a company holiday: the first stored goes", QDate(2025, 6, 10), CompanyHolidayToggle::remove, first,
         QString()},
        {"a national holiday", QDate(2025, 11, 3), CompanyHolidayToggle::refused, nullptr, refusal},
        {"a national holiday with a company holiday stored", QDate(2025, 5, 5), CompanyHolidayToggle::refused, nullptr,
         refusal},
        {"a substitute holiday", QDate(2025, 5, 6), CompanyHolidayToggle::refused, nullptr, refusal},
        {"no date", QDate(), CompanyHolidayToggle::refused, nullptr, QString()},
    };
    for (const Case& c : cases) {
        const CompanyHolidayToggle t = companyHolidayToggle(company, c.date);
        EXPECT_EQ(t.kind, c.kind) << c.name;
        EXPECT_EQ(t.removed, c.removed) << c.name;
        EXPECT_EQ(t.refusal, c.refusal) << c.name;
        if (c.kind == CompanyHolidayToggle::add) {
            // An add carries a plan of exactly that one date, ready for addCompanyHolidays.
            EXPECT_EQ(t.plan.days, std::vector<QDate>{c.date}) << c.name;
        } else {
            EXPECT_TRUE(t.plan.days.empty()) << c.name;
        }
    }
    // companyHolidayToggle only decides; it neither adds nor removes entries.
    EXPECT_EQ(company.size(), 3u);  // deciding changes nothing
}
