#pragma once

#include <QString>

#include "core/ledger/attendance_sheet.h"
#include "core/ledger/contractor_ledger.h"
#include "core/model/models.h"

namespace kobarun {

class Store;

// The Excel forms of the report ledger, the contractor ledger and the 出面表: typed cells (dates, man-days,
// yen), a frozen header, totals as formulas over the rows above them (with one empty row before the totals,
// so that rows inserted at the end are summed too), sheets named by the period. Each write replaces the
// file only after the new one is complete.

// One line per block, the columns of the report CSV.
void writeReportWorkbook(const QString& path, const Store& store, const RecordList<Report>& reports,
                         const LedgerDateRange& range);
// The contractor summary (sheet "{period}") and every counted entry (sheet "{period} 明細").
void writeContractorLedgerWorkbook(const QString& path, const ContractorLedgerResult& result);
// The 出面表 of one month (sheet "2025年6月").
void writeAttendanceWorkbook(const QString& path, const AttendanceSheet& sheet);

// The sheet name of a period: "2025年6月" for a whole month, "2025年" for a whole year, else
// "2025.06.01〜2025.07.15".
QString periodSheetName(const LedgerDateRange& range);

// The 出面表 as an A4 landscape PDF: one month across the page, the header row on every page.
class AttendanceSheetPdf {
public:
    static std::string build(const AttendanceSheet& sheet);
    static void write(const QString& path, const AttendanceSheet& sheet);
};

}  // namespace kobarun
