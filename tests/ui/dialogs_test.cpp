/*
 * Drives each dialog helper through one modal run per case and checks what it shows and what it
 * returns. Every test opens the dialog inside testing::withModal, whose second lambda acts on the
 * open dialog by clicking, pressing keys or closing it, and asserts that the run was answered.
 * Values captured there are checked after the call that opened the dialog has returned. The dialog
 * tests use ShellFixture for the context passed to the helpers, while the card, frame and picker
 * tests build their widgets directly or pass a null parent.
 */
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "ui/widgets/date_picker_dialogs.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

using testing::ShellFixture;

// Returns the first QLineEdit found among the dialog's children, which is the edit field of an
// input dialog.
QLineEdit* field(QWidget* dialog) { return dialog->findChild<QLineEdit*>(); }

// Each case answers the same input dialog in a different way; only saving, by button or Enter,
// returns a value.
TEST(Dialogs, InputReturnsTheTextOnlyOnSave) {
    ShellFixture f;
    struct Case {
        const char* name;
        std::function<void(QWidget*)> answer;
        // An engaged empty string means a save with an emptied field, which is distinct from
        // std::nullopt for a dismissal.
        std::optional<QString> result;
    };
    const Case cases[] = {
        {"保存",
         [](QWidget* d) {
             field(d)->setText("新しい名前");
             testing::clickButton(d, "保存");
         },
         "新しい名前"},
        {"Enter saves",
         [](QWidget* d) {
             field(d)->setText("Enter");
             testing::pressKey(d, Qt::Key_Return);
         },
         "Enter"},
        {"an emptied field is saved as empty",
         [](QWidget* d) {
             field(d)->clear();
             testing::clickButton(d, "保存");
         },
         ""},
        {"キャンセル",
         [](QWidget* d) {
             field(d)->setText("捨てる");
             testing::clickButton(d, "キャンセル");
         },
         std::nullopt},
        {"Escape",
         [](QWidget* d) {
             field(d)->setText("捨てる");
             testing::pressKey(d, Qt::Key_Escape);
         },
         std::nullopt},
        {"window closed", [](QWidget* d) { d->close(); }, std::nullopt},
    };
    // The locals are fresh for each case, so no value seen in one run can satisfy the checks of
    // the next.
    for (const Case& c : cases) {
        QString seenLabel, seenField;
        std::optional<QString> result;
        const bool answered =
            testing::withModal([&] { result = input(*f.ctx, "会社名を編集", "会社名", QStringLiteral("元の名前")); },
                               [&](QWidget* d) {
                                   // Read before the case's answer runs, so it shows the text the
                                   // dialog opened with, which is the third argument of input().
                                   seenField = field(d)->text();
                                   seenLabel = testing::findLabel(d, "会社名") ? "会社名" : "";
                                   EXPECT_TRUE(testing::findLabel(d, "会社名を編集")) << c.name;
                                   c.answer(d);
                               });
        // The case name is streamed into every expectation so that a failure tells which answer
        // broke.
        ASSERT_TRUE(answered) << c.name;
        EXPECT_EQ(seenField, "元の名前") << c.name;
        EXPECT_EQ(seenLabel, "会社名") << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

// Deletes the shell while the input dialog is still open; the dialog must end the flow as
// cancelled instead of acting on the deleted window.
TEST(Dialogs, WaitingDialogSurvivesTheMainWindowGoingAway) {
    ShellFixture f;
    // Starts as "x", the text the field is given, so the check below passes only if input() really
    // returned std::nullopt.
    std::optional<QString> result = QStringLiteral("x");
    const bool answered =
        testing::withModal([&] { result = input(*f.ctx, "題", "欄", "x"); }, [&](QWidget*) { delete f.shell.data(); });
    ASSERT_TRUE(answered);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_FALSE(f.ctx->shellAlive());
}

// The result is the entry's position in the list, so clicking the third entry gives 2 whatever
// text each option carries.
TEST(Dialogs, ChooseOptionReturnsTheIndexOfTheEntry) {
    ShellFixture f;
    const QList<ChoiceOption> options = {{"＋ 新しい社員として登録", "add"}, {"山田太郎", "person"}, {"佐藤花子", ""}};
    std::optional<int> result;
    QStringList entries;
    ASSERT_TRUE(testing::withModal([&] { result = chooseOption(*f.ctx, "「山田」を社員に紐付け", options); },
                                   [&](QWidget* d) {
                                       entries = testing::listEntries(d);
                                       testing::clickListEntry(d, "佐藤花子");
                                   }));
    // The entries are listed in the given order, first fields only.
    EXPECT_EQ(entries, (QStringList{"＋ 新しい社員として登録", "山田太郎", "佐藤花子"}));
    EXPECT_EQ(result, 2);

    // Keyboard: arrows and Enter.
    ASSERT_TRUE(testing::withModal(
        [&] {
            result = chooseOption(*f.ctx, "選択", QStringList{"a", "b", "c"});
        },
        [](QWidget* d) {
            // Down followed by Enter returns 1, so Down moves the choice from the entry at index 0
            // to the one at index 1.
            testing::pressKey(d, Qt::Key_Down);
            testing::pressKey(d, Qt::Key_Return);
        }));
    EXPECT_EQ(result, 1);

    // Escape dismisses the dialog even when there is only one entry and gives std::nullopt rather
    // than 0.
    ASSERT_TRUE(testing::withModal([&] { result = chooseOption(*f.ctx, "選択", QStringList{"a"}); },
                                   [](QWidget* d) { testing::pressKey(d, Qt::Key_Escape); }));
    EXPECT_EQ(result, std::nullopt);

    // No entries: only dismissing is possible.
    ASSERT_TRUE(testing::withModal([&] { result = chooseOption(*f.ctx, "統合先の社員を選択", QStringList{}); },
                                   [](QWidget* d) { d->close(); }));
    EXPECT_EQ(result, std::nullopt);
}

// Only the accepting button, or Enter on a non-destructive confirm, yields true; every way of
// dismissing yields false.
TEST(Dialogs, ConfirmIsTrueOnlyForTheAcceptingButton) {
    ShellFixture f;
    struct Case {
        std::function<void(QWidget*)> answer;
        bool danger;
        bool result;
    };
    const Case cases[] = {
        {[](QWidget* d) { testing::clickButton(d, "置き換える"); }, false, true},
        {[](QWidget* d) { testing::clickButton(d, "キャンセル"); }, false, false},
        {[](QWidget* d) { testing::pressKey(d, Qt::Key_Escape); }, false, false},
        {[](QWidget* d) { d->close(); }, false, false},
        {[](QWidget* d) { testing::pressKey(d, Qt::Key_Return); }, false, true},
        // Enter never confirms a destructive action.
        {[](QWidget* d) {
             // With danger set, Enter must not confirm. If the dialog is still open after Enter,
             // Cancel closes it so that withModal can finish, and the expected result stays false.
             testing::pressKey(d, Qt::Key_Return);
             if (d->isVisible()) testing::clickButton(d, "キャンセル");
         },
         true, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a case passes only if confirm()
        // actually assigned the result.
        bool result = !c.result;
        QStringList texts;
        ASSERT_TRUE(testing::withModal(
            [&] {
                result = confirm(*f.ctx, "修正版があります", "新しい内容に置き換えますか？", "キャンセル", "置き換える",
                                 c.danger);
            },
            [&](QWidget* d) {
                // The labels are read before the answer closes the dialog; both the title and the
                // question text must appear among them.
                texts = testing::labelTexts(d);
                c.answer(d);
            }));
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(texts.contains("修正版があります"));
        EXPECT_TRUE(texts.contains("新しい内容に置き換えますか？"));
    }
}

// A message dialog has a single 閉じる button; once it is clicked, no modal widget may remain open.
TEST(Dialogs, MessageShowsTheTextAndCloses) {
    ShellFixture f;
    QStringList texts;
    ASSERT_TRUE(
        testing::withModal([&] { showMessage(*f.ctx, "取り込み結果", "1件の日報を取り込みました", MessageKind::done); },
                           [&](QWidget* d) {
                               texts = testing::labelTexts(d);
                               EXPECT_TRUE(testing::clickButton(d, "閉じる"));
                           }));
    EXPECT_TRUE(texts.contains("取り込み結果"));
    EXPECT_TRUE(texts.contains("1件の日報を取り込みました"));
    // Checked after withModal returns, so a message that failed to close, or that opened a second
    // modal, would show up here.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A mark counts as any QLabel in the dialog holding a non-null pixmap; plain messages must have
// none.
TEST(Dialogs, OnlyAFailureOrAFinishedTaskCarriesAMark) {
    ShellFixture f;
    const std::pair<MessageKind, bool> cases[] = {
        {MessageKind::plain, false}, {MessageKind::done, true}, {MessageKind::failure, true}};
    // The pairs give the kind and whether a mark is expected: plain has none, while done and
    // failure have one each.
    for (const auto& [kind, marked] : cases) {
        bool hasMark = false;
        ASSERT_TRUE(testing::withModal([&] { showMessage(*f.ctx, "題", "本文", kind); },
                                       [&](QWidget* d) {
                                           for (const QLabel* l : d->findChildren<QLabel*>())
                                               hasMark = hasMark || !l->pixmap().isNull();
                                           testing::clickButton(d, "閉じる");
                                       }));
        // The kind is streamed as its integer value so that a failing case can be identified.
        EXPECT_EQ(hasMark, marked) << int(kind);
    }
}

// The card is shown in a real layout and the events are processed, so the widths below are the
// result of an actual layout pass.
TEST(Dialogs, CardPadsTitleAndChild) {
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* child = new QLabel("中身");
    QFrame* c = card("今月の状況", child);
    column->addWidget(c);
    host.resize(500, 300);
    host.show();
    QCoreApplication::processEvents();

    auto* layout = qobject_cast<QVBoxLayout*>(c->layout());
    ASSERT_NE(layout, nullptr);
    // The margins are 18 px on each side, so the title and child are both 36 px narrower than the
    // card, as checked below.
    EXPECT_EQ(layout->contentsMargins(), QMargins(18, 18, 18, 18));
    EXPECT_EQ(layout->spacing(), 10);
    QLabel* title = testing::findLabel(c, "今月の状況");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font().pixelSize(), 18);
    // The title is placed above the child in the card's column.
    EXPECT_LT(title->geometry().top(), child->geometry().top());
    EXPECT_EQ(child->width(), c->width() - 36) << "stretched to the card's width";
    EXPECT_EQ(title->width(), c->width() - 36);
    EXPECT_EQ(c->objectName(), "card");
}

// dialogFrame is a pure calculation: it centres the size on the anchor's centre, cuts it down to
// the available area, then moves it inside that area.
TEST(Dialogs, FrameIsCentredOverTheWindowAndKeptOnTheScreen) {
    struct Case {
        QSize size;
        QRect anchor;
        QRect available;
        QRect expected;
        const char* why;
    };
    // This is the free area of the screen used by most cases; the last two cases model a second
    // screen to the right.
    const QRect laptop(0, 0, 1280, 680);  // 1280 × 720 less the task bar
    // Traced examples: the first case centres at (640,360), so x = 640−200 = 440 and y = 360−150 =
    // 210. In the fourth case the centre (1400,800) gives (1200,650), which is pushed back to
    // 1280−400 = 880 and 680−300 = 380. In the fifth case the centre (−500,200) gives x = −700,
    // which is clamped to 0, and y = 50.
    const Case cases[] = {
        {{400, 300}, {0, 0, 1280, 720}, laptop, {440, 210, 400, 300}, "centred over the window"},
        {{400, 706}, {0, 0, 1280, 720}, laptop, {440, 0, 400, 680}, "too tall: cut to the free area"},
        {{1400, 300}, {0, 0, 1280, 720}, laptop, {0, 210, 1280, 300}, "too wide: cut as well"},
        {{400, 300}, {1000, 500, 800, 600}, laptop, {880, 380, 400, 300}, "window partly off the screen"},
        {{400, 300}, {-900, -100, 800, 600}, laptop, {0, 50, 400, 300}, "window off to the left"},
        {{400, 300}, {1920, 0, 1280, 720}, {1920, 40, 1280, 680}, {2360, 210, 400, 300}, "second screen"},
        {{400, 700}, {1920, 0, 1280, 720}, {1920, 40, 1280, 680}, {2360, 40, 400, 680}, "task bar at the top"},
    };
    // The reason text is printed with any case whose frame differs from the expected one.
    for (const Case& c : cases) EXPECT_EQ(dialogFrame(c.size, c.anchor, c.available), c.expected) << c.why;
}

// A body taller than the screen scrolls inside a dialog that fits the screen's free area, title and
// buttons in view; so does a body that grows while the dialog is open. A small dialog is left as it is,
// centred over the main window.
TEST(Dialogs, TallBodyScrollsWithinTheScreen) {
    // The main window is inset 40 px on each side of the free area, so a dialog centred on it can
    // still be cut to the free area.
    QWidget main;
    const QRect available = main.screen()->availableGeometry();
    main.setGeometry(available.adjusted(40, 40, -40, -40));
    main.show();
    // A widget counts as in view only when it is visible and its whole rectangle, mapped into
    // dialog coordinates, lies inside the dialog.
    const auto inView = [](Dialog& d, QWidget* w) {
        return w->isVisible() && d.rect().contains(QRect(w->mapTo(&d, QPoint()), w->size()));
    };

    Dialog tall(&main, QStringLiteral("会社の詳細"));
    auto* body = new QFrame;
    // Twice the free height guarantees that the body cannot fit, so the dialog has to wrap it in
    // its own scroll area.
    body->setMinimumSize(500, available.height() * 2);
    tall.body()->addWidget(body);
    tall.addButton(QStringLiteral("閉じる"), 1, ButtonKind::filled);
    ASSERT_TRUE(testing::withModal([&] { tall.exec(); },
                                   [&](QWidget*) {
                                       EXPECT_TRUE(available.contains(tall.frameGeometry())) << "on the screen";
                                       ASSERT_NE(tall.bodyScrollArea(), nullptr);
                                       EXPECT_GT(tall.bodyScrollArea()->verticalScrollBar()->maximum(), 0);
                                       // The scroll area keeps the body's full 500 px width and
                                       // never scrolls sideways; only the vertical bar has a
                                       // range.
                                       EXPECT_GE(tall.bodyScrollArea()->viewport()->width(), 500);
                                       EXPECT_EQ(tall.bodyScrollArea()->horizontalScrollBar()->maximum(), 0);
                                       EXPECT_TRUE(inView(tall, tall.titleLabel()));
                                       EXPECT_TRUE(inView(tall, testing::findButton(&tall, "閉じる")));
                                       testing::clickButton(&tall, "閉じる");
                                   }));

    // A body that scrolls by itself (a detail's list) gives up height instead of scrolling twice.
    Dialog detail(&main, QStringLiteral("会社の詳細"));
    auto* list = new QFrame;
    // The list's own scroll area asks for the full free height, yet the check below expects it to
    // end up shorter, leaving room for the label, title and buttons.
    list->setMinimumSize(600, available.height() * 2);
    QScrollArea* area = scrollArea(list);
    area->setMinimumSize(600, available.height());
    detail.body()->addWidget(new QLabel(QStringLiteral("状態　利用中")));
    detail.body()->addWidget(area);
    detail.addButton(QStringLiteral("閉じる"), 1, ButtonKind::filled);
    ASSERT_TRUE(testing::withModal([&] { detail.exec(); },
                                   [&](QWidget*) {
                                       EXPECT_TRUE(available.contains(detail.frameGeometry()));
                                       // No outer scroll area is added, because the body already
                                       // holds a scroll area of its own.
                                       EXPECT_EQ(detail.bodyScrollArea(), nullptr);
                                       EXPECT_LT(area->height(), available.height());
                                       EXPECT_GE(area->width(), 600) << "no narrower than its content";
                                       EXPECT_TRUE(inView(detail, testing::findButton(&detail, "閉じる")));
                                       testing::clickButton(&detail, "閉じる");
                                   }));

    // This body fits at first, so the dialog stays unwrapped and centred; it then grows while the
    // dialog is open.
    Dialog small(&main, QStringLiteral("確認"));
    auto* grows = new QFrame;
    grows->setMinimumSize(300, 100);
    small.body()->addWidget(grows);
    small.addButton(QStringLiteral("閉じる"), 1, ButtonKind::filled);
    ASSERT_TRUE(
        testing::withModal([&] { small.exec(); },
                           [&](QWidget*) {
                               EXPECT_EQ(small.bodyScrollArea(), nullptr);
                               const QPoint offset = small.frameGeometry().center() - main.frameGeometry().center();
                               // Both centres are compared with a tolerance of 2 px, which allows
                               // for rounding when the frame is centred.
                               EXPECT_LE(offset.manhattanLength(), 2) << "centred over the main window";
                               // Growing the body past the screen must make the open dialog add
                               // its scroll area and refit itself.
                               grows->setMinimumHeight(available.height() * 2);
                               // The new layout is not immediate, so the test polls until the
                               // scroll area appears instead of checking at once.
                               ASSERT_TRUE(testing::waitUntil([&] { return small.bodyScrollArea() != nullptr; }));
                               EXPECT_TRUE(available.contains(small.frameGeometry())) << "still on the screen";
                               EXPECT_TRUE(inView(small, testing::findButton(&small, "閉じる")));
                               testing::clickButton(&small, "閉じる");
                           }));
}

// The requested start, 2030-01-01, lies after the last allowed date, so the calendar opens on
// 2025-06-30.
TEST(DatePickers, DateIsPickedWithinItsRange) {
    const QDate first(2000, 1, 1), last(2025, 6, 30);
    std::optional<QDate> result;
    ASSERT_TRUE(testing::withModal([&] { result = runDatePicker(nullptr, first, last, QDate(2030, 1, 1)); },
                                   [&](QWidget* d) {
                                       auto* calendar = d->findChild<QCalendarWidget*>();
                                       EXPECT_EQ(calendar->selectedDate(), last) << "the start is clamped";
                                       EXPECT_EQ(calendar->minimumDate(), first);
                                       EXPECT_EQ(calendar->maximumDate(), last);
                                       calendar->setSelectedDate(QDate(2025, 5, 3));
                                       testing::clickButton(d, "決定");
                                   }));
    EXPECT_EQ(result, QDate(2025, 5, 3));

    // Cancel returns std::nullopt even when the start date given is inside the range.
    ASSERT_TRUE(testing::withModal([&] { result = runDatePicker(nullptr, first, last, QDate(2025, 1, 1)); },
                                   [](QWidget* d) { testing::clickButton(d, "キャンセル"); }));
    EXPECT_EQ(result, std::nullopt);
}

// The first choose() sets the start and the second sets the end; 決定 stays disabled until both are
// set.
TEST(DatePickers, RangeIsTwoClicksAndSaveWaitsForBoth) {
    const QDate first(2000, 1, 1), last(2100, 12, 31);
    std::optional<DateRange> result;
    ASSERT_TRUE(testing::withModal([&] { result = runDateRangePicker(nullptr, first, last, std::nullopt); },
                                   [&](QWidget* d) {
                                       auto* picker = qobject_cast<DateRangePickerDialog*>(d);
                                       ASSERT_NE(picker, nullptr);
                                       QAbstractButton* save = testing::findButton(d, "決定");
                                       ASSERT_NE(save, nullptr);
                                       EXPECT_FALSE(save->isEnabled());
                                       EXPECT_EQ(d->findChild<QLabel*>("rangeSummary")->text(), "開始日 〜 終了日");
                                       picker->choose(QDate(2025, 4, 10));
                                       EXPECT_FALSE(save->isEnabled());
                                       // 4 April lies before the 10 April start, so it becomes a
                                       // new start instead of an end, and the range runs from 4
                                       // April to 20 April.
                                       picker->choose(QDate(2025, 4, 1));  // before the start: starts over
                                       picker->choose(QDate(2025, 4, 20));
                                       EXPECT_TRUE(save->isEnabled());
                                       EXPECT_EQ(d->findChild<QLabel*>("rangeSummary")->text(),
                                                 "2025年4月1日 〜 2025年4月20日");
                                       testing::clickButton(d, "決定");
                                   }));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (DateRange{QDate(2025, 4, 1), QDate(2025, 4, 20)}));

    // The given range is preselected; cancelling gives nothing.
    ASSERT_TRUE(testing::withModal(
        [&] {
            // A range passed in is preselected as the picker's range and enables 決定 at once;
            // Cancel still returns nothing.
            result = runDateRangePicker(nullptr, first, last, DateRange{QDate(2024, 1, 1), QDate(2024, 1, 31)});
        },
        [&](QWidget* d) {
            EXPECT_EQ(qobject_cast<DateRangePickerDialog*>(d)->range(),
                      (DateRange{QDate(2024, 1, 1), QDate(2024, 1, 31)}));
            EXPECT_TRUE(testing::findButton(d, "決定")->isEnabled());
            testing::clickButton(d, "キャンセル");
        }));
    EXPECT_EQ(result, std::nullopt);
}

// Every text a picker shows (title, summary, buttons, month row, weekday heads) is Japanese, the week
// starts on Sunday, and 日 and 土 wear the calendar page's colours.
TEST(DatePickers, SpeakJapaneseWithTheCalendarPagesWeek) {
    const QDate first(2000, 1, 1), last(2030, 12, 31);
    // Collects every text the user can see from the labels, the visible buttons, the combo boxes
    // and the visible spin boxes; none of them may contain a Latin letter.
    const auto check = [](QWidget* d, const QString& title) {
        EXPECT_EQ(d->windowTitle(), title);
        QStringList texts = testing::labelTexts(d);
        for (auto* b : d->findChildren<QAbstractButton*>())
            if (b->isVisible()) texts << b->text();
        for (auto* box : d->findChildren<QComboBox*>()) texts << box->currentText();
        for (auto* spin : d->findChildren<QSpinBox*>())
            if (spin->isVisible()) texts << spin->text();
        auto* calendar = d->findChild<QCalendarWidget*>();
        ASSERT_NE(calendar, nullptr);
        EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Sunday);
        // Sunday uses the theme's error colour and Saturday its info colour.
        EXPECT_EQ(calendar->weekdayTextFormat(Qt::Sunday).foreground().color(), colors().error);
        EXPECT_EQ(calendar->weekdayTextFormat(Qt::Saturday).foreground().color(), colors().info);
        auto* grid = calendar->findChild<QTableView*>();
        ASSERT_NE(grid, nullptr);
        QStringList heads;
        // Row 0 of the calendar's grid model holds the weekday heads; starting on Sunday, they
        // read 日 to 土.
        for (int c = 0; c < 7; ++c) heads << grid->model()->index(0, c).data().toString();
        EXPECT_EQ(heads, (QStringList{"日", "月", "火", "水", "木", "金", "土"}));
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        for (const QString& t : texts) EXPECT_FALSE(t.contains(latin)) << t.toStdString();
        EXPECT_TRUE(texts.contains("キャンセル"));
        EXPECT_TRUE(texts.contains("決定"));
        testing::clickButton(d, "キャンセル");
    };
    ASSERT_TRUE(testing::withModal(
        [&] {
            runDateRangePicker(nullptr, first, last, DateRange{QDate(2025, 6, 1), QDate(2026, 3, 31)});
        },
        [&](QWidget* d) {
            // With a range given, the month row shows the range's end month, March 2026, rather
            // than its start.
            EXPECT_EQ(d->findChild<QLabel*>("rangeSummary")->text(), "2025年6月1日 〜 2026年3月31日");
            EXPECT_EQ(d->findChild<QSpinBox*>("pickerYear")->text(), "2026年");
            EXPECT_EQ(d->findChild<QComboBox*>("pickerMonth")->currentText(), "3月");
            check(d, "期間を選択");
        }));
    ASSERT_TRUE(testing::withModal([&] { runDatePicker(nullptr, first, last, QDate(2025, 6, 1)); },
                                   [&](QWidget* d) { check(d, "日付を選択"); }));
}

// Finds a month arrow by its tooltip text, or returns nullptr when no tool button has that
// tooltip.
QToolButton* arrow(QWidget* d, const QString& tip) {
    for (auto* b : d->findChildren<QToolButton*>())
        if (b->toolTip() == tip) return b;
    return nullptr;
}

// Enter in the year field (or on the month list) shows that month; it must not close the picker with the
// choice from before.
TEST(DatePickers, EnterInTheMonthRowShowsTheTypedYear) {
    const QDate first(2000, 1, 1), last(2030, 12, 31);
    // Selects the whole year field before typing, so the typed digits replace the year instead of
    // being added to it, then presses Enter.
    const auto typeYear = [](QWidget* d, const QString& year) {
        auto* field = d->findChild<QSpinBox*>("pickerYear");
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, year);
        QTest::keyClick(field, Qt::Key_Return);
    };
    std::optional<DateRange> range;
    ASSERT_TRUE(testing::withModal(
        [&] {
            range = runDateRangePicker(nullptr, first, last, DateRange{QDate(2025, 6, 1), QDate(2026, 3, 31)});
        },
        [&](QWidget* d) {
            auto* picker = qobject_cast<DateRangePickerDialog*>(d);
            ASSERT_NE(picker, nullptr);
            QCalendarWidget* calendar = picker->calendar();
            typeYear(d, "2024");
            // Enter in the year field only moves the calendar. The picker stays open and the
            // preselected range is unchanged.
            ASSERT_TRUE(d->isVisible()) << "the picker stays open";
            EXPECT_EQ(calendar->yearShown(), 2024);
            // The month stays at 3, the one shown before the year was typed; only the year
            // changes.
            EXPECT_EQ(calendar->monthShown(), 3);
            EXPECT_EQ(picker->range(), (DateRange{QDate(2025, 6, 1), QDate(2026, 3, 31)}));

            auto* month = d->findChild<QComboBox*>("pickerMonth");
            month->setFocus();
            // Down then Enter on the month list moves from March to April and leaves the picker
            // open.
            QTest::keyClick(month, Qt::Key_Down);
            QTest::keyClick(month, Qt::Key_Return);
            ASSERT_TRUE(d->isVisible());
            EXPECT_EQ(calendar->monthShown(), 4);
            QTest::mouseClick(arrow(d, "次の月"), Qt::LeftButton);
            EXPECT_EQ(calendar->monthShown(), 5);
            // The month list follows the arrow, so the row and the calendar show the same month.
            EXPECT_EQ(month->currentText(), "5月");

            // The range is then picked in that year.
            picker->choose(QDate(2024, 5, 7));
            picker->choose(QDate(2024, 5, 9));
            testing::clickButton(d, "決定");
        }));
    EXPECT_EQ(range, (DateRange{QDate(2024, 5, 7), QDate(2024, 5, 9)}));

    // The single date, up to its last month, where the next arrow stops.
    std::optional<QDate> date;
    ASSERT_TRUE(testing::withModal([&] { date = runDatePicker(nullptr, first, last, QDate(2025, 6, 1)); },
                                   [&](QWidget* d) {
                                       // 2030 is the year of the last allowed date and is the year
                                       // field's maximum.
                                       typeYear(d, "2030");
                                       ASSERT_TRUE(d->isVisible());
                                       auto* calendar = d->findChild<QCalendarWidget*>();
                                       EXPECT_EQ(calendar->yearShown(), 2030);
                                       EXPECT_EQ(d->findChild<QSpinBox*>("pickerYear")->maximum(), 2030);
                                       auto* month = d->findChild<QComboBox*>("pickerMonth");
                                       month->setFocus();
                                       // End jumps to December, the last month of the range, where
                                       // the next arrow is disabled and the previous arrow is
                                       // still enabled.
                                       QTest::keyClick(month, Qt::Key_End);
                                       EXPECT_EQ(calendar->monthShown(), 12);
                                       EXPECT_FALSE(arrow(d, "次の月")->isEnabled());
                                       EXPECT_TRUE(arrow(d, "前の月")->isEnabled());
                                       calendar->setSelectedDate(QDate(2030, 12, 10));
                                       testing::clickButton(d, "決定");
                                   }));
    EXPECT_EQ(date, QDate(2030, 12, 10));
}

}  // namespace
}  // namespace kobarun
