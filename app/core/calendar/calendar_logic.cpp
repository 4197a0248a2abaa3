/*
 * Decides, date by date, whether a day is a Sunday, a Japanese national holiday or a company
 * holiday, whether daily reports were due, and which active employees filed them.
 * JapaneseHolidayCalendar::forYear computes a year's holidays from rules rather than a stored
 * list. HolidayNames keeps one table per year so that a range of days builds each year only once,
 * while name() and isCalendarHoliday rebuild the year on every call. calendarDays fills one
 * CalendarDay per date, sorts the reports into days in one pass, then splits the considered
 * employees into submitted and missing; calendarDay and submissionCounts are its one-day forms.
 * The company-holiday functions plan, append and toggle CompanyHoliday records, leaving national
 * holidays out.
 */
#include "core/calendar/calendar_logic.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace kobarun {

namespace {

// Microseconds in one day, used to widen the report window in calendarDays.
constexpr std::int64_t kUsPerDay = 24LL * 3600LL * 1000000LL;

bool isSunday(const QDate& d) { return d.dayOfWeek() == 7; }

// National holiday names over a run of days, one table per year met.
class HolidayNames {
public:
    // Builds a year's table on its first lookup. The returned pointer stays valid while this
    // object lives, because std::map never moves its nodes on insertion.
    const QString* at(const QDate& date) {
        auto year = tables_.find(date.year());
        if (year == tables_.end())
            year = tables_.emplace(date.year(), JapaneseHolidayCalendar::forYear(date.year())).first;
        const auto it = year->second.find(date);
        return it == year->second.end() ? nullptr : &it->second;
    }

private:
    std::map<int, JapaneseHolidayCalendar::Table> tables_;
};

}  // namespace

// ---- Month grid ------------------------------------------------------------------------------------

std::vector<std::optional<QDate>> monthGrid(int year, int month) {
    const QDate first(year, month, 1);
    if (!first.isValid()) return std::vector<std::optional<QDate>>(35);
    // Cells before the 1st: Sunday (dayOfWeek 7) gives 0, Monday 1, Saturday 6.
    const int lead = first.dayOfWeek() % 7;
    const int days = first.daysInMonth();
    // Example: a 31-day month starting on a Saturday needs 6 + 31 = 37 cells, so six weeks (42); a
    // 28-day February starting on a Sunday fills exactly 35.
    const int cells = lead + days > 35 ? 42 : 35;
    std::vector<std::optional<QDate>> grid(static_cast<std::size_t>(cells));
    for (int i = 0; i < cells; ++i) {
        const int day = i - lead + 1;
        if (day >= 1 && day <= days) grid[std::size_t(i)] = QDate(year, month, day);
    }
    return grid;
}

// ---- Submission rules ------------------------------------------------------------------------------

namespace {

// A linear scan in stored order, so with two records on one date the earlier name wins; only the
// calendar date of each record's DateTime is compared.
std::optional<QString> firstCompanyHoliday(const RecordList<CompanyHoliday>& companyHolidays, const QDate& date) {
    for (const auto& h : companyHolidays)
        if (h->date.date() == date) return h->name;
    return std::nullopt;
}

// A future date, or one before introduction, is never due whatever the holiday; only then does a
// holiday excuse the day. With no introducedOn, every past or present working day is due.
bool requiredOn(const QDate& date, bool holiday, const std::optional<QDate>& introducedOn, const QDate& today) {
    if (date > today) return false;
    if (introducedOn && date < *introducedOn) return false;
    return !holiday;
}

}  // namespace

bool isCalendarHoliday(const RecordList<CompanyHoliday>& companyHolidays, const QDate& date) {
    // Goes through name(), so each call builds the whole year's national holiday table.
    return isSunday(date) || JapaneseHolidayCalendar::name(date) || firstCompanyHoliday(companyHolidays, date);
}

bool isSubmissionRequired(const RecordList<CompanyHoliday>& companyHolidays, const QDate& date,
                          const std::optional<DateTime>& introducedAt, const QDate& today) {
    return requiredOn(date, isCalendarHoliday(companyHolidays, date),
                      introducedAt ? std::optional<QDate>(introducedAt->date()) : std::nullopt, today);
}

std::vector<CalendarDay> calendarDays(const Data& data, const QDate& first, const QDate& last,
                                      const std::optional<QString>& employeeFilter, const QDate& today) {
    std::vector<CalendarDay> days;
    // An invalid bound or a reversed range gives no days at all.
    if (!first.isValid() || !last.isValid() || last < first) return days;

    // Only active employees count, and with a filter only the one whose id equals it. An id that
    // matches no active employee leaves considered empty, so every day has expected 0.
    RecordList<Employee> considered;
    QSet<QString> consideredIds;
    for (const auto& e : data.employees) {
        if (e->status != EmployeeStatus::active) continue;
        if (employeeFilter && e->id != *employeeFilter) continue;
        considered.push_back(e);
        consideredIds.insert(e->id);
    }

    // daysTo is non-negative here, so the vector has one entry per date, both ends included.
    days.resize(std::size_t(first.daysTo(last) + 1));
    HolidayNames holidays;
    const std::optional<QDate> introducedOn =
        data.introducedAt ? std::optional<QDate>(data.introducedAt->date()) : std::nullopt;
    for (std::size_t i = 0; i < days.size(); ++i) {
        CalendarDay& day = days[i];
        day.date = first.addDays(qint64(i));
        if (const QString* name = holidays.at(day.date)) day.holidayName = *name;
        day.companyHolidayName = firstCompanyHoliday(data.companyHolidays, day.date);
        day.isToday = day.date == today;
        day.isLater = day.date > today;
        day.introducedOn = introducedOn;
        day.beforeIntroduction = introducedOn && day.date < *introducedOn;
        // Applies the same rule as isSubmissionRequired, but uses the holiday names just filled in
        // instead of looking them up again.
        day.required = requiredOn(day.date, day.isHoliday(), introducedOn, today);
        day.expected = int(considered.size());
    }

    // A cheap window on the instant first (two days of margin cover every zone), the calendar date only for
    // the reports near the range.
    const QDate end = last.addDays(1);
    // from is UTC midnight of first less two days; to is UTC midnight of the day after last plus
    // two days, exclusive. A report outside [from, to) cannot land in range in any zone, so it is
    // dropped before its calendar date is computed.
    const std::int64_t from =
        DateTime::utc(first.year(), first.month(), first.day()).microsecondsSinceEpoch() - 2 * kUsPerDay;
    const std::int64_t to = DateTime::utc(end.year(), end.month(), end.day()).microsecondsSinceEpoch() + 2 * kUsPerDay;
    std::vector<QSet<QString>> reporting(days.size());
    for (const auto& r : data.reports) {
        const std::int64_t us = r->date.microsecondsSinceEpoch();
        if (us < from || us >= to) continue;
        // Because the two optionals are compared, a report with no employeeId never passes a
        // filter.
        if (employeeFilter && r->employeeId != employeeFilter) continue;
        const QDate d = r->date.date();
        // The margin also lets in reports of neighbouring dates; this exact check on the calendar
        // date removes them.
        if (d < first || d > last) continue;
        const auto i = std::size_t(first.daysTo(d));
        days[i].reports.push_back(r);
        // A report without an employeeId is still listed for its day but counts toward nobody.
        // Several reports by one person count once, through the set.
        if (r->employeeId) reporting[i].insert(*r->employeeId);
    }

    // This pass runs in considered order, which is the stored order of data.employees. Those who
    // filed are listed whether or not the day was due; those who did not are missing only on a
    // required day.
    for (std::size_t i = 0; i < days.size(); ++i) {
        CalendarDay& day = days[i];
        for (const auto& e : considered) {
            if (reporting[i].contains(e->id))
                day.submitted.push_back(e);
            else if (day.required)
                day.missing.push_back(e);
        }
    }
    return days;
}

CalendarDay calendarDay(const Data& data, const QDate& date, const std::optional<QString>& employeeFilter,
                        const QDate& today) {
    std::vector<CalendarDay> days = calendarDays(data, date, date, employeeFilter, today);
    // Only an invalid date makes the list empty; the default CalendarDay then has an invalid date
    // and zero counts.
    if (days.empty()) return CalendarDay{};
    return std::move(days.front());
}

SubmissionCounts submissionCounts(const Data& data, const QDate& date, const std::optional<QString>& employeeFilter,
                                  const QDate& today) {
    return calendarDay(data, date, employeeFilter, today).counts();
}

// ---- Company holidays ------------------------------------------------------------------------------

CompanyHolidayPlan planCompanyHolidays(const RecordList<CompanyHoliday>& companyHolidays, const QDate& first,
                                       const QDate& last) {
    CompanyHolidayPlan plan;
    // A reversed range is not rejected here; the loop below simply runs zero times.
    if (!first.isValid() || !last.isValid()) return plan;
    QSet<QDate> set;
    for (const auto& h : companyHolidays) set.insert(h->date.date());
    HolidayNames holidays;
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        // National holidays are checked first, so a date that is also a stored company holiday
        // goes to nationalHolidays, not alreadySet.
        if (holidays.at(d))
            plan.nationalHolidays.push_back(d);
        else if (set.contains(d))
            plan.alreadySet.push_back(d);
        else
            plan.days.push_back(d);
    }
    return plan;
}

void addCompanyHolidays(RecordList<CompanyHoliday>& companyHolidays, const CompanyHolidayPlan& plan,
                        const QString& name) {
    // Appends exactly plan.days without checking the list again; a day is kept from being doubled
    // only because the plan put stored company holidays in alreadySet.
    for (const QDate& d : plan.days) {
        auto holiday = std::make_shared<CompanyHoliday>();
        holiday->date = DateTime::localDate(d);
        holiday->name = name;
        companyHolidays.push_back(std::move(holiday));
    }
}

CompanyHolidayToggle companyHolidayToggle(const RecordList<CompanyHoliday>& companyHolidays, const QDate& date) {
    CompanyHolidayToggle toggle;
    // An invalid date gives kind refused with an empty refusal text.
    if (!date.isValid()) return toggle;
    if (JapaneseHolidayCalendar::name(date)) {
        toggle.refusal = QStringLiteral("日本の祝日は会社休日にできません");
        return toggle;
    }
    // Finds the first record stored for the date, the same one whose name firstCompanyHoliday
    // reports.
    const auto it = std::find_if(companyHolidays.begin(), companyHolidays.end(),
                                 [&](const auto& h) { return h->date.date() == date; });
    if (it != companyHolidays.end()) {
        toggle.kind = CompanyHolidayToggle::remove;
        toggle.removed = *it;
    } else {
        toggle.kind = CompanyHolidayToggle::add;
        // The date is neither a national holiday nor stored, so this one-day plan holds it in
        // days.
        toggle.plan = planCompanyHolidays(companyHolidays, date, date);
    }
    return toggle;
}

// ---- Japanese holidays -----------------------------------------------------------------------------

int JapaneseHolidayCalendar::nthWeekday(int year, int month, int n) {
    const int w = QDate(year, month, 1).dayOfWeek();
    // This is the offset from the 1st to the first Monday: w = 1 gives 0, w = 3 gives 5. The
    // result is offset + 1 + 7(n − 1). For example, January 2025 starts on a Wednesday, so its
    // second Monday is 5 + 14 − 6 = 13.
    const int firstMonday = ((8 - w) % 7 + 7) % 7;
    return firstMonday + 7 * n - 6;
}

// The evaluation order (product, plus the constant, minus Q) is part of the rule: it decides the rare
// years in which the sum lands next to a whole number.
int JapaneseHolidayCalendar::vernalEquinox(int year) {
    const int y = year - 2000;
    // Leap-year correction by integer division. For 2024: y = 24, q = 6, and 24 × 0.242194 +
    // 20.69115 − 6 = 20.50, so 20 March.
    const int q = y / 4;
    return int(std::floor(double(y) * 0.242194 + 20.69115 - double(q)));
}

int JapaneseHolidayCalendar::autumnalEquinox(int year) {
    const int y = year - 2000;
    const int q = y / 4;
    // Same form with the constant 23.09; 2024 gives 5.81 + 23.09 − 6 = 22.90, so 22 September.
    return int(std::floor(double(y) * 0.242194 + 23.09 - double(q)));
}

JapaneseHolidayCalendar::Table JapaneseHolidayCalendar::forYear(int year) {
    Table table;
    const QDate newYear(year, 1, 1);
    if (!newYear.isValid()) return table;
    // Every year before 2000 takes the rules of 2000, while the day computations still use the
    // real year.
    const int law = std::max(year, 2000);  // the year whose law applies

    // A date that does not exist is skipped; a later put on the same date replaces the earlier
    // name.
    const auto put = [&](int month, int day, const char* name) {
        const QDate d(year, month, day);
        if (d.isValid()) table[d] = QString::fromUtf8(name);
    };

    // The national holidays proper (祝日). From 2000 (成人の日, 体育の日) and 2003 (海の日, 敬老の日) some
    // moved to Mondays; 2007 renamed 29 April and made 4 May a holiday of its own.
    put(1, 1, "元日");
    put(1, nthWeekday(year, 1, 2), "成人の日");
    put(2, 11, "建国記念の日");
    // 2019 gets no 天皇誕生日: neither branch applies.
    if (law <= 2018)
        put(12, 23, "天皇誕生日");
    else if (law >= 2020)
        put(2, 23, "天皇誕生日");
    put(3, vernalEquinox(year), "春分の日");
    if (law < 2007) {
        put(4, 29, "みどりの日");
    } else {
        put(4, 29, "昭和の日");
        put(5, 4, "みどりの日");
    }
    put(5, 3, "憲法記念日");
    put(5, 5, "こどもの日");
    if (law < 2003) {
        put(7, 20, "海の日");
        put(9, 15, "敬老の日");
    } else {
        put(9, nthWeekday(year, 9, 3), "敬老の日");
    }
    // The Olympic years moved three holidays by special law.
    if (law == 2020) {
        put(7, 23, "海の日");
        put(8, 10, "山の日");
        put(7, 24, "スポーツの日");
    } else if (law == 2021) {
        put(7, 22, "海の日");
        put(8, 8, "山の日");
        put(7, 23, "スポーツの日");
    } else {
        if (law >= 2003) put(7, nthWeekday(year, 7, 3), "海の日");
        if (law >= 2016) put(8, 11, "山の日");
        put(10, nthWeekday(year, 10, 2), law >= 2020 ? "スポーツの日" : "体育の日");
    }
    // The accession of 2019: two days off by their own law, counted as national holidays by other laws.
    if (law == 2019) {
        put(5, 1, "即位の日");
        put(10, 22, "即位礼正殿の儀");
    }
    put(9, autumnalEquinox(year), "秋分の日");
    put(11, 3, "文化の日");
    put(11, 23, "勤労感謝の日");

    // A snapshot of the holidays proper. Both passes test neighbours against it, so a substitute
    // or citizens' day never counts as a national holiday for the other pass.
    const Table nationalHolidays = table;
    const auto isNationalHoliday = [&](const QDate& d) { return nationalHolidays.count(d) > 0; };

    // A Sunday holiday gives a day off on the next day that is not a national holiday itself; until 2006 only
    // on the Monday, and not at all when that Monday was a national holiday.
    const auto addSubstitutes = [&] {
        // Walks the snapshot, so a substitute day is never itself the cause of another substitute.
        for (const auto& [d, name] : nationalHolidays) {
            if (!isSunday(d)) continue;
            QDate substitute = d.addDays(1);
            // Example: a Sunday 3 May with 4 and 5 May already off gives 6 May.
            if (law >= 2007)
                while (isNationalHoliday(substitute)) substitute = substitute.addDays(1);
            else if (isNationalHoliday(substitute))
                continue;
            // A day that is already off keeps its name.
            if (substitute.year() == year && !table.count(substitute)) table[substitute] = QStringLiteral("振替休日");
        }
    };
    // A single day between two national holidays becomes a day off itself; until 2006 not on a Sunday and
    // not when the substitute rule already made it one.
    const auto addCitizensHolidays = [&] {
        // 1 January and 31 December are never tested, which keeps both neighbour checks inside the
        // year.
        const QDate lastCitizenDay(year, 12, 30);
        for (QDate d(year, 1, 2); d <= lastCitizenDay; d = d.addDays(1)) {
            if (table.count(d) || (law < 2007 && isSunday(d))) continue;
            // Example: in 2015, 敬老の日 fell on 21 September and 秋分の日 on 23 September, so 22
            // September became 国民の休日.
            if (isNationalHoliday(d.addDays(-1)) && isNationalHoliday(d.addDays(1)))
                table[d] = QStringLiteral("国民の休日");
        }
    };
    // Neither pass overwrites an existing entry, so this order decides which name a day that
    // qualifies for both receives. Before 2007 the substitute wins; from 2007 the citizens'
    // holiday wins.
    if (law < 2007) {
        addSubstitutes();
        addCitizensHolidays();
    } else {
        addCitizensHolidays();
        addSubstitutes();
    }
    return table;
}

std::optional<QString> JapaneseHolidayCalendar::name(const QDate& date) {
    if (!date.isValid()) return std::nullopt;
    // Rebuilds the full year's table on every call; an invalid date returns before that.
    const Table table = forYear(date.year());
    const auto it = table.find(date);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace kobarun
