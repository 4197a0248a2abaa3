#include "page_registry.h"

#include <QDebug>

#include "core/errors.h"
#include "core/models.h"
#include "search_panel.h"
#include "sites_page.h"
#include "ui/app_context.h"
#include "ui/operations.h"
#include "ui/page_widget.h"
#include "ui/shell_state.h"

namespace kobarun {

PageWidget* createPage(int index, AppContext& ctx) {
    switch (index) {
        case sitesPage:      // 現場
            return new SitesPage(ctx);
        case homePage:       // ホーム
        case ledgerPage:     // 日報台帳
        case employeesPage:  // 社員
        case calendarPage:   // カレンダー
        case photosPage:     // 写真
        case issuesPage:     // 確認が必要
        case historyPage:    // 操作履歴
        case backupPage:     // バックアップ
        default:             // 設定
            return new PageWidget(ctx);
    }
}

QWidget* createSearchPanel(AppContext& ctx, const QString& query) { return globalSearchPanel(ctx, query); }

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

void reviewSiteDetail(AppContext& ctx, const std::shared_ptr<Site>& site) { siteDetail(ctx, site); }
void reviewReportPdf(AppContext&, const std::shared_ptr<Report>&, const QString&) {}
void reviewReportDetail(AppContext&, const std::shared_ptr<Report>&) {}
void reviewSupportCompany(AppContext&, const std::shared_ptr<ExternalSupportCompany>&) {}
void reviewSupportDetail(AppContext&, const std::shared_ptr<ExternalSupport>&) {}

}  // namespace kobarun
