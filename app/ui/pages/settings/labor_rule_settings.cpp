/*
 * Builds the settings tile that shows the firm's labour rule and the dialog that edits it.
 * laborRuleSection reads the rule from the store once and opens editLaborRule when its row is
 * chosen. The dialog starts from the rule in force, lets the user pick the standard or the rounded
 * method with a unit and a direction, and recomputes the explanation and example from the controls
 * after every change. On save, only `laborRounding` is written, together with its history line,
 * and only when it differs from before; the minutes per day are carried over untouched.
 */
#include "ui/pages/settings/labor_rule_settings.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/labour/labor.h"
#include "core/model/format.h"
#include "core/storage/store.h"
#include "ui/shell/app_context.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/tile_list.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

const QString kTitle = QStringLiteral("人工と人工代の計算");

// The example of the dialog: a day of 7 hours 30 minutes at ¥18,000, as the chosen rule prices it.
QString exampleText(const LaborRule& rule) {
    // The figures are fixed, so each rule can be compared on the same day of work; only the
    // man-days and the cost change with the chosen rule.
    constexpr std::int64_t minutes = 450, rate = 18000;
    return QStringLiteral("例：作業時間 %1・単価 %2 → %3人工・%4")
        .arg(format::duration(minutes), format::yen(rate), format::manDays(rule.days(rule.units(minutes))),
             format::yen(rule.cost(minutes, rate)));
}

}  // namespace

QWidget* laborRuleSection(AppContext& ctx) {
    // The tile lambda captures this rule by value, so the tile text stays as it was when the
    // section was built.
    const LaborRule rule = LaborRule::of(ctx.store.data);
    auto* rows = new TileList(
        1,
        [rule](int) {
            Tile t;
            t.icon = QStringLiteral("table_chart");
            t.title = kTitle;
            t.subtitle = rule.label() + QLatin1Char('\n') + rule.explanation();
            t.trailingIcon = QStringLiteral("edit");
            return t;
        },
        true);
    rows->setObjectName(QStringLiteral("laborRuleRows"));
    // The list has a single row, so the row index is ignored; `ctx` is captured by reference.
    QObject::connect(rows, &TileList::rowChosen, rows, [&ctx](int) { editLaborRule(ctx); });
    return tileCard(QString(), rows);
}

void editLaborRule(AppContext& ctx) {
    const LaborRule old = LaborRule::of(ctx.store.data);
    // These values are the result codes given to addButton, and exec() returns one of them.
    enum { cancel = 1, save = 2 };
    DialogHandle<Dialog> d(ctx.dialogParent(), kTitle);
    d->setMinimumWidth(560);

    auto* standard = new QRadioButton(QStringLiteral("分単位で計算（標準）"));
    standard->setObjectName(QStringLiteral("laborRuleStandard"));
    auto* rounded = new QRadioButton(QStringLiteral("人工を丸めてから単価を掛ける"));
    rounded->setObjectName(QStringLiteral("laborRuleRounded"));
    // A QButtonGroup is exclusive by default, so exactly one of the two methods is checked at any
    // time.
    auto* choice = new QButtonGroup(d.get());
    choice->addButton(standard);
    choice->addButton(rounded);

    auto* unit = new QComboBox;
    unit->setObjectName(QStringLiteral("laborRuleUnit"));
    unit->setAccessibleName(QStringLiteral("丸める単位"));
    // Each item carries its unit as item data, which `chosen` reads back; the text is only for
    // display.
    for (int u : LaborRounding::units()) unit->addItem(roundingUnitText(u) + QStringLiteral("人工"), u);
    auto* direction = new QComboBox;
    direction->setObjectName(QStringLiteral("laborRuleDirection"));
    direction->setAccessibleName(QStringLiteral("丸め方"));
    for (auto dir : {LaborRoundingDirection::nearest, LaborRoundingDirection::up, LaborRoundingDirection::down})
        direction->addItem(label(dir), int(dir));

    // A rule without rounding still fills the unit and direction boxes with the defaults, so
    // switching to the rounded method starts from a valid pair.
    const LaborRounding shown = old.rounding.value_or(LaborRounding{});
    (old.rounds() ? rounded : standard)->setChecked(true);
    // findData gives -1 for a unit that is not offered, and max turns that into the first item
    // rather than no selection.
    unit->setCurrentIndex(std::max(0, unit->findData(shown.unit)));
    direction->setCurrentIndex(std::max(0, direction->findData(int(shown.direction))));

    QVBoxLayout* body = d->body();
    body->setSpacing(10);
    body->addWidget(makeLabel(QStringLiteral("人工（作業時間÷1人工基準時間）と人工代の出し方を選びます。"), 14, false,
                              colors().onSurface, true));
    body->addWidget(standard);
    body->addWidget(
        makeLabel(QStringLiteral("明細ごとの作業時間から人工代を円未満四捨五入で計算します（これまでどおり）。"), 13,
                  false, colors().onSurfaceVariant, true));
    body->addWidget(rounded);
    auto* options = new QGridLayout;
    options->setContentsMargins(28, 0, 0, 0);
    options->setHorizontalSpacing(10);
    options->setVerticalSpacing(6);
    QLabel* unitLabel = makeLabel(QStringLiteral("単位"), 14, false, colors().onSurface);
    unitLabel->setBuddy(unit);
    QLabel* directionLabel = makeLabel(QStringLiteral("丸め方"), 14, false, colors().onSurface);
    directionLabel->setBuddy(direction);
    options->addWidget(unitLabel, 0, 0);
    options->addWidget(unit, 0, 1);
    options->addWidget(directionLabel, 1, 0);
    options->addWidget(direction, 1, 1);
    options->setColumnStretch(2, 1);
    body->addLayout(options);
    body->addWidget(divider());

    QLabel* preview = makeLabel(QString(), 14, true, colors().onSurface, true);
    preview->setObjectName(QStringLiteral("laborRulePreview"));
    preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(preview);
    body->addWidget(makeLabel(QStringLiteral("過去の日報を含むすべての人工・人工代がこの方法で表示・出力されます。"
                                             "日報に保存された単価は変わりません。"),
                              13, false, colors().onSurfaceVariant, true));

    // Builds the rule the controls describe; the basis is copied from the old rule, so the only
    // thing a save can change is the rounding.
    const auto chosen = [=, basis = old.minutesPerDay] {
        LaborRule rule{basis, std::nullopt};
        if (rounded->isChecked())
            rule.rounding =
                LaborRounding{unit->currentData().toInt(), LaborRoundingDirection(direction->currentData().toInt())};
        return rule;
    };
    // The unit and the direction only count for the rounded method, so they are greyed out while
    // the standard one is checked.
    const auto refresh = [=] {
        unit->setEnabled(rounded->isChecked());
        direction->setEnabled(rounded->isChecked());
        const LaborRule rule = chosen();
        preview->setText(rule.explanation() + QLatin1Char('\n') + exampleText(rule));
    };
    // buttonToggled fires for the button that is unchecked and again for the one that is checked;
    // each call recomputes everything from the controls, so the repeat changes nothing.
    QObject::connect(choice, &QButtonGroup::buttonToggled, d.get(), refresh);
    QObject::connect(unit, &QComboBox::currentIndexChanged, d.get(), refresh);
    QObject::connect(direction, &QComboBox::currentIndexChanged, d.get(), refresh);
    // Run once before the dialog is shown, so the preview and the enabled state match the starting
    // choice.
    refresh();

    d->addButton(QStringLiteral("キャンセル"), cancel);
    d->addButton(QStringLiteral("保存"), save, ButtonKind::filled);
    (old.rounds() ? rounded : standard)->setFocus();
    // Nothing is saved unless 保存 closed the dialog and, after the nested event loop, both the
    // dialog and the shell still exist.
    if (d.exec() != save || !d || !ctx.shellAlive()) return;
    const LaborRule next = chosen();
    // Choosing the rule already in force writes nothing and adds no history line.
    if (next.rounding == old.rounding) return;
    // The rounding change and its history line are made inside one ctx.change.
    ctx.change(OnSaveFailure::keep, [&] {
        ctx.store.data.laborRounding = next.rounding;
        ctx.store.log(QStringLiteral("会社設定変更"), kTitle, old.label() + QStringLiteral(" → ") + next.label());
    });
}

}  // namespace kobarun
