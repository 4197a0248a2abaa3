/*
 * The dialogs that fold one employee or external support record into another. Each entry point
 * runs the same sequence. First a picker of the other records that are not yet merged. Then a
 * confirmation with a preview card for each side and radio choices. Then the merge, run through
 * runShowingOutcome, which gives the merge a backup callback and reports success or failure. After
 * every modal step the shell is checked with shellAlive before anything else is touched. The
 * booleans from confirmMerge are turned into the kept rate (and, for supports, the kept
 * affiliation and company id) before the store merge is called.
 */
#include "ui/pages/people/merge_dialogs.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/labour/labor.h"
#include "core/model/format.h"
#include "core/storage/store.h"
#include "ui/pages/people/form_parts.h"
#include "ui/shell/app_context.h"
#include "ui/shell/whole_data_work.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

// Builds a column of selectable labels for one side, wrapped in a titled card. The work line
// converts the record's units to man-days through the labour rule.
QWidget* mergePreview(const QString& title, const QString& name, const QString& id, const QString& affiliation,
                      const std::optional<std::int64_t>& rate, const PersonMergeStats& stats, const LaborRule& rule) {
    auto* lines = new QWidget;
    auto* column = new QVBoxLayout(lines);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Each call appends one mouse-selectable label to `column`. The first line uses `strong` for
    // the name and id.
    const auto line = [&](const QString& text, bool strong = false) {
        QLabel* l = makeLabel(text, 14, strong, colors().onSurface, true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(l);
    };
    line(name + QStringLiteral("　ID: ") + id, true);
    if (!affiliation.isEmpty()) line(QStringLiteral("所属: ") + affiliation);
    line(QStringLiteral("現在単価: ") + format::rateLabel(rate));
    line(QStringLiteral("日報 %1件 / 同行実績 %2件").arg(stats.reportCount).arg(stats.companionCount));
    // When any counted work has no rate (missingRate), a note replaces the yen total, so no
    // partial cost is shown.
    line(format::manDays(rule.days(stats.work.units)) + QStringLiteral("人工 / ") +
         (stats.work.missingRate ? QStringLiteral("人工代に単価未設定あり")
                                 : QStringLiteral("人工代 ") + format::yen(stats.work.cost)));
    // The stretch keeps the lines at the top when the two cards, which sit side by side with equal
    // stretch, differ in height.
    column->addStretch(1);
    return card(title, lines);
}

namespace {

// One two-way radio choice of the confirmation. The target's option comes first and starts
// checked.
struct SideChoice {
    QString heading;     // "統合後の現在単価を選択"
    QString targetText;  // value "target", preselected
    QString sourceText;  // value "source"
};

// The preview widgets are created without a parent; confirmMerge adds them to its dialog's layout,
// which reparents them there.
struct MergeConfirmation {
    QString sourceName;
    QString targetName;
    QWidget* sourcePreview;
    QWidget* targetPreview;
    std::vector<SideChoice> choices;
    QString note;
};

// The confirmation "人物統合の確認". For each choice: true when the source's side was chosen. Nothing when
// it was cancelled.
std::optional<std::vector<bool>> confirmMerge(AppContext& ctx, const MergeConfirmation& c) {
    // The result codes given to addButton; exec returns the code of the button pressed.
    enum { cancel = 1, merge = 2 };
    DialogHandle<Dialog> d(ctx.dialogParent(), QStringLiteral("人物統合の確認"));
    d->setMinimumWidth(680);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(12);
    column->addWidget(infoLine(QStringLiteral("「") + c.sourceName + QStringLiteral("」を「") + c.targetName +
                               QStringLiteral("」へ統合します。")));
    auto* previews = new QHBoxLayout;
    previews->setSpacing(12);
    previews->addWidget(c.sourcePreview, 1);
    previews->addWidget(c.targetPreview, 1);
    column->addLayout(previews);
    column->addWidget(divider());
    std::vector<QRadioButton*> sourceButtons;
    // Each choice gets its own QButtonGroup, so its two buttons exclude each other while separate
    // choices stay independent. Only the source buttons are kept: entry i of the result is whether
    // choice i's source button was checked.
    for (const SideChoice& choice : c.choices) {
        column->addWidget(makeLabel(choice.heading, 15, true, colors().onSurface));
        auto* group = new QButtonGroup(content);
        auto* target = new QRadioButton(choice.targetText);
        auto* source = new QRadioButton(choice.sourceText);
        for (QRadioButton* b : {target, source}) {
            b->setFont(uiFont(14));
            group->addButton(b);
            column->addWidget(b);
        }
        target->setChecked(true);
        sourceButtons.push_back(source);
    }
    column->addWidget(makeLabel(c.note, 13, false, colors().onSurfaceVariant, true));
    column->addStretch(1);
    QScrollArea* scroll = scrollArea(content);
    // The content's preferred height plus 8, capped at 560. Short confirmations open without
    // scrolling; longer ones scroll inside the cap.
    scroll->setMinimumHeight(std::min(560, content->sizeHint().height() + 8));
    d->body()->addWidget(scroll, 1);
    d->addButton(QStringLiteral("キャンセル"), cancel);
    d->addButton(QStringLiteral("統合する"), merge, ButtonKind::filled);
    // Any result other than merge counts as cancelled, as does a handle that tests false after
    // exec.
    if (d.exec() != merge || !d) return std::nullopt;
    std::vector<bool> fromSource;
    for (QRadioButton* b : sourceButtons) fromSource.push_back(b->isChecked());
    return fromSource;
}

// Runs a merge (backup first; the merge puts the data back itself when it fails) and tells the outcome.
void runShowingOutcome(AppContext& ctx, const QString& sourceName, const QString& targetName,
                       const std::function<void(const std::function<void()>& backup)>& merge) {
    // backupFailed is set only when the backup itself throws; the rethrow aborts the merge. For
    // example, a backup failure gives "could not back up, so nothing was merged" followed by the
    // error. A merge failure after a good backup gives the error followed by "data restored".
    bool backupFailed = false;
    const auto backup = [&] {
        try {
            backupWithProgress(ctx, QStringLiteral("バックアップを作成しています…"));
        } catch (...) {
            backupFailed = true;
            throw;
        }
    };
    QString failure;
    try {
        merge(backup);
        ctx.showSnackBar(QStringLiteral("「") + sourceName + QStringLiteral("」を「") + targetName +
                         QStringLiteral("」へ統合しました"));
        // Success shows only the snack bar and skips the failure message below.
        return;
    } catch (const std::exception& e) {
        failure = errorMessage(e);
    } catch (...) {
        failure = QStringLiteral("不明なエラーが発生しました");
    }
    const QString text =
        backupFailed ? QStringLiteral("統合前のバックアップを作成できなかったため、統合しませんでした。\n\n") + failure
                     : failure + QStringLiteral("\n\nデータは統合前の状態に戻しました。");
    showMessage(ctx, QStringLiteral("統合できませんでした"), text, MessageKind::failure);
}

// An empty affiliation is shown as 所属未設定 in the picker and in the affiliation choice.
QString affiliationText(const QString& affiliation) {
    return affiliation.isEmpty() ? QStringLiteral("所属未設定") : affiliation;
}

}  // namespace

// Candidates leave out the source itself and any record whose mergedIntoPersonId is set.
// candidates and options are filled in step, so a picked index addresses the matching record.
void mergeEmployeeDialog(AppContext& ctx, const std::shared_ptr<Employee>& source) {
    if (!source) return;
    RecordList<Employee> candidates;
    QList<ChoiceOption> options;
    for (const auto& e : ctx.store.data.employees) {
        if (e->id == source->id || e->mergedIntoPersonId) continue;
        candidates.push_back(e);
        options.push_back({e->name + QStringLiteral("　ID: ") + e->id, QStringLiteral("person")});
    }
    const auto pick = chooseOption(ctx, QStringLiteral("統合先の社員を選択"), options);
    if (!pick || !ctx.shellAlive()) return;
    // The picked index is used directly as a position in candidates, matching the order of
    // options.
    const std::shared_ptr<Employee> target = candidates[std::size_t(*pick)];

    const Data& data = ctx.store.data;
    MergeConfirmation c;
    c.sourceName = source->name;
    c.targetName = target->name;
    // Employees pass an empty affiliation, so mergePreview leaves out the 所属 line for both sides.
    c.sourcePreview = mergePreview(QStringLiteral("統合元"), source->name, source->id, QString(), source->rate,
                                   PersonMerge::employeeStats(data, source->id), LaborRule::of(data));
    c.targetPreview = mergePreview(QStringLiteral("統合先（残す人物）"), target->name, target->id, QString(),
                                   target->rate, PersonMerge::employeeStats(data, target->id), LaborRule::of(data));
    c.choices.push_back({QStringLiteral("統合後の現在単価を選択"),
                         target->name + QStringLiteral(": ") + format::rateLabel(target->rate),
                         source->name + QStringLiteral(": ") + format::rateLabel(source->rate)});
    c.note = QStringLiteral("過去実績の適用単価は変更されません。");
    const auto answer = confirmMerge(ctx, c);
    if (!answer || !ctx.shellAlive()) return;

    // The single choice is the rate: true takes the source's rate, false keeps the target's.
    const std::optional<std::int64_t> rate = (*answer)[0] ? source->rate : target->rate;
    // The lambda captures by reference. This holds because runShowingOutcome calls it before
    // returning.
    runShowingOutcome(ctx, source->name, target->name, [&](const std::function<void()>& backup) {
        runEmployeeMerge(ctx.store, backup, source, target, rate);
    });
}

// Same flow as mergeEmployeeDialog, with the affiliation shown in the picker and a second choice
// for the affiliation.
void mergeSupportDialog(AppContext& ctx, const std::shared_ptr<ExternalSupport>& source) {
    if (!source) return;
    RecordList<ExternalSupport> candidates;
    QList<ChoiceOption> options;
    for (const auto& s : ctx.store.data.externalSupports) {
        if (s->id == source->id || s->mergedIntoPersonId) continue;
        candidates.push_back(s);
        options.push_back({s->name + QStringLiteral("　") + affiliationText(s->affiliation), QStringLiteral("person")});
    }
    const auto pick = chooseOption(ctx, QStringLiteral("統合先の外部応援者を選択"), options);
    if (!pick || !ctx.shellAlive()) return;
    const std::shared_ptr<ExternalSupport> target = candidates[std::size_t(*pick)];

    const Data& data = ctx.store.data;
    MergeConfirmation c;
    c.sourceName = source->name;
    c.targetName = target->name;
    c.sourcePreview = mergePreview(QStringLiteral("統合元"), source->name, source->id, source->affiliation,
                                   source->rate, PersonMerge::supportStats(data, source->id), LaborRule::of(data));
    c.targetPreview = mergePreview(QStringLiteral("統合先（残す人物）"), target->name, target->id, target->affiliation,
                                   target->rate, PersonMerge::supportStats(data, target->id), LaborRule::of(data));
    c.choices.push_back({QStringLiteral("統合後の現在単価"),
                         target->name + QStringLiteral(": ") + format::rateLabel(target->rate),
                         source->name + QStringLiteral(": ") + format::rateLabel(source->rate)});
    c.choices.push_back({QStringLiteral("統合後の現在所属"), affiliationText(target->affiliation),
                         affiliationText(source->affiliation)});
    c.note = QStringLiteral("過去の適用単価と所属スナップショットは変更されません。");
    const auto answer = confirmMerge(ctx, c);
    if (!answer || !ctx.shellAlive()) return;

    const std::optional<std::int64_t> rate = (*answer)[0] ? source->rate : target->rate;
    // The affiliation and company id both come from the same chosen side, so they stay paired.
    // They are copied into locals before the merge runs.
    const ExternalSupport& side = (*answer)[1] ? *source : *target;
    const QString affiliation = side.affiliation;
    const std::optional<QString> companyId = side.companyId;
    runShowingOutcome(ctx, source->name, target->name, [&](const std::function<void()>& backup) {
        runSupportMerge(ctx.store, backup, source, target, affiliation, companyId, rate);
    });
}

}  // namespace kobarun
