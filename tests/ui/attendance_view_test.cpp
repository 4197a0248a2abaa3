/*
 * Drives the ledger page's 出面表 (attendance) view through a full shell fixture with a fixed clock,
 * checking the month grid's model, its entry dialogs, the people and site filters, the output
 * buttons, the warning marks and the frozen totals on a small window. Each test opens the shell
 * already on the attendance view, fills the store's data, then calls rebuild() so the page reads
 * that data. Day N sits at column N-1, and the three total columns follow the last day. Rows are
 * people, each group's subtotal, then the two footer rows 人工 and 人数. The grid and model helpers
 * look the widgets up again on every call, because a month switch or a filter can replace the grid
 * or remove it.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest/QTest>

#include "core/model/format.h"
#include "core/model/models.h"
#include "dialog_driver.h"
#include "page_helpers.h"
#include "support/record_builders.h"
#include "support/report_builders.h"
#include "support/scoped_env.h"
#include "ui/pages/reports/attendance_view.h"
#include "ui/pages/reports/report_ledger_page.h"
#include "ui/widgets/tile_list.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

using testing::addReport;
using testing::FixedClock;
using testing::ShellFixture;
using testing::workBlock;

// Starts the shell on the ledger page with its view already switched to attendance, so the page
// opens straight on the grid.
ShellState attendanceState() {
    ShellState s = testing::onPage(ledgerPage);
    s.ledgerView = LedgerView::attendance;
    return s;
}

// A support entry for a person named 渡辺 with the given support id and minutes; a nullopt rate
// leaves the entry without a unit price, which the grid then reports as 単価未設定 and 算出未完了.
CompanionDetail support(const QString& id, std::int64_t minutes, std::optional<std::int64_t> rate) {
    return testing::supportEntry(QStringLiteral("渡辺"), id, minutes, rate);
}

// 山田 (employee) on 10 January with 渡辺 of 鈴木工業, and on 13 January (成人の日) alone.
void fill(Data& data) {
    data.employees.push_back(
        std::make_shared<Employee>(QStringLiteral("e1"), QStringLiteral("山田太郎"), DateTime::local(2024, 1, 1)));
    auto company = std::make_shared<ExternalSupportCompany>();
    company->id = QStringLiteral("c1");
    company->name = QStringLiteral("鈴木工業");
    data.externalSupportCompanies.push_back(company);
    auto s = std::make_shared<ExternalSupport>(QStringLiteral("s1"), QStringLiteral("渡辺大輔"), QString(),
                                               DateTime::local(2024, 1, 1));
    // Linking the support to c1 is what puts 渡辺 under the 鈴木工業 subtotal row rather than among the
    // employees.
    s->companyId = QStringLiteral("c1");
    data.externalSupports.push_back(s);
    // 480 minutes of work, 240 of them with 渡辺, at rate 18000: on the 480-minute basis that is
    // 1.00 man-day for 山田 and 0.50 for 渡辺 on 10 January.
    auto r = addReport(data, QStringLiteral("e1"), DateTime::local(2025, 1, 10),
                       {workBlock(480, {support("s1", 240, std::nullopt)})}, 18000);
    // The worker name is what the entry listing quotes as 山田太郎さんの日報.
    r->worker = QStringLiteral("山田太郎");
    // 360 of 480 minutes gives 0.75 on 13 January, the holiday the first test checks.
    addReport(data, QStringLiteral("e1"), DateTime::local(2025, 1, 13), {workBlock(360)}, 18000);
}

// Null when the page shows no grid, which the site-filter test relies on for an empty month.
AttendanceGrid* grid(ShellFixture& f) { return testing::pageContent(f)->findChild<AttendanceGrid*>(); }
// Dereferences the grid, so it may only be called while a grid is shown.
AttendanceModel* model(ShellFixture& f) { return qobject_cast<AttendanceModel*>(grid(f)->model()); }

// Empty when the label is absent, so a missing label fails the comparison instead of crashing.
QString monthLabel(ShellFixture& f) {
    QLabel* l = testing::pageContent(f)->findChild<QLabel*>(QStringLiteral("attendanceMonthLabel"));
    return l ? l->text() : QString();
}

// Finds a row by its vertical header text; -1 when no row carries that name, which callers assert
// against before using it.
int rowOf(AttendanceModel* m, const QString& name) {
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->headerData(r, Qt::Vertical).toString() == name) return r;
    return -1;
}

}  // namespace

TEST(AttendanceView, ShowsTheMonthWithHolidaysSubtotalsAndFooter) {
    FixedClock clock(DateTime::local(2025, 1, 15, 9));
    ShellFixture f({}, {}, attendanceState());
    fill(f.store.data);
    f.ctx->rebuild();
    EXPECT_EQ(monthLabel(f), QStringLiteral("2025年1月"));
    // The period segments give way to the month switcher; the view segment shows 出面表.
    EXPECT_FALSE(testing::pageContent(f)->findChild<SegmentedButton*>(QStringLiteral("ledgerPeriods")));
    ASSERT_TRUE(grid(f));
    AttendanceModel* m = model(f);
    // January gives 31 day columns plus the three totals.
    ASSERT_EQ(m->columnCount(), 31 + 3);
    QStringList names;
    for (int r = 0; r < m->rowCount(); ++r) names << m->headerData(r, Qt::Vertical).toString();
    EXPECT_EQ(names, (QStringList{"山田太郎", "社員 計", "渡辺大輔", "鈴木工業 計", "人工", "人数"}));

    // A day header holds the day number and the weekday on two lines; for the 13th the tooltip
    // names the holiday and the background marks it, while the 14th has no background.
    EXPECT_EQ(m->headerData(12, Qt::Horizontal).toString(), QStringLiteral("13\n月"));
    EXPECT_TRUE(m->headerData(12, Qt::Horizontal, Qt::ToolTipRole).toString().contains(QStringLiteral("成人の日")));
    EXPECT_TRUE(m->headerData(12, Qt::Horizontal, Qt::BackgroundRole).isValid());  // a holiday on a Monday
    EXPECT_FALSE(m->headerData(13, Qt::Horizontal, Qt::BackgroundRole).isValid());
    EXPECT_TRUE(m->data(m->index(0, 4), Qt::BackgroundRole).isValid());  // Sunday 5 January
    // For 山田: 480 of 480 minutes is 1.00 on the 10th, and 360 is 0.75 on the 13th; the 9th is
    // blank. His totals are 2 days, 1.75 man-days and 1.75 × 18000 = ¥31,500.
    EXPECT_EQ(m->data(m->index(0, 9)).toString(), QStringLiteral("1.00"));
    EXPECT_EQ(m->data(m->index(0, 12)).toString(), QStringLiteral("0.75"));
    EXPECT_EQ(m->data(m->index(0, 8)).toString(), QString());
    EXPECT_EQ(m->data(m->index(0, 31)).toString(), QStringLiteral("2"));
    EXPECT_EQ(m->data(m->index(0, 32)).toString(), QStringLiteral("1.75"));
    EXPECT_EQ(m->data(m->index(0, 33)).toString(), QStringLiteral("¥31,500"));
    // 渡辺's only entry has no rate, so his cost cannot be worked out, and the tooltip counts the
    // one day without a unit price.
    EXPECT_EQ(m->data(m->index(2, 33)).toString(), QStringLiteral("算出未完了"));
    EXPECT_TRUE(m->data(m->index(2, 33), Qt::ToolTipRole).toString().contains(QStringLiteral("単価未設定 1日")));
    // The footer on the 10th: 山田's 1.00 plus 渡辺's 0.50 gives 1.50 man-days, from two people.
    EXPECT_EQ(m->data(m->index(4, 9)).toString(), QStringLiteral("1.50"));  // 人工 of the day
    EXPECT_EQ(m->data(m->index(5, 9)).toString(), QStringLiteral("2"));     // 人数
    // 出勤日数: days on a person's row, their sum (person-days, marked 延べ) on the totals.
    EXPECT_EQ(m->data(m->index(1, 31)).toString(), QStringLiteral("延べ2"));
    // The company subtotal counts 渡辺's single day, the 人工 footer leaves this column blank, and 人数
    // sums every person-day: 2 for 山田 plus 1 for 渡辺 is 3.
    EXPECT_EQ(m->data(m->index(3, 31)).toString(), QStringLiteral("延べ1"));
    EXPECT_EQ(m->data(m->index(4, 31)).toString(), QString());
    EXPECT_EQ(m->data(m->index(5, 31)).toString(), QStringLiteral("延べ3"));
    EXPECT_TRUE(m->headerData(31, Qt::Horizontal, Qt::ToolTipRole).toString().contains(QStringLiteral("延べ人数")));
    EXPECT_TRUE(testing::findLabel(testing::pageContent(f), attendanceLegend()));

    // ‹ and › move by a month.
    QTest::mouseClick(testing::pageContent(f)->findChild<QPushButton*>(QStringLiteral("attendancePrevious")),
                      Qt::LeftButton);
    // December 2024 has no reports, so the model is fetched again after the switch; the support
    // and his company's subtotal have no entries there and drop out.
    EXPECT_EQ(monthLabel(f), QStringLiteral("2024年12月"));
    EXPECT_EQ(model(f)->rowCount(), 4);  // 山田 (active, no work) and the footer
    QTest::mouseClick(testing::pageContent(f)->findChild<QPushButton*>(QStringLiteral("attendanceNext")),
                      Qt::LeftButton);
    // Next from December lands on January again, so each button moves by exactly one month.
    EXPECT_EQ(monthLabel(f), QStringLiteral("2025年1月"));
}

TEST(AttendanceView, ACellListsItsReportsByMouseAndByKeyboard) {
    FixedClock clock(DateTime::local(2025, 1, 15, 9));
    ShellFixture f({}, {}, attendanceState());
    fill(f.store.data);
    f.ctx->rebuild();
    AttendanceModel* m = model(f);
    const int support = rowOf(m, QStringLiteral("渡辺大輔"));
    ASSERT_GE(support, 0);

    // A click on 渡辺's 10 January: his entry, named in 山田's report; 日報を開く opens that report.
    QStringList titles, subtitles;
    // Answers are queued before the click that opens their dialogs. The list dialog's answer
    // records the rows, then queues the detail dialog's answer and clicks the first row, which
    // opens that detail; the detail dialog records its title and closes.
    testing::DialogDriver dialogs;
    QString next;
    testing::answerNextModal("1月10日（金）　渡辺大輔", [&](QWidget* d) {
        TileList* rows = testing::tileLists(d).value(0);
        titles = testing::titles(rows);
        subtitles = testing::subtitles(rows);
        testing::answerNextModal([&](QWidget* detail) {
            next = detail->windowTitle();
            detail->close();
        });
        testing::clickRow(rows, 0, true);
    });
    AttendanceGrid* g = grid(f);
    // The click lands in the centre of 渡辺's 10 January cell as the view lays it out, so it passes
    // through the grid's own hit testing.
    const QRect cell = g->visualRect(m->index(support, 9));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    // The detail dialog opens only after the list, so the test waits until its title is recorded
    // instead of checking at once.
    ASSERT_TRUE(testing::waitUntil([&] { return !next.isEmpty(); }));
    EXPECT_EQ(titles, QStringList{"2025/01/10　渡辺大輔　同行（山田太郎さんの日報）"});
    // 0.50 and 4 hours come from 240 of 480 minutes; the unset rate gives 未設定 and 算出未完了.
    EXPECT_EQ(subtitles, QStringList{"本町\n人工 0.50（4時間）　適用単価 未設定　人工代 算出未完了"});

    // The keyboard: arrows to the subtotal's cell, Enter lists the same entry under the company.
    g = grid(f);
    g->setFocus();
    // From 山田's 10 January cell, three Down presses pass 社員 計 and 渡辺大輔 and stop on 鈴木工業 計, still
    // on the 10th.
    g->setCurrentIndex(model(f)->index(0, 9));
    QStringList viaKeys;
    testing::answerNextModal("1月10日（金）　鈴木工業 計", [&](QWidget* d) {
        viaKeys = testing::titles(testing::tileLists(d).value(0));
        testing::clickButton(d, "閉じる");
    });
    QTest::keyClick(g, Qt::Key_Down);
    QTest::keyClick(g, Qt::Key_Down);
    QTest::keyClick(g, Qt::Key_Down);
    // Return opens the same list a click would; the subtotal's list holds its company member's
    // entry.
    QTest::keyClick(g, Qt::Key_Return);
    EXPECT_EQ(viaKeys, QStringList{"2025/01/10　渡辺大輔　同行（山田太郎さんの日報）"});

    // An empty day says so.
    bool empty = false;
    testing::answerNextModal("1月9日（木）　山田太郎", [&](QWidget* d) {
        empty = testing::findLabel(d, "この日の出面はありません") != nullptr;
        testing::clickButton(d, "閉じる");
    });
    // Column 8 is 9 January, blank for 山田; Space opens the cell too, and the dialog says there are
    // no entries.
    g->setCurrentIndex(model(f)->index(0, 8));
    QTest::keyClick(g, Qt::Key_Space);
    EXPECT_TRUE(empty);
    // The driver must report done and must list no dialog that had no answer queued.
    EXPECT_TRUE(dialogs.done());
    EXPECT_TRUE(dialogs.unexpected.isEmpty());
}

TEST(AttendanceView, FiltersNarrowThePeopleAndTheSites) {
    FixedClock clock(DateTime::local(2025, 1, 15, 9));
    ShellFixture f({}, {}, attendanceState());
    fill(f.store.data);
    f.ctx->rebuild();

    auto* people = testing::pageContent(f)->findChild<QComboBox*>(QStringLiteral("attendancePeople"));
    ASSERT_TRUE(people);
    // Four people choices with the company last; choosing it keeps only 渡辺 and 鈴木工業's subtotal
    // above the footer, and c1 is stored in the shell state.
    ASSERT_EQ(people->count(), 4);
    EXPECT_EQ(people->itemText(3), QStringLiteral("鈴木工業"));
    people->setCurrentIndex(3);
    // setCurrentIndex does not emit activated, which Qt emits only for a user's choice and which
    // the page listens to, so the test emits it by hand.
    Q_EMIT people->activated(3);
    QStringList names;
    for (int r = 0; r < model(f)->rowCount(); ++r) names << model(f)->headerData(r, Qt::Vertical).toString();
    EXPECT_EQ(names, (QStringList{"渡辺大輔", "鈴木工業 計", "人工", "人数"}));
    EXPECT_EQ(f.ctx->state.attendanceCompanyId, QStringLiteral("c1"));

    // Looked up again rather than reused; it still shows 鈴木工業, so the choice survives the page
    // refresh.
    people = testing::pageContent(f)->findChild<QComboBox*>(QStringLiteral("attendancePeople"));
    EXPECT_EQ(people->currentText(), QStringLiteral("鈴木工業"));
    // Index 1 narrows the rows to employees; the site combo then offers its first entry and the
    // one site 本町.
    people->setCurrentIndex(1);
    Q_EMIT people->activated(1);
    auto* sites = testing::pageContent(f)->findChild<QComboBox*>(QStringLiteral("attendanceSites"));
    ASSERT_EQ(sites->count(), 2);
    EXPECT_EQ(sites->itemText(1), QStringLiteral("本町"));
    sites->setCurrentIndex(1);
    Q_EMIT sites->activated(1);
    // The sheet's filter label joins the site choice and the people choice, and four rows remain.
    EXPECT_EQ(model(f)->sheet().filterLabel, QStringLiteral("本町・社員のみ"));
    EXPECT_EQ(model(f)->rowCount(), 4);

    // A month without anyone at that site says so.
    QTest::mouseClick(testing::pageContent(f)->findChild<QPushButton*>(QStringLiteral("attendancePrevious")),
                      Qt::LeftButton);
    // December has no one at 本町 under these filters, so the page shows a message in place of a
    // grid, and grid() returns null.
    EXPECT_FALSE(grid(f));
    EXPECT_TRUE(testing::findLabel(testing::pageContent(f), "この月の出面はありません"));
}

TEST(AttendanceView, OutputButtonsOpenTheirSaveDialogs) {
    FixedClock clock(DateTime::local(2025, 1, 15, 9));
    ShellFixture f({}, {}, attendanceState());
    fill(f.store.data);
    f.ctx->rebuild();
    // calls is cleared before each click, so each click is shown to open exactly one save dialog,
    // and after the loop the list holds only the Excel button's call.
    for (const char* name : {"attendancePdf", "attendanceXlsx"}) {
        f.pickers->calls.clear();
        QTest::mouseClick(testing::pageContent(f)->findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
        ASSERT_EQ(f.pickers->calls.size(), 1) << name;
    }
    EXPECT_EQ(f.pickers->calls[0].title, QStringLiteral("出面表Excelを保存"));
    // The suggested file name carries the month on screen, 2025-01.
    EXPECT_EQ(f.pickers->calls[0].detail, QStringLiteral("出面表_2025-01.xlsx"));
    EXPECT_EQ(f.pickers->calls[0].filter, QStringLiteral("Excelファイル (*.xlsx)"));
}

TEST(AttendanceView, MarksFlagADuplicateSupportAndAPersonOverOneManDay) {
    FixedClock clock(DateTime::local(2025, 1, 15, 9));
    ShellFixture f({}, {}, attendanceState());
    fill(f.store.data);
    // 渡辺 named again on 10 January at the same site by another report; 山田 works 10 hours on 14 January.
    f.store.data.employees.push_back(
        std::make_shared<Employee>(QStringLiteral("e2"), QStringLiteral("川口"), DateTime::local(2024, 1, 1)));
    // 川口's report on the 10th names 渡辺 again for 240 minutes at the same site, so his cell sums
    // 0.50 + 0.50 = 1.00.
    addReport(f.store.data, QStringLiteral("e2"), DateTime::local(2025, 1, 10),
              {workBlock(480, {support("s1", 240, std::nullopt)})}, 18000);
    // 600 minutes against 480 gives 1.25 for 山田 on 14 January, column 13.
    addReport(f.store.data, QStringLiteral("e1"), DateTime::local(2025, 1, 14), {workBlock(600)}, 18000);
    f.ctx->rebuild();
    AttendanceModel* m = model(f);
    const int watanabe = rowOf(m, QStringLiteral("渡辺大輔")), yamada = rowOf(m, QStringLiteral("山田太郎"));
    // The figures stay as they are; the marks come beside them.
    EXPECT_EQ(m->data(m->index(watanabe, 9)).toString(), QStringLiteral("1.00"));
    // MarksRole carries the mark apart from the figure in the display role, and the tooltip says
    // why the mark is there.
    EXPECT_EQ(m->data(m->index(watanabe, 9), AttendanceModel::MarksRole).toString(), QStringLiteral("※"));
    EXPECT_TRUE(m->data(m->index(watanabe, 9), Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("同日・同現場の重複の可能性")));
    EXPECT_EQ(m->data(m->index(yamada, 13)).toString(), QStringLiteral("1.25"));
    EXPECT_EQ(m->data(m->index(yamada, 13), AttendanceModel::MarksRole).toString(), QStringLiteral("！"));
    EXPECT_TRUE(
        m->data(m->index(yamada, 13), Qt::ToolTipRole).toString().contains(QStringLiteral("1人工を超える：10時間")));
    EXPECT_EQ(m->data(m->index(yamada, 9), AttendanceModel::MarksRole).toString(), QString());  // exactly 1.00

    // The mark is drawn in the cell's corner, in the warning colour.
    AttendanceGrid* g = grid(f);
    // Scrolled into view first so that visualRect and the grab cover the cell on screen; then the
    // test counts pixels of the warning colour in the cell's top-left quarter.
    g->scrollTo(m->index(watanabe, 9));
    const QRect cell = g->visualRect(m->index(watanabe, 9));
    const QImage image = g->viewport()->grab(cell).toImage();
    EXPECT_GT(testing::pixelsOfColour(image, QRect(0, 0, cell.width() / 2, cell.height() / 2), colors().warning, 60),
              4);
}

// 30 people on the smallest window: the names (left) and the totals (right) stay in view while the days scroll
// across beneath them; clicks and the keyboard still open a cell's entries.
TEST(AttendanceView, NamesAndTotalsStayInViewOnASmallScreen) {
    FixedClock clock(DateTime::local(2025, 1, 15, 9));
    ShellFixture f({}, {}, attendanceState());
    Data& data = f.store.data;
    // Person i works every third day from day 1 + i % 3, for 480 + 30 × (i % 5) minutes at 18000 +
    // 100 × i. So 社員3 works days 1, 4, …, 31, which the Enter check at the end relies on.
    for (int i = 0; i < 30; ++i) {
        const QString id = QStringLiteral("e%1").arg(i);
        data.employees.push_back(
            std::make_shared<Employee>(id, QStringLiteral("社員%1 長い名前").arg(i), DateTime::local(2024, 1, 1)));
        for (int day = 1 + i % 3; day <= 31; day += 3)
            addReport(data, id, DateTime::local(2025, 1, day), {workBlock(480 + 30 * (i % 5))}, 18000 + 100 * i);
    }
    f.shell->resize(1280, 800);
    f.ctx->rebuild();
    // Lets the layout settle at 1280×800 before any geometry is read.
    QCoreApplication::processEvents();
    AttendanceGrid* g = grid(f);
    ASSERT_TRUE(g);
    AttendanceModel* m = model(f);
    // The totals table shares the grid's model, so the same model indices address its cells.
    QTableView* totals = g->frozenView();
    ASSERT_TRUE(totals);
    const int days = m->dayCount();
    // 30 people, one employee subtotal and the two footer rows.
    ASSERT_EQ(m->rowCount(), 30 + 1 + 2);

    // Both ends inside the window, the totals at the grid's right edge, all three columns whole.
    const QRect window = f.shell->rect();
    const QRect names(g->verticalHeader()->mapTo(f.shell, QPoint(0, 0)), g->verticalHeader()->size());
    const QRect right(totals->mapTo(f.shell, QPoint(0, 0)), totals->size());
    EXPECT_TRUE(window.contains(names)) << names.x() << "," << names.width();
    EXPECT_TRUE(window.contains(right)) << right.x() << "," << right.width();
    EXPECT_TRUE(totals->isVisible());
    // The totals end exactly at the grid viewport's right edge, and the name header is wide enough
    // for the longest name.
    EXPECT_EQ(right.right(), QRect(g->viewport()->mapTo(f.shell, QPoint(0, 0)), g->viewport()->size()).right());
    EXPECT_GE(g->verticalHeader()->width(),
              g->verticalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("社員29 長い名前")));
    // Columns days to days+2 are the three totals; each must fit whole in the totals view, which
    // hides every day column.
    for (int c = days; c < days + 3; ++c) {
        EXPECT_GE(totals->columnViewportPosition(c), 0) << c;
        EXPECT_LE(totals->columnViewportPosition(c) + totals->columnWidth(c), totals->viewport()->width()) << c;
    }
    for (int c = 0; c < days; ++c) EXPECT_TRUE(totals->isColumnHidden(c));
    // The days do not fit: they scroll across, and the names and totals do not move.
    QScrollBar* across = g->horizontalScrollBar();
    // A positive maximum proves the days overflow; without it the scrolling checks below would
    // pass trivially.
    ASSERT_GT(across->maximum(), 0);
    const int firstDayX = g->columnViewportPosition(0);
    across->setValue(across->maximum());
    QCoreApplication::processEvents();
    EXPECT_LT(g->columnViewportPosition(0), firstDayX);
    // After scrolling to the far right, the totals and the names keep the exact rectangles taken
    // before.
    EXPECT_EQ(QRect(totals->mapTo(f.shell, QPoint(0, 0)), totals->size()), right);
    EXPECT_EQ(QRect(g->verticalHeader()->mapTo(f.shell, QPoint(0, 0)), g->verticalHeader()->size()), names);
    // At the end the last day stands whole to the left of the totals.
    EXPECT_LE(g->columnViewportPosition(days - 1) + g->columnWidth(days - 1), g->viewport()->width() - totals->width());

    // Rows scroll down together: the last person's totals are beside his name.
    g->scrollTo(m->index(29, 0));
    QCoreApplication::processEvents();
    // Scrolling to row 29 moves the vertical bar, and the totals' bar follows to the same value,
    // so row 29 sits at the same height in both.
    EXPECT_GT(g->verticalScrollBar()->value(), 0);
    EXPECT_EQ(totals->verticalScrollBar()->value(), g->verticalScrollBar()->value());
    EXPECT_EQ(totals->rowViewportPosition(29), g->rowViewportPosition(29));

    // Only when KOBARUN_SCREENSHOTS names a folder: a picture of the window, scrolled back to the
    // top left, is saved there.
    if (const QString dir = qEnvironmentVariable("KOBARUN_SCREENSHOTS"); !dir.isEmpty()) {
        across->setValue(0);
        g->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        f.shell->grab().save(dir + QStringLiteral("/attendance_1280x800.png"));
    }

    // A click on a total lists the person's month; Enter on a day under the totals' place lists that day.
    testing::DialogDriver dialogs;
    QString title;
    testing::answerNextModal([&](QWidget* d) {
        title = d->windowTitle();
        testing::clickButton(d, "閉じる");
    });
    // Scrolled back to the start, so a click on a total would show up if choosing a total scrolled
    // the days.
    across->setValue(0);
    g->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    // Column days+1 is 社員3's second total; clicking it in the totals view also makes it the grid's
    // current index.
    const QRect total = totals->visualRect(m->index(3, days + 1));
    QTest::mouseClick(totals->viewport(), Qt::LeftButton, {}, total.center());
    EXPECT_EQ(title, QStringLiteral("2025年1月　社員3 長い名前"));
    EXPECT_EQ(g->currentIndex(), m->index(3, days + 1));
    EXPECT_EQ(across->value(), 0);  // choosing a total does not scroll the days

    // The keyboard: from the totals back into the days; the day comes out from under the totals.
    QTest::keyClick(g, Qt::Key_Left);
    // Left from the first total moves to the day totals column without scrolling. A second Left
    // reaches day 31, which the grid scrolls out from under the totals so it stands whole to their
    // left.
    EXPECT_EQ(g->currentIndex(), m->index(3, days));
    EXPECT_EQ(across->value(), 0);
    QTest::keyClick(g, Qt::Key_Left);
    EXPECT_EQ(g->currentIndex(), m->index(3, days - 1));
    const QRect last = g->visualRect(g->currentIndex());
    EXPECT_LE(last.right(), g->viewport()->width() - totals->width());
    EXPECT_GE(last.left(), 0);
    title.clear();
    testing::answerNextModal([&](QWidget* d) {
        title = d->windowTitle();
        testing::clickButton(d, "閉じる");
    });
    QTest::keyClick(g, Qt::Key_Return);
    // Day 31 is one of 社員3's working days, so the list is titled with that date and name.
    EXPECT_EQ(title, QStringLiteral("1月31日（金）　社員3 長い名前"));
    // Right from the last day returns to the first total.
    QTest::keyClick(g, Qt::Key_Right);
    EXPECT_EQ(g->currentIndex(), m->index(3, days));
    EXPECT_TRUE(dialogs.done());
    EXPECT_TRUE(dialogs.unexpected.isEmpty());
}

}  // namespace kobarun
