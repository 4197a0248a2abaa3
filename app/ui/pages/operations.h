#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/labour/labor.h"

class QDialog;
class QWidget;

namespace kobarun {

class AppContext;
struct AttendanceSheet;
struct ContractorLedgerResult;
class LedgerDateRange;
struct Employee;
struct ExternalSupport;
struct ExternalSupportCompany;
struct Report;
struct Site;

// Operations that one page family offers to the others. Each is defined in the unit of its page family
// (named beside it); callers include only this header.

// ---- Reports (pages/report_detail.cpp) ----
// The report detail dialog; returns when it is closed. `focus` (a block, and a companion in it) opens it at
// that block or companion, its 紐付け / 区分を整理 button holding the keyboard.
struct DetailFocus {
    std::size_t work = 0;
    std::optional<std::size_t> companion;
};
void detail(AppContext& ctx, const std::shared_ptr<Report>& report,
            const std::optional<DetailFocus>& focus = std::nullopt);

// ---- Report ledger (pages/report_ledger_page.cpp) ----
// A card listing the reports, one row each (day badge, worker and sites, date and man-days); a row opens
// the report detail.
QWidget* list(AppContext& ctx, const std::vector<std::shared_ptr<Report>>& reports);

// ---- Outputs (pages/output_dialogs.cpp) ----
void pdf(AppContext& ctx, const std::shared_ptr<Report>& report);  // 日報PDFを保存
// The report ledger's files of the period `range` (it names them).
void csv(AppContext& ctx, const std::vector<std::shared_ptr<Report>>& reports,
         const LedgerDateRange& range);  // CSVを保存
void zip(AppContext& ctx, const std::vector<std::shared_ptr<Report>>& reports,
         const LedgerDateRange& range);                                     // 写真ZIPを保存
void contractorPdf(AppContext& ctx, const ContractorLedgerResult& result);  // 外注先台帳PDFを保存
void contractorCsv(AppContext& ctx, const ContractorLedgerResult& result);  // 外注先台帳CSVを保存
void bundleDialog(AppContext& ctx, const std::shared_ptr<Site>& site);      // 一括出力
// The Excel workbooks beside the CSV files, and the 出面表's two files.
void reportsXlsx(AppContext& ctx, const std::vector<std::shared_ptr<Report>>& reports,
                 const LedgerDateRange& range);                              // Excelを保存
void contractorXlsx(AppContext& ctx, const ContractorLedgerResult& result);  // 外注先台帳Excelを保存
void attendancePdf(AppContext& ctx, const AttendanceSheet& sheet);           // 出面表PDFを保存
void attendanceXlsx(AppContext& ctx, const AttendanceSheet& sheet);          // 出面表Excelを保存

// ---- Issues (pages/status/status_pages.cpp) ----
// Closes `dialog` (when given) and shows the 確認が必要 page, where reminders are settled.
void openIssues(AppContext& ctx, QDialog* dialog);

// ---- Sites (pages/sites_page.cpp) ----
void siteDetail(AppContext& ctx, const std::shared_ptr<Site>& site);

// ---- People (pages/employees_page.cpp, pages/external_supports.cpp, pages/rate_backfill_dialogs.cpp) ----
void editEmployee(AppContext& ctx, const std::shared_ptr<Employee>& employee);
void externalSupportDetail(AppContext& ctx, const std::shared_ptr<ExternalSupport>& support);
void externalSupportCompanyDetail(AppContext& ctx, const std::shared_ptr<ExternalSupportCompany>& company);
// The unpriced support entries among `pairs`; `afterChange` runs after a backfill was applied.
void showMissingSupportRates(AppContext& ctx, const std::vector<ReportWork>& pairs,
                             const std::function<void()>& afterChange);
// Closes `dialog` (when given) and shows the 社員 page, where rates are edited.
void openRateSettings(AppContext& ctx, QDialog* dialog);

}  // namespace kobarun
