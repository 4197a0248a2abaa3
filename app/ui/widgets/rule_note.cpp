/*
 * Builds a 12-pixel label in the secondary text colour that shows the rule's explanation and can
 * be selected with the mouse.
 */
#include "ui/widgets/rule_note.h"

#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

QLabel* laborRuleNote(const LaborRule& rule) {
    QLabel* note = makeLabel(rule.explanation(), 12, false, colors().onSurfaceVariant, true);
    note->setObjectName(QStringLiteral("laborRuleNote"));
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return note;
}

}  // namespace kobarun
