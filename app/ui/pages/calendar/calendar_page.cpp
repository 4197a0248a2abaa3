/*
 * Shows one month of daily report submission as a grid of day tiles and lets the user open any
 * day's detail and mark company holidays. The selected month and employee filter live in
 * ctx.state, so each button, picker or filter change writes there and rebuilds the whole page;
 * rebuild puts focus back on the widget with the same object name. A tile click opens
 * CalendarDayDialog, which recomputes the day from the store after every change it makes or report
 * it opens. The range dialog only previews a plan; addCompanyHolidayRange plans again before
 * changing the store through ctx.change.
 */
#include "ui/pages/calendar/calendar_page.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "core/labour/labor.h"
#include "core/model/errors.h"
#include "core/model/format.h"
#include "core/storage/store.h"
#include "ui/pages/calendar/year_month_picker.h"
#include "ui/pages/operations.h"
#include "ui/shell/app_context.h"
#include "ui/shell/shell.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/rule_note.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

// Passed as the weight to mixColors with the background for days that isFaded reports.
constexpr double kFade = 0.45;  // faded days are drawn at 55 %
// Inclusive day count: a whole leap year is 366 days and is still accepted; one more day is
// refused.
constexpr int kMaxRangeDays = 366;

// Indexed by dayOfWeek() - 1, so Monday (1) gives 月 and Sunday (7) gives 日.
const QString kWeekdays = QStringLiteral("月火水木金土日");  // by QDate::dayOfWeek (1 = Monday)

QDate firstOfMonth(const QDate& d) { return QDate(d.year(), d.month(), 1); }

// The ISO date makes each tile's name unique within a month. The name stays the same across
// rebuilds, which is what lets focus be found again.
QString cellName(const QDate& date) { return QStringLiteral("calendarDay-") + date.toString(Qt::ISODate); }

// "山田太郎（在籍）": how the filter names an employee.
QString employeeEntry(const Employee& e) { return QStringLiteral("%1（%2）").arg(e.name, label(e.status)); }

}  // namespace

// Year, month and day are written without zero padding, and the weekday character is taken from
// kWeekdays.
QString calendarDayTitle(const QDate& date) {
    return QStringLiteral("%1年%2月%3日（%4）")
        .arg(date.year())
        .arg(date.month())
        .arg(date.day())
        .arg(kWeekdays.at(date.dayOfWeek() - 1));
}

// A national holiday name wins over a company holiday name, and a plain Sunday gets 休日. The empty
// string for other days makes the tile skip its holiday label.
QString holidayLabel(const CalendarDay& day) {
    if (day.holidayName) return *day.holidayName;
    if (day.companyHolidayName) return *day.companyHolidayName;
    if (day.isSunday()) return QStringLiteral("休日");
    return QString();
}

// ---- Cells -----------------------------------------------------------------------------------------

WeekdayHeader::WeekdayHeader(const QString& label, const QColor& color, QWidget* parent) : QLabel(label, parent) {
    setAlignment(Qt::AlignCenter);
    setFont(uiFont(13, true));
    QPalette p = palette();
    // Only the Sunday and Saturday headers get a colour; the other columns pass an invalid QColor
    // and fall back to onSurface.
    p.setColor(QPalette::WindowText, color.isValid() ? color : colors().onSurface);
    setPalette(p);
}

CalendarDayCell::CalendarDayCell(AppContext& ctx, const CalendarDay& day, QWidget* parent)
    : TileButton(parent), day_(day) {
    const ColorScheme& c = colors();
    // shade is applied to the background, the second colour, the day number and the holiday label.
    // Today's second colour and its width (primary, 2) are left unshaded.
    const bool faded = isFaded(day);
    const auto shade = [&](const QColor& color) { return faded ? mixColors(color, c.background, kFade) : color; };

    setObjectName(cellName(day.date));
    setText(QString::number(day.date.day()));
    setAccessibleName(calendarDayTitle(day.date));
    QColor background = c.surface;
    // Today's colour wins over the holiday tint when both apply.
    if (day.isToday)
        background = c.primaryContainer;
    else if (day.isHoliday())
        background = mixColors(c.error, c.surface, 0.94);
    setColors(shade(background), day.isToday ? c.primary : shade(c.outlineVariant), day.isToday ? 2 : 1);
    setRadius(10);
    setMinimumSize(64, 56);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 8, 6);
    column->setSpacing(1);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    QColor numberColor = c.onSurface;
    // The holiday red takes precedence over the Saturday colour.
    if (day.isHoliday())
        numberColor = c.error;
    else if (day.isSaturday())
        numberColor = c.info;
    QLabel* number = makeLabel(QString::number(day.date.day()), 15, true, shade(numberColor));
    number->setObjectName(QStringLiteral("dayNumber"));
    top->addWidget(number);
    if (day.isToday) {
        QLabel* todayMark = makeLabel(QStringLiteral("今日"), 11, true, c.onPrimary);
        todayMark->setObjectName(QStringLiteral("todayMark"));
        todayMark->setStyleSheet(
            QStringLiteral("QLabel#todayMark { background: %1; border-radius: 8px; padding: 0 6px; }")
                .arg(c.primary.name()));
        top->addWidget(todayMark, 0, Qt::AlignVCenter);
    }
    top->addStretch(1);
    column->addLayout(top);

    const QString holiday = holidayLabel(day);
    if (!holiday.isEmpty()) {
        auto* label = new ElidedLabel(holiday);
        label->setFont(uiFont(12, true));
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, shade(c.error));
        label->setPalette(p);
        label->setObjectName(QStringLiteral("holidayLabel"));
        column->addWidget(label);
    }
    const SubmissionCounts counts = day.counts();
    // Faded days drop the submitted line, but a positive missing count is still shown. When
    // expected is zero, the line counts reports instead, e.g. 3 reports with no one expected shows
    // 提出 3件.
    if (!faded) {
        const QString submitted = counts.expected != 0
                                      ? QStringLiteral("提出 %1/%2人").arg(counts.submitted).arg(counts.expected)
                                      : QStringLiteral("提出 %1件").arg(day.reports.size());
        column->addWidget(makeLabel(submitted, 12, false, c.onSurfaceVariant));
    }
    if (counts.missing > 0)
        column->addWidget(makeLabel(QStringLiteral("未提出 %1人").arg(counts.missing), 12, true, c.warning));
    column->addStretch(1);
    // Must run after every label is added: the labels let clicks fall through, so a click anywhere
    // on the tile reaches the button.
    for (QLabel* l : findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);

    const QDate date = day.date;
    // The date is copied into the lambda, so the slot does not depend on the CalendarDay passed to
    // the constructor.
    connect(this, &QAbstractButton::clicked, this, [&ctx, date] { calendarDayDetail(ctx, date); });
}

// Left and Right move one day, and Up and Down move a week. Focus moves only if a sibling tile
// holds the target date. From the 1st, Left targets the last day of the previous month, which has
// no tile here, so focus stays put.
void CalendarDayCell::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    switch (event->key()) {
        case Qt::Key_Left:
            step = -1;
            break;
        case Qt::Key_Right:
            step = 1;
            break;
        case Qt::Key_Up:
            step = -7;
            break;
        case Qt::Key_Down:
            step = 7;
            break;
        default:
            TileButton::keyPressEvent(event);
            return;
    }
    const QDate target = day_.date.addDays(step);
    if (parentWidget())
        for (CalendarDayCell* cell : parentWidget()->findChildren<CalendarDayCell*>(Qt::FindDirectChildrenOnly))
            if (cell->day_.date == target) cell->setFocus(Qt::TabFocusReason);
}

QWidget* calendarDayCell(AppContext& ctx, const CalendarDay& day) { return new CalendarDayCell(ctx, day); }

// ---- Page ------------------------------------------------------------------------------------------

CalendarPage::CalendarPage(AppContext& ctx) : PageWidget(ctx) {
    // The month fills the body: all weeks visible without scrolling.
    setScrolling(false);
}

// Walks up from the focus widget to the first ancestor with an object name, as long as it is still
// inside the current content. The name is then looked up in the rebuilt content. This works
// because names such as calendarFilter and the day tile names are the same in every build.
void CalendarPage::rebuild() {
    // The nearest named widget around the focus, inside this page (a spin box's line edit has no name).
    QString focused;
    for (QWidget* w = QApplication::focusWidget(); w && content() && content()->isAncestorOf(w);
         w = w->parentWidget()) {
        if (!w->objectName().isEmpty()) {
            focused = w->objectName();
            break;
        }
    }
    PageWidget::rebuild();
    if (focused.isEmpty() || !content()) return;
    if (auto* again = content()->findChild<QWidget*>(focused)) again->setFocus(Qt::OtherFocusReason);
}

QWidget* CalendarPage::build() {
    AppContext& c = ctx();
    const Data& records = c.store.data;
    const QDate today = clock::today();
    // On first show the page opens on today's month; any stored date is then reduced to its
    // month's first day.
    if (!c.state.calendarMonth.isValid()) c.state.calendarMonth = firstOfMonth(today);
    const QDate month = firstOfMonth(c.state.calendarMonth);

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Navigation: 前月 at the left, the month centred, the year-month picker, 今月 and 次月 at the right.
    auto* nav = new QHBoxLayout;
    auto* left = new QHBoxLayout;
    QPushButton* previous = makeButton(QStringLiteral("前月"), ButtonKind::outlined, QStringLiteral("chevron_left"));
    previous->setObjectName(QStringLiteral("calendarPrevious"));
    left->addWidget(previous);
    left->addStretch(1);
    QLabel* title =
        makeLabel(QStringLiteral("%1年%2月").arg(month.year()).arg(month.month()), 24, true, colors().onSurface);
    title->setObjectName(QStringLiteral("calendarTitle"));
    title->setAlignment(Qt::AlignCenter);
    auto* right = new QHBoxLayout;
    right->setSpacing(8);
    right->addStretch(1);
    auto* picker = new YearMonthPicker(month);
    QPushButton* current = makeButton(QStringLiteral("今月"), ButtonKind::outlined, QStringLiteral("event"));
    current->setObjectName(QStringLiteral("calendarCurrent"));
    QPushButton* next = makeButton(QStringLiteral("次月"), ButtonKind::outlined, QStringLiteral("chevron_right"));
    next->setObjectName(QStringLiteral("calendarNext"));
    next->setLayoutDirection(Qt::RightToLeft);  // the chevron after the text
    right->addWidget(picker);
    right->addWidget(current);
    right->addWidget(next);
    nav->addLayout(left, 1);
    nav->addWidget(title);
    nav->addLayout(right, 1);
    column->addLayout(nav);

    // Every navigation path ends here: the month is stored and the page is rebuilt. Each button's
    // lambda keeps the month of the build that created it.
    const auto showMonth = [&c](const QDate& first) {
        c.state.calendarMonth = first;
        c.rebuild();
    };
    connect(previous, &QPushButton::clicked, page, [showMonth, month] { showMonth(month.addMonths(-1)); });
    connect(next, &QPushButton::clicked, page, [showMonth, month] { showMonth(month.addMonths(1)); });
    connect(current, &QPushButton::clicked, page, [showMonth] { showMonth(firstOfMonth(clock::today())); });
    // The picker's date is stored as it comes; the next build normalises it with firstOfMonth.
    connect(picker, &YearMonthPicker::monthChosen, page, showMonth);

    // Filter: everyone or one employee (any status); company holidays for a range of days at the right.
    auto* filter = new QHBoxLayout;
    filter->setSpacing(8);
    filter->addWidget(makeLabel(QStringLiteral("表示："), 14, false, colors().onSurfaceVariant));
    auto* employees = new QComboBox;
    employees->setObjectName(QStringLiteral("calendarFilter"));
    employees->addItem(QStringLiteral("全体"));
    // Index 0 is 全体, which has no item data. The selected == 0 test keeps the first match if an id
    // repeats, and count() - 1 is the item just added.
    int selected = 0;
    for (const auto& e : records.employees) {
        employees->addItem(employeeEntry(*e), e->id);
        if (c.state.calendarEmployeeId == e->id && selected == 0) selected = employees->count() - 1;
    }
    // An employee that is gone (deleted, merged) no longer filters: the drop-down shows 全体, so do the cells.
    if (selected == 0) c.state.calendarEmployeeId.reset();
    employees->setCurrentIndex(selected);
    employees->setMinimumWidth(240);
    employees->setMaxVisibleItems(16);
    filter->addWidget(employees);
    filter->addStretch(1);
    QPushButton* range = makeButton(QStringLiteral("会社休日を登録"), ButtonKind::outlined, QStringLiteral("add"));
    range->setObjectName(QStringLiteral("companyHolidayRange"));
    range->setToolTip(QStringLiteral("年末年始やお盆など、期間をまとめて会社休日にします"));
    filter->addWidget(range);
    column->addLayout(filter);
    // activated fires only on user choice, so setCurrentIndex above causes no rebuild loop.
    // Choosing 全体 yields an invalid QVariant, which clears the filter.
    connect(employees, &QComboBox::activated, page, [&c, employees](int index) {
        const QVariant id = employees->itemData(index);
        c.state.calendarEmployeeId = id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
        c.rebuild();
    });
    // The range starts on today in this month, else on the month's first day.
    const QDate rangeStart = firstOfMonth(today) == month ? today : month;
    connect(range, &QPushButton::clicked, page, [&c, rangeStart] { addCompanyHolidayRange(c, rangeStart); });

    // Weekday header and the grid, in one grid so that the columns line up.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    // monthGrid's slots go into columns by i % 7, so its week order must match this header, which
    // starts on Sunday.
    const QStringList names = {QStringLiteral("日"), QStringLiteral("月"), QStringLiteral("火"), QStringLiteral("水"),
                               QStringLiteral("木"), QStringLiteral("金"), QStringLiteral("土")};
    for (int i = 0; i < 7; ++i) {
        QColor color;
        if (i == 0) color = colors().error;
        if (i == 6) color = colors().info;
        grid->addWidget(new WeekdayHeader(names[i], color), 0, i);
        grid->setColumnStretch(i, 1);
    }

    // Covers the first to the last day of the month and is indexed by day() - 1, so it must hold
    // one entry per day in date order; the 15th reads days[14].
    const std::vector<CalendarDay> days =
        calendarDays(records, month, month.addMonths(1).addDays(-1), c.state.calendarEmployeeId, today);
    // Grid rows start at 1, below the header. An empty slot leaves its grid position blank but
    // still gets its row stretch.
    const auto cells = monthGrid(month.year(), month.month());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int row = int(i / 7) + 1;
        if (cells[i]) grid->addWidget(calendarDayCell(c, days[std::size_t(cells[i]->day() - 1)]), row, int(i % 7));
        grid->setRowStretch(row, 1);
    }
    column->addLayout(grid, 1);
    return page;
}

// ---- Day detail ------------------------------------------------------------------------------------

namespace {

// Modal detail for one day. It shows holiday names, submission chips, the labour total, employee
// and site names, and a row per report, plus a button that toggles the day as a company holiday.
class CalendarDayDialog : public Dialog {
public:
    CalendarDayDialog(AppContext& ctx, const QDate& date)
        : Dialog(ctx.dialogParent(), calendarDayTitle(date)), ctx_(ctx), date_(date) {
        setMinimumWidth(560);
        // The scroll area keeps its place in the dialog while refresh swaps the widget inside it.
        scroll_ = scrollArea(nullptr);
        body()->addWidget(scroll_, 1);
        switch_ = makeButton(QString(), ButtonKind::outlined, QStringLiteral("event"));
        switch_->setObjectName(QStringLiteral("companyHolidaySwitch"));
        buttonRow()->insertWidget(0, switch_);
        addButton(QStringLiteral("閉じる"), 1, ButtonKind::filled);
        connect(switch_, &QPushButton::clicked, this, &CalendarDayDialog::toggleCompanyHoliday);
        // Called last, because refresh fills in the switch_ button's text, enabled state and
        // tooltip.
        refresh();
    }

    // Made again from the data: after a change here and after a report detail closes.
    void refresh() {
        const Data& records = ctx_.store.data;
        const ColorScheme& c = colors();
        // The same day as its cell: narrowed to the employee the calendar shows, when it shows one.
        const std::optional<QString> filter = ctx_.state.calendarEmployeeId;
        const CalendarDay day = calendarDay(records, date_, filter, clock::today());

        // Each work of each report is paired for the labour summary. Sites are collected without
        // repeats, in the order they are first seen.
        std::vector<ReportWork> pairs;
        QStringList sites;
        for (const auto& r : day.reports) {
            for (const Work& w : r->works) {
                pairs.push_back(ReportWork{r.get(), &w});
                const QString site = siteName(records, w);
                if (!sites.contains(site)) sites << site;
            }
        }
        const LaborSummary summary = summarizeLabor(records, pairs);
        const auto names = [](const RecordList<Employee>& employees) {
            QStringList out;
            for (const auto& e : employees) out << e->name;
            return out;
        };

        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 8, 0);
        column->setSpacing(10);
        if (day.holidayName)
            column->addWidget(
                makeLabel(QStringLiteral("日本の祝日：%1").arg(*day.holidayName), 14, true, c.error, true));
        if (day.companyHolidayName)
            column->addWidget(
                makeLabel(QStringLiteral("会社休日：%1").arg(*day.companyHolidayName), 14, true, c.error, true));
        if (filter) {
            // The filter line is added only when the filtered id still matches an employee.
            const auto it = std::find_if(records.employees.begin(), records.employees.end(),
                                         [&](const auto& e) { return e->id == *filter; });
            if (it != records.employees.end())
                column->addWidget(makeLabel(QStringLiteral("表示：%1のみ").arg(employeeEntry(**it)), 14, true,
                                            c.onSurfaceVariant, true));
        }
        if (day.beforeIntroduction && day.introducedOn) {
            // Nothing counts as missing on these days; say so instead of a bare 未提出 0人.
            QLabel* note = makeLabel(
                QStringLiteral("導入日（%1）より前の日は提出を確認しません").arg(format::date(*day.introducedOn)), 14,
                true, c.warning, true);
            note->setObjectName(QStringLiteral("beforeIntroductionNote"));
            column->addWidget(note);
        }

        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        chips->addWidget(makeChip(QStringLiteral("提出済み %1人").arg(day.submitted.size())));
        chips->addWidget(makeChip(QStringLiteral("未提出 %1人").arg(day.missing.size())));
        chips->addWidget(makeChip(QStringLiteral("稼働現場 %1件").arg(sites.size())));
        chips->addWidget(makeChip(QStringLiteral("総人工 %1").arg(format::manDays(summary.totalLabor()))));
        chips->addStretch(1);
        column->addLayout(chips);
        column->addWidget(laborRuleNote(summary.rule()));
        column->addWidget(divider());

        const auto namesLine = [&](const QString& heading, const QStringList& list) {
            const QString text = heading + (list.isEmpty() ? QStringLiteral("なし") : list.join(QStringLiteral("、")));
            QLabel* line = makeLabel(text, 14, false, c.onSurface, true);
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(line);
        };
        namesLine(QStringLiteral("提出済み社員："), names(day.submitted));
        namesLine(QStringLiteral("未提出社員："), names(day.missing));
        namesLine(QStringLiteral("稼働現場："), sites);

        column->addWidget(divider());
        column->addWidget(makeLabel(QStringLiteral("日報一覧"), 16, true, c.onSurface));
        if (day.reports.empty()) {
            QLabel* none = makeLabel(QStringLiteral("日報はありません"), 14, false, c.onSurfaceVariant);
            none->setContentsMargins(12, 8, 12, 8);
            column->addWidget(none);
        }
        // Each row keeps the report's shared pointer, so the click opens that report even if the
        // list is rebuilt meanwhile.
        for (const auto& report : day.reports) {
            QStringList blockSites;
            for (const Work& w : report->works) blockSites << siteName(records, w);
            const QString worker = report->worker.isEmpty() ? QStringLiteral("氏名未設定") : report->worker;
            auto* row = new ListTile(worker, blockSites.join(QStringLiteral("、")), QStringLiteral("description"),
                                     QStringLiteral("chevron_right"));
            row->setColors(c.surface, c.outlineVariant);
            column->addWidget(row);
            connect(row, &QAbstractButton::clicked, this, [this, report] { openReport(report); });
        }
        column->addStretch(1);

        // The old content is taken out rather than replaced outright, because refresh can run from
        // a row's click handler inside it. deleteLater waits until that handler has returned.
        QWidget* old = scroll_->takeWidget();
        content->setObjectName(QStringLiteral("scrollContent"));
        scroll_->setWidget(content);
        if (old) old->deleteLater();
        // Tall enough for the content, up to a height that fits a small screen.
        scroll_->setMinimumHeight(std::min(content->sizeHint().height(), 520));

        // The label follows the day as computed, while the enabled state and tooltip come from
        // companyHolidayToggle on the current store.
        switch_->setText(day.companyHolidayName ? QStringLiteral("会社休日を解除") : QStringLiteral("会社休日にする"));
        const CompanyHolidayToggle toggle = companyHolidayToggle(records.companyHolidays, date_);
        switch_->setEnabled(toggle.kind != CompanyHolidayToggle::refused);
        switch_->setToolTip(toggle.refusal);
    }

private:
    // The toggle is computed again from the store at click time. A refused toggle changes nothing.
    // The dialog is refreshed only if both it and the main window survived ctx.change.
    void toggleCompanyHoliday() {
        const CompanyHolidayToggle toggle = companyHolidayToggle(ctx_.store.data.companyHolidays, date_);
        if (toggle.kind == CompanyHolidayToggle::refused) return;
        QPointer<CalendarDayDialog> self(this);
        // A failed save keeps the change in memory (the next save writes it); the page shows that state.
        ctx_.change(OnSaveFailure::keep, [&] {
            RecordList<CompanyHoliday>& stored = ctx_.store.data.companyHolidays;
            if (toggle.kind == CompanyHolidayToggle::remove) {
                // Erases only the first entry equal to toggle.removed. If it is already gone,
                // nothing is erased, but the history line is still written.
                if (const auto it = std::find(stored.begin(), stored.end(), toggle.removed); it != stored.end())
                    stored.erase(it);
                ctx_.store.log(QStringLiteral("会社休日解除"), format::date(date_));
            } else {
                addCompanyHolidays(stored, toggle.plan, CompanyHolidayToggle::defaultName());
                ctx_.store.log(QStringLiteral("会社休日登録"), format::date(date_));
            }
        });
        if (self && ctx_.shellAlive()) refresh();
    }

    // detail blocks until the report closes. Afterwards the day is re-read, since the report may
    // have been changed or removed.
    void openReport(const std::shared_ptr<Report>& report) {
        QPointer<CalendarDayDialog> self(this);
        detail(ctx_, report);
        if (self && ctx_.shellAlive()) refresh();
    }

    AppContext& ctx_;
    QDate date_;
    QScrollArea* scroll_;
    QPushButton* switch_;
};

// The range and the name of company holidays to add; what the range would add is shown as it changes.
class CompanyHolidayRangeDialog : public Dialog {
public:
    // Results compared with exec() in addCompanyHolidayRange; only add leads to a change.
    enum { cancel = 1, add = 2 };

    CompanyHolidayRangeDialog(AppContext& ctx, const QDate& initial)
        : Dialog(ctx.dialogParent(), QStringLiteral("会社休日を登録")), ctx_(ctx) {
        setMinimumWidth(520);
        const ColorScheme& c = colors();

        body()->addWidget(makeLabel(QStringLiteral("期間"), 13, false, c.onSurfaceVariant));
        auto* dates = new QHBoxLayout;
        dates->setSpacing(8);
        start_ = dateField(QStringLiteral("rangeStart"), QStringLiteral("開始日"), initial);
        end_ = dateField(QStringLiteral("rangeEnd"), QStringLiteral("終了日"), initial);
        dates->addWidget(start_);
        dates->addWidget(makeLabel(QStringLiteral("〜"), 14, false, c.onSurface));
        dates->addWidget(end_);
        QPushButton* pick =
            makeButton(QStringLiteral("カレンダーから選ぶ"), ButtonKind::text, QStringLiteral("calendar_month"));
        dates->addWidget(pick);
        dates->addStretch(1);
        body()->addLayout(dates);

        body()->addWidget(makeLabel(QStringLiteral("名前"), 13, false, c.onSurfaceVariant));
        name_ = new QLineEdit(QStringLiteral("会社休日"));
        name_->setObjectName(QStringLiteral("rangeName"));
        name_->setAccessibleName(QStringLiteral("名前"));
        name_->setPlaceholderText(QStringLiteral("例：年末年始、夏季休業"));
        name_->setMaxLength(40);
        body()->addWidget(name_);
        name_->ensurePolished();
        // The date fields are given the line edit's height. ensurePolished comes first so that
        // sizeHint reflects the applied style.
        for (QDateEdit* field : {start_, end_}) field->setMinimumHeight(name_->sizeHint().height());

        summary_ = makeLabel(QString(), 14, true, c.onSurface, true);
        summary_->setObjectName(QStringLiteral("rangeSummary"));
        body()->addWidget(summary_);
        body()->addWidget(
            makeLabel(QStringLiteral("日本の祝日は会社休日にしません。すでに会社休日の日はそのまま残ります。"), 13,
                      false, c.onSurfaceVariant, true));

        addButton(QStringLiteral("キャンセル"), cancel);
        addButton_ = addButton(QStringLiteral("登録"), add, ButtonKind::filled);

        connect(start_, &QDateEdit::dateChanged, this, &CompanyHolidayRangeDialog::refresh);
        connect(end_, &QDateEdit::dateChanged, this, &CompanyHolidayRangeDialog::refresh);
        connect(name_, &QLineEdit::textChanged, this, &CompanyHolidayRangeDialog::refresh);
        connect(pick, &QPushButton::clicked, this, &CompanyHolidayRangeDialog::pickRange);
        refresh();
        // The default name is selected, so typing replaces it at once.
        name_->setFocus();
        name_->selectAll();
    }

    QDate first() const { return start_->date(); }
    QDate last() const { return end_->date(); }
    // Trimmed, so a name of only spaces counts as empty and blocks 登録.
    QString name() const { return name_->text().trimmed(); }

private:
    static QDateEdit* dateField(const QString& objectName, const QString& accessibleName, const QDate& date) {
        auto* field = new QDateEdit(date);
        field->setObjectName(objectName);
        field->setAccessibleName(accessibleName);
        field->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        field->setDateRange(QDate(1900, 1, 1), QDate(2999, 12, 31));
        field->setMinimumWidth(130);
        return field;
    }

    // Checks run in order: date order, then length, then name, then the plan. Only a plan with at
    // least one day enables 登録. Length is inclusive: start on the 10th and end on the 12th gives
    // daysTo 2, so length 3.
    void refresh() {
        bool ready = false;
        QString text;
        const qint64 length = first().daysTo(last()) + 1;
        if (length < 1) {
            text = QStringLiteral("終了日は開始日と同じ日か、それより後にしてください");
        } else if (length > kMaxRangeDays) {
            text = QStringLiteral("期間は%1日までにしてください").arg(kMaxRangeDays);
        } else if (name().isEmpty()) {
            text = QStringLiteral("名前を入力してください");
        } else {
            // The plan splits the range into days to add, national holidays and days already set;
            // the skipped counts go in brackets after the summary.
            const CompanyHolidayPlan plan = planCompanyHolidays(ctx_.store.data.companyHolidays, first(), last());
            QStringList skipped;
            if (!plan.nationalHolidays.empty()) skipped << QStringLiteral("祝日%1日").arg(plan.nationalHolidays.size());
            if (!plan.alreadySet.empty()) skipped << QStringLiteral("登録済み%1日").arg(plan.alreadySet.size());
            const QString rest = skipped.isEmpty()
                                     ? QString()
                                     : QStringLiteral("（%1は除きます）").arg(skipped.join(QStringLiteral("・")));
            if (plan.days.empty()) {
                text = QStringLiteral("この期間に会社休日にできる日はありません") + rest;
            } else {
                text = QStringLiteral("%1日を「%2」にします").arg(plan.days.size()).arg(name()) + rest;
                ready = true;
            }
        }
        summary_->setText(text);
        addButton_->setEnabled(ready);
    }

    // A thrown error is shown only if the dialog and main window still exist. Cancelling, or an
    // invalid start or end, leaves the fields alone.
    void pickRange() {
        QPointer<CompanyHolidayRangeDialog> self(this);
        std::optional<DateRange> picked;
        try {
            picked = ctx_.pickers().pickDateRange(QDate(2000, 1, 1), QDate(2100, 12, 31), DateRange{first(), last()});
        } catch (const std::exception& e) {
            if (self && ctx_.shellAlive())
                showMessage(ctx_, QStringLiteral("期間を選択できませんでした"), errorMessage(e), MessageKind::failure);
            return;
        }
        if (!self || !ctx_.shellAlive() || !picked || !picked->start.isValid() || !picked->end.isValid()) return;
        // Each setDate triggers refresh, so the summary may briefly judge the new start against
        // the old end.
        start_->setDate(picked->start);
        end_->setDate(picked->end);
    }

    AppContext& ctx_;
    QDateEdit* start_;
    QDateEdit* end_;
    QLineEdit* name_;
    QLabel* summary_;
    QPushButton* addButton_;
};

}  // namespace

void calendarDayDetail(AppContext& ctx, const QDate& date) {
    // The handle is what lets the dialog be deleted if the main window goes during exec.
    DialogHandle<CalendarDayDialog> d(ctx, date);
    d.exec();
    // Back on the day's cell (made anew when a change rebuilt the page; the old one waits hidden for deletion),
    // so the keyboard goes on from there.
    if (!ctx.shellAlive()) return;
    // After a rebuild both the hidden old tile and the new one share this name, so only the
    // visible tile gets focus.
    for (auto* cell : ctx.shell()->findChildren<CalendarDayCell*>(cellName(date)))
        if (cell->isVisible()) cell->setFocus(Qt::OtherFocusReason);
}

void addCompanyHolidayRange(AppContext& ctx, const QDate& initial) {
    DialogHandle<CompanyHolidayRangeDialog> d(ctx, initial);
    // Returns unless 登録 was pressed and both the dialog and main window remain; values are read
    // before the handle goes out of scope.
    if (d.exec() != CompanyHolidayRangeDialog::add || !d || !ctx.shellAlive()) return;
    const QDate first = d->first(), last = d->last();
    const QString name = d->name();
    // The data may have changed while the dialog was open: plan again.
    const CompanyHolidayPlan plan = planCompanyHolidays(ctx.store.data.companyHolidays, first, last);
    // The name is checked again because the refreshed plan or name can differ from what enabled
    // 登録.
    if (plan.days.empty() || name.isEmpty()) return;
    // With keep, a failed save leaves the holidays in memory. saved is then false, so no snackbar
    // is shown.
    const bool saved = ctx.change(OnSaveFailure::keep, [&] {
        addCompanyHolidays(ctx.store.data.companyHolidays, plan, name);
        // One history line for the range, as the single day writes one for its day.
        const QString target =
            first == last ? format::date(first) : QStringLiteral("%1〜%2").arg(format::date(first), format::date(last));
        ctx.store.log(QStringLiteral("会社休日登録"), target,
                      QStringLiteral("%1（%2日）").arg(name).arg(plan.days.size()));
    });
    if (saved && ctx.shellAlive())
        ctx.showSnackBar(QStringLiteral("「%1」を%2日登録しました").arg(name).arg(plan.days.size()));
}

}  // namespace kobarun
