#include "ui/widgets/date_picker_dialogs.h"

#include <QCalendarWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/widgets/icons.h"
#include "ui/widgets/theme.h"

namespace kobarun {

namespace {

QCalendarWidget* makeCalendar(const QDate& first, const QDate& last) {
    auto* c = new QCalendarWidget;
    c->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    c->setFirstDayOfWeek(Qt::Sunday);
    c->setGridVisible(false);
    c->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    c->setDateRange(first, last);
    c->setMinimumSize(340, 260);
    // The built-in arrows are bitmaps that do not fit the rest; use the program's icons.
    if (auto* prev = c->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth")))
        prev->setIcon(icon(QStringLiteral("chevron_left"), colors().onPrimary));
    if (auto* next = c->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth")))
        next->setIcon(icon(QStringLiteral("chevron_right"), colors().onPrimary));
    return c;
}

QString englishDate(const QDate& d) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(d, QStringLiteral("MMM d, yyyy"));
}

QDate clampDate(const QDate& date, const QDate& first, const QDate& last) {
    if (!date.isValid()) return first;
    if (first.isValid() && date < first) return first;
    if (last.isValid() && date > last) return last;
    return date;
}

}  // namespace

DatePickerDialog::DatePickerDialog(QWidget* parent, const QDate& first, const QDate& last, const QDate& initial)
    : Dialog(parent, QStringLiteral("Select date")) {
    calendar_ = makeCalendar(first, last);
    calendar_->setSelectedDate(clampDate(initial, first, last));
    body()->addWidget(calendar_);
    addButton(QStringLiteral("Cancel"), cancel);
    addButton(QStringLiteral("OK"), ok, ButtonKind::filled);
    connect(calendar_, &QCalendarWidget::activated, this, [this] { done(ok); });
    calendar_->setFocus();
}

QDate DatePickerDialog::selectedDate() const { return calendar_->selectedDate(); }

DateRangePickerDialog::DateRangePickerDialog(QWidget* parent, const QDate& first, const QDate& last,
                                             const std::optional<DateRange>& initial)
    : Dialog(parent, QStringLiteral("Select range")) {
    calendar_ = makeCalendar(first, last);
    summary_ = makeLabel(QString(), 16, true, colors().onSurface);
    summary_->setObjectName(QStringLiteral("rangeSummary"));
    body()->addWidget(summary_);
    body()->addWidget(calendar_);
    addButton(QStringLiteral("Cancel"), cancel);
    saveButton_ = addButton(QStringLiteral("Save"), save, ButtonKind::filled);
    if (initial && initial->start.isValid() && initial->end.isValid() && initial->start <= initial->end) {
        start_ = clampDate(initial->start, first, last);
        end_ = clampDate(initial->end, first, last);
        calendar_->setSelectedDate(end_);
    }
    connect(calendar_, &QCalendarWidget::clicked, this, &DateRangePickerDialog::choose);
    connect(calendar_, &QCalendarWidget::activated, this, [this](const QDate& date) {
        // Enter on a day picks it like a click; a double click already arrives as two clicks.
        if (QGuiApplication::mouseButtons() == Qt::NoButton) choose(date);
    });
    refresh();
    calendar_->setFocus();
}

void DateRangePickerDialog::choose(const QDate& date) {
    if (!start_.isValid() || end_.isValid() || date < start_) {
        start_ = date;
        end_ = QDate();
    } else {
        end_ = date;
    }
    refresh();
}

std::optional<DateRange> DateRangePickerDialog::range() const {
    if (!start_.isValid() || !end_.isValid()) return std::nullopt;
    return DateRange{start_, end_};
}

void DateRangePickerDialog::refresh() {
    calendar_->setDateTextFormat(QDate(), QTextCharFormat());  // clears all marks
    if (start_.isValid()) {
        QTextCharFormat mark;
        mark.setBackground(colors().primaryContainer);
        mark.setForeground(colors().onPrimaryContainer);
        const QDate last = end_.isValid() ? end_ : start_;
        for (QDate d = start_; d <= last; d = d.addDays(1)) calendar_->setDateTextFormat(d, mark);
    }
    const QString from = start_.isValid() ? englishDate(start_) : QStringLiteral("Start date");
    const QString to = end_.isValid() ? englishDate(end_) : QStringLiteral("End date");
    summary_->setText(from + QStringLiteral(" – ") + to);
    saveButton_->setEnabled(range().has_value());
}

std::optional<QDate> runDatePicker(QWidget* parent, const QDate& first, const QDate& last, const QDate& initial) {
    DialogHandle<DatePickerDialog> d(parent, first, last, initial);
    if (d.exec() != DatePickerDialog::ok || !d) return std::nullopt;
    return d->selectedDate();
}

std::optional<DateRange> runDateRangePicker(QWidget* parent, const QDate& first, const QDate& last,
                                            const std::optional<DateRange>& initial) {
    DialogHandle<DateRangePickerDialog> d(parent, first, last, initial);
    if (d.exec() != DateRangePickerDialog::save || !d) return std::nullopt;
    return d->range();
}

}  // namespace kobarun
