#include "ui/pages/calendar/calendar_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "core/model/errors.h"
#include "core/model/format.h"
#include "core/labour/labor.h"
#include "core/storage/store.h"
#include "ui/shell/app_context.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/icons.h"
#include "ui/pages/operations.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

constexpr std::int64_t kUsPerDay = 24LL * 3600LL * 1000000LL;
constexpr double kFade = 0.45;  // faded days are drawn at 55 %

const QString kWeekdays = QStringLiteral("月火水木金土日");  // by QDate::dayOfWeek (1 = Monday)

QDate firstOfMonth(const QDate& d) { return QDate(d.year(), d.month(), 1); }

std::optional<QString> firstCompanyHoliday(const Data& data, const QDate& date) {
    for (const auto& h : data.companyHolidays)
        if (h->date.date() == date) return h->name;
    return std::nullopt;
}

}  // namespace

QString calendarDayTitle(const QDate& date) {
    return QStringLiteral("%1年%2月%3日（%4）")
        .arg(date.year())
        .arg(date.month())
        .arg(date.day())
        .arg(kWeekdays.at(date.dayOfWeek() - 1));
}

// ---- Facts -----------------------------------------------------------------------------------------

QString CalendarDayFacts::holidayLabel() const {
    if (holidayName) return *holidayName;
    if (companyHolidayName) return *companyHolidayName;
    if (isSunday()) return QStringLiteral("休日");
    return QString();
}

CalendarMonthFacts::CalendarMonthFacts(const Data& data, const QDate& month,
                                       const std::optional<QString>& employeeFilter, const QDate& today)
    : first_(firstOfMonth(month)), today_(today), holidays_(JapaneseHolidayCalendar::forYear(month.year())) {
    if (data.introducedAt) introduced_ = data.introducedAt->date();
    const QDate next = first_.addMonths(1);
    for (const auto& h : data.companyHolidays) {
        const QDate d = h->date.date();
        if (d >= first_ && d < next && !companyHolidays_.contains(d)) companyHolidays_.insert(d, h->name);
    }

    QSet<QString> considered;
    for (const auto& e : data.employees)
        if (e->status == EmployeeStatus::active && (!employeeFilter || e->id == *employeeFilter)) considered.insert(e->id);
    expected_ = int(considered.size());

    // A cheap window on the instant first (two days of margin cover every zone), the calendar date only
    // for the reports near the month.
    const std::int64_t from = DateTime::utc(first_.year(), first_.month(), 1).microsecondsSinceEpoch() - 2 * kUsPerDay;
    const std::int64_t to = DateTime::utc(next.year(), next.month(), 1).microsecondsSinceEpoch() + 2 * kUsPerDay;
    for (const auto& r : data.reports) {
        const std::int64_t us = r->date.microsecondsSinceEpoch();
        if (us < from || us >= to) continue;
        if (employeeFilter && r->employeeId != employeeFilter) continue;
        const QDate d = r->date.date();
        if (d < first_ || d >= next) continue;
        Bucket& b = days_[d];
        ++b.reports;
        if (r->employeeId && considered.contains(*r->employeeId)) b.submitted.insert(*r->employeeId);
    }
}

CalendarDayFacts CalendarMonthFacts::day(const QDate& date) const {
    CalendarDayFacts f;
    f.date = date;
    f.isToday = date == today_;
    f.isLater = date > today_;
    f.beforeStart = introduced_ && date < *introduced_;
    if (const auto it = holidays_.find(date); it != holidays_.end()) f.holidayName = it->second;
    if (const auto it = companyHolidays_.constFind(date); it != companyHolidays_.constEnd()) f.companyHolidayName = *it;
    f.counts.expected = expected_;
    if (const auto it = days_.find(date); it != days_.end()) {
        f.reportCount = it->second.reports;
        f.counts.submitted = int(it->second.submitted.size());
    }
    // The submission rule: not in the future, not before the start, and a working day.
    const bool required = !f.isLater && !f.beforeStart && !f.isHoliday();
    if (required) f.counts.missing = f.counts.expected - f.counts.submitted;
    return f;
}

// ---- Cells -----------------------------------------------------------------------------------------

WeekdayHeader::WeekdayHeader(const QString& label, const QColor& color, QWidget* parent) : QLabel(label, parent) {
    setAlignment(Qt::AlignCenter);
    setFont(uiFont(13, true));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color.isValid() ? color : colors().onSurface);
    setPalette(p);
}

CalendarDayCell::CalendarDayCell(AppContext& ctx, const CalendarDayFacts& facts, QWidget* parent)
    : TileButton(parent), facts_(facts) {
    const ColorScheme& c = colors();
    const bool faded = facts.faded();
    const auto shade = [&](const QColor& color) { return faded ? mixColors(color, c.background, kFade) : color; };

    setText(QString::number(facts.date.day()));
    setAccessibleName(calendarDayTitle(facts.date));
    QColor background = c.surface;
    if (facts.isToday)
        background = c.primaryContainer;
    else if (facts.isHoliday())
        background = mixColors(c.error, c.surface, 0.94);
    setColors(shade(background), facts.isToday ? c.primary : shade(c.outlineVariant), facts.isToday ? 2 : 1);
    setRadius(10);
    setMinimumSize(64, 56);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 8, 6);
    column->setSpacing(1);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    QColor numberColor = c.onSurface;
    if (facts.isHoliday())
        numberColor = c.error;
    else if (facts.isSaturday())
        numberColor = c.info;
    QLabel* number = makeLabel(QString::number(facts.date.day()), 15, true, shade(numberColor));
    number->setObjectName(QStringLiteral("dayNumber"));
    top->addWidget(number);
    if (facts.isToday) {
        QLabel* todayMark = makeLabel(QStringLiteral("今日"), 11, true, c.onPrimary);
        todayMark->setObjectName(QStringLiteral("todayMark"));
        todayMark->setStyleSheet(QStringLiteral("QLabel#todayMark { background: %1; border-radius: 8px; padding: 0 6px; }")
                                     .arg(c.primary.name()));
        top->addWidget(todayMark, 0, Qt::AlignVCenter);
    }
    top->addStretch(1);
    column->addLayout(top);

    const QString holiday = facts.holidayLabel();
    if (!holiday.isEmpty()) {
        auto* label = new ElidedLabel(holiday);
        label->setFont(uiFont(12, true));
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, shade(c.error));
        label->setPalette(p);
        label->setObjectName(QStringLiteral("holidayLabel"));
        column->addWidget(label);
    }
    if (!faded) {
        const QString submitted =
            facts.counts.expected != 0
                ? QStringLiteral("提出 %1/%2人").arg(facts.counts.submitted).arg(facts.counts.expected)
                : QStringLiteral("提出 %1件").arg(facts.reportCount);
        column->addWidget(makeLabel(submitted, 12, false, c.onSurfaceVariant));
    }
    if (facts.counts.missing > 0)
        column->addWidget(makeLabel(QStringLiteral("未提出 %1人").arg(facts.counts.missing), 12, true, c.warning));
    column->addStretch(1);
    for (QLabel* l : findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);

    const QDate date = facts.date;
    connect(this, &QAbstractButton::clicked, this, [&ctx, date] { calendarDayDetail(ctx, date); });
}

void CalendarDayCell::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    switch (event->key()) {
        case Qt::Key_Left: step = -1; break;
        case Qt::Key_Right: step = 1; break;
        case Qt::Key_Up: step = -7; break;
        case Qt::Key_Down: step = 7; break;
        default: TileButton::keyPressEvent(event); return;
    }
    const QDate target = facts_.date.addDays(step);
    if (parentWidget())
        for (CalendarDayCell* cell : parentWidget()->findChildren<CalendarDayCell*>(Qt::FindDirectChildrenOnly))
            if (cell->facts_.date == target) cell->setFocus(Qt::TabFocusReason);
}

QWidget* calendarDayCell(AppContext& ctx, const CalendarMonthFacts& month, const QDate& date) {
    return new CalendarDayCell(ctx, month.day(date));
}

// ---- Page ------------------------------------------------------------------------------------------

CalendarPage::CalendarPage(AppContext& ctx) : PageWidget(ctx) {
    // The month fills the body: all weeks visible without scrolling.
    setScrolling(false);
}

QWidget* CalendarPage::build() {
    AppContext& c = ctx();
    const Data& data = c.store.data;
    const QDate today = clock::today();
    if (!c.state.calendarMonth.isValid()) c.state.calendarMonth = firstOfMonth(today);
    const QDate month = firstOfMonth(c.state.calendarMonth);

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Navigation: 前月 at the left, the month centred, 今日 and 次月 at the right.
    auto* nav = new QHBoxLayout;
    auto* left = new QHBoxLayout;
    QPushButton* previous = makeButton(QStringLiteral("前月"), ButtonKind::outlined, QStringLiteral("chevron_left"));
    left->addWidget(previous);
    left->addStretch(1);
    QLabel* title = makeLabel(QStringLiteral("%1年%2月").arg(month.year()).arg(month.month()), 24, true, colors().onSurface);
    title->setObjectName(QStringLiteral("calendarTitle"));
    title->setAlignment(Qt::AlignCenter);
    auto* right = new QHBoxLayout;
    right->setSpacing(8);
    right->addStretch(1);
    QPushButton* current = makeButton(QStringLiteral("今日"), ButtonKind::outlined, QStringLiteral("event"));
    QPushButton* next = makeButton(QStringLiteral("次月"), ButtonKind::outlined, QStringLiteral("chevron_right"));
    next->setLayoutDirection(Qt::RightToLeft);  // the chevron after the text
    right->addWidget(current);
    right->addWidget(next);
    nav->addLayout(left, 1);
    nav->addWidget(title);
    nav->addLayout(right, 1);
    column->addLayout(nav);

    const auto showMonth = [&c](const QDate& first) {
        c.state.calendarMonth = first;
        c.rebuild();
    };
    connect(previous, &QPushButton::clicked, page, [showMonth, month] { showMonth(month.addMonths(-1)); });
    connect(next, &QPushButton::clicked, page, [showMonth, month] { showMonth(month.addMonths(1)); });
    connect(current, &QPushButton::clicked, page, [showMonth] { showMonth(firstOfMonth(clock::today())); });

    // Filter: everyone or one employee (any status).
    auto* filter = new QHBoxLayout;
    filter->setSpacing(8);
    filter->addWidget(makeLabel(QStringLiteral("表示："), 14, false, colors().onSurfaceVariant));
    auto* employees = new QComboBox;
    employees->setObjectName(QStringLiteral("calendarFilter"));
    employees->addItem(QStringLiteral("全体"));
    int selected = 0;
    for (const auto& e : data.employees) {
        employees->addItem(QStringLiteral("%1（%2）").arg(e->name, label(e->status)), e->id);
        if (c.state.calendarEmployeeId == e->id && selected == 0) selected = employees->count() - 1;
    }
    // An employee that is gone (deleted, merged) no longer filters: the drop-down shows 全体, so do the cells.
    if (selected == 0) c.state.calendarEmployeeId.reset();
    employees->setCurrentIndex(selected);
    employees->setMinimumWidth(240);
    employees->setMaxVisibleItems(16);
    filter->addWidget(employees);
    filter->addStretch(1);
    column->addLayout(filter);
    connect(employees, &QComboBox::activated, page, [&c, employees](int index) {
        const QVariant id = employees->itemData(index);
        c.state.calendarEmployeeId = id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
        c.rebuild();
    });

    // Weekday header and the grid, in one grid so that the columns line up.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    const QStringList names = {QStringLiteral("日"), QStringLiteral("月"), QStringLiteral("火"), QStringLiteral("水"),
                               QStringLiteral("木"), QStringLiteral("金"), QStringLiteral("土")};
    for (int i = 0; i < 7; ++i) {
        QColor color;
        if (i == 0) color = colors().error;
        if (i == 6) color = colors().info;
        grid->addWidget(new WeekdayHeader(names[i], color), 0, i);
        grid->setColumnStretch(i, 1);
    }

    const CalendarMonthFacts facts(data, month, c.state.calendarEmployeeId, today);
    const auto cells = monthGrid(month.year(), month.month());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int row = int(i / 7) + 1;
        if (cells[i]) grid->addWidget(calendarDayCell(c, facts, *cells[i]), row, int(i % 7));
        grid->setRowStretch(row, 1);
    }
    column->addLayout(grid, 1);
    return page;
}

// ---- Day detail ------------------------------------------------------------------------------------

namespace {

class CalendarDayDialog : public Dialog {
public:
    CalendarDayDialog(AppContext& ctx, const QDate& date)
        : Dialog(ctx.dialogParent(), calendarDayTitle(date)), ctx_(ctx), date_(date) {
        setMinimumWidth(560);
        scroll_ = scrollArea(nullptr);
        body()->addWidget(scroll_, 1);
        switch_ = makeButton(QString(), ButtonKind::outlined, QStringLiteral("event"));
        switch_->setObjectName(QStringLiteral("companyHolidaySwitch"));
        buttonRow()->insertWidget(0, switch_);
        addButton(QStringLiteral("閉じる"), 1, ButtonKind::filled);
        connect(switch_, &QPushButton::clicked, this, &CalendarDayDialog::toggleCompanyHoliday);
        refresh();
    }

    // Made again from the data: after a change here and after a report detail closes.
    void refresh() {
        const Data& data = ctx_.store.data;
        const QDate today = clock::today();
        const ColorScheme& c = colors();

        RecordList<Report> dayReports;
        const CalendarDayMatcher onDay(date_);
        for (const auto& r : data.reports)
            if (onDay.matches(r->date)) dayReports.push_back(r);
        QSet<QString> reported;
        for (const auto& r : dayReports)
            if (r->employeeId) reported.insert(*r->employeeId);
        const bool required = isSubmissionRequired(data.companyHolidays, date_, data.introducedAt, today);
        QStringList submittedNames, missingNames;
        for (const auto& e : data.employees) {
            if (e->status != EmployeeStatus::active) continue;
            if (reported.contains(e->id))
                submittedNames << e->name;
            else if (required)
                missingNames << e->name;
        }
        std::vector<ReportWork> pairs;
        QStringList sites;
        for (const auto& r : dayReports) {
            for (const Work& w : r->works) {
                pairs.push_back(ReportWork{r.get(), &w});
                const QString site = siteName(data, w);
                if (!sites.contains(site)) sites << site;
            }
        }
        const LaborSummary summary = summarizeLabor(data, pairs);
        const std::optional<QString> holidayName = JapaneseHolidayCalendar::name(date_);
        const std::optional<QString> companyHoliday = firstCompanyHoliday(data, date_);

        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 8, 0);
        column->setSpacing(10);
        if (holidayName)
            column->addWidget(makeLabel(QStringLiteral("日本の祝日：%1").arg(*holidayName), 14, true, c.error, true));
        if (companyHoliday)
            column->addWidget(makeLabel(QStringLiteral("会社休日：%1").arg(*companyHoliday), 14, true, c.error, true));

        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        chips->addWidget(makeChip(QStringLiteral("提出済み %1人").arg(submittedNames.size())));
        chips->addWidget(makeChip(QStringLiteral("未提出 %1人").arg(missingNames.size())));
        chips->addWidget(makeChip(QStringLiteral("稼働現場 %1件").arg(sites.size())));
        chips->addWidget(makeChip(QStringLiteral("総人工 %1").arg(format::manDays(summary.totalLabor()))));
        chips->addStretch(1);
        column->addLayout(chips);
        column->addWidget(divider());

        const auto namesLine = [&](const QString& heading, const QStringList& names) {
            const QString text = heading + (names.isEmpty() ? QStringLiteral("なし") : names.join(QStringLiteral("、")));
            QLabel* line = makeLabel(text, 14, false, c.onSurface, true);
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(line);
        };
        namesLine(QStringLiteral("提出済み社員："), submittedNames);
        namesLine(QStringLiteral("未提出社員："), missingNames);
        namesLine(QStringLiteral("稼働現場："), sites);

        column->addWidget(divider());
        column->addWidget(makeLabel(QStringLiteral("日報一覧"), 16, true, c.onSurface));
        if (dayReports.empty()) {
            QLabel* none = makeLabel(QStringLiteral("日報はありません"), 14, false, c.onSurfaceVariant);
            none->setContentsMargins(12, 8, 12, 8);
            column->addWidget(none);
        }
        for (const auto& report : dayReports) {
            QStringList blockSites;
            for (const Work& w : report->works) blockSites << siteName(data, w);
            const QString worker = report->worker.isEmpty() ? QStringLiteral("氏名未設定") : report->worker;
            auto* row = new ListTile(worker, blockSites.join(QStringLiteral("、")), QStringLiteral("description"),
                                     QStringLiteral("chevron_right"));
            row->setColors(c.surface, c.outlineVariant);
            column->addWidget(row);
            connect(row, &QAbstractButton::clicked, this, [this, report] { openReport(report); });
        }
        column->addStretch(1);

        QWidget* old = scroll_->takeWidget();
        content->setObjectName(QStringLiteral("scrollContent"));
        scroll_->setWidget(content);
        if (old) old->deleteLater();
        // Tall enough for the content, up to a height that fits a small screen.
        scroll_->setMinimumHeight(std::min(content->sizeHint().height(), 520));

        switch_->setText(companyHoliday ? QStringLiteral("会社休日を解除") : QStringLiteral("会社休日にする"));
        // National holidays need no company holiday, and one stored on such a day stays as it is.
        switch_->setEnabled(!holidayName);
        switch_->setToolTip(holidayName ? QStringLiteral("日本の祝日は会社休日にできません") : QString());
    }

private:
    void toggleCompanyHoliday() {
        Data& data = ctx_.store.data;
        if (JapaneseHolidayCalendar::name(date_)) return;
        const auto it = std::find_if(data.companyHolidays.begin(), data.companyHolidays.end(),
                                     [&](const auto& h) { return h->date.date() == date_; });
        if (it != data.companyHolidays.end()) {
            data.companyHolidays.erase(it);
            ctx_.store.log(QStringLiteral("会社休日解除"), format::date(date_));
        } else {
            auto holiday = std::make_shared<CompanyHoliday>();
            holiday->date = DateTime::localDate(date_);
            holiday->name = QStringLiteral("会社休日");
            data.companyHolidays.push_back(std::move(holiday));
            ctx_.store.log(QStringLiteral("会社休日登録"), format::date(date_));
        }
        QPointer<CalendarDayDialog> self(this);
        try {
            ctx_.store.save();
        } catch (const std::exception& e) {
            // The change stays in memory (the next save keeps it); dialog and page show that state.
            showMessage(ctx_, QStringLiteral("会社休日を保存できませんでした"), errorMessage(e), QStringLiteral("error"));
            if (ctx_.shellAlive()) ctx_.rebuild();
        }
        if (self && ctx_.shellAlive()) refresh();
    }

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

}  // namespace

void calendarDayDetail(AppContext& ctx, const QDate& date) {
    DialogHandle<CalendarDayDialog> d(ctx, date);
    d.exec();
}

}  // namespace kobarun
