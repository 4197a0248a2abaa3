#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QtTest/QTest>

#include "core/calendar/calendar_logic.h"
#include "core/model/format.h"
#include "support/report_builders.h"
#include "ui/pages/calendar/calendar_page.h"
#include "ui/shell/shell.h"
#include "ui/widgets/theme.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

using testing::ShellFixture;

std::shared_ptr<Employee> addEmployee(Data& data, const QString& id, const QString& name,
                                      EmployeeStatus status = EmployeeStatus::active) {
    auto e = std::make_shared<Employee>(id, name, DateTime::local(2024, 1, 1));
    e->status = status;
    data.employees.push_back(e);
    return e;
}

std::shared_ptr<Report> addDayReport(Data& data, std::optional<QString> employeeId, const QDate& day,
                                     const QString& worker, int minutes = 480) {
    auto r = testing::addReport(data, std::move(employeeId), DateTime::local(day.year(), day.month(), day.day(), 7),
                                {testing::workBlock(minutes)});
    r->worker = worker;
    return r;
}

ShellState onCalendar(const QDate& month) {
    ShellState s;
    s.page = calendarPage;
    s.calendarMonth = month;
    return s;
}

// The clock stands on Thursday 15 May 2025. Three active employees and a paused one; the program was
// taken into use on 10 April. On Tuesday 22 April 山田 filed twice and 佐藤 once, besides an unlinked
// sender and the paused 高橋; on 29 April (昭和の日) 山田 filed.
struct CalendarFixture {
    explicit CalendarFixture(const QDate& month = QDate(2025, 4, 1)) : f({}, {}, onCalendar(month)) {
        Data& data = f.store.data;
        data.introducedAt = DateTime::local(2025, 4, 10, 9);
        addEmployee(data, "e1", "山田太郎");
        addEmployee(data, "e2", "佐藤花子");
        addEmployee(data, "e3", "鈴木一郎");
        addEmployee(data, "e4", "高橋次郎", EmployeeStatus::paused);
        addDayReport(data, QStringLiteral("e1"), tuesday, "山田太郎");
        addDayReport(data, QStringLiteral("e1"), tuesday, "山田太郎", 240)->works[0].sourceSite = "駅前";
        addDayReport(data, QStringLiteral("e2"), tuesday, "佐藤花子");
        addDayReport(data, std::nullopt, tuesday, "");
        addDayReport(data, QStringLiteral("e4"), tuesday, "高橋次郎");
        addDayReport(data, QStringLiteral("e1"), QDate(2025, 4, 29), "山田太郎");
        f.ctx->rebuild();
    }

    QWidget* page() const { return f.shell->currentPage(); }

    CalendarDayCell* cell(const QDate& date) const {
        for (CalendarDayCell* c : page()->findChildren<CalendarDayCell*>())
            if (c->isVisible() && c->facts().date == date) return c;
        return nullptr;
    }
    QStringList texts(const QDate& date) const { return testing::labelTexts(cell(date)); }
    // The colour the number is painted in.
    QColor numberColor(const QDate& date) const {
        QLabel* number = cell(date)->findChild<QLabel*>(QStringLiteral("dayNumber"));
        return number->palette().color(number->foregroundRole());
    }
    QString title() const {
        for (QLabel* l : page()->findChildren<QLabel*>(QStringLiteral("calendarTitle")))
            if (l->isVisible()) return l->text();
        return {};
    }
    QComboBox* filter() const {
        for (QComboBox* c : page()->findChildren<QComboBox*>(QStringLiteral("calendarFilter")))
            if (c->isVisible()) return c;
        return nullptr;
    }
    void choose(const QString& entry) {
        QComboBox* box = filter();
        const int index = box->findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }
    // Opens the day detail by clicking the cell and runs `inside` on the dialog, then closes it.
    void inDetail(const QDate& date, const std::function<void(QWidget*)>& inside) {
        CalendarDayCell* c = cell(date);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(testing::withModal([&] { QTest::mouseClick(c, Qt::LeftButton); },
                                       [&](QWidget* d) {
                                           inside(d);
                                           if (d->isVisible()) {
                                               EXPECT_TRUE(testing::clickButton(d, "閉じる"));
                                           }
                                       }));
    }

    const QDate tuesday{2025, 4, 22};
    testing::FixedClock clock{DateTime::local(2025, 5, 15, 10)};
    ShellFixture f;
};

TEST(CalendarPage, DayCellsShowHolidaysCountsAndFading) {
    CalendarFixture cal;
    EXPECT_EQ(cal.title(), "2025年4月");
    const ColorScheme& c = colors();
    struct Case {
        int day;
        QStringList texts;  // every label of the cell, in order
        QColor number;      // invalid: faded (neither the plain nor a holiday colour)
    };
    const Case cases[] = {
        {29, {"29", "昭和の日", "提出 1/3人"}, c.error},              // national holiday: no report is missing
        {26, {"26", "提出 0/3人", "未提出 3人"}, c.info},             // Saturday: a working day
        {27, {"27", "休日", "提出 0/3人"}, c.error},                  // Sunday
        {22, {"22", "提出 2/3人", "未提出 1人"}, c.onSurface},        // two of three, 山田's two reports count once
        {10, {"10", "提出 0/3人", "未提出 3人"}, c.onSurface},        // the first day in use
        {9, {"9"}, QColor()},                                         // before the program was in use
    };
    for (const Case& k : cases) {
        const QDate d(2025, 4, k.day);
        ASSERT_NE(cal.cell(d), nullptr) << k.day;
        EXPECT_EQ(cal.texts(d), k.texts) << k.day;
        if (k.number.isValid())
            EXPECT_EQ(cal.numberColor(d), k.number) << k.day;
        else
            EXPECT_NE(cal.numberColor(d), c.onSurface) << k.day;
    }
    int shown = 0;
    for (CalendarDayCell* cell : cal.page()->findChildren<CalendarDayCell*>()) shown += cell->isVisible();
    EXPECT_EQ(shown, 30);

    // Today is highlighted and marked, tomorrow is faded without counts.
    ASSERT_TRUE(testing::clickButton(cal.page(), "次月"));
    EXPECT_EQ(cal.title(), "2025年5月");
    EXPECT_EQ(cal.texts(QDate(2025, 5, 15)), (QStringList{"15", "今日", "提出 0/3人", "未提出 3人"}));
    EXPECT_TRUE(cal.cell(QDate(2025, 5, 15))->facts().isToday);
    EXPECT_EQ(cal.texts(QDate(2025, 5, 16)), QStringList{"16"});
    EXPECT_TRUE(cal.cell(QDate(2025, 5, 16))->facts().faded());
    EXPECT_EQ(cal.texts(QDate(2025, 5, 6)), (QStringList{"6", "振替休日", "提出 0/3人"}));
}

TEST(CalendarPage, EmployeeFilterNarrowsTheCounts) {
    CalendarFixture cal;
    QStringList entries;
    for (int i = 0; i < cal.filter()->count(); ++i) entries << cal.filter()->itemText(i);
    EXPECT_EQ(entries, (QStringList{"全体", "山田太郎（在籍）", "佐藤花子（在籍）", "鈴木一郎（在籍）", "高橋次郎（休止）"}));

    struct Case {
        const char* entry;
        std::optional<QString> id;
        QStringList tuesday;
    };
    const Case cases[] = {
        {"山田太郎（在籍）", "e1", {"22", "提出 1/1人"}},
        {"鈴木一郎（在籍）", "e3", {"22", "提出 0/1人", "未提出 1人"}},
        // A paused employee is never expected: the number of that person's reports, never a missing count.
        {"高橋次郎（休止）", "e4", {"22", "提出 1件"}},
        {"全体", std::nullopt, {"22", "提出 2/3人", "未提出 1人"}},
    };
    for (const Case& k : cases) {
        cal.choose(QString::fromUtf8(k.entry));
        EXPECT_EQ(cal.f.ctx->state.calendarEmployeeId, k.id) << k.entry;
        EXPECT_EQ(cal.texts(cal.tuesday), k.tuesday) << k.entry;
        EXPECT_EQ(cal.filter()->currentText(), QString::fromUtf8(k.entry)) << "kept after the rebuild";
    }
    cal.choose("高橋次郎（休止）");
    EXPECT_EQ(cal.texts(QDate(2025, 4, 23)), (QStringList{"23", "提出 0件"}));

    // The filter survives other pages; an employee that is gone no longer filters.
    cal.f.ctx->switchPage(homePage, true);
    cal.f.store.data.employees.pop_back();
    cal.f.ctx->switchPage(calendarPage, true);
    EXPECT_EQ(cal.f.ctx->state.calendarEmployeeId, std::nullopt);
    EXPECT_EQ(cal.filter()->currentText(), "全体");
}

TEST(CalendarPage, MonthNavigationRollsOverTheYearAndShowsEveryWeek) {
    CalendarFixture cal(QDate(2026, 1, 1));
    const auto press = [&](const char* button) {
        EXPECT_TRUE(testing::clickButton(cal.page(), QString::fromUtf8(button))) << button;
        return cal.title();
    };
    EXPECT_EQ(cal.title(), "2026年1月");
    EXPECT_EQ(press("前月"), "2025年12月");
    EXPECT_EQ(press("次月"), "2026年1月");
    EXPECT_EQ(press("次月"), "2026年2月");
    EXPECT_EQ(cal.f.ctx->state.calendarMonth, QDate(2026, 2, 1));
    EXPECT_EQ(press("今日"), "2025年5月");

    const auto headerCentre = [&](const QString& name) {
        for (WeekdayHeader* h : cal.page()->findChildren<WeekdayHeader*>())
            if (h->isVisible() && h->text() == name) return h->mapTo(cal.page(), h->rect().center()).x();
        return -1;
    };
    const auto centre = [&](const QDate& d) { return cal.cell(d)->mapTo(cal.page(), cal.cell(d)->rect().center()); };

    // March 2026 starts on a Sunday: day 1 in the first column.
    cal.f.ctx->state.calendarMonth = QDate(2026, 3, 1);
    cal.f.ctx->rebuild();
    QCoreApplication::processEvents();
    EXPECT_EQ(centre(QDate(2026, 3, 1)).x(), headerCentre("日"));

    // August 2026 starts on a Saturday and needs six weeks, all of them inside the page.
    cal.f.ctx->state.calendarMonth = QDate(2026, 8, 1);
    cal.f.ctx->rebuild();
    QCoreApplication::processEvents();
    EXPECT_EQ(centre(QDate(2026, 8, 1)).x(), headerCentre("土"));
    EXPECT_EQ(centre(QDate(2026, 8, 31)).x(), headerCentre("月"));
    EXPECT_GT(centre(QDate(2026, 8, 31)).y(), centre(QDate(2026, 8, 29)).y());
    CalendarDayCell* last = cal.cell(QDate(2026, 8, 31));
    EXPECT_LE(last->mapTo(cal.page(), QPoint(0, last->height())).y(), cal.page()->height());
    EXPECT_GE(last->height(), 56);
    // Rebuilding never makes the window grow past its size of 1280 × 720.
    EXPECT_EQ(cal.f.shell->size(), QSize(1280, 720));
    EXPECT_LE(cal.f.shell->minimumSizeHint().height(), 720);
}

TEST(CalendarPage, CompanyHolidayIsMadeAndRemovedFromTheDayDetail) {
    CalendarFixture cal;
    const QDate day = cal.tuesday;
    cal.inDetail(day, [&](QWidget* d) {
        EXPECT_TRUE(testing::findLabel(d, "2025年4月22日（火）"));
        EXPECT_FALSE(testing::findLabel(d, "会社休日：会社休日"));

        ASSERT_TRUE(testing::clickButton(d, "会社休日にする"));
        EXPECT_TRUE(testing::findLabel(d, "会社休日：会社休日"));
        EXPECT_TRUE(testing::findLabel(d, "未提出 0人"));
        EXPECT_TRUE(testing::findLabel(d, "未提出社員：なし"));
        EXPECT_TRUE(testing::findButton(d, "会社休日を解除"));
        // The page behind it has been rebuilt: the day is red with its label and misses nothing.
        EXPECT_EQ(cal.texts(day), (QStringList{"22", "会社休日", "提出 2/3人"}));
        EXPECT_EQ(cal.numberColor(day), colors().error);
        ASSERT_EQ(cal.f.store.data.companyHolidays.size(), 1u);
        EXPECT_EQ(cal.f.store.data.companyHolidays[0]->date, DateTime::localDate(day));
        EXPECT_EQ(cal.f.store.data.companyHolidays[0]->name, "会社休日");
        EXPECT_NE(cal.f.root.read("data.json").find("\"2025-04-22T00:00:00.000\""), std::string::npos) << "saved";

        ASSERT_TRUE(testing::clickButton(d, "会社休日を解除"));
        EXPECT_FALSE(testing::findLabel(d, "会社休日：会社休日"));
        EXPECT_TRUE(testing::findLabel(d, "未提出社員：鈴木一郎"));
        EXPECT_TRUE(testing::findButton(d, "会社休日にする"));
        EXPECT_EQ(cal.texts(day), (QStringList{"22", "提出 2/3人", "未提出 1人"}));
        EXPECT_EQ(cal.numberColor(day), colors().onSurface);
    });
    EXPECT_TRUE(cal.f.store.data.companyHolidays.empty());
    const auto& audit = cal.f.store.data.audit;
    ASSERT_GE(audit.size(), 2u);
    EXPECT_EQ(audit[audit.size() - 2]->action, "会社休日登録");
    EXPECT_EQ(audit[audit.size() - 2]->target, "2025/04/22");
    EXPECT_EQ(audit.back()->action, "会社休日解除");
    EXPECT_EQ(audit.back()->target, "2025/04/22");
    EXPECT_EQ(audit.back()->note, "");
}

TEST(CalendarPage, NationalHolidayKeepsTheSwitchDisabled) {
    CalendarFixture cal;
    const QDate showa(2025, 4, 29);
    cal.inDetail(showa, [&](QWidget* d) {
        EXPECT_TRUE(testing::findLabel(d, "2025年4月29日（火）"));
        EXPECT_TRUE(testing::findLabel(d, "日本の祝日：昭和の日"));
        QAbstractButton* toggle = testing::findButton(d, "会社休日にする");
        ASSERT_NE(toggle, nullptr);
        EXPECT_FALSE(toggle->isEnabled());
        EXPECT_FALSE(testing::clickButton(d, "会社休日にする"));
    });
    EXPECT_TRUE(cal.f.store.data.companyHolidays.empty());

    // A company holiday stored on a national holiday anyway is shown, and cannot be removed here.
    auto stored = std::make_shared<CompanyHoliday>();
    stored->date = DateTime::local(2025, 4, 29, 13, 30);
    stored->name = "創立記念日";
    cal.f.store.data.companyHolidays.push_back(stored);
    cal.f.ctx->rebuild();
    EXPECT_EQ(cal.texts(showa), (QStringList{"29", "昭和の日", "提出 1/3人"}));
    cal.inDetail(showa, [&](QWidget* d) {
        EXPECT_TRUE(testing::findLabel(d, "日本の祝日：昭和の日"));
        EXPECT_TRUE(testing::findLabel(d, "会社休日：創立記念日"));
        QAbstractButton* toggle = testing::findButton(d, "会社休日を解除");
        ASSERT_NE(toggle, nullptr);
        EXPECT_FALSE(toggle->isEnabled());
    });
    EXPECT_EQ(cal.f.store.data.companyHolidays.size(), 1u);
}

TEST(CalendarPage, DayDetailListsPeopleSitesAndReports) {
    CalendarFixture cal;
    cal.choose("山田太郎（在籍）");  // the detail always covers everybody
    cal.inDetail(cal.tuesday, [&](QWidget* d) {
        const QStringList texts = testing::labelTexts(d);
        for (const char* expected : {"提出済み 2人", "未提出 1人", "稼働現場 2件", "総人工 4.50",
                                     "提出済み社員：山田太郎、佐藤花子", "未提出社員：鈴木一郎", "稼働現場：本町、駅前",
                                     "日報一覧"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << "\n" << texts.join('|').toStdString();
        // One row per report, in stored order; a report without a name shows 氏名未設定.
        QStringList rows;
        for (ListTile* t : d->findChildren<ListTile*>()) rows << t->text();
        EXPECT_EQ(rows, (QStringList{"山田太郎", "山田太郎", "佐藤花子", "氏名未設定", "高橋次郎"}));
        EXPECT_TRUE(texts.contains("駅前"));

        // A row opens the report on top; the day stays open behind it.
        QString opened;
        testing::answerNextModal([&](QWidget* top) {
            opened = top->windowTitle();
            top->close();
        });
        ASSERT_TRUE(testing::clickButton(d, "佐藤花子"));
        EXPECT_FALSE(opened.isEmpty());
        EXPECT_NE(opened, d->windowTitle());
        EXPECT_TRUE(d->isVisible());
    });

    cal.inDetail(QDate(2025, 4, 23), [&](QWidget* d) {
        const QStringList texts = testing::labelTexts(d);
        for (const char* expected : {"提出済み 0人", "未提出 3人", "稼働現場 0件", "総人工 0.00", "提出済み社員：なし",
                                     "未提出社員：山田太郎、佐藤花子、鈴木一郎", "稼働現場：なし", "日報はありません"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    });
}

TEST(CalendarPage, DayIsOpenedWithTheKeyboard) {
    CalendarFixture cal;
    cal.f.shell->activateWindow();
    cal.cell(cal.tuesday)->setFocus(Qt::TabFocusReason);
    // The arrows walk the month: right to Wednesday the 23rd, down to the 30th, up and left to the 22nd.
    const std::pair<Qt::Key, int> steps[] = {{Qt::Key_Right, 23}, {Qt::Key_Down, 30}, {Qt::Key_Down, 30},
                                             {Qt::Key_Up, 23}, {Qt::Key_Left, 22}, {Qt::Key_Down, 29}};
    for (const auto& [key, day] : steps) {
        QTest::keyClick(QApplication::focusWidget(), key);
        auto* focused = qobject_cast<CalendarDayCell*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->facts().date, QDate(2025, 4, day));
    }
    ASSERT_TRUE(testing::withModal([&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); },
                                   [](QWidget* d) {
                                       EXPECT_TRUE(testing::findLabel(d, "2025年4月29日（火）"));
                                       testing::pressKey(d, Qt::Key_Escape);
                                   }));
}

// The page gathers a month in one pass; every day must still agree with the calendar rules.
TEST(CalendarMonthFacts, AgreesWithTheRulesOnEveryDay) {
    testing::FixedClock clock(DateTime::local(2025, 5, 15, 10));
    Data data;
    data.introducedAt = DateTime::local(2025, 4, 3, 18);
    addEmployee(data, "a", "A");
    addEmployee(data, "b", "B");
    addEmployee(data, "p", "P", EmployeeStatus::paused);
    addEmployee(data, "x", "X", EmployeeStatus::excluded);
    const QStringList ids = {"a", "b", "p", "x", ""};
    for (int i = 0; i < 120; ++i) {
        const QDate d = QDate(2025, 3, 25).addDays(i % 60);
        const QString id = ids[i % ids.size()];
        auto r = addDayReport(data, id.isEmpty() ? std::nullopt : std::optional<QString>(id), d, "w");
        if (i % 7 == 0) r->date = DateTime::local(d.year(), d.month(), d.day(), 23, 59, 59);
        if (i % 11 == 0) r->date = DateTime::utc(d.year(), d.month(), d.day(), 20);
    }
    auto holiday = std::make_shared<CompanyHoliday>();
    holiday->date = DateTime::local(2025, 4, 18, 13);
    data.companyHolidays.push_back(holiday);

    for (const QDate& month : {QDate(2025, 4, 1), QDate(2025, 5, 1)}) {
        for (const std::optional<QString>& filter :
             {std::optional<QString>(), std::optional<QString>("a"), std::optional<QString>("p"), std::optional<QString>("none")}) {
            const CalendarMonthFacts facts(data, month, filter, clock::today());
            for (QDate d = month; d.month() == month.month(); d = d.addDays(1)) {
                const CalendarDayFacts f = facts.day(d);
                const SubmissionCounts expected = submissionCounts(data, d, filter, clock::today());
                EXPECT_EQ(f.counts.expected, expected.expected) << d.toString(Qt::ISODate).toStdString();
                EXPECT_EQ(f.counts.submitted, expected.submitted) << d.toString(Qt::ISODate).toStdString();
                EXPECT_EQ(f.counts.missing, expected.missing) << d.toString(Qt::ISODate).toStdString();
                EXPECT_EQ(f.isHoliday(), isCalendarHoliday(data.companyHolidays, d));
                EXPECT_EQ(f.holidayName, JapaneseHolidayCalendar::name(d));
                int reports = 0;
                const CalendarDayMatcher onDay(d);
                for (const auto& r : data.reports)
                    if (onDay.matches(r->date) && (!filter || r->employeeId == filter)) ++reports;
                EXPECT_EQ(f.reportCount, reports) << d.toString(Qt::ISODate).toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace kobarun
