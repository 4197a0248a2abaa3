#pragma once

#include <QDate>
#include <optional>

#include "ui/widgets/dialogs.h"
#include "ui/widgets/pickers.h"

class QCalendarWidget;
class QComboBox;
class QSpinBox;
class QToolButton;

namespace kobarun {

// The calendar dialogs behind Pickers::pickDate and pickDateRange, in Japanese: the week starts on Sunday
// with 日 in red and 土 in blue as on the calendar page, and the month is chosen in a row above the days
// ("2026年" field, "3月" list, arrows for the previous and next month).

// A QCalendarWidget with that month row instead of Qt's own navigation bar.
class JapaneseCalendar : public QWidget {
    Q_OBJECT

public:
    JapaneseCalendar(const QDate& first, const QDate& last);
    QCalendarWidget* calendar() const { return calendar_; }

private:
    // Shows that month, kept within the allowed dates.
    void showPage(int year, int month);
    void pageShown(int year, int month);

    QCalendarWidget* calendar_;
    QToolButton* previous_;
    QToolButton* next_;
    QSpinBox* year_;
    QComboBox* month_;
};

// One date. Clicking a day selects it; "決定" (or a double click / Enter on a day) confirms.
class DatePickerDialog : public Dialog {
    Q_OBJECT

public:
    enum { cancel = 1, ok = 2 };
    DatePickerDialog(QWidget* parent, const QDate& first, const QDate& last, const QDate& initial);
    QCalendarWidget* calendar() const { return calendar_; }
    QDate selectedDate() const;

private:
    QCalendarWidget* calendar_;
};

// A range: the first click picks the start, the second the end (a click before the start starts over).
// "決定" confirms once both ends are chosen.
class DateRangePickerDialog : public Dialog {
    Q_OBJECT

public:
    enum { cancel = 1, save = 2 };
    DateRangePickerDialog(QWidget* parent, const QDate& first, const QDate& last,
                          const std::optional<DateRange>& initial);
    QCalendarWidget* calendar() const { return calendar_; }
    std::optional<DateRange> range() const;
    // As a click on `date` does.
    void choose(const QDate& date);

private:
    void refresh();

    QCalendarWidget* calendar_;
    QLabel* summary_;
    QPushButton* saveButton_;
    QDate start_;
    QDate end_;
};

std::optional<QDate> runDatePicker(QWidget* parent, const QDate& first, const QDate& last, const QDate& initial);
std::optional<DateRange> runDateRangePicker(QWidget* parent, const QDate& first, const QDate& last,
                                            const std::optional<DateRange>& initial);

}  // namespace kobarun
