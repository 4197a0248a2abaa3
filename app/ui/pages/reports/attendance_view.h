#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <memory>

#include "core/ledger/attendance_sheet.h"

namespace kobarun {

class AppContext;
struct ShellState;

// The 出面表 view of 日報台帳: one month of man-days per person and day.

// The month shown (its 1st): the one chosen, else this month of the program clock.
QDate attendanceMonth(const ShellState& state);
// The filter chosen on the view, as the core takes it.
AttendanceFilter attendanceFilter(const ShellState& state, const Data& data);

// "‹ 2025年6月 ›": the month switcher of the selector row.
QWidget* attendanceMonthSwitcher(AppContext& ctx);
// Filters, outputs and the grid.
QWidget* attendanceView(AppContext& ctx);

// The grid's figures: one row per person or subtotal, then the day's 人工 and 人数; one column per day, then
// 出勤日数, 合計人工 and 人工代. Names and days are the headers (names stay in view when scrolling across).
class AttendanceModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // A day cell's mark signs ("※", "！"; empty for none), drawn beside its figure.
    static constexpr int MarksRole = Qt::UserRole + 1;

    explicit AttendanceModel(std::shared_ptr<const AttendanceSheet> sheet, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const AttendanceSheet& sheet() const { return *sheet_; }
    int dayCount() const { return int(sheet_->days.size()); }
    bool isFooter(int row) const { return row >= int(sheet_->rows.size()); }
    // The entries a cell stands for: a day of a row (a subtotal's people; a footer row: everybody), or the
    // whole month of a row in the total columns.
    std::vector<const AttendanceEntry*> entriesOf(const QModelIndex& index) const;
    // The title of that list: "6月3日（火）　山田太郎".
    QString titleOf(const QModelIndex& index) const;

private:
    QString rowName(int row) const;

    std::shared_ptr<const AttendanceSheet> sheet_;
};

// The grid: a click, Enter or Space on a cell reports it.
class AttendanceGrid : public QTableView {
    Q_OBJECT

public:
    explicit AttendanceGrid(QWidget* parent = nullptr);

    // Keeps the columns from `first` on in view at the right edge while the others scroll beneath them: a
    // second view over this one, on the same model and selection, with `header` as its column header. Call
    // once the model is set and the columns have their widths.
    void freezeColumnsFrom(int first, QHeaderView* header);
    // That view (none before freezeColumnsFrom).
    QTableView* frozenView() const { return frozen_; }
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

Q_SIGNALS:
    void cellChosen(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;

private:
    int frozenWidth() const;
    void placeFrozen();

    QTableView* frozen_ = nullptr;
    int firstFrozen_ = -1;
};

}  // namespace kobarun
