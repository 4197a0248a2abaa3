/*
 * Shared pieces of the people dialogs: a labelled field block, status drop-downs built by one
 * template, a title row that moves extra widgets beside a dialog's title, and a mouse-selectable
 * info label.
 */
#include "ui/pages/people/form_parts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/widgets/dialogs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

void addField(QVBoxLayout* layout, const QString& label, QWidget* field) {
    auto* block = new QVBoxLayout;
    block->setSpacing(4);
    block->addWidget(makeLabel(label, 13, false, colors().onSurfaceVariant));
    block->addWidget(field);
    layout->addLayout(block);
}

namespace {
// Each value is added with its label text and its enum value as int item data. The entry equal to
// `current` becomes selected; if none is equal, the box keeps the first item, which Qt selects on
// the first add.
template <class Status>
QComboBox* statusBox(std::initializer_list<Status> values, Status current) {
    auto* box = new QComboBox;
    for (Status v : values) {
        box->addItem(label(v), int(v));
        if (v == current) box->setCurrentIndex(box->count() - 1);
    }
    return box;
}
}  // namespace

QComboBox* employeeStatusBox(EmployeeStatus current) {
    return statusBox({EmployeeStatus::active, EmployeeStatus::paused, EmployeeStatus::excluded}, current);
}

QComboBox* supportStatusBox(ExternalSupportStatus current) {
    return statusBox({ExternalSupportStatus::active, ExternalSupportStatus::inactive}, current);
}

void addTitleButtons(Dialog* dialog, const QList<QWidget*>& widgets) {
    auto* outer = qobject_cast<QVBoxLayout*>(dialog->layout());
    QLabel* title = dialog->titleLabel();
    if (!outer || !title) return;
    // If the title is not a direct item of the outer layout, indexOf gives -1 and std::max puts
    // the new row first.
    const int at = outer->indexOf(title);
    outer->removeWidget(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(title, 1);
    for (QWidget* w : widgets) row->addWidget(w, 0, Qt::AlignVCenter);
    outer->insertLayout(std::max(0, at), row);
}

QLabel* infoLine(const QString& text, bool emphasized) {
    QLabel* l = makeLabel(text, emphasized ? 16 : 14, emphasized, colors().onSurface, true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

}  // namespace kobarun
