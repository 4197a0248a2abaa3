#include "ui/pages/people/rate_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/model/format.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

RateText readRate(const QString& text) {
    // NFKC turns full-width digits and signs into their ASCII forms.
    const QString plain = text.normalized(QString::NormalizationForm_KC).trimmed();
    if (plain.isEmpty()) return {};
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(plain).hasMatch()) return {false, std::nullopt};
    bool ok = false;
    const qlonglong value = plain.toLongLong(&ok, 10);
    // Digits beyond the 64-bit range do not read at all; they are refused like any other amount too large.
    if (!ok || value < 0 || value > kMaxRate) return {false, std::nullopt};
    return {true, std::int64_t(value)};
}

namespace {
// The box layout that holds `widget`, searched through the nested layouts of `layout`.
QBoxLayout* layoutHolding(QLayout* layout, QWidget* widget) {
    if (!layout) return nullptr;
    if (layout->indexOf(widget) >= 0) return qobject_cast<QBoxLayout*>(layout);
    for (int i = 0; i < layout->count(); ++i)
        if (QBoxLayout* found = layoutHolding(layout->itemAt(i)->layout(), widget)) return found;
    return nullptr;
}
}  // namespace

void acceptOnlyRates(Dialog* dialog, QPushButton* save, int result, QLineEdit* rateField) {
    QLabel* message =
        makeLabel(QStringLiteral("1人工単価は0〜%1円の整数で入力してください").arg(format::grouped(kMaxRate)), 13,
                  false, colors().error, true);
    message->setObjectName(QStringLiteral("rateMessage"));
    message->hide();
    if (QBoxLayout* block = layoutHolding(dialog->body(), rateField))
        block->insertWidget(block->indexOf(rateField) + 1, message);
    else
        dialog->body()->addWidget(message);
    QObject::connect(rateField, &QLineEdit::textEdited, message, &QLabel::hide);
    // The button no longer closes the dialog by itself.
    QObject::disconnect(save, &QPushButton::clicked, dialog, nullptr);
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, result, rateField, message] {
        if (readRate(rateField->text()).valid) {
            dialog->done(result);
            return;
        }
        message->show();
        rateField->setFocus();
        rateField->selectAll();
    });
}

QLineEdit* rateField(const std::optional<std::int64_t>& rate) {
    auto* field = new QLineEdit(rate ? QString::number(*rate) : QString());
    static const QRegularExpression pattern(QStringLiteral("\\s*[+\\-＋－]?[0-9０-９]*\\s*"));
    field->setValidator(new QRegularExpressionValidator(pattern, field));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setPlaceholderText(QStringLiteral("例: 18000"));
    return field;
}

}  // namespace kobarun
