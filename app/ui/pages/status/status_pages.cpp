/*
 * Builds the status pages: the home figures and lists, the issues list, the audit history and the
 * photo grid. Each build makes a new widget tree from the store's current data. TileLists make
 * their rows lazily, so each row callback captures a copy or a shared pointer of what it reads.
 * Deleting an issue goes through ctx.change, which also logs the deletion. A page with nothing to
 * show gets one centred card in place of its list.
 */
#include "ui/pages/status/status_pages.h"

#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "core/calendar/calendar_logic.h"
#include "core/import/linking.h"
#include "core/labour/labor.h"
#include "core/ledger/home_figures.h"
#include "core/model/format.h"
#include "core/model/history_text.h"
#include "core/model/models.h"
#include "core/storage/store.h"
#include "ui/pages/operations.h"
#include "ui/pages/reports/report_ledger_page.h"
#include "ui/pages/status/home_chart.h"
#include "ui/shell/app_context.h"
#include "ui/shell/application.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/photo_grid.h"
#include "ui/widgets/rule_note.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/tile_list.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

// A card with one centred line, for a list with nothing in it.
QWidget* emptyCard(const QString& text) {
    // A wrapping label with a 120-pixel minimum, so the empty card keeps some body.
    QLabel* label = makeLabel(text, 14, false, colors().onSurfaceVariant, true);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(120);
    QFrame* frame = card(QString(), label);
    // Capped at its natural height, so inside fillingColumn the card does not stretch down the
    // whole page.
    frame->setMaximumHeight(frame->sizeHint().height());
    return frame;
}

// A page column whose one card fills the body and scrolls inside (stopping at its last row when short).
QWidget* fillingColumn(QWidget* cardWidget) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Stretch 1 against the trailing stretch of 0 gives the card all the spare height unless its
    // maximum height stops it, as for emptyCard; the trailing stretch then takes what is left.
    column->addWidget(cardWidget, 1);
    column->addStretch(0);
    return page;
}

}  // namespace

// A fixed-width figure card: label, large bold value and an optional caption. The frame is named
// card, which is the name HomePage::build searches for when it evens out the row heights.
QFrame* metric(const QString& label, const QString& value, const QString& caption, int width) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("card"));
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setFixedWidth(width);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(6);
    QLabel* l = makeLabel(label, 14, false, colors().onSurfaceVariant);
    l->setObjectName(QStringLiteral("metricLabel"));
    QLabel* v = makeLabel(value, 22, true, colors().onSurface);
    v->setObjectName(QStringLiteral("metricValue"));
    column->addWidget(l);
    column->addWidget(v);
    if (!caption.isEmpty()) {
        QLabel* c = makeLabel(caption, 12, false, colors().onSurfaceVariant);
        c->setObjectName(QStringLiteral("metricCaption"));
        column->addWidget(c);
    }
    column->addStretch(1);
    // At least 105 pixels; the home page afterwards raises every card in its row to the tallest
    // one's height.
    frame->setFixedHeight(std::max(105, frame->sizeHint().height()));
    return frame;
}

// ---- Home ------------------------------------------------------------------------------------------------

QWidget* HomePage::build() {
    AppContext& c = ctx();
    const Data& records = c.store.data;
    const DateTime now = clock::now();
    const QDate today = now.date();

    // Every figure on this page comes from homeFigures for today, and its rule is the one used for
    // all the man-day texts below.
    const HomeFigures figure = homeFigures(records, today);
    const SubmissionCounts& counts = figure.today;
    const LaborRule& rule = figure.rule;
    // Two decimals, as the rule line under the tiles says and as the 出面表 card beside them shows.
    const auto days = [&rule](std::int64_t units) {
        return format::manDays(rule.days(units), 2) + QStringLiteral("人工");
    };
    // The month with companions, all people and all sites: the 出面表's own total, in its form.
    const QString sheetTotal = format::manDays(figure.sheetManDays) + QStringLiteral("人工 / ") +
                               (figure.sheetCost ? format::yen(*figure.sheetCost) : QStringLiteral("算出未完了"));

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    auto* figures = new QWidget;
    figures->setObjectName(QStringLiteral("homeFigures"));
    auto* flow = new FlowLayout(figures, 12);
    flow->addWidget(kobarun::metric(QStringLiteral("本日の日報"),
                                    QStringLiteral("%1 / %2人").arg(counts.submitted).arg(counts.expected)));
    flow->addWidget(kobarun::metric(QStringLiteral("未提出"), QStringLiteral("%1人").arg(counts.missing)));
    flow->addWidget(kobarun::metric(QStringLiteral("本日の稼働現場"), QStringLiteral("%1現場").arg(figure.todaySites)));
    // Today's and the month's work arrive in rule units and are turned into days by the days
    // lambda.
    flow->addWidget(kobarun::metric(QStringLiteral("本日の人工"), days(figure.todayWork.units)));
    const QString ownOnly = QStringLiteral("報告者本人の日報のみ");
    // Both month tiles carry the caption saying that only each reporter's own reports count, which
    // sets them apart from the sheet total that includes companions.
    flow->addWidget(kobarun::metric(QStringLiteral("今月の累計人工"), days(figure.monthWork.units), ownOnly));
    flow->addWidget(kobarun::metric(QStringLiteral("今月の人工代"), format::yen(figure.monthWork.cost), ownOnly));
    // Twice 220 plus 12, that is 452 pixels, as wide as two 220-pixel cards with a 12-pixel gap
    // between them.
    flow->addWidget(kobarun::metric(QStringLiteral("同行者を含む（出面表）"), sheetTotal,
                                    QStringLiteral("今月・全員・全現場の合計"), 2 * 220 + 12));
    // One height for the row, the tallest card's.
    const auto cards = figures->findChildren<QFrame*>(QStringLiteral("card"), Qt::FindDirectChildrenOnly);
    int height = 0;
    // A fixed height sets the minimum height too, so this takes the tallest card's height, at
    // least 105.
    for (QFrame* f : cards) height = std::max(height, f->minimumHeight());
    for (QFrame* f : cards) f->setFixedHeight(height);
    column->addWidget(figures);
    QLabel* rules = laborRuleNote(rule);
    rules->setContentsMargins(4, 0, 4, 0);
    column->addWidget(rules);
    column->addWidget(homeSiteChart(c));

    // The latest eight as stored (import order), newest first: the earliest ones would stay on this card
    // for good once eight reports have arrived.
    const std::size_t recent = std::min<std::size_t>(8, records.reports.size());
    // Reverse iterators put the last stored reports first; recent never exceeds the number stored,
    // so fewer than eight reports is fine.
    const std::vector<std::shared_ptr<Report>> latest(records.reports.rbegin(),
                                                      records.reports.rbegin() + std::ptrdiff_t(recent));
    if (latest.empty()) {
        // The first screen of a new installation: tell what will appear here.
        QLabel* none =
            makeLabel(QStringLiteral("まだ日報が届いていません。.tavekファイルを取り込むとここに表示されます。"), 14,
                      false, colors().onSurfaceVariant, true);
        none->setContentsMargins(0, 4, 0, 6);
        column->addWidget(card(QStringLiteral("最近届いた日報"), none));
    } else {
        // The recent reports appear as tiles built by reportTileList from this copied list.
        column->addWidget(tileCard(QStringLiteral("最近届いた日報"), reportTileList(c, latest)));
    }

    // Counted as the issues page lists them: reports, not the blocks of a report.
    const int issueCount = int(reminderCount(records));
    // A single row whose title is the count; the icon takes the warning colour only when there is
    // at least one issue.
    auto* issuesRow = new TileList(
        1,
        [issueCount](int) {
            Tile t;
            t.icon = QStringLiteral("warning_amber");
            t.iconColor = issueCount > 0 ? colors().warning : QColor();
            t.title = QStringLiteral("%1件").arg(issueCount);
            t.trailingIcon = QStringLiteral("arrow_forward");
            return t;
        },
        true);
    issuesRow->setObjectName(QStringLiteral("issuesRow"));
    // Choosing the row moves to the issues page.
    QObject::connect(issuesRow, &TileList::rowChosen, issuesRow, [&c](int) { c.switchPage(issuesPage, false); });
    column->addWidget(tileCard(QStringLiteral("確認が必要"), issuesRow));
    return page;
}

// ---- Issues ----------------------------------------------------------------------------------------------

IssuesPage::IssuesPage(AppContext& ctx, QWidget* parent) : PageWidget(ctx, parent) { setScrolling(false); }

namespace {

// One row of the issues list: a group's heading, or one issue.
struct IssueRow {
    // The group the row belongs to; set on every row, headings included.
    const IssueGroup* group = nullptr;
    const IssueEntry* entry = nullptr;  // none for a heading
};

// Heading subtitle for each kind of missing link; other gets an empty subtitle.
QString groupSubtitle(LinkIssueKind kind) {
    switch (kind) {
        case LinkIssueKind::sender:
            return QStringLiteral("社員の紐付けが必要です");
        case LinkIssueKind::site:
            return QStringLiteral("現場の紐付けが必要です");
        case LinkIssueKind::companionEmployee:
            return QStringLiteral(
                "同行者の社員紐付けが必要です（日報を開いて紐付けると、同じ同行者の日報すべてに反映されます）");
        case LinkIssueKind::companionSupport:
            return QStringLiteral(
                "同行者の外部応援紐付けが必要です（日報を開いて紐付けると、同じ同行者の日報すべてに反映されます）");
        case LinkIssueKind::companionType:
            return QStringLiteral("同行者の区分整理が必要です");
        case LinkIssueKind::other:
            break;
    }
    return QString();
}

// Opens the report of `entry` at the block or companion it is about.
void openIssue(AppContext& ctx, const IssueEntry& entry) {
    // An issue with no report opens nothing.
    if (!entry.report) return;
    std::optional<DetailFocus> focus;
    // When the issue names a block, the detail opens focused on that block and, if one is set, on
    // the companion.
    if (entry.work) focus = DetailFocus{*entry.work, entry.companion};
    detail(ctx, entry.report, focus);
}

}  // namespace

// Closes the calling dialog first, if one is given, and then shows the issues page.
void openIssues(AppContext& ctx, QDialog* dialog) {
    if (dialog) dialog->reject();
    ctx.switchPage(issuesPage, false);
}

QWidget* IssuesPage::build() {
    AppContext& c = ctx();
    // No issues: the empty card instead of a list.
    if (c.store.data.issues.empty()) return fillingColumn(emptyCard(QStringLiteral("確認が必要な項目はありません")));
    // Issues of the same name stand together under one heading: 「佐藤」 — 10件の日報.
    auto groups = std::make_shared<const std::vector<IssueGroup>>(groupIssues(c.store.data));
    auto rows = std::make_shared<std::vector<IssueRow>>();
    for (const IssueGroup& g : *groups) {
        // Only groups of two or more get a heading row; a single issue stands on its own.
        if (g.entries.size() > 1) rows->push_back({&g, nullptr});
        for (const IssueEntry& e : g.entries) rows->push_back({&g, &e});
    }
    auto* list = new TileList(
        int(rows->size()),
        [groups, rows](int i) {
            const IssueRow& row = (*rows)[std::size_t(i)];
            Tile t;
            t.iconColor = colors().warning;
            if (!row.entry) {
                t.icon = QStringLiteral("warning_amber");
                t.title = row.group->title();
                t.subtitle = groupSubtitle(row.group->link.kind);
                t.trailingIcon = QStringLiteral("chevron_right");
                return t;
            }
            // Members under a heading show a plain document icon in the default colour; a lone
            // issue keeps the warning icon.
            const bool member = row.group->entries.size() > 1;
            t.icon = member ? QStringLiteral("description") : QStringLiteral("warning_amber");
            if (member) t.iconColor = QColor();
            t.title = row.entry->title;
            t.subtitle = row.entry->issue->reason;
            t.trailingIcon = QStringLiteral("close");
            t.trailingTip = QStringLiteral("この項目を削除");
            // action is false for an issue without a report, which matches openIssue opening
            // nothing for it.
            t.action = row.entry->report != nullptr;
            return t;
        },
        true);
    list->setObjectName(QStringLiteral("issuesList"));
    // A heading opens its first report; an issue opens its own, at the name it is about.
    QObject::connect(list, &TileList::rowChosen, list, [groups, rows, &c](int i) {
        const IssueRow& row = (*rows)[std::size_t(i)];
        // A heading opens its group's first entry; headings exist only for groups of two or more,
        // so front() is valid.
        const IssueEntry& entry = row.entry ? *row.entry : row.group->entries.front();
        openIssue(c, entry);
    });
    QObject::connect(list, &TileList::trailingChosen, list, [groups, rows, &c](int i) {
        const IssueRow& row = (*rows)[std::size_t(i)];
        // Headings have nothing to delete.
        if (!row.entry) return;
        const std::shared_ptr<Issue> issue = row.entry->issue;
        RecordList<Issue>& stored = c.store.data.issues;
        // Returns if the issue is no longer stored, so the erase below always finds it and never
        // receives end().
        if (std::find(stored.begin(), stored.end(), issue) == stored.end()) return;
        c.change(OnSaveFailure::keep, [&] {
            // The report by its day and sender, not by its id.
            const std::shared_ptr<Report> report = findRecord(c.store.data.reports, issue->file);
            // The log names the report when it is still found, and otherwise the file recorded on
            // the issue.
            c.store.log(QStringLiteral("確認項目削除"), report ? reportSubject(*report) : issue->file, issue->reason);
            stored.erase(std::find(stored.begin(), stored.end(), issue));
        });
    });
    return fillingColumn(tileCard(QString(), list));
}

// ---- History ---------------------------------------------------------------------------------------------

HistoryPage::HistoryPage(AppContext& ctx, QWidget* parent) : PageWidget(ctx, parent) { setScrolling(false); }

QWidget* HistoryPage::build() {
    AppContext& c = ctx();
    if (c.store.data.audit.empty()) return fillingColumn(emptyCard(QStringLiteral("操作履歴はまだありません")));
    // A copy of the audit list, so row numbers keep pointing at the same entries for as long as
    // this list is shown.
    auto audit = std::make_shared<const RecordList<AuditEntry>>(c.store.data.audit);
    // Rows are built as they are shown, from the data as it is then (the page is rebuilt after each save).
    auto text = std::make_shared<const HistoryText>(c.store.data);
    const int n = int(audit->size());
    auto* rows = new TileList(
        n,
        [audit, text, n](int i) {
            // Row 0 reads the last entry: with n = 5, row 0 reads index 4 and row 4 reads index 0.
            const AuditEntry& e = *(*audit)[std::size_t(n - 1 - i)];  // newest first
            Tile t;
            t.icon = QStringLiteral("history");
            t.title = e.action + QStringLiteral("　") + text->target(e);
            t.subtitle = HistoryText::time(e);
            // The note goes on a second subtitle line only when it is not empty.
            if (const QString note = text->note(e); !note.isEmpty()) t.subtitle += QLatin1Char('\n') + note;
            t.action = false;
            return t;
        },
        false);
    return fillingColumn(tileCard(QString(), rows));
}

// ---- Photos ----------------------------------------------------------------------------------------------

PhotosPage::PhotosPage(AppContext& ctx, QWidget* parent)
    : PageWidget(ctx, parent), thumbnails_(new ThumbnailCache(this)) {
    setScrolling(false);
}

PhotosPage::~PhotosPage() = default;

QWidget* PhotosPage::build() {
    AppContext& c = ctx();
    // The cache's failures are cleared at the start of each build, before the new grid is made.
    thumbnails_->forgetFailures();
    auto* grid = new PhotoGrid(c.store, thumbnails_);
    // A grid with no photos is deleted at once, since it has no parent yet, and the empty card is
    // returned instead.
    if (grid->photoModel()->rowCount() == 0) {
        delete grid;
        return fillingColumn(emptyCard(QStringLiteral("写真はまだありません")));
    }
    // Choosing a photo opens the detail of the report it belongs to.
    QObject::connect(grid, &PhotoGrid::photoChosen, grid,
                     [&c](const std::shared_ptr<Report>& report) { detail(c, report); });
    return grid;
}

}  // namespace kobarun
