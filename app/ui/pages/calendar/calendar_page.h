#pragma once

#include <QColor>
#include <QDate>
#include <QHash>
#include <QLabel>
#include <QSet>
#include <QString>
#include <map>
#include <optional>

#include "core/calendar/calendar_logic.h"
#include "ui/shell/page_widget.h"
#include "ui/widgets/tiles.h"

namespace kobarun {

class AppContext;

// What one day cell shows.
struct CalendarDayFacts {
    QDate date;
    bool isToday = false;
    bool isLater = false;
    bool beforeStart = false;  // before the day the program was taken into use
    std::optional<QString> holidayName;         // national holiday
    std::optional<QString> companyHolidayName;  // the first company holiday of the day
    int reportCount = 0;                        // the day's reports (of the filtered employee when filtering)
    SubmissionCounts counts;

    bool isSunday() const { return date.dayOfWeek() == 7; }
    bool isSaturday() const { return date.dayOfWeek() == 6; }
    bool isHoliday() const { return isSunday() || holidayName || companyHolidayName; }
    bool faded() const { return isLater || beforeStart; }
    // The red line under the number: the national holiday, else the company holiday, else 休日 on Sundays.
    QString holidayLabel() const;
};

// The facts of every day of one month, gathered in one pass over the reports and one holiday table, so
// that a month of cells costs about as much as one scan of the data.
class CalendarMonthFacts {
public:
    CalendarMonthFacts(const Data& data, const QDate& month, const std::optional<QString>& employeeFilter,
                       const QDate& today);
    // Any day of the month given to the constructor.
    CalendarDayFacts day(const QDate& date) const;

private:
    struct Bucket {
        int reports = 0;
        QSet<QString> submitted;  // considered employees with a report that day
    };
    QDate first_;
    QDate today_;
    std::optional<QDate> introduced_;
    JapaneseHolidayCalendar::Table holidays_;
    QHash<QDate, QString> companyHolidays_;
    int expected_ = 0;
    std::map<QDate, Bucket> days_;
};

// The カレンダー page: month navigation, the employee filter, the weekday header and the month grid.
class CalendarPage : public PageWidget {
    Q_OBJECT

public:
    explicit CalendarPage(AppContext& ctx);

protected:
    QWidget* build() override;
};

// One label of the weekday header row, centred; without a colour in the normal text colour.
class WeekdayHeader : public QLabel {
    Q_OBJECT

public:
    explicit WeekdayHeader(const QString& label, const QColor& color = QColor(), QWidget* parent = nullptr);
};

// The cell of one day; clicking it opens the day detail.
class CalendarDayCell : public TileButton {
    Q_OBJECT

public:
    CalendarDayCell(AppContext& ctx, const CalendarDayFacts& facts, QWidget* parent = nullptr);
    const CalendarDayFacts& facts() const { return facts_; }

protected:
    // The arrow keys move to the day before, after, above or below.
    void keyPressEvent(QKeyEvent* event) override;

private:
    CalendarDayFacts facts_;
};

QWidget* calendarDayCell(AppContext& ctx, const CalendarMonthFacts& month, const QDate& date);

// The day detail dialog (all employees and reports of the day, the company holiday switch); returns when
// it is closed.
void calendarDayDetail(AppContext& ctx, const QDate& date);

// "2025年4月29日（火）"
QString calendarDayTitle(const QDate& date);

}  // namespace kobarun
