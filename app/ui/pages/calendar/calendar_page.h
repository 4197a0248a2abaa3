#pragma once

#include <QColor>
#include <QDate>
#include <QLabel>
#include <QString>
#include <optional>

#include "core/calendar/calendar_logic.h"
#include "ui/shell/page_widget.h"
#include "ui/widgets/tiles.h"

namespace kobarun {

class AppContext;

// The カレンダー page: month navigation with the year-month picker, the employee filter, company holidays
// for a range of days, the weekday header and the month grid.
class CalendarPage : public PageWidget {
    Q_OBJECT

public:
    explicit CalendarPage(AppContext& ctx);
    // Keeps the keyboard focus on the control (or day) that had it, so that stepping through months or
    // years with the keyboard goes on after each rebuild.
    void rebuild() override;

protected:
    QWidget* build() override;
};

// One label of the weekday header row, centred; without a colour in the normal text colour.
class WeekdayHeader : public QLabel {
    Q_OBJECT

public:
    explicit WeekdayHeader(const QString& label, const QColor& color = QColor(), QWidget* parent = nullptr);
};

// The red line under a day's number: the national holiday, else the company holiday, else 休日 on Sundays.
QString holidayLabel(const CalendarDay& day);
// Days still to come and days before the program was taken into use are drawn faded, without counts.
inline bool isFaded(const CalendarDay& day) { return day.isLater || day.beforeIntroduction; }

// The cell of one day; clicking it opens the day detail.
class CalendarDayCell : public TileButton {
    Q_OBJECT

public:
    CalendarDayCell(AppContext& ctx, const CalendarDay& day, QWidget* parent = nullptr);
    const CalendarDay& day() const { return day_; }

protected:
    // The arrow keys move to the day before, after, above or below.
    void keyPressEvent(QKeyEvent* event) override;

private:
    CalendarDay day_;
};

QWidget* calendarDayCell(AppContext& ctx, const CalendarDay& day);

// The day detail dialog (the day's employees and reports, narrowed like the cells when the calendar shows
// one employee; the company holiday switch); returns when it is closed.
void calendarDayDetail(AppContext& ctx, const QDate& date);

// Makes the days of a range company holidays under one name, asking for the range and the name first;
// `initial` is the day the range starts on at first. Returns when done or cancelled.
void addCompanyHolidayRange(AppContext& ctx, const QDate& initial);

// "2025年4月29日（火）"
QString calendarDayTitle(const QDate& date);

}  // namespace kobarun
