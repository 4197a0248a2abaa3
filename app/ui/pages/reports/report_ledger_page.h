#pragma once

#include <QString>
#include <vector>

#include "core/ledger/contractor_ledger.h"
#include "ui/shell/page_widget.h"
#include "ui/shell/shell_state.h"
#include "ui/widgets/tile_list.h"

class QPushButton;

namespace kobarun {

class AppContext;
class TileList;

// The 日報台帳 page: the reports of a period, and the contractor ledger of the same period by contractor
// and by site, with the period's exports. The report list itself (`list`) is in operations.h.

// The period selected in `state`, on the program clock's today. Whole days; this month and this year
// include the days still to come.
LedgerDateRange ledgerRange(const ShellState& state);

// Selects a period. For 任意期間 it first asks for a range (preselecting the range of the period still
// selected); cancelling changes nothing.
void setLedgerPeriod(AppContext& ctx, LedgerPeriod period);

// The rows of `list` without their card, for a card of the caller's own.
TileList* reportTileList(AppContext& ctx, const std::vector<std::shared_ptr<Report>>& reports);

// The contractor view and the site view of a ledger result (cards).
QWidget* contractorLedgerList(AppContext& ctx, const ContractorLedgerResult& result);
QWidget* contractorSiteList(AppContext& ctx, const ContractorLedgerResult& result);

// The "{title} の稼働明細" dialog; returns when it is closed. "日報を開く" closes it and then opens the
// report detail.
void showContractorDetails(AppContext& ctx, const QString& title, const std::vector<ContractorLedgerDetail>& details);

// A dialog listing rows that each open a report ("日報を開く" closes it, then opens the report detail);
// returns when it is closed. `emptyMessage` stands in the list when there are no rows.
struct ReportEntryRow {
    Tile tile;
    std::shared_ptr<const Report> report;
};
void showReportEntries(AppContext& ctx, const QString& title, const std::vector<ReportEntryRow>& rows,
                       const QString& emptyMessage);

// Local midnight of the calendar day of `dateTime`.
DateTime day(const DateTime& dateTime);

// A row of segments of which one is selected. A click on another segment reports it; the selection itself
// changes only through setSelected (so a choice that is cancelled leaves it as it was).
class SegmentedButton : public QWidget {
    Q_OBJECT

public:
    SegmentedButton(const QStringList& labels, int selected, QWidget* parent = nullptr);
    void setSelected(int index);
    int selected() const { return selected_; }
    QPushButton* segment(int index) const;

Q_SIGNALS:
    void segmentChosen(int index);

private:
    QList<QPushButton*> buttons_;
    int selected_ = -1;
};

class ReportLedgerPage : public PageWidget {
    Q_OBJECT

public:
    explicit ReportLedgerPage(AppContext& ctx, QWidget* parent = nullptr);

protected:
    QWidget* build() override;
};

}  // namespace kobarun
