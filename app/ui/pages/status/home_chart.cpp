/*
 * Builds the home card charting this month's man-days per site. Labour is totalled per site over
 * the month of today's date and ranked. The top eight become clickable bars, and the remainder, if
 * there is one, becomes a single bar that cannot be clicked. There are two series, each with zeros
 * in the other's slots, so each category shows one bar in the colour of its kind. A click is
 * checked against the list of named sites and opens that site's detail once the click has
 * finished.
 */
#include "ui/pages/status/home_chart.h"

#include <QApplication>
#include <QWidget>

#include "core/ledger/labor_series.h"
#include "core/model/format.h"
#include "core/storage/store.h"
#include "ui/pages/operations.h"
#include "ui/shell/app_context.h"
#include "ui/widgets/chart.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

constexpr std::size_t kShownSites = 8;

// Man-days with the unit appended; two decimals unless a count is passed.
QString days(double value, int decimals = 2) { return format::manDays(value, decimals) + QStringLiteral("人工"); }

// Tooltip lines: the title, the total, the split into company, support and other, and the cost,
// marked when part of it could not be computed. Clickable bars get one more line telling that a
// click opens the detail.
QString tipOf(const QString& title, const SiteLabor& s, bool opens) {
    const LaborSummary& l = s.labor;
    QStringList lines{title, QStringLiteral("総人工 ") + days(l.totalLabor()),
                      QStringLiteral("社員 %1／外部応援 %2／その他 %3")
                          .arg(days(l.companyLabor()), days(l.supportLabor()), days(l.otherLabor())),
                      QStringLiteral("人工代 ") + format::yen(l.totalCost()) +
                          (s.costIncomplete ? QStringLiteral("（未算出分を除く）") : QString())};
    if (opens) lines << QStringLiteral("クリックで現場の詳細を開きます");
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

QWidget* homeSiteChart(AppContext& ctx) {
    const RankedSites ranked = rankSites(laborBySite(ctx.store.data, monthPeriod(clock::today())), kShownSites);

    QStringList labels, values, tips;
    std::vector<std::shared_ptr<Site>> sites;
    std::vector<bool> clickable;
    // The rest in a series of its own, so that its bar reads as "not a site".
    BarChart::Series named{QStringLiteral("現場"), chartSeriesColor(0), {}};
    BarChart::Series rest{QStringLiteral("その他"), chartSeriesColor(2), {}};
    for (const SiteLabor& s : ranked.top) {
        labels << s.site->name;
        values << days(s.labor.totalLabor(), s.labor.rule().decimals(1));
        tips << tipOf(s.site->name, s, true);
        named.values.push_back(s.labor.totalLabor());
        // The zero in the other series keeps both series aligned by category index.
        rest.values.push_back(0);
        sites.push_back(s.site);
        clickable.push_back(true);
    }
    // The rest adds no entry to sites, so its category index equals sites.size() and the click
    // handler ignores it.
    if (ranked.rest) {
        const SiteLabor& s = *ranked.rest;
        QString title = QStringLiteral("その他 %1現場").arg(s.sites);
        if (ranked.restHasUnknownSite) title += QStringLiteral("（現場に紐付いていない日報を含む）");
        labels << QStringLiteral("その他");
        values << days(s.labor.totalLabor(), s.labor.rule().decimals(1));
        tips << tipOf(title, s, false);
        named.values.push_back(0);
        rest.values.push_back(s.labor.totalLabor());
        clickable.push_back(false);
    }

    auto* chart = new BarChart(BarChart::Orientation::rows);
    chart->setObjectName(QStringLiteral("homeSiteChart"));
    chart->setAccessibleName(QStringLiteral("今月の現場別人工"));
    chart->setEmptyText(QStringLiteral("今月の日報はまだありません"));
    chart->setLegendVisible(false);
    chart->setCategories(labels);
    chart->setBars({named, rest}, {QStringLiteral("人工"), manDayTick, 0.1});
    chart->setValueLabels(values);
    chart->setTips(tips);
    chart->setClickable(clickable);
    QObject::connect(chart, &BarChart::categoryClicked, chart, [&ctx, sites](int i) {
        if (i < 0 || std::size_t(i) >= sites.size()) return;
        // Opened once the click is over: a save in the detail rebuilds this page, chart included.
        QMetaObject::invokeMethod(
            qApp, [&ctx, site = sites[std::size_t(i)]] { siteDetail(ctx, site); }, Qt::QueuedConnection);
    });
    // The card title notes that companions are included, unlike the month tiles on the home page.
    return card(QStringLiteral("今月の現場別人工（同行者を含む）"), chart);
}

}  // namespace kobarun
