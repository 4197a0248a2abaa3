#pragma once

#include <QDate>
#include <optional>

#include "ui/widgets/dialogs.h"
#include "ui/widgets/pickers.h"

class QCalendarWidget;

namespace kobarun {

// The calendar dialogs behind Pickers::pickDate and pickDateRange. Their built-in texts are English, the
// program's only locale for built-in controls.

// One date. Clicking a day selects it; "OK" (or a double click / Enter on a day) confirms.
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
// "Save" confirms once both ends are chosen.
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
