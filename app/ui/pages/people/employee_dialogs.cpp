/*
 * Builds the add, edit and manage dialogs for one employee. saveEmployeeEdit may first ask whether
 * a new rate should also fill past reports. It then writes every field change and history entry
 * inside one ctx.change that rolls back on save failure. The edit dialog's 管理 result opens the
 * management menu only after the dialog has closed. That menu leads back to edit, merge or delete.
 */
#include "ui/pages/people/employee_dialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/labour/master_maintenance.h"
#include "core/labour/rate_backfill.h"
#include "core/model/models.h"
#include "core/storage/store.h"
#include "ui/pages/operations.h"
#include "ui/pages/people/form_parts.h"
#include "ui/pages/people/maintenance_dialogs.h"
#include "ui/pages/people/master_frame.h"
#include "ui/pages/people/merge_dialogs.h"
#include "ui/pages/people/person_menu.h"
#include "ui/pages/people/rate_backfill_dialogs.h"
#include "ui/pages/people/rate_field.h"
#include "ui/shell/app_context.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

void addEmployee(AppContext& ctx) {
    // A cancelled input becomes an empty string through value_or, so both cancelling and an empty
    // entry return below.
    const QString name = input(ctx, QStringLiteral("社員を追加"), QStringLiteral("氏名")).value_or(QString());
    // Only an empty text is refused: the name is kept as typed.
    if (name.isEmpty() || !ctx.shellAlive()) return;
    ctx.change(OnSaveFailure::rollBack, [&] {
        auto employee = std::make_shared<Employee>(newUuid(), name, clock::now());
        ctx.store.data.employees.push_back(employee);
        ctx.store.log(QStringLiteral("社員新規登録"), name);
    });
}

namespace {

void saveEmployeeEdit(AppContext& ctx, const std::shared_ptr<Employee>& employee, const EmployeeEdit& edit) {
    // The plan is made from the stored records before anything changes.
    RateBackfillPlan plan = RateBackfillPlan::forEmployee(ctx.store.data, *employee);
    // futureOnly stays when the rate is cleared or the plan is empty, and in those cases no
    // question is asked.
    RateBackfillDecision decision = RateBackfillDecision::futureOnly;
    if (edit.rate && !plan.isEmpty()) {
        decision = chooseRateBackfill(ctx, plan, *edit.rate);
        if (decision == RateBackfillDecision::cancel || !ctx.shellAlive()) return;
    }

    ctx.change(OnSaveFailure::rollBack, [&] {
        // The history line is built before the fields are overwritten, so it sees the old values.
        const HistoryLine line = employeeEditLine(*employee, edit);
        employee->name = typedName(edit.name);
        employee->rate = edit.rate;
        employee->status = edit.status;
        ctx.store.log(line.action, line.target, line.note);
        if (decision == RateBackfillDecision::apply) {
            // The count that apply returns goes into the audit note.
            const int written = plan.apply(*edit.rate);
            ctx.store.log(QStringLiteral("過去未設定単価適用"), employee->name, plan.auditNote(*edit.rate, written));
        }
    });
}

}  // namespace

void editEmployee(AppContext& ctx, const std::shared_ptr<Employee>& employee) {
    if (!employee) return;
    // These codes are passed to done and addButton. Any result other than manage or save is
    // handled like cancel.
    enum { manage = 1, cancel = 2, save = 3 };
    DialogHandle<Dialog> d(ctx.dialogParent(), QStringLiteral("社員情報を編集"));
    d->setMinimumWidth(440);
    QToolButton* manageIcon = iconButton(QStringLiteral("manage_accounts"), QStringLiteral("管理"));
    // The title icon and the bottom 管理 button both end the dialog with the manage code.
    QObject::connect(manageIcon, &QToolButton::clicked, d.get(), [dialog = d.get()] { dialog->done(manage); });
    addTitleButtons(d.get(), {manageIcon});

    QVBoxLayout* body = d->body();
    auto* name = new QLineEdit(employee->name);
    addField(body, QStringLiteral("氏名"), name);
    QLineEdit* rate = rateField(employee->rate);
    addField(body, QStringLiteral("1人工単価"), rate);
    QComboBox* status = employeeStatusBox(employee->status);
    addField(body, QStringLiteral("状態"), status);
    body->addWidget(
        makeLabel(QStringLiteral("単価変更は今後取り込む日報に適用され、過去日報の適用単価は変わりません。"), 13, false,
                  colors().onSurfaceVariant, true));

    QPushButton* manageButton = d->addButton(QStringLiteral("管理"), manage, ButtonKind::outlined, true);
    manageButton->setIcon(icon(QStringLiteral("manage_accounts"), colors().primary));
    d->addButton(QStringLiteral("キャンセル"), cancel);
    QPushButton* saveButton = d->addButton(QStringLiteral("保存"), save, ButtonKind::filled);
    acceptOnlyRates(d.get(), saveButton, save, rate);
    name->setFocus();

    const int result = d.exec();
    // The management menu is queued through afterDialogClosed instead of being opened while this
    // dialog's result is still being handled.
    if (result == manage) {
        // Whatever was typed is dropped.
        ctx.afterDialogClosed([&ctx, employee] { manageEmployee(ctx, employee); });
        return;
    }
    // d is tested so that the field widgets are read only while the dialog still exists.
    if (result != save || !d || !ctx.shellAlive()) return;
    // The status comes from the combo item's data, not from its text.
    const EmployeeEdit edit{name->text(), readRate(rate->text()).rate, EmployeeStatus(status->currentData().toInt())};
    saveEmployeeEdit(ctx, employee, edit);
}

void manageEmployee(AppContext& ctx, const std::shared_ptr<Employee>& employee) {
    if (!employee) return;
    // The three callbacks capture ctx and employee by reference, so they may run only while
    // managePerson is executing.
    managePerson(
        ctx, employee->name, [&] { editEmployee(ctx, employee); }, [&] { mergeEmployeeDialog(ctx, employee); },
        [&] { deleteEmployee(ctx, employee); });
}

}  // namespace kobarun
