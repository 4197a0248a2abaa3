#include "ui/shell/startup.h"

#include <QTimer>

#include "core/model/models.h"
#include "core/storage/background_backup.h"
#include "core/storage/external_backup.h"
#include "core/storage/store.h"
#include "ui/pages/page_registry.h"
#include "ui/shell/app_context.h"
#include "ui/shell/shell.h"

namespace kobarun {

namespace {
bool switchedOn(const char* name) { return qEnvironmentVariable(name) == QStringLiteral("1"); }
}  // namespace

std::shared_ptr<Report> reviewReport(const Data& data, const QString& idPrefix) {
    if (data.reports.empty()) return nullptr;
    if (!idPrefix.isEmpty())
        for (const auto& r : data.reports)
            if (r->id.startsWith(idPrefix)) return r;
    return data.reports.front();
}

void runStartupSteps(AppContext& ctx, const QStringList& startupFiles) {
    if (!ctx.shellAlive()) return;
    ctx.rebuild();
    // A copy to the second folder that failed last time is tried again; today's backup, once written, is
    // copied as it is made.
    ctx.externalBackup().catchUp();
    // Written from a copy of the data while the window is used.
    if (ctx.store.dailyBackupDue()) ctx.dailyBackup().start();
    const QString query = qEnvironmentVariable("KOBARUN_REVIEW_SEARCH_QUERY");
    if (!query.isEmpty()) ctx.setSearchText(query);
    if (!startupFiles.isEmpty()) {
        // Started, not waited for: it runs when the steps below wait in their dialogs, or after them.
        QTimer::singleShot(0, ctx.shell(), [&ctx, startupFiles] { ctx.importFiles(startupFiles); });
    }

    Data& data = ctx.store.data;
    if (ctx.shellAlive() && switchedOn("KOBARUN_REVIEW_SITE_DETAIL") && !data.sites.empty())
        reviewSiteDetail(ctx, data.sites.front());
    if (ctx.shellAlive() && switchedOn("KOBARUN_REVIEW_REPORT_DETAIL")) {
        if (auto report = reviewReport(data, qEnvironmentVariable("KOBARUN_REVIEW_REPORT_ID"))) {
            const QString pdf = qEnvironmentVariable("KOBARUN_REVIEW_PDF_PATH");
            if (!pdf.isEmpty()) reviewReportPdf(ctx, report, pdf);
            if (ctx.shellAlive()) reviewReportDetail(ctx, report);
        }
    }
    if (ctx.shellAlive() && switchedOn("KOBARUN_REVIEW_SUPPORT_COMPANY") && !data.externalSupportCompanies.empty())
        reviewSupportCompany(ctx, data.externalSupportCompanies.front());
    if (ctx.shellAlive() && switchedOn("KOBARUN_REVIEW_SUPPORT_DETAIL") && !data.externalSupports.empty())
        reviewSupportDetail(ctx, data.externalSupports.front());
}

}  // namespace kobarun
