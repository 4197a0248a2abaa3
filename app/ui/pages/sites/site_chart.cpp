/*
 * Turns the labour series of a site summary into a chart section. It makes stacked columns per
 * step for 社員, 外部応援 and, when any step has other minutes, その他, plus a line of running labour cost.
 * Each step also gets a tooltip. Steps are labelled by year or by month, depending on the step
 * size of the series. A footnote appears when any step's cost could not be fully computed.
 */
#include "ui/pages/sites/site_chart.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "core/ledger/labor_series.h"
#include "core/ledger/site_summary.h"
#include "core/model/format.h"
#include "ui/widgets/chart.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

QString days(double value) { return format::manDays(value) + QStringLiteral("人工"); }

// "¥12,000", with a reminder when some cost could not be computed.
QString amount(std::int64_t yen, bool incomplete) {
    return format::yen(yen) + (incomplete ? QStringLiteral("（未算出分を除く）") : QString());
}

}  // namespace

QWidget* siteLaborChart(const Data& data, const SiteSummary& summary) {
    const LaborSeries series = siteLaborSeries(data, summary);
    const bool byYear = series.step == SeriesStep::year;
    // This is decided before the loop because every tooltip and the set of bar series depend on
    // whether any step has other minutes.
    bool others = false;
    for (const StepLabor& s : series.steps) others = others || s.labor.otherMinutes > 0;

    QStringList labels, groups, tips;
    BarChart::Series own{QStringLiteral("社員"), chartSeriesColor(0), {}};
    BarChart::Series support{QStringLiteral("外部応援"), chartSeriesColor(1), {}};
    BarChart::Series other{QStringLiteral("その他"), chartSeriesColor(2), {}};
    BarChart::Series cumulative{QStringLiteral("累計人工代"), chartLineColor(), {}};
    std::int64_t sum = 0;
    bool sumIncomplete = false;
    for (const StepLabor& s : series.steps) {
        const LaborSummary& l = s.labor;
        // The line shows a running total; for step costs of ¥10,000 and then ¥5,000 it reads
        // 10,000 and then 15,000. saturatingAdd caps the total instead of letting it overflow.
        sum = saturatingAdd(sum, l.totalCost());
        // Once one step is incomplete, the cumulative figure of every later step is marked as
        // excluding uncomputed amounts.
        sumIncomplete = sumIncomplete || s.costIncomplete;
        own.values.push_back(l.companyLabor());
        support.values.push_back(l.supportLabor());
        other.values.push_back(l.otherLabor());
        cumulative.values.push_back(double(sum));
        labels << (byYear ? QStringLiteral("%1年").arg(s.start.year()) : QStringLiteral("%1月").arg(s.start.month()));
        // Month columns are grouped under their year; yearly columns need no group, so their entry
        // is empty.
        groups << (byYear ? QString() : QStringLiteral("%1年").arg(s.start.year()));

        QStringList tip{byYear ? QStringLiteral("%1年").arg(s.start.year())
                               : QStringLiteral("%1年%2月").arg(s.start.year()).arg(s.start.month()),
                        QStringLiteral("社員 ") + days(l.companyLabor()),
                        QStringLiteral("外部応援 ") + days(l.supportLabor())};
        if (others) tip << QStringLiteral("その他 ") + days(l.otherLabor());
        tip << QStringLiteral("計 ") + days(l.totalLabor())
            << QStringLiteral("人工代 ") + amount(l.totalCost(), s.costIncomplete)
            << QStringLiteral("累計人工代 ") + amount(sum, sumIncomplete);
        tips << tip.join(QLatin1Char('\n'));
    }
    std::vector<BarChart::Series> bars{own, support};
    // The その他 series is shown only when some step has other minutes, matching the tooltip lines.
    if (others) bars.push_back(other);

    auto* chart = new BarChart(BarChart::Orientation::columns);
    chart->setObjectName(QStringLiteral("siteLaborChart"));
    chart->setAccessibleName(QStringLiteral("月別の人工と累計人工代"));
    // This text is handed to the chart for a period without labour.
    chart->setEmptyText(QStringLiteral("この期間の人工はありません"));
    chart->setCategories(labels, groups);
    chart->setBars(std::move(bars), {QStringLiteral("人工"), manDayTick, 0.1});
    chart->setLine(std::move(cumulative), {QStringLiteral("累計人工代"), yenTick, 1000});
    chart->setTips(tips);

    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(divider());
    column->addWidget(makeLabel(byYear ? QStringLiteral("年別の人工と人工代") : QStringLiteral("月別の人工と人工代"),
                                16, true, colors().onSurface));
    column->addWidget(chart);
    // The footnote explains the （未算出分を除く） marks in the tooltips; it appears only when some step's
    // cost is incomplete.
    if (sumIncomplete)
        column->addWidget(makeLabel(QStringLiteral("※ 単価未設定・未紐付けの分は人工代に含まれていません"), 12, false,
                                    colors().onSurfaceVariant, true));
    return section;
}

}  // namespace kobarun
