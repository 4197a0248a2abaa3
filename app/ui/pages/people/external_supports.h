#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

#include "core/labour/person_merge.h"
#include "core/model/models.h"

class QWidget;

namespace kobarun {

class AppContext;

// The external supports of the 社員 page and their dialogs. externalSupportDetail and
// externalSupportCompanyDetail are declared in operations.h.

// The rows of the support section: one group per company (every status, also without members), then the
// supports without a company. Merged supports are never listed.
QList<QWidget*> supportCompanyRows(AppContext& ctx);
// One company group: a header with the company's figures, and its members when the group is open.
QWidget* supportGroup(AppContext& ctx, const std::shared_ptr<ExternalSupportCompany>& company,
                      const RecordList<ExternalSupport>& members, const QHash<QString, PersonMergeStats>& stats);
// One support without a company ("所属なし").
QWidget* unassignedSupportRow(AppContext& ctx, const std::shared_ptr<ExternalSupport>& support,
                              const QHash<QString, PersonMergeStats>& stats);

// 外部応援を追加: name and company; a new company name creates the company.
void addExternalSupport(AppContext& ctx);
// 外部応援情報を編集: name, company, rate (with the backfill question) and status.
void editExternalSupport(AppContext& ctx, const std::shared_ptr<ExternalSupport>& support);
// 「…さんの管理」: 編集・状態変更, 人物を統合, 削除.
void manageExternalSupport(AppContext& ctx, const std::shared_ptr<ExternalSupport>& support);
// 外部応援会社名を編集: renames the company and the affiliation of all its supports.
void renameExternalSupportCompany(AppContext& ctx, const std::shared_ptr<ExternalSupportCompany>& company);
// "利用中" or "利用終了".
QString externalSupportCompanyStatus(ExternalSupportCompanyStatus status);

}  // namespace kobarun
