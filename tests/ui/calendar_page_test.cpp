#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QtTest/QTest>

#include "core/calendar/calendar_logic.h"
#include "core/model/format.h"
#include "page_helpers.h"
#include "support/record_builders.h"
#include "support/report_builders.h"
#include "support/store_helpers.h"
#include "ui/pages/calendar/calendar_page.h"
#include "ui/pages/calendar/year_month_picker.h"
#include "ui/shell/shell.h"
#include "ui/widgets/theme.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

using testing::ShellFixture;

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
        testing::addEmployee(data, "山田太郎", {}, EmployeeStatus::active, "e1");
        testing::addEmployee(data, "佐藤花子", {}, EmployeeStatus::active, "e2");
        testing::addEmployee(data, "鈴木一郎", {}, EmployeeStatus::active, "e3");
        testing::addEmployee(data, "高橋次郎", {}, EmployeeStatus::paused, "e4");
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
            if (c->isVisible() && c->day().date == date) return c;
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
        {29, {"29", "昭和の日", "提出 1/3人"}, c.error},        // national holiday: no report is missing
        {26, {"26", "提出 0/3人", "未提出 3人"}, c.info},       // Saturday: a working day
        {27, {"27", "休日", "提出 0/3人"}, c.error},            // Sunday
        {22, {"22", "提出 2/3人", "未提出 1人"}, c.onSurface},  // two of three, 山田's two reports count once
        {10, {"10", "提出 0/3人", "未提出 3人"}, c.onSurface},  // the first day in use
        {9, {"9"}, QColor()},                                   // before the program was in use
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
    EXPECT_TRUE(cal.cell(QDate(2025, 5, 15))->day().isToday);
    EXPECT_EQ(cal.texts(QDate(2025, 5, 16)), QStringList{"16"});
    EXPECT_TRUE(isFaded(cal.cell(QDate(2025, 5, 16))->day()));
    EXPECT_EQ(cal.texts(QDate(2025, 5, 6)), (QStringList{"6", "振替休日", "提出 0/3人"}));
}

TEST(CalendarPage, EmployeeFilterNarrowsTheCounts) {
    CalendarFixture cal;
    QStringList entries;
    for (int i = 0; i < cal.filter()->count(); ++i) entries << cal.filter()->itemText(i);
    EXPECT_EQ(entries,
              (QStringList{"全体", "山田太郎（在籍）", "佐藤花子（在籍）", "鈴木一郎（在籍）", "高橋次郎（休止）"}));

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
    EXPECT_EQ(press("今月"), "2025年5月");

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
        EXPECT_NE(kobarun::testing::storedText(cal.f.root.path()).find("\"2025-04-22T00:00:00.000\""),
                  std::string::npos)
            << "saved";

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
    cal.inDetail(cal.tuesday, [&](QWidget* d) {
        const QStringList texts = testing::labelTexts(d);
        for (const char* expected :
             {"提出済み 2人", "未提出 1人", "稼働現場 2件", "総人工 4.50", "提出済み社員：山田太郎、佐藤花子",
              "未提出社員：鈴木一郎", "稼働現場：本町、駅前", "日報一覧",
              "人工＝作業時間÷8時間、人工代は明細ごとに円未満四捨五入（人工は小数第2位で表示）"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                     << texts.join('|').toStdString();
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

    // Under a rounding rule the day says that rule.
    cal.f.store.data.laborRounding = LaborRounding{50, LaborRoundingDirection::up};
    cal.f.ctx->rebuild();
    cal.inDetail(cal.tuesday, [&](QWidget* d) {
        EXPECT_TRUE(testing::labelTexts(d).contains(QStringLiteral(
            "人工＝明細ごとに作業時間÷8時間を0.5人工単位で切り上げ、人工代＝人工×単価（円未満四捨五入）")));
    });
}

TEST(CalendarPage, DayIsOpenedWithTheKeyboard) {
    CalendarFixture cal;
    cal.f.shell->activateWindow();
    cal.cell(cal.tuesday)->setFocus(Qt::TabFocusReason);
    // The arrows walk the month: right to Wednesday the 23rd, down to the 30th, up and left to the 22nd.
    const std::pair<Qt::Key, int> steps[] = {{Qt::Key_Right, 23}, {Qt::Key_Down, 30}, {Qt::Key_Down, 30},
                                             {Qt::Key_Up, 23},    {Qt::Key_Left, 22}, {Qt::Key_Down, 29}};
    for (const auto& [key, day] : steps) {
        QTest::keyClick(QApplication::focusWidget(), key);
        auto* focused = qobject_cast<CalendarDayCell*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->day().date, QDate(2025, 4, day));
    }
    ASSERT_TRUE(testing::withModal([&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); },
                                   [](QWidget* d) {
                                       EXPECT_TRUE(testing::findLabel(d, "2025年4月29日（火）"));
                                       testing::pressKey(d, Qt::Key_Escape);
                                   }));
    // Back on the day, also after a change in the detail rebuilt the page behind it.
    // The window's focus (offscreen, the window is not made active again by itself when the dialog closes).
    const auto focusedCell = [&] {
        cal.f.shell->activateWindow();
        return qobject_cast<CalendarDayCell*>(cal.f.shell->focusWidget());
    };
    auto* back = focusedCell();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->day().date, QDate(2025, 4, 29));
    QTest::keyClick(back, Qt::Key_Left);
    ASSERT_TRUE(testing::withModal([&] { QTest::keyClick(cal.f.shell->focusWidget(), Qt::Key_Space); },
                                   [](QWidget* d) {
                                       EXPECT_TRUE(testing::findLabel(d, "2025年4月28日（月）"));
                                       EXPECT_TRUE(testing::clickButton(d, "会社休日にする"));
                                       testing::pressKey(d, Qt::Key_Escape);
                                   }));
    back = focusedCell();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->day().date, QDate(2025, 4, 28));
    EXPECT_TRUE(back->day().companyHolidayName);
}

// The day: the cell, the day detail and ホーム tell the same people, with the filter and without.
TEST(CalendarPage, TodayAgreesInTheCellTheDetailAndOnHome) {
    CalendarFixture cal(QDate(2025, 5, 1));
    Data& data = cal.f.store.data;
    const QDate today(2025, 5, 15);
    addDayReport(data, QStringLiteral("e1"), today, "山田太郎");
    addDayReport(data, QStringLiteral("e4"), today, "高橋次郎");  // paused: never counted
    addDayReport(data, std::nullopt, today, "応援の人");          // unlinked: listed, never counted
    cal.f.ctx->rebuild();

    struct Case {
        const char* entry;
        QStringList cell;
        QStringList detail;  // labels the detail must show
        QStringList rows;    // its report rows
    };
    const Case cases[] = {
        {"鈴木一郎（在籍）",
         {"15", "今日", "提出 0/1人", "未提出 1人"},
         {"表示：鈴木一郎（在籍）のみ", "提出済み 0人", "未提出 1人", "提出済み社員：なし", "未提出社員：鈴木一郎",
          "日報はありません"},
         {}},
        {"山田太郎（在籍）",
         {"15", "今日", "提出 1/1人"},
         {"表示：山田太郎（在籍）のみ", "提出済み 1人", "未提出 0人", "提出済み社員：山田太郎", "未提出社員：なし"},
         {"山田太郎"}},
        {"全体",
         {"15", "今日", "提出 1/3人", "未提出 2人"},
         {"提出済み 1人", "未提出 2人", "提出済み社員：山田太郎", "未提出社員：佐藤花子、鈴木一郎"},
         {"山田太郎", "高橋次郎", "応援の人"}},
    };
    for (const Case& k : cases) {
        cal.choose(QString::fromUtf8(k.entry));
        EXPECT_EQ(cal.texts(today), k.cell) << k.entry;
        cal.inDetail(today, [&](QWidget* d) {
            const QStringList texts = testing::labelTexts(d);
            for (const QString& expected : k.detail)
                EXPECT_TRUE(texts.contains(expected)) << k.entry << ": " << expected.toStdString() << "\n"
                                                      << texts.join('|').toStdString();
            EXPECT_EQ(texts.filter(QStringLiteral("表示：")).isEmpty(), QString::fromUtf8(k.entry) == "全体")
                << k.entry;
            QStringList rows;
            for (ListTile* t : d->findChildren<ListTile*>()) rows << t->text();
            EXPECT_EQ(rows, k.rows) << k.entry;
        });
    }

    cal.f.ctx->switchPage(homePage, true);
    QStringList figures;
    for (QLabel* l : testing::pageContent(cal.f)->findChildren<QLabel*>(QStringLiteral("metricValue")))
        figures << l->text();
    ASSERT_GE(figures.size(), 2);
    EXPECT_EQ(figures[0], "1 / 3人");
    EXPECT_EQ(figures[1], "2人");
}

TEST(CalendarPage, DaysBeforeIntroductionSayTheyAreNotChecked) {
    CalendarFixture cal;  // taken into use on 10 April 2025
    const QString note = QStringLiteral("導入日（2025/04/10）より前の日は提出を確認しません");
    // The cell stays unmarked: no counts, no missing count.
    EXPECT_EQ(cal.texts(QDate(2025, 4, 9)), QStringList{"9"});
    cal.inDetail(QDate(2025, 4, 9), [&](QWidget* d) {
        EXPECT_TRUE(testing::findLabel(d, note));
        EXPECT_TRUE(testing::findLabel(d, "未提出 0人"));
    });
    cal.inDetail(QDate(2025, 4, 10), [&](QWidget* d) {
        EXPECT_FALSE(testing::findLabel(d, note));
        EXPECT_TRUE(testing::findLabel(d, "未提出 3人"));
    });
    // Without an introduction date every past day is checked, and nothing is said.
    cal.f.store.data.introducedAt.reset();
    cal.f.ctx->rebuild();
    EXPECT_EQ(cal.texts(QDate(2025, 4, 9)), (QStringList{"9", "提出 0/3人", "未提出 3人"}));
    cal.inDetail(QDate(2025, 4, 9), [&](QWidget* d) {
        for (const QString& text : testing::labelTexts(d)) EXPECT_FALSE(text.startsWith(QStringLiteral("導入日")));
    });
}

namespace {

bool focusIn(QWidget* widget) {
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

YearMonthPicker* picker(CalendarFixture& cal) {
    for (YearMonthPicker* p : cal.page()->findChildren<YearMonthPicker*>())
        if (p->isVisible()) return p;
    return nullptr;
}

}  // namespace

TEST(CalendarPage, YearMonthPickerWorksWithMouseAndKeyboard) {
    CalendarFixture cal;  // April 2025; today is 15 May 2025
    cal.f.shell->activateWindow();
    ASSERT_NE(picker(cal), nullptr);
    EXPECT_EQ(picker(cal)->yearField()->text(), "2025年");
    EXPECT_EQ(picker(cal)->monthField()->currentText(), "4月");
    QStringList months;
    for (int i = 0; i < picker(cal)->monthField()->count(); ++i) months << picker(cal)->monthField()->itemText(i);
    EXPECT_EQ(months.first(), "1月");
    EXPECT_EQ(months.last(), "12月");
    EXPECT_EQ(months.size(), 12);

    // Keyboard: type a year and Enter; the focus stays in the field, so the arrows go on from there.
    QSpinBox* year = picker(cal)->yearField();
    year->setFocus(Qt::TabFocusReason);
    year->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), "2024");
    EXPECT_EQ(cal.title(), "2025年4月") << "a year takes effect with Enter, not at every digit";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(cal.title(), "2024年4月");
    EXPECT_EQ(cal.f.ctx->state.calendarMonth, QDate(2024, 4, 1));
    EXPECT_TRUE(focusIn(picker(cal)->yearField()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(cal.title(), "2023年4月");
    // Tab to the month and step it with the arrows.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(focusIn(picker(cal)->monthField()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(cal.title(), "2023年5月");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(cal.title(), "2023年3月");
    EXPECT_TRUE(focusIn(picker(cal)->monthField()));
    // 今月 with the keyboard: Tab to it and press Space.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto* current = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(), "今月");
    QTest::keyClick(current, Qt::Key_Space);
    EXPECT_EQ(cal.title(), "2025年5月");
    EXPECT_EQ(picker(cal)->yearField()->value(), 2025);
    EXPECT_EQ(picker(cal)->monthField()->currentText(), "5月");

    // Mouse: pick a month from the open list, step the year with its arrow buttons.
    QComboBox* month = picker(cal)->monthField();
    QTest::mouseClick(month, Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return month->view()->isVisible(); }));
    QTest::qWait(QApplication::doubleClickInterval() + 50);  // the list ignores a release right after it opens
    QAbstractItemView* list = month->view();
    const QPoint december(list->viewport()->width() / 2, list->visualRect(list->model()->index(11, 0)).center().y());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, december);
    EXPECT_EQ(cal.title(), "2025年12月");
    const auto clickArrow = [&](QStyle::SubControl arrow) {
        QSpinBox* field = picker(cal)->yearField();
        QStyleOptionSpinBox option;
        option.initFrom(field);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        option.buttonSymbols = field->buttonSymbols();
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        option.frame = field->hasFrame();
        const QRect r = field->style()->subControlRect(QStyle::CC_SpinBox, &option, arrow, field);
        QTest::mouseClick(field, Qt::LeftButton, {}, r.center());
    };
    clickArrow(QStyle::SC_SpinBoxDown);
    EXPECT_EQ(cal.title(), "2024年12月");
    clickArrow(QStyle::SC_SpinBoxUp);
    clickArrow(QStyle::SC_SpinBoxUp);
    EXPECT_EQ(cal.title(), "2026年12月");
    ASSERT_TRUE(testing::clickButton(cal.page(), "今月"));
    EXPECT_EQ(cal.title(), "2025年5月");

    // The month buttons keep the picker in step, across the year too.
    ASSERT_TRUE(testing::clickButton(cal.page(), "前月"));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(testing::clickButton(cal.page(), "前月"));
    EXPECT_EQ(cal.title(), "2024年12月");
    EXPECT_EQ(picker(cal)->month(), QDate(2024, 12, 1));
}

namespace {

QDateEdit* dateField(QWidget* dialog, const char* name) {
    return dialog->findChild<QDateEdit*>(QString::fromLatin1(name));
}
// Types text as a keyboard (or an input method committing) does, for characters QTest cannot type.
void typeText(QWidget* target, const QString& text) {
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &release);
    }
}

QString summaryOf(QWidget* dialog) { return dialog->findChild<QLabel*>(QStringLiteral("rangeSummary"))->text(); }

}  // namespace

TEST(CalendarPage, CompanyHolidaysForARangeUnderOneName) {
    CalendarFixture cal;
    Data& data = cal.f.store.data;
    auto existing = std::make_shared<CompanyHoliday>();
    existing->date = DateTime::local(2025, 5, 2);
    existing->name = "創立記念日";
    data.companyHolidays.push_back(existing);
    cal.f.ctx->rebuild();
    const std::size_t auditBefore = data.audit.size();

    // Cancelled: nothing changes.
    ASSERT_TRUE(testing::withModal([&] { ASSERT_TRUE(testing::clickButton(cal.page(), "会社休日を登録")); },
                                   [&](QWidget* d) { EXPECT_TRUE(testing::clickButton(d, "キャンセル")); }));
    EXPECT_EQ(data.companyHolidays.size(), 1u);

    ASSERT_TRUE(testing::withModal(
        [&] { ASSERT_TRUE(testing::clickButton(cal.page(), "会社休日を登録")); },
        [&](QWidget* d) {
            QDateEdit* start = dateField(d, "rangeStart");
            QDateEdit* end = dateField(d, "rangeEnd");
            ASSERT_TRUE(start && end);
            EXPECT_EQ(start->date(), QDate(2025, 4, 1)) << "the shown month's first day (today is in May)";
            EXPECT_EQ(start->text(), "2025/04/01");

            // The end typed with the keyboard, before the start: refused until it is right.
            end->setFocus(Qt::TabFocusReason);
            // Where the cursor lands on focus depends on window activation; the clerk starts at the year.
            end->setSelectedSection(QDateTimeEdit::YearSection);
            QTest::keyClicks(end, "20250331");  // each full section moves on to the next
            EXPECT_EQ(end->date(), QDate(2025, 3, 31));
            EXPECT_FALSE(testing::findButton(d, "登録")->isEnabled());
            EXPECT_EQ(summaryOf(d), "終了日は開始日と同じ日か、それより後にしてください");

            // The range from the calendar picker (mouse), the name typed.
            cal.f.pickers->rangeAnswers.push_back(DateRange{QDate(2025, 4, 26), QDate(2025, 5, 7)});
            ASSERT_TRUE(testing::clickButton(d, "カレンダーから選ぶ"));
            ASSERT_FALSE(cal.f.pickers->calls.isEmpty());
            EXPECT_EQ(cal.f.pickers->calls.back().kind, "pickDateRange");
            EXPECT_EQ(start->date(), QDate(2025, 4, 26));
            EXPECT_EQ(end->date(), QDate(2025, 5, 7));
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("rangeName"));
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->text(), "会社休日");
            name->clear();
            EXPECT_FALSE(testing::findButton(d, "登録")->isEnabled());
            EXPECT_EQ(summaryOf(d), "名前を入力してください");
            name->setFocus();
            typeText(name, QStringLiteral("ゴールデンウィーク"));
            EXPECT_EQ(summaryOf(d), "6日を「ゴールデンウィーク」にします（祝日5日・登録済み1日は除きます）");
            EXPECT_TRUE(testing::clickButton(d, "登録"));
        }));

    // One record per day under the name; national holidays left out, the existing one kept as it was.
    ASSERT_EQ(data.companyHolidays.size(), 7u);
    EXPECT_EQ(data.companyHolidays[0], existing);
    EXPECT_EQ(existing->name, "創立記念日");
    QStringList added;
    for (std::size_t i = 1; i < data.companyHolidays.size(); ++i) {
        EXPECT_EQ(data.companyHolidays[i]->name, "ゴールデンウィーク");
        added << format::date(data.companyHolidays[i]->date);
    }
    EXPECT_EQ(added, (QStringList{"2025/04/26", "2025/04/27", "2025/04/28", "2025/04/30", "2025/05/01", "2025/05/07"}));
    EXPECT_NE(kobarun::testing::storedText(cal.f.root.path()).find("ゴールデンウィーク"), std::string::npos) << "saved";
    ASSERT_EQ(data.audit.size(), auditBefore + 1);
    EXPECT_EQ(data.audit.back()->action, "会社休日登録");
    EXPECT_EQ(data.audit.back()->target, "2025/04/26〜2025/05/07");
    EXPECT_EQ(data.audit.back()->note, "ゴールデンウィーク（6日）");

    // The calendar shows the name; national holidays keep theirs.
    EXPECT_EQ(cal.texts(QDate(2025, 4, 28)), (QStringList{"28", "ゴールデンウィーク", "提出 0/3人"}));
    EXPECT_EQ(cal.texts(QDate(2025, 4, 27)), (QStringList{"27", "ゴールデンウィーク", "提出 0/3人"}));
    EXPECT_EQ(cal.texts(QDate(2025, 4, 29)), (QStringList{"29", "昭和の日", "提出 1/3人"}));

    // A range with nothing left to add cannot be registered.
    ASSERT_TRUE(testing::withModal([&] { ASSERT_TRUE(testing::clickButton(cal.page(), "会社休日を登録")); },
                                   [&](QWidget* d) {
                                       dateField(d, "rangeStart")->setDate(QDate(2025, 4, 29));
                                       dateField(d, "rangeEnd")->setDate(QDate(2025, 5, 1));
                                       EXPECT_EQ(summaryOf(d),
                                                 "この期間に会社休日にできる日はありません"
                                                 "（祝日1日・登録済み2日は除きます）");
                                       EXPECT_FALSE(testing::findButton(d, "登録")->isEnabled());
                                       testing::pressKey(d, Qt::Key_Escape);
                                   }));
    EXPECT_EQ(data.companyHolidays.size(), 7u);
    EXPECT_EQ(data.audit.size(), auditBefore + 1);
}

}  // namespace
}  // namespace kobarun
