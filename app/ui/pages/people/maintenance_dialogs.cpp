/*
 * Retires or permanently deletes employees, supports and support companies. Each entry point first
 * asks MasterMaintenance whether the record must be retired. If so, the user confirms, and a
 * status change with a log line runs inside ctx.change with roll-back. Otherwise, after a
 * permanent-delete confirmation, removeAfterBackup makes a backup and then runs the matching
 * IfUnused deletion, which checks use once more. After every dialog, ctx.shellAlive() is checked
 * before the store is touched.
 */
#include "ui/pages/people/maintenance_dialogs.h"

#include "core/labour/master_maintenance.h"
#include "core/model/models.h"
#include "core/storage/store.h"
#include "ui/pages/people/external_supports.h"
#include "ui/shell/app_context.h"
#include "ui/shell/whole_data_work.h"
#include "ui/widgets/dialogs.h"

namespace kobarun {

namespace {

// Texts shared by the three delete paths: the refusal title and the two notes written to the
// history log.
const QString kCannotDelete = QStringLiteral("完全削除できません");
const QString kKeepNote = QStringLiteral("過去実績を保持");
const QString kDeleteNote = QStringLiteral("未使用マスターを完全削除");

QString deleteQuestion(const QString& subject) {
    return subject + QStringLiteral("を削除しますか？\nこの操作は元に戻せません。");
}

// Backup first, then `remove` (which checks use again); the history line and the save only when it
// removed the record. A failed backup deletes nothing.
void removeAfterBackup(AppContext& ctx, const QString& name, const QString& action,
                       const std::function<bool(Data&)>& remove) {
    try {
        backupWithProgress(ctx, QStringLiteral("バックアップを作成しています…"));
    } catch (const std::exception& e) {
        showMessage(
            ctx, QStringLiteral("削除できませんでした"),
            QStringLiteral("削除前のバックアップを作成できなかったため、削除しませんでした。\n\n") + errorMessage(e),
            MessageKind::failure);
        return;
    }
    // As after every dialog in this file, the store is touched only while the shell is still
    // alive.
    if (!ctx.shellAlive()) return;
    bool inUse = false;
    // The removal and its log line run in one change with roll-back, so a failed save undoes both.
    // `remove` returning false marks the record as in use, and then no log line is written.
    const bool saved = ctx.change(OnSaveFailure::rollBack, [&] {
        inUse = !remove(ctx.store.data);
        if (!inUse) ctx.store.log(action, name, kDeleteNote);
    });
    // When the save failed and the record was not in use, neither snack bar is shown.
    if (inUse)  // it came into use while the confirmation waited
        ctx.showSnackBar(name + QStringLiteral("は使用中のため削除しませんでした"));
    else if (saved)
        ctx.showSnackBar(name + QStringLiteral("を削除しました"));
}

}  // namespace

bool confirmPermanentDelete(AppContext& ctx, const QString& message) {
    return confirm(ctx, QStringLiteral("削除の確認"), message, QStringLiteral("キャンセル"), QStringLiteral("削除する"),
                   true);
}

void deleteEmployee(AppContext& ctx, const std::shared_ptr<Employee>& employee) {
    if (!employee) return;
    // A record the removal check marks as retire is never deleted here; the user can only confirm
    // a status change to 対象外.
    if (MasterMaintenance::employeeRemoval(ctx.store.data, employee->id) == MasterRemoval::retire) {
        if (!confirm(ctx, kCannotDelete,
                     QStringLiteral("この社員には過去の実績があります。\n過去の日報・人工集計を保持するため、"
                                    "完全削除できません。"),
                     QStringLiteral("キャンセル"), QStringLiteral("対象外にする")) ||
            !ctx.shellAlive())
            return;
        // The status change and its log line share one change and are rolled back together if the
        // save fails.
        ctx.change(OnSaveFailure::rollBack, [&] {
            employee->status = EmployeeStatus::excluded;
            ctx.store.log(QStringLiteral("社員対象外化"), employee->name, kKeepNote);
        });
        return;
    }
    if (!confirmPermanentDelete(ctx, deleteQuestion(employee->name + QStringLiteral("さん"))) || !ctx.shellAlive())
        return;
    // Only the id goes into the lambda, so the deletion looks the employee up again in the data as
    // it stands after the backup.
    const QString id = employee->id;
    removeAfterBackup(ctx, employee->name, QStringLiteral("社員削除"),
                      [id](Data& data) { return MasterMaintenance::deleteEmployeeIfUnused(data, id); });
}

void deleteExternalSupport(AppContext& ctx, const std::shared_ptr<ExternalSupport>& support) {
    if (!support) return;
    // Same flow as deleteEmployee, with 利用終了 as the retired status.
    if (MasterMaintenance::externalSupportRemoval(ctx.store.data, support->id) == MasterRemoval::retire) {
        if (!confirm(ctx, kCannotDelete,
                     QStringLiteral("この外部応援者には過去の実績があります。\n"
                                    "過去の人工・人工代・単価スナップショットを保持するため、完全削除できません。"),
                     QStringLiteral("キャンセル"), QStringLiteral("利用終了にする")) ||
            !ctx.shellAlive())
            return;
        ctx.change(OnSaveFailure::rollBack, [&] {
            support->status = ExternalSupportStatus::inactive;
            ctx.store.log(QStringLiteral("外部応援利用終了"), support->name, kKeepNote);
        });
        return;
    }
    if (!confirmPermanentDelete(ctx, deleteQuestion(support->name + QStringLiteral("さん"))) || !ctx.shellAlive())
        return;
    const QString id = support->id;
    removeAfterBackup(ctx, support->name, QStringLiteral("外部応援削除"),
                      [id](Data& data) { return MasterMaintenance::deleteExternalSupportIfUnused(data, id); });
}

void manageExternalSupportCompany(AppContext& ctx, const std::shared_ptr<ExternalSupportCompany>& company) {
    if (!company) return;
    const auto choice = chooseOption(ctx, company->name + QStringLiteral("の管理"),
                                     QList<ChoiceOption>{{QStringLiteral("会社名を編集"), QStringLiteral("edit")},
                                                         {QStringLiteral("状態変更・削除"), QStringLiteral("delete")}});
    if (!choice || !ctx.shellAlive()) return;
    // Index 0 is 会社名を編集; any other choice takes the status-change and delete path.
    if (*choice == 0) {
        renameExternalSupportCompany(ctx, company);
        return;
    }
    // The company checks get the company record itself rather than an id.
    if (MasterMaintenance::externalSupportCompanyRemoval(ctx.store.data, *company) == MasterRemoval::retire) {
        if (!confirm(ctx, kCannotDelete,
                     QStringLiteral("この会社には所属者または過去の実績があります。\n"
                                    "過去の所属情報と集計を保持するため、完全削除できません。"),
                     QStringLiteral("キャンセル"), QStringLiteral("利用終了にする")) ||
            !ctx.shellAlive())
            return;
        ctx.change(OnSaveFailure::rollBack, [&] {
            // Its members keep their own status.
            company->status = ExternalSupportCompanyStatus::inactive;
            ctx.store.log(QStringLiteral("外部応援会社利用終了"), company->name,
                          QStringLiteral("所属者・過去実績を保持"));
        });
        return;
    }
    if (!confirmPermanentDelete(ctx, deleteQuestion(company->name)) || !ctx.shellAlive()) return;
    // The lambda holds the shared_ptr, so the company stays alive until the removal runs.
    removeAfterBackup(ctx, company->name, QStringLiteral("外部応援会社削除"), [company](Data& data) {
        return MasterMaintenance::deleteExternalSupportCompanyIfUnused(data, *company);
    });
}

}  // namespace kobarun
