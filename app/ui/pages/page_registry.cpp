#include "page_registry.h"

#include <QDebug>

#include "backup_settings_pages.h"
#include "core/errors.h"
#include "core/models.h"
#include "report_ledger_page.h"
#include "status_pages.h"
#include "ui/app_context.h"
#include "ui/page_widget.h"
#include "ui/shell_state.h"

namespace kobarun {

PageWidget* createPage(int index, AppContext& ctx) {
    switch (index) {
        case homePage: return new HomePage(ctx);              // ホーム
        case ledgerPage: return new ReportLedgerPage(ctx);    // 日報台帳
        case sitesPage:      // 現場
        case employeesPage:  // 社員
        case calendarPage:   // カレンダー
            return new PageWidget(ctx);
        case photosPage: return new PhotosPage(ctx);          // 写真
        case issuesPage: return new IssuesPage(ctx);          // 確認が必要
        case historyPage: return new HistoryPage(ctx);        // 操作履歴
        case backupPage: return new BackupPage(ctx);          // バックアップ
        default: return new SettingsPage(ctx);                // 設定
    }
}

QWidget* createSearchPanel(AppContext&, const QString&) { return nullptr; }

void importPackages(AppContext&, const QStringList& paths) {
    // The import flow is not wired yet: the request reaches the diagnostic output only.
    qInfo().noquote() << "取り込み要求:" << paths.join(QStringLiteral(", "));
}

void pickPackages(AppContext& ctx) {
    std::optional<QStringList> files;
    try {
        files = ctx.pickers().openFiles(QStringLiteral(".tavekファイルを選択"),
                                        QStringLiteral("日報パッケージ (*.tavek)"));
    } catch (const std::exception& e) {
        ctx.showSnackBar(QStringLiteral("ファイルを選択できませんでした: %1").arg(errorMessage(e)));
        return;
    }
    if (!files || files->isEmpty() || !ctx.shellAlive()) return;
    ctx.importFiles(*files);
}

void reviewSiteDetail(AppContext&, const std::shared_ptr<Site>&) {}
void reviewReportPdf(AppContext&, const std::shared_ptr<Report>&, const QString&) {}
void reviewReportDetail(AppContext&, const std::shared_ptr<Report>&) {}
void reviewSupportCompany(AppContext&, const std::shared_ptr<ExternalSupportCompany>&) {}
void reviewSupportDetail(AppContext&, const std::shared_ptr<ExternalSupport>&) {}

}  // namespace kobarun
