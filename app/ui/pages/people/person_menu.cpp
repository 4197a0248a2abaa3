/*
 * Shows a person's management menu with three choices and runs the callback for the chosen one;
 * nothing runs when the menu is dismissed or the shell is no longer alive.
 */
#include "ui/pages/people/person_menu.h"

#include "ui/shell/app_context.h"
#include "ui/widgets/dialogs.h"

namespace kobarun {

void managePerson(AppContext& ctx, const QString& name, const std::function<void()>& edit,
                  const std::function<void()>& merge, const std::function<void()>& remove) {
    const auto choice = chooseOption(ctx, name + QStringLiteral("さんの管理"),
                                     QList<ChoiceOption>{{QStringLiteral("編集・状態変更"), QStringLiteral("edit")},
                                                         {QStringLiteral("人物を統合"), QStringLiteral("merge")},
                                                         {QStringLiteral("削除"), QStringLiteral("delete")}});
    if (!choice || !ctx.shellAlive()) return;
    // The array follows the option order above, so the chosen index selects the callback, and an
    // empty std::function is skipped rather than called.
    const std::function<void()>* actions[] = {&edit, &merge, &remove};
    if (*choice >= 0 && *choice < 3 && *actions[*choice]) (*actions[*choice])();
}

}  // namespace kobarun
