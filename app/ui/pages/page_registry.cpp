/*
 * Maps page indexes and start-up review hooks onto the page families' own entry points, so the
 * shell links only against these functions. createPage builds a new page object on every call.
 * Each review hook forwards straight to the matching detail dialog or, for the report PDF, to the
 * PDF writer.
 */
#include "ui/pages/page_registry.h"

#include <QDebug>

#include "core/model/errors.h"
#include "core/model/models.h"
#include "core/output/pdf_service.h"
#include "ui/pages/calendar/calendar_page.h"
#include "ui/pages/operations.h"
#include "ui/pages/output/output_dialogs.h"
#include "ui/pages/people/employees_page.h"
#include "ui/pages/reports/report_ledger_page.h"
#include "ui/pages/settings/backup_settings_pages.h"
#include "ui/pages/sites/sites_page.h"
#include "ui/pages/status/status_pages.h"
#include "ui/shell/app_context.h"
#include "ui/shell/page_widget.h"
#include "ui/shell/search_panel.h"
#include "ui/shell/shell_state.h"
#include "ui/widgets/dialogs.h"

namespace kobarun {

// Any index that matches none of the listed cases, including out-of-range values, yields the
// settings page, so this never returns nullptr. No parent is set here, so the new page belongs to
// the caller.
PageWidget* createPage(int index, AppContext& ctx) {
    switch (index) {
        case homePage:
            return new HomePage(ctx);  // ホーム
        case ledgerPage:
            return new ReportLedgerPage(ctx);  // 日報台帳
        case calendarPage:
            return new CalendarPage(ctx);  // カレンダー
        case employeesPage:
            return new EmployeesPage(ctx);  // 社員
        case sitesPage:
            return new SitesPage(ctx);  // 現場
        case photosPage:
            return new PhotosPage(ctx);  // 写真
        case issuesPage:
            return new IssuesPage(ctx);  // 確認が必要
        case historyPage:
            return new HistoryPage(ctx);  // 操作履歴
        case backupPage:
            return new BackupPage(ctx);  // バックアップ
        default:
            return new SettingsPage(ctx);  // 設定
    }
}

// The query is passed on unchanged; globalSearchPanel alone decides whether a panel or nullptr
// comes back.
QWidget* createSearchPanel(AppContext& ctx, const QString& query) { return globalSearchPanel(ctx, query); }

void reviewSiteDetail(AppContext& ctx, const std::shared_ptr<Site>& site) { siteDetail(ctx, site); }
// The PDF goes straight to pdfPath with no save dialog, and writeReviewPdf reports its own failure
// rather than throwing it here.
void reviewReportPdf(AppContext& ctx, const std::shared_ptr<Report>& report, const QString& pdfPath) {
    writeReviewPdf(ctx, report, pdfPath);
}
void reviewReportDetail(AppContext& ctx, const std::shared_ptr<Report>& report) { detail(ctx, report); }
void reviewSupportCompany(AppContext& ctx, const std::shared_ptr<ExternalSupportCompany>& company) {
    externalSupportCompanyDetail(ctx, company);
}
void reviewSupportDetail(AppContext& ctx, const std::shared_ptr<ExternalSupport>& support) {
    externalSupportDetail(ctx, support);
}

}  // namespace kobarun
