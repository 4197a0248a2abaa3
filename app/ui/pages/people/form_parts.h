#pragma once

#include <QList>
#include <QString>

#include "core/model/models.h"

class QComboBox;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace kobarun {

class Dialog;

// Parts of the people dialogs' forms and details.

// A small label over a field, and the field, added to `layout`.
void addField(QVBoxLayout* layout, const QString& label, QWidget* field);
// The employee status drop-down (在籍, 休止, 対象外) and the support status one (利用中, 利用終了).
QComboBox* employeeStatusBox(EmployeeStatus current);
QComboBox* supportStatusBox(ExternalSupportStatus current);
// Puts `widgets` (icon buttons such as 管理) at the right end of the dialog's title.
void addTitleButtons(Dialog* dialog, const QList<QWidget*>& widgets);
// "label　value" info line of the detail dialogs.
QLabel* infoLine(const QString& text, bool emphasized = false);

}  // namespace kobarun
