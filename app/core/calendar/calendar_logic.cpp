#include "core/calendar/calendar_logic.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace kobarun {

namespace {

constexpr std::int64_t kUsPerMs = 1000;
constexpr std::int64_t kUsPerHour = 3600LL * 1000000LL;

bool isSunday(const QDate& d) { return d.dayOfWeek() == 7; }

int offsetAt(std::int64_t us) {
    return QDateTime::fromMSecsSinceEpoch(us / kUsPerMs, Qt::LocalTime).offsetFromUtc();
}

}  // namespace

// ---- Month grid ------------------------------------------------------------------------------------

std::vector<std::optional<QDate>> monthGrid(int year, int month) {
    const QDate first(year, month, 1);
    if (!first.isValid()) return std::vector<std::optional<QDate>>(35);
    const int lead = first.dayOfWeek() % 7;
    const int days = first.daysInMonth();
    const int cells = lead + days > 35 ? 42 : 35;
    std::vector<std::optional<QDate>> grid(static_cast<std::size_t>(cells));
    for (int i = 0; i < cells; ++i) {
        const int day = i - lead + 1;
        if (day >= 1 && day <= days) grid[std::size_t(i)] = QDate(year, month, day);
    }
    return grid;
}

// ---- Day matching ----------------------------------------------------------------------------------

CalendarDayMatcher::CalendarDayMatcher(const QDate& day) : day_(day) {
    if (!day.isValid()) return;
    const QDate next = day.addDays(1);
    utcStart_ = DateTime::utc(day.year(), day.month(), day.day()).microsecondsSinceEpoch();
    utcEnd_ = DateTime::utc(next.year(), next.month(), next.day()).microsecondsSinceEpoch();
    localStart_ = DateTime::localDate(day).microsecondsSinceEpoch();
    localEnd_ = DateTime::localDate(next).microsecondsSinceEpoch();
    // Integer bounds are only trusted when no clock change lies near the day; otherwise the matcher falls
    // back to converting each value, which is always right.
    const auto dateAt = [](std::int64_t us) { return DateTime::fromMicroseconds(us, false).date(); };
    const int offset = offsetAt(localStart_);
    exact_ = localStart_ < localEnd_ && dateAt(localStart_) == day && dateAt(localStart_ - 1) != day &&
             dateAt(localEnd_ - 1) == day && dateAt(localEnd_) == next &&
             offsetAt(localStart_ - 26 * kUsPerHour) == offset && offsetAt(localEnd_ - 1) == offset &&
             offsetAt(localEnd_ + 26 * kUsPerHour) == offset;
}

bool CalendarDayMatcher::matches(const DateTime& value) const {
    if (!day_.isValid()) return false;
    const std::int64_t us = value.microsecondsSinceEpoch();
    if (value.isUtc()) return us >= utcStart_ && us < utcEnd_;
    if (exact_) return us >= localStart_ && us < localEnd_;
    return value.date() == day_;
}

// ---- Submission rules ------------------------------------------------------------------------------

bool isCalendarHoliday(const RecordList<CompanyHoliday>& companyHolidays, const QDate& date) {
    if (isSunday(date)) return true;
    if (JapaneseHolidayCalendar::name(date)) return true;
    for (const auto& h : companyHolidays)
        if (h->date.date() == date) return true;
    return false;
}

bool isSubmissionRequired(const RecordList<CompanyHoliday>& companyHolidays, const QDate& date,
                          const std::optional<DateTime>& introducedAt, const QDate& today) {
    if (date > today) return false;
    if (introducedAt && date < introducedAt->date()) return false;
    return !isCalendarHoliday(companyHolidays, date);
}

SubmissionCounts submissionCounts(const Data& data, const QDate& date, const std::optional<QString>& employeeFilter,
                                  const QDate& today) {
    std::vector<const Employee*> considered;
    QSet<QString> consideredIds;
    for (const auto& e : data.employees) {
        if (e->status != EmployeeStatus::active) continue;
        if (employeeFilter && e->id != *employeeFilter) continue;
        considered.push_back(e.get());
        consideredIds.insert(e->id);
    }

    SubmissionCounts counts;
    counts.expected = int(considered.size());
    if (!considered.empty()) {
        // The date test is an integer comparison, so it goes before the id lookup.
        const CalendarDayMatcher onDay(date);
        QSet<QString> reporting;
        for (const auto& r : data.reports)
            if (r->employeeId && onDay.matches(r->date) && consideredIds.contains(*r->employeeId))
                reporting.insert(*r->employeeId);
        for (const Employee* e : considered)
            if (reporting.contains(e->id)) ++counts.submitted;
    }

    if (isSubmissionRequired(data.companyHolidays, date, data.introducedAt, today))
        counts.missing = counts.expected - counts.submitted;
    return counts;
}

// ---- Japanese holidays -----------------------------------------------------------------------------

int JapaneseHolidayCalendar::nthWeekday(int year, int month, int n) {
    const int w = QDate(year, month, 1).dayOfWeek();
    const int firstMonday = ((8 - w) % 7 + 7) % 7;
    return firstMonday + 7 * n - 6;
}

// The evaluation order (product, plus the constant, minus Q) is part of the rule: it decides the rare
// years in which the sum lands next to a whole number.
int JapaneseHolidayCalendar::vernalEquinox(int year) {
    const int y = year - 2000;
    const int q = y / 4;
    return int(std::floor(double(y) * 0.242194 + 20.69115 - double(q)));
}

int JapaneseHolidayCalendar::autumnalEquinox(int year) {
    const int y = year - 2000;
    const int q = y / 4;
    return int(std::floor(double(y) * 0.242194 + 23.09 - double(q)));
}

JapaneseHolidayCalendar::Table JapaneseHolidayCalendar::forYear(int year) {
    Table table;
    const QDate newYear(year, 1, 1);
    if (!newYear.isValid()) return table;
    const int law = std::max(year, 2000);  // the year whose law applies

    const auto put = [&](int month, int day, const char* name) {
        const QDate d(year, month, day);
        if (d.isValid()) table[d] = QString::fromUtf8(name);
    };

    // The national holidays proper (祝日). From 2000 (成人の日, 体育の日) and 2003 (海の日, 敬老の日) some
    // moved to Mondays; 2007 renamed 29 April and made 4 May a holiday of its own.
    put(1, 1, "元日");
    put(1, nthWeekday(year, 1, 2), "成人の日");
    put(2, 11, "建国記念の日");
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

    const Table nationalHolidays = table;
    const auto isNationalHoliday = [&](const QDate& d) { return nationalHolidays.count(d) > 0; };

    // A Sunday holiday gives a day off on the next day that is not a national holiday itself; until 2006 only
    // on the Monday, and not at all when that Monday was a national holiday.
    const auto addSubstitutes = [&] {
        for (const auto& [d, name] : nationalHolidays) {
            if (!isSunday(d)) continue;
            QDate substitute = d.addDays(1);
            if (law >= 2007)
                while (isNationalHoliday(substitute)) substitute = substitute.addDays(1);
            else if (isNationalHoliday(substitute))
                continue;
            // A day that is already off keeps its name.
            if (substitute.year() == year && !table.count(substitute))
                table[substitute] = QStringLiteral("振替休日");
        }
    };
    // A single day between two national holidays becomes a day off itself; until 2006 not on a Sunday and
    // not when the substitute rule already made it one.
    const auto addCitizensHolidays = [&] {
        const QDate lastCitizenDay(year, 12, 30);
        for (QDate d(year, 1, 2); d <= lastCitizenDay; d = d.addDays(1)) {
            if (table.count(d) || (law < 2007 && isSunday(d))) continue;
            if (isNationalHoliday(d.addDays(-1)) && isNationalHoliday(d.addDays(1)))
                table[d] = QStringLiteral("国民の休日");
        }
    };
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
    const Table table = forYear(date.year());
    const auto it = table.find(date);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace kobarun
