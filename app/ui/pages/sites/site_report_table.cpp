/*
 * Shows a site summary's report blocks as a read-only six-column table. SiteReportModel reads each
 * row from the shared summary's pairs and prices it with its own copy of the labour rule.
 * SiteReportTable wraps that model in a view with fixed row heights and no scroll bars. The owner
 * calls setWide to choose the column widths and fitRows to fix the height once the rows are known.
 * A click and Enter both pass the row number to onOpen, and that number indexes the same summary's
 * pairs.
 */
#include "ui/pages/sites/site_report_table.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>

#include "core/labour/labor.h"
#include "core/ledger/site_summary.h"
#include "core/model/format.h"
#include "core/model/models.h"

namespace kobarun {

namespace {

// Column count used by both the model and setWide's width table; the header titles and the switch
// in data have to stay in step with it.
constexpr int kColumns = 6;

// Read-only model: it keeps the summary through a shared pointer, so its rows stay valid for as
// long as the view lives, and it keeps a copy of the LaborRule.
class SiteReportModel : public QAbstractTableModel {
public:
    SiteReportModel(std::shared_ptr<const SiteSummary> summary, const LaborRule& rule, QObject* parent)
        : QAbstractTableModel(parent), summary_(std::move(summary)), rule_(rule) {}

    int rowCount(const QModelIndex& parent) const override {
        // A flat table: only the invisible root has children, one row per ReportWork pair.
        return parent.isValid() ? 0 : int(summary_->pairs.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kColumns; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        // The pair is fetched before the role is checked, so every role on a valid index reads
        // pairs at that row.
        const ReportWork& p = summary_->pairs[std::size_t(index.row())];
        // Columns 3 to 5 (time, man-days, cost) are right-aligned figures; columns 0 to 2 are
        // left-aligned text.
        if (role == Qt::TextAlignmentRole)
            return int((index.column() >= 3 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        // Column 2 is flattened to one line below, so its tooltip gives the content with its line
        // breaks kept.
        if (role == Qt::ToolTipRole && index.column() == 2) return p.work->content;
        if (role != Qt::DisplayRole) return {};
        switch (index.column()) {
            case 0:
                return format::date(p.report->date);
            case 1:
                return p.report->worker;
            case 2:
                // Works on a copy, so the stored content keeps its newlines; with word wrap off,
                // each row stays one line at kRowHeight.
                return QString(p.work->content).replace(QLatin1Char('\n'), QLatin1Char(' '));
            case 3:
                return format::duration(p.work->minutes());
            case 4:
                // Man-days take two steps, minutes to the rule's units and units to days, so they
                // are counted in the rule's units rather than from raw minutes.
                return format::manDays(rule_.days(rule_.units(p.work->minutes())));
            case 5:
                return format::yen(reportWorkCost(p, rule_));
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal) return {};
        // Built once for the process; titles.value gives an empty string for any section outside
        // the six.
        static const QStringList titles = {QStringLiteral("日付"),     QStringLiteral("社員"),
                                           QStringLiteral("作業内容"), QStringLiteral("作業時間"),
                                           QStringLiteral("人工"),     QStringLiteral("人工代")};
        if (role == Qt::DisplayRole) return titles.value(section);
        if (role == Qt::TextAlignmentRole)
            return int((section >= 3 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        return {};
    }

private:
    std::shared_ptr<const SiteSummary> summary_;
    LaborRule rule_;
};

}  // namespace

// Fixed row height and no scroll bars let fitRows work out the whole height from the row count
// alone; the surrounding dialog does the scrolling.
SiteReportTable::SiteReportTable(std::shared_ptr<const SiteSummary> summary, const LaborRule& rule,
                                 std::function<void(int)> onOpen)
    : onOpen_(std::move(onOpen)) {
    setObjectName(QStringLiteral("siteReportTable"));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setShowGrid(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::PointingHandCursor);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    // The model is parented to the view and is deleted with it.
    setModel(new SiteReportModel(std::move(summary), rule, this));
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) { onOpen_(i.row()); });
}

// Can be called again when the dialog changes width, because every column's mode is set again each
// time. Wide: 108, content stretched, 150, 104, 88, 116. Narrow: 96, employee stretched, content
// 150, 92, 72, 96.
void SiteReportTable::setWide(bool wide) {
    QHeaderView* h = horizontalHeader();
    h->setMinimumSectionSize(40);
    const int fixed[kColumns] = {wide ? 108 : 96, 150, 150, wide ? 104 : 92, wide ? 88 : 72, wide ? 116 : 96};
    for (int c = 0; c < kColumns; ++c) {
        // The wide dialog gives its room to 作業内容, the narrow one to 社員.
        const bool stretch = c == (wide ? 2 : 1);
        h->setSectionResizeMode(c, stretch ? QHeaderView::Stretch : QHeaderView::Fixed);
        // The stretched column's entry in fixed is never applied.
        if (!stretch) h->resizeSection(c, fixed[c]);
    }
}

// The height is the header plus kRowHeight per row plus the frame on both sides. For example, 10
// rows, a 30-pixel header and a 1-pixel frame give 30 + 340 + 2 = 372. With no model, only the
// header and frame are counted.
void SiteReportTable::fitRows() {
    const int rows = model() ? model()->rowCount() : 0;
    setFixedHeight(horizontalHeader()->sizeHint().height() + rows * kRowHeight + 2 * frameWidth());
}

void SiteReportTable::keyPressEvent(QKeyEvent* e) {
    // Return and keypad Enter open the current row as a click would; every other key, the arrows
    // included, keeps the default table handling.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        onOpen_(currentIndex().row());
        return;
    }
    QTableView::keyPressEvent(e);
}

}  // namespace kobarun
