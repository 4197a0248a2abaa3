#pragma once

#include <QString>
#include <memory>

namespace kobarun {

class AppContext;
struct Employee;
struct ExternalSupport;
struct ExternalSupportCompany;

// Retiring or deleting masters. A record that stored reports use can only be retired (対象外 / 利用終了);
// an unused one is deleted for good after a confirmation and a backup.
void deleteEmployee(AppContext& ctx, const std::shared_ptr<Employee>& employee);
void deleteExternalSupport(AppContext& ctx, const std::shared_ptr<ExternalSupport>& support);
// 「…の管理」 of a support company: 会社名を編集, 状態変更・削除.
void manageExternalSupportCompany(AppContext& ctx, const std::shared_ptr<ExternalSupportCompany>& company);
// "削除の確認" with `message`; true only for 削除する.
bool confirmPermanentDelete(AppContext& ctx, const QString& message);

}  // namespace kobarun
