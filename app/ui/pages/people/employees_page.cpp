/*
 * Builds the 社員 page body as one flat list of rows handed to master. The list holds the own
 * employees not merged into another person, a divider, and the external support header with its
 * add button. Then come the support company groups and, when any supports exist, a note on how
 * man-days are counted. Each employee row opens the edit dialog.
 */
#include "ui/pages/people/employees_page.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/model/format.h"
#include "core/storage/store.h"
#include "ui/pages/operations.h"
#include "ui/pages/people/employee_dialogs.h"
#include "ui/pages/people/external_supports.h"
#include "ui/shell/app_context.h"
#include "ui/widgets/rule_note.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

// The subtitle is the status label and the rate text, joined by a full-width space.
QWidget* employeeRow(AppContext& ctx, const std::shared_ptr<Employee>& employee) {
    auto* tile =
        new MasterRow(employee->name, label(employee->status) + QStringLiteral("　") + format::rateText(employee->rate),
                      QStringLiteral("person"));
    // The lambda holds its own copy of the shared pointer, so the row keeps its employee after the
    // loop over the store ends.
    QObject::connect(tile, &MasterRow::clicked, tile, [&ctx, employee] { editEmployee(ctx, employee); });
    return tile;
}

QWidget* sectionDivider() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(divider());
    return box;
}

QWidget* supportHeader(AppContext& ctx) {
    auto* tile = new MasterRow(QStringLiteral("外部応援"), QStringLiteral("自社社員には登録されません"),
                               QStringLiteral("handshake"));
    // The header row does nothing when clicked; only its add button acts.
    tile->setInteractive(false);
    tile->setTitleBold(true);
    QPushButton* add = makeButton(QStringLiteral("外部応援を追加"), ButtonKind::text, QStringLiteral("add"));
    QObject::connect(add, &QPushButton::clicked, add, [&ctx] { addExternalSupport(ctx); });
    tile->addTrailing(add);
    return tile;
}

}  // namespace

QWidget* EmployeesPage::build() {
    AppContext& c = ctx();
    QList<QWidget*> rows;
    rows << listHeading(QStringLiteral("自社社員"));
    // before is the row count just after the heading. If the count is unchanged after the loop, no
    // employee was listed and the hint is added.
    const qsizetype before = rows.size();
    for (const auto& e : c.store.data.employees)
        if (!e->mergedIntoPersonId) rows << employeeRow(c, e);
    if (rows.size() == before)
        rows << emptyListHint(
            QStringLiteral("社員はまだ登録されていません。「社員を追加」で登録するか、日報の取り込みで登録できます。"));
    rows << sectionDivider();
    rows << supportHeader(c);
    rows << supportCompanyRows(c);
    // The support rows show man-days and their cost: say how they are computed.
    if (!c.store.data.externalSupports.empty()) {
        QLabel* rule = laborRuleNote(LaborRule::of(c.store.data));
        rule->setContentsMargins(16, 8, 16, 0);
        rows << rule;
    }
    return master(
        rows, [&c] { addEmployee(c); }, QStringLiteral("社員を追加"));
}

}  // namespace kobarun
