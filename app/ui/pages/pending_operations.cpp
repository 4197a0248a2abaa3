// Operations whose page family has not landed yet. Each owner deletes its definitions here when it
// defines them in its own unit; this file goes away when it is empty.
#include "core/contractor_ledger.h"
#include "core/models.h"
#include "ui/app_context.h"
#include "ui/dialogs.h"
#include "ui/operations.h"

namespace kobarun {

namespace {
void notYet(AppContext& ctx) {
    showMessage(ctx, QStringLiteral("準備中"), QStringLiteral("この機能はまだ使えません。"));
}
}  // namespace

void detail(AppContext& ctx, const std::shared_ptr<Report>&) { notYet(ctx); }
QWidget* list(AppContext&, const std::vector<std::shared_ptr<Report>>&) { return nullptr; }
void pdf(AppContext& ctx, const std::shared_ptr<Report>&) { notYet(ctx); }
void csv(AppContext& ctx, const std::vector<std::shared_ptr<Report>>&) { notYet(ctx); }
void zip(AppContext& ctx, const std::vector<std::shared_ptr<Report>>&) { notYet(ctx); }
void contractorPdf(AppContext& ctx, const ContractorLedgerResult&) { notYet(ctx); }
void contractorCsv(AppContext& ctx, const ContractorLedgerResult&) { notYet(ctx); }
void bundleDialog(AppContext& ctx, const std::shared_ptr<Site>&) { notYet(ctx); }
void editEmployee(AppContext& ctx, const std::shared_ptr<Employee>&) { notYet(ctx); }
void externalSupportDetail(AppContext& ctx, const std::shared_ptr<ExternalSupport>&) { notYet(ctx); }
void externalSupportCompanyDetail(AppContext& ctx, const std::shared_ptr<ExternalSupportCompany>&) { notYet(ctx); }
void showMissingSupportRates(AppContext& ctx, const std::vector<ReportWork>&, const std::function<void()>&) {
    notYet(ctx);
}
void openRateSettings(AppContext& ctx, QDialog*) { notYet(ctx); }

}  // namespace kobarun
