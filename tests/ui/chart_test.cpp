/*
 * Checks the BarChart widget and the two charts built on it: the site detail's monthly labor chart
 * and the home page's chart of this month's sites. The pure helpers come first: axis scaling
 * through niceScale and niceScaleOver, and the yen and man-day tick formatters. A standalone chart
 * is then driven with mouse moves, synthetic tooltip and focus events, and key clicks. The shell
 * tests fill Data through the local builders, pin time with FixedClock at kNow, and compare each
 * chart's series and tips with summarizeSite over the same period. Screenshots are written only
 * when KOBARUN_SCREENSHOT_DIR is set.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QHelpEvent>
#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest/QTest>
#include <algorithm>
#include <cmath>

#include "core/ledger/labor_series.h"
#include "core/ledger/site_summary.h"
#include "core/model/format.h"
#include "dialog_driver.h"
#include "page_helpers.h"
#include "support/report_builders.h"
#include "ui/pages/operations.h"
#include "ui/pages/sites/site_chart.h"
#include "ui/pages/sites/sites_page.h"
#include "ui/widgets/chart.h"
#include "ui/widgets/theme.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

using testing::ShellFixture;

// The fixed "now" that FixedClock pins, so the current month is June 2025 and every report date
// below is placed relative to it.
const DateTime kNow = DateTime::local(2025, 6, 20, 10, 0);

// Gives the site a fresh uuid and appends it to data.sites; the shared pointer is returned so
// blocks can take its id and tests can read its status after a dialog changes it.
std::shared_ptr<Site> addSite(Data& data, const QString& name) {
    auto s = std::make_shared<Site>(newUuid(), name, kNow);
    data.sites.push_back(s);
    return s;
}

// Setting siteId is what makes summaries count the block for `site`; a block from
// testing::workBlock alone belongs to no site, as the home chart test relies on.
Work blockAt(const Site& site, std::int64_t minutes, std::vector<CompanionDetail> companions = {}) {
    Work w = testing::workBlock(minutes, std::move(companions));
    w.siteId = site.id;
    return w;
}

// Only an external support helper gets an externalSupportId, built from the name, so the same name
// always yields the same id. A null `rate` leaves the helper without an applied rate.
CompanionDetail helper(CompanionType type, const QString& name, std::int64_t minutes,
                       std::optional<std::int64_t> rate) {
    CompanionDetail c;
    c.type = type;
    c.name = name;
    if (type == CompanionType::externalSupport) c.externalSupportId = QStringLiteral("x-") + name;
    c.workMinutes = minutes;
    c.appliedRate = rate;
    return c;
}

// Hovers `index` like the mouse does and asks for its tip; the tip shown (empty when none).
QString hoverTip(BarChart* chart, int index) {
    // Aims at the centre of the category's rectangle. The ToolTip help event is sent straight to
    // the chart so its tooltip handling runs at once. The result is whatever QToolTip then shows,
    // or an empty string when no tip is visible.
    const QPoint at = chart->categoryRect(index).center();
    QTest::mouseMove(chart, at);
    QHelpEvent help(QEvent::ToolTip, at, chart->mapToGlobal(at));
    QApplication::sendEvent(chart, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Without the environment variable nothing is written; with it the picture goes to
// `<dir>/<name>.png`.
void saveShot(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("KOBARUN_SCREENSHOT_DIR");
    if (!dir.isEmpty()) testing::saveScreenshot(widget, dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Opens the site detail, runs `check` on it and closes it (also when a check gave up half way).
bool inSiteDetail(ShellFixture& f, const std::shared_ptr<Site>& site, const std::function<void(QWidget*)>& check) {
    // A failed ASSERT inside `check` only returns from the lambda, so the reject below still runs.
    // The QPointer tells whether the dialog was destroyed during `check`, so a dead or hidden
    // dialog is not rejected.
    return testing::withModal([&] { siteDetail(*f.ctx, site); },
                              [&](QWidget* d) {
                                  QPointer<QWidget> dialog = d;
                                  check(d);
                                  if (dialog && dialog->isVisible()) static_cast<QDialog*>(d)->reject();
                              });
}

// Looked up by object name on every call because the home page can be rebuilt, which replaces the
// chart. Returns null when there is no page content or no such chart.
BarChart* homeChart(ShellFixture& f) {
    QWidget* page = testing::pageContent(f);
    return page ? page->findChild<BarChart*>(QStringLiteral("homeSiteChart")) : nullptr;
}

// Five months of work at `site`: own reports with support helpers and, in April, a helper of no kind and
// a report without a rate.
void fillMonths(Data& data, const Site& site) {
    // Month m has 2m reports, one per day, each with a 480-minute own block (one man-day) and a
    // 480-minute support helper at 18000: January 2, February 4, April 8, May 10, and March none.
    // April day 1 adds a 240-minute rateless helper of kind other, and April day 2 passes no
    // report rate.
    for (int month = 1; month <= 5; ++month) {
        if (month == 3) continue;  // a month without work
        for (int day = 1; day <= month * 2; ++day) {
            std::vector<CompanionDetail> helpers{
                helper(CompanionType::externalSupport, QStringLiteral("佐藤"), 480, 18000)};
            if (month == 4 && day == 1)
                helpers.push_back(helper(CompanionType::other, QStringLiteral("友人"), 240, {}));
            const bool unpriced = month == 4 && day == 2;
            testing::addReport(data, QStringLiteral("e1"), DateTime::local(2025, month, day, 8),
                               {blockAt(site, 480, std::move(helpers))},
                               unpriced ? std::nullopt : std::optional<std::int64_t>(24000));
        }
    }
}

}  // namespace

TEST(Chart, ScalesStepByOneTwoOrFiveTimesAPowerOfTen) {
    // The requested maximum, the requested number of intervals and the smallest allowed step,
    // followed by the expected step and the expected interval count.
    struct Case {
        double maximum;
        int intervals;
        double minStep;
        double step;
        int count;
    };
    // For {11, 5, 1}, a step of 2 would need 6 intervals to reach 11, so 5 is expected with 3
    // intervals (top 15). A zero maximum gets one interval of minStep, and {0.01, 5, 0.1} gets the
    // same with 0.1.
    const Case cases[] = {
        {0, 5, 1, 1, 1},          {10, 5, 1, 2, 5},         {11, 5, 1, 5, 3},
        {100, 5, 1, 20, 5},       {0.35, 5, 0.1, 0.1, 4},   {0.01, 5, 0.1, 0.1, 1},
        {3, 6, 0.1, 0.5, 6},      {7.5, 4, 0.1, 2, 4},      {1234567, 5, 1000, 5e5, 3},
        {4200, 6, 1000, 1000, 5}, {99999, 5, 1000, 2e4, 5},
    };
    for (const Case& c : cases) {
        const AxisScale s = niceScale(c.maximum, c.intervals, c.minStep);
        EXPECT_DOUBLE_EQ(s.step, c.step) << c.maximum;
        EXPECT_EQ(s.intervals, c.count) << c.maximum;
        // Whatever step is chosen, the axis top (step times intervals) has to cover the data.
        EXPECT_GE(s.top(), c.maximum) << c.maximum;
    }
    // A second axis keeps the first one's grid.
    struct Over {
        double maximum;
        int intervals;
        double step;
    };
    // The interval count stays as given and only the step grows. For {2001, 2}, a step of 1000
    // would top out at 2000 < 2001, so 2000 is expected (top 4000). For {0, 4}, the 1000 minimum
    // step is expected.
    const Over overs[] = {{1234567, 4, 5e5}, {90000, 5, 2e4}, {0, 4, 1000}, {1000, 2, 1000}, {2001, 2, 2000}};
    for (const Over& o : overs) {
        const AxisScale s = niceScaleOver(o.maximum, o.intervals, 1000);
        EXPECT_DOUBLE_EQ(s.step, o.step) << o.maximum;
        EXPECT_EQ(s.intervals, o.intervals) << o.maximum;
    }
}

TEST(Chart, TickLabelsInYenAndManDays) {
    // Below 10000 the values are comma-grouped yen. From 10000 they are in 万 with one decimal that
    // is dropped when whole, comma-grouped again at 1,000万. From 1e8 they are in 億.
    const std::pair<double, const char*> yen[] = {
        {0, "¥0"},         {5000, "¥5,000"},    {9999, "¥9,999"},       {10000, "¥1万"},       {15000, "¥1.5万"},
        {500000, "¥50万"}, {1000000, "¥100万"}, {10000000, "¥1,000万"}, {120000000, "¥1.2億"}, {2e8, "¥2億"},
    };
    for (const auto& [value, text] : yen) EXPECT_EQ(yenTick(value), QString::fromUtf8(text)) << value;
    // 0.1 * 3 is not exactly 0.3 in binary, so this case checks that manDayTick rounds instead of
    // printing the float noise.
    const std::pair<double, const char*> days[] = {
        {0, "0"}, {0.5, "0.5"}, {0.1 * 3, "0.3"}, {2.5, "2.5"}, {10, "10"}, {1500, "1,500"},
    };
    for (const auto& [value, text] : days) EXPECT_EQ(manDayTick(value), QString::fromUtf8(text)) << value;
}

TEST(Chart, HoverTipsClicksAndTheKeyboard) {
    BarChart chart(BarChart::Orientation::columns);
    // The second list is a line under each category label. The two bar series share a man-day axis
    // with a minimum step of 0.1, and the line gets its own yen axis with a minimum step of 1000.
    chart.setCategories({"4月", "5月", "6月"}, {"2025年", "2025年", "2025年"});
    chart.setBars({{"社員", chartSeriesColor(0), {1, 2, 0}}, {"外部応援", chartSeriesColor(1), {0.5, 0, 0}}},
                  {"人工", manDayTick, 0.1});
    chart.setLine({"累計人工代", chartLineColor(), {10000, 30000, 30000}}, {"累計人工代", yenTick, 1000});
    chart.setTips({"四月", "五月", "六月"});
    chart.setClickable({true, false, true});
    chart.resize(600, 300);
    chart.show();
    // Category rectangles are only meaningful once the chart is laid out and shown, so every later
    // click and hover waits for this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    QSignalSpy clicked(&chart, &BarChart::categoryClicked);

    EXPECT_EQ(chart.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(hoverTip(&chart, 1), "五月");
    EXPECT_EQ(chart.hoveredIndex(), 1);
    // Index 2 has zero in every series yet still keeps a slot and its tip.
    EXPECT_EQ(hoverTip(&chart, 2), "六月");  // a month without work still has its place and tip
    // The top-left corner lies outside every category, so no index is reported.
    EXPECT_EQ(chart.indexAt(QPoint(1, 1)), -1);

    // A click on a clickable bar is told; on another it is not.
    QTest::mouseClick(&chart, Qt::LeftButton, {}, chart.categoryRect(0).center());
    QTest::mouseClick(&chart, Qt::LeftButton, {}, chart.categoryRect(1).center());
    // Category 1 is not clickable, so only the click on 0 is signalled.
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), 0);

    // The keyboard: the focus from Tab starts on the first bar, the arrows along the axis move and show
    // the tip, Enter clicks.
    chart.clearFocus();
    chart.setFocus(Qt::TabFocusReason);
    chart.setCurrentIndex(-1);
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&chart, &in);
    EXPECT_EQ(chart.currentIndex(), 0);
    QTest::keyClick(&chart, Qt::Key_Right);
    QTest::keyClick(&chart, Qt::Key_Right);
    EXPECT_EQ(chart.currentIndex(), 2);
    EXPECT_EQ(QToolTip::text(), "六月");
    // Right on the last bar clamps instead of wrapping or leaving the chart.
    QTest::keyClick(&chart, Qt::Key_Right);  // stays on the last
    EXPECT_EQ(chart.currentIndex(), 2);
    QTest::keyClick(&chart, Qt::Key_Return);
    ASSERT_EQ(clicked.size(), 2);
    EXPECT_EQ(clicked[1][0].toInt(), 2);
    QTest::keyClick(&chart, Qt::Key_Left);
    // Left moves to the non-clickable index 1. Enter there changes neither the index nor the
    // signal count.
    QTest::keyClick(&chart, Qt::Key_Enter);  // not clickable
    EXPECT_EQ(chart.currentIndex(), 1);
    EXPECT_EQ(clicked.size(), 2);
    QTest::keyClick(&chart, Qt::Key_Home);
    EXPECT_EQ(chart.currentIndex(), 0);
    QTest::keyClick(&chart, Qt::Key_End);
    EXPECT_EQ(chart.currentIndex(), 2);

    // The focus ring is painted in the program's green around the keyboard's bar.
    const QImage shot = chart.grab().toImage();
    // Counts pixels within 8 of the primary colour in the bar's rectangle, widened by 2 px at the
    // sides and 6 px at the top and bottom where a ring would be. More than 20 means the ring was
    // painted.
    EXPECT_GT(testing::pixelsOfColour(shot, chart.categoryRect(2).adjusted(-2, -6, 2, 6), colors().primary, 8), 20);

    // Three years of months on a narrow chart: every month keeps its bar and tip.
    QStringList months, years, tips;
    std::vector<double> values;
    // Months run from January 2023 to December 2025, values i % 7 leave some months at zero, and
    // the constant 1.5e7 line gives long yen labels on a chart only 560 px wide.
    for (int i = 0; i < 36; ++i) {
        months << QStringLiteral("%1月").arg(i % 12 + 1);
        years << QStringLiteral("%1年").arg(2023 + i / 12);
        tips << QString::number(i);
        values.push_back(i % 7);
    }
    chart.setCategories(months, years);
    chart.setBars({{"社員", chartSeriesColor(0), values}}, {"人工", manDayTick, 0.1});
    chart.setLine({"累計人工代", chartLineColor(), std::vector<double>(36, 1.5e7)}, {"累計人工代", yenTick, 1000});
    chart.setTips(tips);
    chart.resize(560, 300);
    EXPECT_EQ(hoverTip(&chart, 35), "35");
    EXPECT_EQ(chart.indexAt(chart.categoryRect(17).center()), 17);
    saveShot(&chart, QStringLiteral("columns-36"));

    // Nothing to show: the note instead, and no stop for the keyboard.
    chart.setBars({{"社員", chartSeriesColor(0), {0, 0, 0}}}, {"人工", manDayTick, 0.1});
    chart.setEmptyText("この期間の人工はありません");
    EXPECT_TRUE(chart.isEmpty());
    EXPECT_EQ(chart.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(chart.indexAt(QPoint(300, 150)), -1);
    EXPECT_LT(chart.sizeHint().height(), 100);
}

TEST(Chart, RowsTakeTheirLabelsAndMoveWithUpAndDown) {
    BarChart chart(BarChart::Orientation::rows);
    // The long first name checks that row labels take room without pushing the bars out of the
    // widget.
    chart.setCategories({"本町ビル新築工事（第二期）長い名前の現場", "北浜", "その他"});
    chart.setBars({{"現場", chartSeriesColor(0), {12.5, 3, 0}}, {"その他", chartSeriesColor(2), {0, 0, 1}}},
                  {"人工", manDayTick, 0.1});
    chart.setValueLabels({"12.5人工", "3.0人工", "1.0人工"});
    chart.setTips({"a", "b", "c"});
    chart.setClickable({true, true, false});
    chart.setLegendVisible(false);
    // The height comes from sizeHint, so the rows get exactly the room they ask for.
    chart.resize(500, chart.sizeHint().height());
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    // A row can be hovered on its name too.
    const QRect first = chart.categoryRect(0);
    // x = 10 lies in the label column, left of the bars, and still maps to the row.
    EXPECT_EQ(chart.indexAt(QPoint(10, first.center().y())), 0);
    EXPECT_EQ(chart.indexAt(QPoint(10, chart.categoryRect(2).center().y())), 2);
    QSignalSpy clicked(&chart, &BarChart::categoryClicked);
    chart.setFocus(Qt::TabFocusReason);
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&chart, &in);
    // The focus-in puts the current row at 0, so Down moves it to 1.
    QTest::keyClick(&chart, Qt::Key_Down);
    EXPECT_EQ(chart.currentIndex(), 1);
    // In rows the category axis is vertical, so Left and Right do not move between rows.
    QTest::keyClick(&chart, Qt::Key_Right);  // across the bars: nothing
    EXPECT_EQ(chart.currentIndex(), 1);
    QTest::keyClick(&chart, Qt::Key_Space);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), 1);
    // The whole chart fits: the longest value label ends inside the widget.
    EXPECT_LE(chart.categoryRect(0).right(), chart.width());
}

TEST(SiteDetailChart, SeriesAreTheSummaryMonthByMonth) {
    testing::FixedClock clock(kNow);
    ShellFixture f;
    Data& data = f.store.data;
    auto site = addSite(data, QStringLiteral("本町ビル"));
    fillMonths(data, *site);
    // The open start and today's end match the detail's default period, whose start button reads
    // 開始 未設定 below.
    const SiteSummary summary = summarizeSite(data, site->id, {std::nullopt, kNow.date()});

    // Set only at the end of the lambda, so an early ASSERT return inside it also fails the outer
    // test.
    bool checked = false;
    ASSERT_TRUE(inSiteDetail(f, site, [&](QWidget* d) {
        auto* chart = d->findChild<BarChart*>(QStringLiteral("siteLaborChart"));
        ASSERT_NE(chart, nullptr);
        // January to May with March still holding a slot, so series index 2 is March.
        ASSERT_EQ(chart->count(), 5);         // January to May, March at zero
        ASSERT_EQ(chart->bars().size(), 3u);  // 社員, 外部応援, その他 (there is an other in April)
        EXPECT_EQ(chart->bars()[0].name, "社員");
        EXPECT_EQ(chart->bars()[1].name, "外部応援");
        EXPECT_EQ(chart->bars()[2].name, "その他");
        // Summed month by month, each series must give the summary's own, support and other
        // totals; 1e-9 allows for floating-point sums.
        double own = 0, support = 0, other = 0;
        for (int i = 0; i < chart->count(); ++i) {
            own += chart->bars()[0].values[std::size_t(i)];
            support += chart->bars()[1].values[std::size_t(i)];
            other += chart->bars()[2].values[std::size_t(i)];
        }
        EXPECT_DOUBLE_EQ(chart->bars()[0].values[2], 0.0);
        EXPECT_NEAR(own, summary.labor.companyLabor(), 1e-9);
        EXPECT_NEAR(support, summary.labor.supportLabor(), 1e-9);
        EXPECT_NEAR(other, summary.labor.otherLabor(), 1e-9);
        ASSERT_TRUE(chart->line().has_value());
        // The line is the cumulative cost, so its last point has to equal the whole period's total
        // cost.
        EXPECT_EQ(std::int64_t(chart->line()->values.back()), summary.labor.totalCost());
        // The cumulative cost never falls.
        for (int i = 1; i < chart->count(); ++i)
            EXPECT_GE(chart->line()->values[std::size_t(i)], chart->line()->values[std::size_t(i - 1)]);

        // April: 8 own man-days (one without a rate), 8 of support, half a day of another helper.
        const QString april = hoverTip(chart, 3);
        EXPECT_EQ(april,
                  "2025年4月\n社員 8.00人工\n外部応援 8.00人工\nその他 0.50人工\n計 16.50人工\n"
                  "人工代 ¥312,000（未算出分を除く）\n累計人工代 ¥564,000（未算出分を除く）");
        EXPECT_EQ(chart->hoveredIndex(), 3);
        EXPECT_EQ(hoverTip(chart, 0).section(QLatin1Char('\n'), 0, 0), "2025年1月");
        EXPECT_TRUE(testing::findLabel(d, "※ 単価未設定・未紐付けの分は人工代に含まれていません"));

        // A period without work: the note instead of the chart.
        f.pickers->dateAnswers = {QDate(2025, 6, 1)};
        ASSERT_TRUE(testing::clickButton(d, "開始 未設定"));
        ASSERT_TRUE(testing::waitUntil([&] { return testing::findButton(d, "開始 2025/06/01"); }));
        auto* empty = d->findChild<BarChart*>(QStringLiteral("siteLaborChart"));
        ASSERT_TRUE(testing::waitUntil([&] {
            empty = nullptr;
            for (BarChart* c : d->findChildren<BarChart*>())
                if (c->isVisible()) empty = c;
            return empty != nullptr;
        }));
        EXPECT_TRUE(empty->isEmpty());
        EXPECT_EQ(empty->emptyText(), "この期間の人工はありません");
        checked = true;
    }));
    EXPECT_TRUE(checked);
}

TEST(HomeChart, TheEightLargestSitesAndTheRestOpenTheirSites) {
    testing::FixedClock clock(kNow);
    ShellFixture f({}, {}, testing::onPage(homePage));
    Data& data = f.store.data;
    std::vector<std::shared_ptr<Site>> sites;
    // Site i gets i + 1 June reports, each with a 240-minute own block and a 240-minute support
    // helper, so it has i + 1 man-days. Site 10: 5.5 own + 5.5 support = 11, costing 11 × 12000 +
    // 11 × 8000 = 220000, as the tip below expects.
    for (int i = 0; i < 11; ++i) {
        sites.push_back(addSite(data, QStringLiteral("現場%1").arg(i)));
        for (int r = 0; r <= i; ++r)
            testing::addReport(
                data, QStringLiteral("e1"), DateTime::local(2025, 6, 1 + r, 8),
                {blockAt(*sites.back(), 240, {helper(CompanionType::externalSupport, "佐藤", 240, 16000)})}, 24000);
    }
    // Last month's work and a block of no site.
    testing::addReport(data, QStringLiteral("e1"), DateTime::local(2025, 5, 31, 8), {blockAt(*sites[0], 4800)}, 24000);
    // The May 31 report falls outside June. The 120-minute block of no site adds 0.25 man-day that
    // no site owns.
    testing::addReport(data, QStringLiteral("e1"), DateTime::local(2025, 6, 2, 8), {testing::workBlock(120)}, 24000);
    f.ctx->rebuild();

    BarChart* chart = homeChart(f);
    ASSERT_NE(chart, nullptr);
    // The eight largest sites plus one その他 category.
    ASSERT_EQ(chart->count(), 9);
    const SitePeriod june = monthPeriod(kNow.date());
    for (int i = 0; i < 8; ++i) {
        // Bars run from the largest site down, so category i is site 10 − i.
        const Site& site = *sites[std::size_t(10 - i)];
        const SiteSummary s = summarizeSite(data, site.id, june);
        EXPECT_NEAR(chart->bars()[0].values[std::size_t(i)], s.labor.totalLabor(), 1e-9) << i;
        EXPECT_EQ(chart->tip(i).section(QLatin1Char('\n'), 0, 1),
                  site.name + QStringLiteral("\n総人工 ") + format::manDays(s.labor.totalLabor()) + "人工");
        EXPECT_TRUE(chart->isClickable(i));
    }
    // その他: 現場0–2 and the block of no site, in grey, not clickable.
    double rest = 0;
    for (int i = 0; i < 3; ++i) rest += summarizeSite(data, sites[std::size_t(i)]->id, june).labor.totalLabor();
    EXPECT_NEAR(chart->bars()[1].values[8], rest + 0.25, 1e-9);
    EXPECT_DOUBLE_EQ(chart->bars()[0].values[8], 0.0);
    EXPECT_FALSE(chart->isClickable(8));
    EXPECT_EQ(hoverTip(chart, 8).section(QLatin1Char('\n'), 0, 0), "その他 3現場（現場に紐付いていない日報を含む）");
    EXPECT_EQ(hoverTip(chart, 0),
              "現場10\n総人工 11.00人工\n社員 5.50人工／外部応援 5.50人工／その他 0.00人工\n人工代 ¥220,000\n"
              "クリックで現場の詳細を開きます");

    // A click opens the site; so do Down and Enter.
    testing::DialogDriver driver;
    // The driver records the title of each dialog that opens and runs the queued handler;
    // rejecting here only closes the detail.
    driver.then([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
    QTest::mouseClick(chart, Qt::LeftButton, {}, chart->categoryRect(0).center());
    ASSERT_TRUE(testing::waitUntil([&] { return driver.titles.size() == 1; }));
    EXPECT_EQ(driver.titles, QStringList{"現場10"});

    // Looked up again because a dialog can leave the home page rebuilt under it.
    chart = homeChart(f);
    ASSERT_NE(chart, nullptr);
    chart->setFocus(Qt::TabFocusReason);
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(chart, &in);
    driver.then([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
    // After the focus-in the current bar is 0, and Down moves it to 1, which is site 9.
    QTest::keyClick(chart, Qt::Key_Down);
    QTest::keyClick(chart, Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return driver.titles.size() == 2; }));
    EXPECT_EQ(driver.titles.back(), "現場9");

    // A change made in the detail rebuilds the home page under it; the chart that opened it goes away
    // only after its click is done, and the new one shows the change.
    QPointer<BarChart> opener = homeChart(f);
    ASSERT_TRUE(opener);
    driver.then([](QWidget* d) {
        auto* status = d->findChild<QComboBox*>(QStringLiteral("siteStatus"));
        ASSERT_NE(status, nullptr);
        status->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt sends only on user choice, so it is
        // emitted here to run the detail's change handling.
        Q_EMIT status->activated(1);
        QTest::qWait(20);  // the page is rebuilt under the dialog
        static_cast<QDialog*>(d)->reject();
    });
    QTest::mouseClick(opener, Qt::LeftButton, {}, opener->categoryRect(0).center());
    ASSERT_TRUE(testing::waitUntil([&] { return driver.titles.size() == 3; }));
    ASSERT_TRUE(testing::waitUntil([&] { return opener.isNull(); }));
    // Status index 1 is expected to store completed on the site object itself.
    EXPECT_EQ(sites[10]->status, SiteStatus::completed);
    ASSERT_NE(homeChart(f), nullptr);
    EXPECT_EQ(homeChart(f)->count(), 9);
    // Any dialog the driver had no handler for would show up in unexpected.
    EXPECT_TRUE(driver.unexpected.isEmpty());
}

TEST(HomeChart, NoWorkThisMonthShowsANote) {
    testing::FixedClock clock(kNow);
    ShellFixture f({}, {}, testing::onPage(homePage));
    auto site = addSite(f.store.data, QStringLiteral("本町ビル"));
    // The only work is on May 31, so June, the current month under kNow, is empty.
    testing::addReport(f.store.data, QStringLiteral("e1"), DateTime::local(2025, 5, 31, 8), {blockAt(*site, 480)},
                       24000);
    f.ctx->rebuild();
    BarChart* chart = homeChart(f);
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isEmpty());
    EXPECT_EQ(chart->emptyText(), "今月の日報はまだありません");
    saveShot(chart->window(), QStringLiteral("home-empty"));
}

// Both charts at the window widths of small laptops to full HD: inside the page, drawn in the program's
// colours. KOBARUN_SCREENSHOT_DIR=/tmp/shots keeps the pictures.
TEST(Charts, FitAndPaintFrom1024To1920) {
    testing::FixedClock clock(kNow);
    testing::ProgramLook look;
    ShellFixture f({}, {}, testing::onPage(homePage));
    Data& data = f.store.data;
    std::vector<std::shared_ptr<Site>> sites;
    const QStringList names = {
        "本町ビル新築工事", "北浜タワー改修", "梅田駅前再開発（第二期）", "難波倉庫",  "天王寺マンション", "堺工場",
        "京橋オフィス",     "江坂保育園",     "千里ニュータウン",         "豊中小学校"};
    for (int i = 0; i < names.size(); ++i) {
        sites.push_back(addSite(data, names[i]));
        // Site i gets 12 − i June reports with blocks of 480 + 30i minutes. The loop below gives
        // sites[0] reports from July 2024 to June 2025 (months after June fall in 2024), 3 + month
        // % 4 days each, so its detail has 12 months.
        for (int r = 0; r < 12 - i; ++r)
            testing::addReport(
                data, QStringLiteral("e1"), DateTime::local(2025, 6, 1 + r, 8),
                {blockAt(*sites.back(), 480 + 30 * i, {helper(CompanionType::externalSupport, "佐藤", 480, 18000)})},
                24000);
    }
    for (int month = 1; month <= 12; ++month)
        for (int d = 1; d <= 3 + month % 4; ++d)
            testing::addReport(data, QStringLiteral("e1"), DateTime::local(2024 + (month > 6 ? 0 : 1), month, d, 8),
                               {blockAt(*sites[0], 480, {helper(CompanionType::externalSupport, "佐藤", 480, 18000)})},
                               24000);

    for (const int width : {1024, 1280, 1920}) {
        // Rebuilding and processing events after each resize lays the page out at the new width
        // before its geometry is read.
        f.shell->resize(width, 860);
        f.ctx->rebuild();
        QCoreApplication::processEvents();
        BarChart* home = homeChart(f);
        ASSERT_NE(home, nullptr);
        // The chart's rectangle in shell coordinates, so its right edge can be compared with the
        // window width.
        const QRect inShell(home->mapTo(f.shell, QPoint(0, 0)), home->size());
        EXPECT_LE(inShell.right(), width) << width;
        EXPECT_GE(home->width(), 500) << width;
        const QImage homeShot = home->grab().toImage();
        EXPECT_GT(testing::pixelsOfColour(homeShot, homeShot.rect(), chartSeriesColor(0)), 1000) << width;
        saveShot(f.shell, QStringLiteral("home-%1").arg(width));

        ASSERT_TRUE(inSiteDetail(f, sites[0], [&](QWidget* d) {
            QCoreApplication::processEvents();
            auto* chart = d->findChild<BarChart*>(QStringLiteral("siteLaborChart"));
            ASSERT_NE(chart, nullptr);
            EXPECT_EQ(chart->count(), 12);
            EXPECT_LE(chart->mapTo(d, QPoint(chart->width(), 0)).x(), d->width()) << width;
            const QImage shot = chart->grab().toImage();
            EXPECT_GT(testing::pixelsOfColour(shot, shot.rect(), chartSeriesColor(0)), 500) << width;
            EXPECT_GT(testing::pixelsOfColour(shot, shot.rect(), chartSeriesColor(1)), 500) << width;
            // A colour tolerance of 30 lets the line's antialiased pixels count.
            EXPECT_GT(testing::pixelsOfColour(shot, shot.rect(), chartLineColor(), 30), 50) << width;
            // Only shows the last month's tip for the screenshot; the text is not checked.
            hoverTip(chart, 11);
            saveShot(d, QStringLiteral("site-%1").arg(width));
        }));

        // The detail takes the window's width less a margin (the offscreen screen keeps the dialog
        // itself small): the section alone at that width.
        const SiteSummary summary = summarizeSite(data, sites[0]->id, {std::nullopt, kNow.date()});
        // For 1024 the section is 928 − 72 = 856 px wide, for 1280 it is 1112, and for 1920 the
        // clamp stops at 1240, giving 1168. The unique_ptr owns this parentless widget and deletes
        // it each round.
        std::unique_ptr<QWidget> section(siteLaborChart(data, summary));
        section->resize(std::clamp(width - 96, 640, 1240) - 72, 400);
        section->show();
        QCoreApplication::processEvents();
        auto* chart = section->findChild<BarChart*>(QStringLiteral("siteLaborChart"));
        ASSERT_NE(chart, nullptr);
        // The chart must take the section's full width, not a fixed size.
        EXPECT_EQ(chart->width(), section->width()) << width;
        EXPECT_GT(testing::pixelsOfColour(chart->grab().toImage(), chart->rect(), chartSeriesColor(0)), 500) << width;
        saveShot(section.get(), QStringLiteral("site-chart-%1").arg(width));
    }
}

}  // namespace kobarun
