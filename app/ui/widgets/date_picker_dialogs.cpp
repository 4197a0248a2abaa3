/*
 * Builds month-calendar date pickers. JapaneseCalendar wraps a QCalendarWidget, hides its own
 * navigation bar and puts its own month row above it (previous and next arrows, a year spin box, a
 * month list). showPage moves the calendar to a clamped page and pageShown copies the page back
 * into the row, so the row and the grid stay in step whichever one moves. DatePickerDialog takes
 * one day and DateRangePickerDialog builds a range from successive clicks, both within the given
 * first and last dates. runDatePicker and runDateRangePicker run a dialog and return nullopt
 * unless it ends with its accepting code and the handle still tests true.
 */
#include "ui/widgets/date_picker_dialogs.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/model/format.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/theme.h"

namespace kobarun {

namespace {

// A field of the month row. The spin box and the list pass Enter on to the dialog, whose default button
// would close the picker with the choice from before; here Enter only takes the typed value.
template <class Field>
class MonthRowField : public Field {
protected:
    // The field's own handler runs first so Enter still takes the typed value; accepting the event
    // afterwards keeps it from reaching the dialog.
    void keyPressEvent(QKeyEvent* e) override {
        Field::keyPressEvent(e);
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) e->accept();
    }
};

QToolButton* arrowButton(const QString& iconName, const QString& tip) {
    auto* b = new QToolButton;
    b->setIcon(icon(iconName, colors().primary));
    b->setIconSize(QSize(22, 22));
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// An invalid date falls back to first, which may itself be invalid, and an invalid bound is not
// checked. For example, 2024-03-10 with first 2024-04-01 gives 2024-04-01.
QDate clampDate(const QDate& date, const QDate& first, const QDate& last) {
    if (!date.isValid()) return first;
    if (first.isValid() && date < first) return first;
    if (last.isValid() && date > last) return last;
    return date;
}

}  // namespace

JapaneseCalendar::JapaneseCalendar(const QDate& first, const QDate& last) {
    calendar_ = new QCalendarWidget;
    calendar_->setLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    calendar_->setFirstDayOfWeek(Qt::Sunday);
    calendar_->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    calendar_->setGridVisible(false);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setNavigationBarVisible(false);
    // The spin box range, showPage and pageShown all read these bounds back from the calendar
    // rather than from the arguments.
    calendar_->setDateRange(first, last);
    calendar_->setMinimumSize(340, 240);
    const auto weekdayColour = [this](Qt::DayOfWeek day, const QColor& colour) {
        QTextCharFormat format = calendar_->weekdayTextFormat(day);
        format.setForeground(colour);
        calendar_->setWeekdayTextFormat(day, format);
    };
    weekdayColour(Qt::Sunday, colors().error);
    weekdayColour(Qt::Saturday, colors().info);

    previous_ = arrowButton(QStringLiteral("chevron_left"), QStringLiteral("前の月"));
    next_ = arrowButton(QStringLiteral("chevron_right"), QStringLiteral("次の月"));
    year_ = new MonthRowField<QSpinBox>;
    year_->setObjectName(QStringLiteral("pickerYear"));
    year_->setSuffix(QStringLiteral("年"));
    // The range is set after setDateRange, so the spin box can only step through years the
    // calendar can show.
    year_->setRange(calendar_->minimumDate().year(), calendar_->maximumDate().year());
    year_->setKeyboardTracking(false);                     // typing "2", "0", "2", "4" must not jump through the years
    year_->setButtonSymbols(QAbstractSpinBox::NoButtons);  // the arrow keys and the wheel still step
    year_->setAlignment(Qt::AlignCenter);
    year_->setMinimumWidth(96);
    month_ = new MonthRowField<QComboBox>;
    month_->setObjectName(QStringLiteral("pickerMonth"));
    for (int m = 1; m <= 12; ++m) month_->addItem(QStringLiteral("%1月").arg(m));
    month_->setMaxVisibleItems(12);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(previous_);
    row->addStretch(1);
    row->addWidget(year_);
    row->addWidget(month_);
    row->addStretch(1);
    row->addWidget(next_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addLayout(row);
    column->addWidget(calendar_, 1);
    // Giving focus to the picker puts it on the day grid, which is what both dialogs focus.
    setFocusProxy(calendar_);

    connect(previous_, &QToolButton::clicked, this,
            [this] { showPage(calendar_->yearShown(), calendar_->monthShown() - 1); });
    connect(next_, &QToolButton::clicked, this,
            [this] { showPage(calendar_->yearShown(), calendar_->monthShown() + 1); });
    // With keyboard tracking off, this fires only once the typed year is finished, or on each
    // arrow-key or wheel step.
    connect(year_, &QSpinBox::valueChanged, this, [this](int year) { showPage(year, calendar_->monthShown()); });
    connect(month_, &QComboBox::activated, this, [this](int index) { showPage(calendar_->yearShown(), index + 1); });
    connect(calendar_, &QCalendarWidget::currentPageChanged, this, &JapaneseCalendar::pageShown);
    // The row is filled once here for the starting page, because no page change has been signalled
    // yet.
    pageShown(calendar_->yearShown(), calendar_->monthShown());
}

// The wanted page is compared against the first of the minimum date's month, so a page in that
// month is kept even when the minimum falls mid-month. A page before it becomes the minimum date's
// month, and a page after the last date becomes the last date's month.
void JapaneseCalendar::showPage(int year, int month) {
    // Month 0 and 13 step into the neighbouring years.
    const QDate wanted = QDate(year, 1, 1).addMonths(month - 1);
    const QDate first = calendar_->minimumDate(), last = calendar_->maximumDate();
    QDate page = wanted;
    if (page < QDate(first.year(), first.month(), 1)) page = first;
    if (page > last) page = last;
    calendar_->setCurrentPage(page.year(), page.month());
    // When the page did not change, the row may still show a value the user chose, such as an
    // out-of-range month, so it is reset to the page.
    pageShown(calendar_->yearShown(), calendar_->monthShown());  // also when the page stayed
}

void JapaneseCalendar::pageShown(int year, int month) {
    // The blockers keep the updates below from firing valueChanged or activated, which would call
    // showPage again.
    const QSignalBlocker yearQuiet(year_), monthQuiet(month_);
    year_->setValue(year);
    month_->setCurrentIndex(month - 1);
    const QDate first = calendar_->minimumDate(), last = calendar_->maximumDate();
    // The previous arrow is enabled only when the minimum date lies before this month. With a
    // minimum of 2024-04-15 or 2024-04-01, the arrow is disabled while April 2024 is shown.
    previous_->setEnabled(QDate(year, month, 1) > first);
    // The next arrow is enabled only if the first of the following month is still within range.
    next_->setEnabled(QDate(year, month, 1).addMonths(1) <= last);
}

DatePickerDialog::DatePickerDialog(QWidget* parent, const QDate& first, const QDate& last, const QDate& initial)
    : Dialog(parent, QStringLiteral("日付を選択")) {
    auto* picker = new JapaneseCalendar(first, last);
    calendar_ = picker->calendar();
    // An invalid initial date selects first.
    calendar_->setSelectedDate(clampDate(initial, first, last));
    body()->addWidget(picker);
    addButton(QStringLiteral("キャンセル"), cancel);
    addButton(QStringLiteral("決定"), ok, ButtonKind::filled);
    // Activating a day (a double click or Enter) accepts the dialog at once with that day
    // selected.
    connect(calendar_, &QCalendarWidget::activated, this, [this] { done(ok); });
    calendar_->setFocus();
}

QDate DatePickerDialog::selectedDate() const { return calendar_->selectedDate(); }

DateRangePickerDialog::DateRangePickerDialog(QWidget* parent, const QDate& first, const QDate& last,
                                             const std::optional<DateRange>& initial)
    : Dialog(parent, QStringLiteral("期間を選択")) {
    auto* picker = new JapaneseCalendar(first, last);
    calendar_ = picker->calendar();
    summary_ = makeLabel(QString(), 16, true, colors().onSurface);
    summary_->setObjectName(QStringLiteral("rangeSummary"));
    body()->addWidget(summary_);
    body()->addWidget(picker);
    addButton(QStringLiteral("キャンセル"), cancel);
    saveButton_ = addButton(QStringLiteral("決定"), save, ButtonKind::filled);
    // A reversed or half-invalid initial range is dropped, and the dialog starts with no day
    // chosen.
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

// A click starts a new range when there is no start yet, when both ends are already set, or when
// the day is before the start. Any other click closes the range. For example, with the start on
// the 5th, a click on the 3rd moves the start and clears the end, while a click on the 5th gives a
// one-day range.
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
        // While only the start is chosen, that single day is marked.
        const QDate last = end_.isValid() ? end_ : start_;
        // Every day from the start to the last day is marked, both ends included.
        for (QDate d = start_; d <= last; d = d.addDays(1)) calendar_->setDateTextFormat(d, mark);
    }
    const QString from = start_.isValid() ? format::japaneseDate(start_) : QStringLiteral("開始日");
    const QString to = end_.isValid() ? format::japaneseDate(end_) : QStringLiteral("終了日");
    summary_->setText(from + QStringLiteral(" 〜 ") + to);
    // Saving is possible only once both ends are set.
    saveButton_->setEnabled(range().has_value());
}

std::optional<QDate> runDatePicker(QWidget* parent, const QDate& first, const QDate& last, const QDate& initial) {
    DialogHandle<DatePickerDialog> d(parent, first, last, initial);
    // A cancelled or otherwise closed dialog yields no date.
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
