/*
 * Builds the report ledger page from the shell state. A row of segmented selectors picks the
 * period and the view, then comes the range line with export buttons, the labour rule note, and
 * one body: the report list, contractor or site totals from ContractorLedger, or the attendance
 * view. A selector does not update the page in place; it writes ctx.state and calls rebuild, and
 * build() reads that state again. Rows and click handlers keep shared copies of their lists, so
 * rows made later and dialogs opened from them still see the data they were built from. Choosing a
 * contractor or site opens showContractorDetails, and from there a report opens through
 * showReportEntries and detail once the list dialog has closed.
 */
#include "ui/pages/reports/report_ledger_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <functional>

#include "core/labour/labor.h"
#include "core/model/errors.h"
#include "core/model/format.h"
#include "core/model/models.h"
#include "core/storage/store.h"
#include "ui/pages/operations.h"
#include "ui/pages/reports/attendance_view.h"
#include "ui/shell/app_context.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/rule_note.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/tile_list.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

using ReportRows = std::vector<std::shared_ptr<Report>>;

// The order must follow LedgerPeriod, because build() converts between the enum and the segment
// index in both directions with int(…) and LedgerPeriod(i).
const QStringList& periodLabels() {
    static const QStringList labels = {QStringLiteral("今月"), QStringLiteral("先月"), QStringLiteral("今年"),
                                       QStringLiteral("任意期間")};
    return labels;
}

// The order must follow LedgerView for the same reason: the selected index is int(ledgerView) and
// a click sets LedgerView(i).
const QStringList& viewLabels() {
    static const QStringList labels = {QStringLiteral("日報一覧"), QStringLiteral("外注先別"), QStringLiteral("現場別"),
                                       QStringLiteral("出面表")};
    return labels;
}

Tile reportTile(const Data& data, const Report& report) {
    QStringList sites;
    for (const Work& w : report.works) sites.push_back(siteName(data, w));
    Tile t;
    // The badge shows only the day of the month. The title joins the names of every block's site
    // with "・", and the man-days come from the whole report converted by the data's labour rule.
    t.badge = QString::number(report.date.day());
    t.title = report.worker + QStringLiteral("　") + sites.join(QStringLiteral("・"));
    const LaborRule rule = LaborRule::of(data);
    t.subtitle = format::date(report.date) + QStringLiteral("　") +
                 format::manDays(rule.days(rule.reportUnits(report))) + QStringLiteral("人工");
    return t;
}

// "合計人工 1.50　支払予定額 ¥18,000", or the people without a rate when the amount cannot be given.
QString totalsLine(const ContractorLedgerTotals& totals) {
    const QString labor =
        QStringLiteral("合計人工 ") + format::manDays(totals.totalLabor()) + QStringLiteral("　支払予定額 ");
    // projectedCost is empty when some person has no rate; the count of those people is shown
    // instead of a partial amount.
    if (const auto cost = totals.projectedCost()) return labor + format::yen(*cost);
    return labor + QStringLiteral("算出未完了（単価未設定 %1人）").arg(totals.missingRatePeople());
}

QString daysLine(const ContractorLedgerTotals& totals) {
    return QStringLiteral("出勤日数 %1日　延べ人数 %2人").arg(totals.attendanceDays()).arg(totals.extendedPeople());
}

// The two lines of a contractor or site row: days, then totals and the possible double payments when there
// are any (on the same line, so that every row keeps one height and only the rows shown are made).
QString totalsSubtitle(const ContractorLedgerTotals& totals, const QString& prefix = QString()) {
    // The prefix goes at the start of the first line; siteCard uses it for the number of people.
    QString text = prefix + daysLine(totals) + QLatin1Char('\n') + totalsLine(totals);
    if (const PossibleDuplicates d = totals.possibleDuplicates(); d.any())
        text += QStringLiteral("　※") + possibleDuplicatesText(d);
    return text;
}

QLabel* emptyText(const QString& text) {
    QLabel* l = makeLabel(text, 14, false, colors().onSurfaceVariant, true);
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumHeight(96);
    return l;
}

// A ledger card: the optional lines above, then the rows or the empty text.
QWidget* ledgerCard(QWidget* above, TileList* rows, const QString& emptyMessage) {
    // With rows, the shared tile card holds them with `above` as its header. Otherwise a card is
    // built with the empty text in it.
    if (rows) return tileCard(QString(), rows, above);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (above) column->addWidget(above);
    column->addWidget(emptyText(emptyMessage));
    QFrame* frame = card(QString(), inner);
    // Capping the height at its hint keeps an empty card compact even though build() adds the body
    // with stretch 1.
    frame->setMaximumHeight(frame->sizeHint().height());
    return frame;
}

}  // namespace

// ---- Period ----------------------------------------------------------------------------------------------

LedgerDateRange ledgerRange(const ShellState& state) {
    // Recomputed from today's date on each call, so this month and last month move with the clock;
    // the custom dates matter only for the custom period.
    return ledgerPeriodRange(state.ledgerPeriod, clock::today(), state.customStart, state.customEnd);
}

void setLedgerPeriod(AppContext& ctx, LedgerPeriod period) {
    // Choosing the same period again changes nothing and opens no picker.
    if (period == ctx.state.ledgerPeriod) return;
    if (period != LedgerPeriod::custom) {
        ctx.state.ledgerPeriod = period;
        ctx.rebuild();
        return;
    }
    const LedgerDateRange current = ledgerRange(ctx.state);
    std::optional<DateRange> picked;
    try {
        // The picker opens on the current range and is bounded to the years 2000 through 2100.
        picked = ctx.pickers().pickDateRange(QDate(2000, 1, 1), QDate(2100, 12, 31),
                                             DateRange{current.startDate(), current.endDate()});
    } catch (const std::exception& e) {
        ctx.showSnackBar(QStringLiteral("期間を選択できませんでした: %1").arg(errorMessage(e)));
        return;
    }
    // A cancelled picker leaves the period unchanged. The shell is checked because it may have
    // closed while the picker was open.
    if (!picked || !ctx.shellAlive()) return;
    // Invalid or reversed ranges are dropped silently, so the previous period stays selected.
    if (!picked->start.isValid() || !picked->end.isValid() || picked->end < picked->start) return;
    ctx.state.ledgerPeriod = LedgerPeriod::custom;
    ctx.state.customStart = picked->start;
    ctx.state.customEnd = picked->end;
    ctx.rebuild();
}

DateTime day(const DateTime& dateTime) { return dateTime.dayStart(); }

// ---- Report list ------------------------------------------------------------------------------------------

TileList* reportTileList(AppContext& ctx, const std::vector<std::shared_ptr<Report>>& reports) {
    // One shared copy of the pointer list serves both the row builder and the click handler, so
    // row i and a click on row i see the same report even after the caller's vector is gone.
    auto rows = std::make_shared<const ReportRows>(reports);
    auto* view = new TileList(
        int(rows->size()), [rows, &ctx](int i) { return reportTile(ctx.store.data, *(*rows)[std::size_t(i)]); }, true);
    QObject::connect(view, &TileList::rowChosen, view, [rows, &ctx](int i) { detail(ctx, (*rows)[std::size_t(i)]); });
    return view;
}

QWidget* list(AppContext& ctx, const std::vector<std::shared_ptr<Report>>& reports) {
    return tileCard(QString(), reportTileList(ctx, reports));
}

// ---- Contractor views ---------------------------------------------------------------------------------------

namespace {

// The views over a result shared with the page's export buttons (a result is not copied per view).
using SharedResult = std::shared_ptr<const ContractorLedgerResult>;

QWidget* contractorCard(AppContext& ctx, const SharedResult& shared) {
    auto* above = new QWidget;
    auto* column = new QVBoxLayout(above);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QLabel* explanation =
        makeLabel(QStringLiteral("出勤日数：誰かが出勤した日数　｜　延べ人数：同じ人の同日重複を除いた人数"), 13, false,
                  colors().onSurfaceVariant, true);
    explanation->setContentsMargins(10, 4, 10, 0);
    column->addWidget(explanation);
    column->addWidget(divider());

    // Even with no groups, the explanation stays above the empty text.
    if (shared->groups.empty()) return ledgerCard(above, nullptr, QStringLiteral("この期間の外注先実績はありません"));

    // Notes above the contractors: entries left out, and entries counted that may pay a day twice.
    QStringList notes;
    // Excluded duplicates and unlinked entries share one note, shown when either count is
    // positive.
    if (shared->duplicateCount > 0 || shared->unlinkedCount > 0)
        notes << QStringLiteral("重複 %1件を除外／未紐付け %2件を集計対象外")
                     .arg(shared->duplicateCount)
                     .arg(shared->unlinkedCount);
    if (const PossibleDuplicates d = possibleDuplicatesOf(shared->details); d.any()) notes << possibleDuplicatesText(d);
    // Notes come before the contractors. For example, with 2 notes and 5 groups the list has 7
    // rows, and row 2 is groups[0].
    const int notice = int(notes.size());
    auto* rows = new TileList(
        int(shared->groups.size()) + notice,
        [shared, notes, notice](int i) {
            Tile t;
            if (i < notice) {
                // A note starting with the possible-duplicate mark gets the warning icon; the
                // excluded and unlinked note gets the info icon.
                t.icon = notes[i].startsWith(possibleDuplicateMark()) ? QStringLiteral("warning_amber")
                                                                      : QStringLiteral("info");
                t.iconColor = colors().warning;
                t.title = notes[i];
                t.action = false;
                return t;
            }
            const ContractorLedgerGroup& g = shared->groups[std::size_t(i - notice)];
            t.icon = g.companyId ? QStringLiteral("business") : QStringLiteral("person_outline");
            t.title = g.name;
            t.subtitle = totalsSubtitle(g);
            t.trailingIcon = QStringLiteral("chevron_right");
            return t;
        },
        notice == 0);
    QObject::connect(rows, &TileList::rowChosen, rows, [shared, notice, &ctx](int i) {
        // Clicking a note does nothing; only contractor rows open their details.
        if (i < notice) return;
        const ContractorLedgerGroup& g = shared->groups[std::size_t(i - notice)];
        showContractorDetails(ctx, g.name, g.details);
    });
    return ledgerCard(above, rows, QString());
}

QWidget* siteCard(AppContext& ctx, const SharedResult& shared) {
    if (shared->sites.empty()) return ledgerCard(nullptr, nullptr, QStringLiteral("この期間の外注先実績はありません"));
    auto* rows = new TileList(
        int(shared->sites.size()),
        [shared](int i) {
            const ContractorSiteLedger& s = shared->sites[std::size_t(i)];
            Tile t;
            t.icon = QStringLiteral("apartment");
            t.title = s.siteName;
            // The first line starts with the number of contractors on that site.
            t.subtitle = totalsSubtitle(s, QStringLiteral("%1人　").arg(s.contractorCount()));
            t.trailingIcon = QStringLiteral("chevron_right");
            return t;
        },
        true);
    QObject::connect(rows, &TileList::rowChosen, rows, [shared, &ctx](int i) {
        const ContractorSiteLedger& s = shared->sites[std::size_t(i)];
        showContractorDetails(ctx, s.siteName, s.details);
    });
    return ledgerCard(nullptr, rows, QString());
}

}  // namespace

QWidget* contractorLedgerList(AppContext& ctx, const ContractorLedgerResult& result) {
    // The result is copied into a shared object, so the tiles and click handlers still work with
    // their own copy after the caller's result is gone.
    return contractorCard(ctx, std::make_shared<const ContractorLedgerResult>(result));
}

QWidget* contractorSiteList(AppContext& ctx, const ContractorLedgerResult& result) {
    return siteCard(ctx, std::make_shared<const ContractorLedgerResult>(result));
}

void showReportEntries(AppContext& ctx, const QString& title, const std::vector<ReportEntryRow>& entries,
                       const QString& emptyMessage) {
    // Dialog results: close from the button, open when a row's trailing action is chosen.
    enum { close = 1, open = 2 };
    // The caller's list may belong to page content that a save replaces while the dialog waits.
    auto rows = std::make_shared<const std::vector<ReportEntryRow>>(entries);
    DialogHandle<Dialog> d(ctx.dialogParent(), title);
    d->setMinimumWidth(680);
    int chosen = -1;
    if (rows->empty()) {
        d->body()->addWidget(emptyText(emptyMessage));
    } else {
        auto* list = new TileList(
            int(rows->size()), [rows](int i) { return (*rows)[std::size_t(i)].tile; }, true);
        // The chosen row is recorded before the dialog closes, so it can be read once exec()
        // returns.
        QObject::connect(list, &TileList::trailingChosen, d.get(), [&d, &chosen](int row) {
            chosen = row;
            d->done(open);
        });
        auto* frame = new QFrame;
        frame->setObjectName(QStringLiteral("card"));
        frame->setAttribute(Qt::WA_StyledBackground);
        auto* inside = new QVBoxLayout(frame);
        inside->setContentsMargins(4, 4, 4, 4);
        inside->addWidget(list);
        d->body()->addWidget(frame, 1);
        list->setFocus();
    }
    d->addButton(QStringLiteral("閉じる"), close, ButtonKind::filled);
    const int result = d.exec();
    // Anything but a chosen row, or a shell that has gone, ends here.
    if (result != open || chosen < 0 || !ctx.shellAlive()) return;
    // The report detail opens over the page, not over this dialog: closing it returns to the page.
    auto report = std::const_pointer_cast<Report>((*rows)[std::size_t(chosen)].report);
    // The report pointer is captured by value, so it stays valid until the deferred call runs.
    ctx.afterDialogClosed([&ctx, report] { detail(ctx, report); });
}

void showContractorDetails(AppContext& ctx, const QString& title, const std::vector<ContractorLedgerDetail>& details) {
    std::vector<ReportEntryRow> rows;
    rows.reserve(details.size());
    for (const ContractorLedgerDetail& x : details) {
        // Either value may be missing: the rate shows 未設定 and the cost 算出未完了, instead of a zero
        // amount.
        const auto rate = x.companion->appliedRate;
        const auto cost = x.projectedCost();
        Tile t;
        t.title = format::date(x.date()) + QStringLiteral("　") + x.personName;
        // The mark shares the site's line, so that every row keeps one height.
        QString site = x.siteName;
        if (x.possibleDuplicate) {
            t.icon = QStringLiteral("warning_amber");
            t.iconColor = colors().warning;
            // The mark names the worker whose report holds the entry, so the clerk can tell which
            // report may count the day twice.
            site += QStringLiteral("　※") + possibleDuplicateMark() + QStringLiteral("（") + x.report->worker +
                    QStringLiteral("さんの日報）");
        }
        t.subtitle = site + QLatin1Char('\n') + QStringLiteral("人工 ") + format::manDays(x.labor()) +
                     QStringLiteral("（") + format::duration(x.minutes()) + QStringLiteral("）") +
                     QStringLiteral("　適用単価 ") + (rate ? format::yen(*rate) : QStringLiteral("未設定")) +
                     QStringLiteral("　支払予定額 ") + (cost ? format::yen(*cost) : QStringLiteral("算出未完了"));
        t.trailingText = QStringLiteral("日報を開く");
        t.action = false;
        // Each tile is paired with its report, so choosing "日報を開く" opens that entry's own report.
        rows.push_back({t, x.report});
    }
    showReportEntries(ctx, title + QStringLiteral(" の稼働明細"), rows, QStringLiteral("明細はありません"));
}

// ---- Segmented button -----------------------------------------------------------------------------------------

SegmentedButton::SegmentedButton(const QStringList& labels, int selected, QWidget* parent) : QWidget(parent) {
    const ColorScheme& c = colors();
    setObjectName(QStringLiteral("segmented"));
    // Buttons overlap by 1 px (margin-left -1) so neighbours share one border line. Only the first
    // segment drops the overlap and rounds its left corners, and the last rounds its right
    // corners.
    setStyleSheet(QStringLiteral(
                      "QPushButton { min-height: 36px; padding: 0 18px; border: 1px solid %1; border-radius: 0;"
                      " margin-left: -1px; background: %2; color: %3; font-weight: normal; }"
                      "QPushButton:hover { background: %4; }"
                      "QPushButton:focus { border: 2px solid %5; }"
                      "QPushButton[selected=\"true\"] { background: %6; color: %7; font-weight: bold; }"
                      "QPushButton[first=\"true\"] { border-top-left-radius: 18px; border-bottom-left-radius: 18px;"
                      " margin-left: 0; }"
                      "QPushButton[last=\"true\"] { border-top-right-radius: 18px; border-bottom-right-radius: 18px; }")
                      .arg(c.outline.name(), c.surface.name(), c.onSurface.name(), c.surfaceContainer.name(),
                           c.primary.name(), c.secondaryContainer.name(), c.onSecondaryContainer.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QPushButton(labels[i]);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
        b->setIconSize(QSize(16, 16));
        // first and last are set once by position and never change; only `selected` changes later.
        b->setProperty("first", i == 0);
        b->setProperty("last", i == labels.size() - 1);
        row->addWidget(b);
        buttons_.push_back(b);
        // Clicking the segment already selected emits nothing. A click on another segment only
        // emits; the highlight moves when setSelected is called, and here that happens when the
        // page is rebuilt with the new state.
        connect(b, &QPushButton::clicked, this, [this, i] {
            if (i != selected_) Q_EMIT segmentChosen(i);
        });
    }
    setSelected(selected);
}

void SegmentedButton::setSelected(int index) {
    // An index outside the buttons leaves no segment marked as selected.
    selected_ = index;
    for (int i = 0; i < buttons_.size(); ++i) {
        QPushButton* b = buttons_[i];
        b->setProperty("selected", i == index);
        b->setIcon(i == index ? icon(QStringLiteral("check"), colors().onSecondaryContainer) : QIcon());
        // The accessible name tells screen readers which segment is selected, since the check icon
        // and colour are visual only.
        b->setAccessibleName(b->text() + (i == index ? QStringLiteral("（選択中）") : QString()));
        // The style sheet reads the dynamic `selected` property only when the button is polished,
        // so it is unpolished and polished again after the property changes.
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

// value() returns nullptr for an index outside the buttons instead of failing.
QPushButton* SegmentedButton::segment(int index) const { return buttons_.value(index); }

// ---- Page -----------------------------------------------------------------------------------------------------

ReportLedgerPage::ReportLedgerPage(AppContext& ctx, QWidget* parent) : PageWidget(ctx, parent) { setScrolling(false); }

QWidget* ReportLedgerPage::build() {
    AppContext& c = ctx();
    const Data& records = c.store.data;
    const LedgerDateRange range = ledgerRange(c.state);
    // The 出面表 shows one month at a time, chosen by its own switcher instead of the periods.
    const bool attendance = c.state.ledgerView == LedgerView::attendance;
    // The attendance view filters by its own month, so reports are gathered only for the other
    // views.
    auto inRange = std::make_shared<ReportRows>();
    if (!attendance)
        for (const auto& r : records.reports)
            if (range.contains(r->date)) inRange->push_back(r);
    // The contractor figures are shown and exported only by the two ledger views; the list of reports
    // does not need them (a year of entries takes a while to add up).
    const bool ledgerView = c.state.ledgerView == LedgerView::contractors || c.state.ledgerView == LedgerView::sites;
    // The contractor result exists only for the contractors and sites views. The exports that use
    // it are set up only in those views, because attendance returns early and the report list
    // takes the other branch.
    auto result = ledgerView
                      ? std::make_shared<const ContractorLedgerResult>(ContractorLedger::calculate(records, range))
                      : nullptr;

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* selectors = new QHBoxLayout;
    selectors->setSpacing(16);
    // The view enum's value is the segment index, matching the label order.
    auto* views = new SegmentedButton(viewLabels(), int(c.state.ledgerView));
    views->setObjectName(QStringLiteral("ledgerViews"));
    QObject::connect(views, &SegmentedButton::segmentChosen, views, [&c](int i) {
        c.state.ledgerView = LedgerView(i);
        c.rebuild();
    });
    // The attendance view puts the view selector first and shows its month switcher instead of the
    // period segments.
    if (attendance) {
        selectors->addWidget(views);
        selectors->addWidget(attendanceMonthSwitcher(c));
    } else {
        auto* periods = new SegmentedButton(periodLabels(), int(c.state.ledgerPeriod));
        periods->setObjectName(QStringLiteral("ledgerPeriods"));
        QObject::connect(periods, &SegmentedButton::segmentChosen, periods,
                         [&c](int i) { setLedgerPeriod(c, LedgerPeriod(i)); });
        selectors->addWidget(periods);
        selectors->addWidget(views);
    }
    selectors->addStretch(1);
    column->addLayout(selectors);
    // The attendance view ends here, with no range line, no export buttons and no labour rule
    // note.
    if (attendance) {
        column->addWidget(attendanceView(c), 1);
        return page;
    }

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    // The count is the number of reports in the range, shown in every view except attendance.
    QLabel* rangeLabel = makeLabel(format::date(range.startDate()) + QStringLiteral("〜") +
                                       format::date(range.endDate()) + QStringLiteral("　%1件").arg(inRange->size()),
                                   16, true, colors().onSurface);
    rangeLabel->setObjectName(QStringLiteral("ledgerRange"));
    line->addWidget(rangeLabel);
    line->addStretch(1);
    // Each export button is added to the range line after the stretch, so the buttons sit at its
    // right end.
    const auto exportButton = [&](const QString& text, const QString& iconName, std::function<void()> action) {
        QPushButton* b = makeButton(text, ButtonKind::outlined, iconName);
        // The button itself is the context object, so the action is dropped when the page is
        // rebuilt.
        QObject::connect(b, &QPushButton::clicked, b, std::move(action));
        line->addWidget(b);
    };
    // The report list exports the reports themselves; the contractor and site views export the
    // shared totals.
    if (c.state.ledgerView == LedgerView::reports) {
        exportButton(QStringLiteral("CSV出力"), QStringLiteral("table_chart"),
                     [&c, inRange, range] { csv(c, *inRange, range); });
        exportButton(QStringLiteral("Excel (.xlsx)"), QStringLiteral("table_chart"),
                     [&c, inRange, range] { reportsXlsx(c, *inRange, range); });
        exportButton(QStringLiteral("写真ZIP"), QStringLiteral("folder_zip"),
                     [&c, inRange, range] { zip(c, *inRange, range); });
    } else {
        exportButton(QStringLiteral("集計CSV"), QStringLiteral("table_chart"),
                     [&c, result] { contractorCsv(c, *result); });
        exportButton(QStringLiteral("Excel (.xlsx)"), QStringLiteral("table_chart"),
                     [&c, result] { contractorXlsx(c, *result); });
        exportButton(QStringLiteral("集計PDF"), QStringLiteral("picture_as_pdf"),
                     [&c, result] { contractorPdf(c, *result); });
    }
    column->addLayout(line);
    column->addWidget(laborRuleNote(LaborRule::of(records)));

    QWidget* body = nullptr;
    switch (c.state.ledgerView) {
        case LedgerView::reports:
            // An empty white strip would look broken: say that the period has no reports.
            body = inRange->empty() ? ledgerCard(nullptr, nullptr, QStringLiteral("この期間の日報はありません"))
                                    : list(c, *inRange);
            break;
        case LedgerView::contractors:
            body = contractorCard(c, result);
            break;
        case LedgerView::sites:
            body = siteCard(c, result);
            break;
        // Attendance has already returned above, so `body` stays null only for that view.
        case LedgerView::attendance:
            break;
    }
    // Stretch 1 gives the body the remaining height, while ledgerCard's height cap keeps empty
    // cards from filling it.
    column->addWidget(body, 1);
    column->addStretch(0);
    return page;
}

}  // namespace kobarun
