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

void siteDetail(AppContext& ctx, const std::shared_ptr<Site>&) { notYet(ctx); }

}  // namespace kobarun
