/*
 * Builds the dialogs that fill past work entries that have no rate. chooseRateBackfill shows a
 * plan's count, period, labour and projected cost, and turns the pressed button into a decision.
 * showMissingSupportRates lists the unpriced support entries of the given report and work pairs in
 * groups made by missingSupportRateGroups. A group whose support has a current rate gets an apply
 * button. A click runs applySupportRate, which asks chooseRateBackfill and saves through
 * ctx.change, and the list is then rebuilt from the store so that filled groups drop out.
 * openRateSettings closes a dialog and moves to the employees page.
 */
#include "ui/pages/people/rate_backfill_dialogs.h"

#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include "core/model/format.h"
#include "core/storage/store.h"
#include "ui/pages/operations.h"
#include "ui/pages/people/form_parts.h"
#include "ui/pages/people/master_frame.h"
#include "ui/shell/app_context.h"
#include "ui/shell/shell_state.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/rule_note.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

RateBackfillDecision chooseRateBackfill(AppContext& ctx, const RateBackfillPlan& plan, std::int64_t rate) {
    // Each button's code is what exec returns when that button is pressed, and the switch at the
    // end maps the code back to a decision.
    enum { cancel = 1, futureOnly = 2, apply = 3 };
    DialogHandle<Dialog> d(ctx.dialogParent(), QStringLiteral("過去の単価未設定実績"));
    d->setMinimumWidth(480);
    QVBoxLayout* body = d->body();
    body->setSpacing(8);
    // Formats an optional date for the period line and gives 不明 when the plan has no first or last
    // date.
    const auto day = [](const std::optional<DateTime>& t) { return t ? format::date(*t) : QStringLiteral("不明"); };
    body->addWidget(infoLine(plan.personName + QStringLiteral("さんには単価未設定の過去実績があります。")));
    body->addWidget(infoLine(QStringLiteral("対象件数　%1件").arg(plan.count())));
    body->addWidget(
        infoLine(QStringLiteral("対象期間　") + day(plan.firstDate()) + QStringLiteral("〜") + day(plan.lastDate())));
    body->addWidget(infoLine(QStringLiteral("対象人工　") + format::manDays(plan.totalLabor()) +
                             QStringLiteral("人工（作業時間 ") + format::duration(plan.totalMinutes()) +
                             QStringLiteral("）")));
    // A label is added only when the plan gives a non-empty note, and its object name lets that
    // label be looked up by name.
    if (const QString note = plan.uncountedNote(); !note.isEmpty()) {
        QLabel* uncounted = makeLabel(note, 13, false, colors().onSurfaceVariant, true);
        uncounted->setObjectName(QStringLiteral("uncountedNote"));
        body->addWidget(uncounted);
    }
    body->addWidget(divider());
    body->addWidget(infoLine(QStringLiteral("適用単価　1人工 ") + format::yen(rate)));
    body->addWidget(infoLine(QStringLiteral("適用後人工代　") + format::yen(plan.projectedCost(rate)), true));
    body->addWidget(makeLabel(QStringLiteral("既に単価が保存されている過去実績は変更しません。"), 13, false,
                              colors().onSurfaceVariant, true));
    body->addWidget(laborRuleNote(plan.rule()));
    d->addButton(QStringLiteral("キャンセル"), cancel);
    d->addButton(QStringLiteral("今後だけ適用する"), futureOnly, ButtonKind::outlined);
    d->addButton(QStringLiteral("未設定分に適用する"), apply, ButtonKind::filled);
    // Any result that is not one of the two codes below, including 1 from キャンセル, falls to the
    // default branch and answers cancel.
    switch (d.exec()) {
        case futureOnly:
            return RateBackfillDecision::futureOnly;
        case apply:
            return RateBackfillDecision::apply;
        default:
            return RateBackfillDecision::cancel;
    }
}

namespace {

// The pairs whose report and block are still stored: the caller's pairs may be older than a save that
// replaced a report while this dialog waited.
std::vector<ReportWork> storedPairs(const Data& data, const std::vector<ReportWork>& pairs) {
    // Collects the addresses of the reports still held by the store, so that a pair whose report
    // was replaced or removed fails the contains check below.
    QSet<const Report*> reports;
    reports.reserve(qsizetype(data.reports.size()));
    for (const auto& r : data.reports) reports.insert(r.get());
    std::vector<ReportWork> kept;
    kept.reserve(pairs.size());
    for (const ReportWork& p : pairs) {
        if (!p.report || !p.work || !reports.contains(p.report)) continue;
        const auto& works = p.report->works;
        // The work pointer must lie inside its report's works storage, and a pointer to a work
        // that is no longer in that range drops the pair.
        if (works.empty() || p.work < works.data() || p.work >= works.data() + works.size()) continue;
        kept.push_back(p);
    }
    return kept;
}

// Fills all unpriced entries of `support` with its current rate after the backfill question. True when
// something was saved.
bool applySupportRate(AppContext& ctx, const std::shared_ptr<ExternalSupport>& support) {
    // Without a support or a current rate there is nothing to apply, and false tells the caller
    // that it need not redraw.
    if (!support || !support->rate) return false;
    const std::int64_t rate = *support->rate;
    // The plan is built from the store's data at the moment of the click, so it covers only
    // entries that are still unpriced then.
    RateBackfillPlan plan = RateBackfillPlan::forExternalSupport(ctx.store.data, *support);
    if (plan.isEmpty()) return false;
    // Only the apply answer goes on. shellAlive is checked again because the modal question may
    // end after the shell has gone.
    if (chooseRateBackfill(ctx, plan, rate) != RateBackfillDecision::apply || !ctx.shellAlive()) return false;
    // The write and its audit entry run inside one ctx.change with OnSaveFailure::rollBack. The
    // written count that plan.apply returns goes into the audit note, and ctx.change's result is
    // this function's result.
    return ctx.change(OnSaveFailure::rollBack, [&] {
        const int written = plan.apply(rate);
        ctx.store.log(QStringLiteral("過去未設定単価適用"), support->name, plan.auditNote(rate, written));
    });
}

// Builds the scrolling content, with one card per group of unpriced entries among the pairs that
// are still stored. A group with no linked support, or whose support has no rate, shows a warning
// instead of a button. Only the remaining groups get a button, which hands their support to
// applyFor.
QWidget* missingRateGroups(AppContext& ctx, const std::vector<ReportWork>& pairs,
                           const std::function<void(const std::shared_ptr<ExternalSupport>&)>& applyFor) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(10);
    // Stale pairs are removed first, so that groups never point into reports that were replaced
    // while the dialog was open.
    const auto groups = missingSupportRateGroups(ctx.store.data, storedPairs(ctx.store.data, pairs));
    if (groups.empty()) layout->addWidget(infoLine(QStringLiteral("この現場に単価未適用の応援実績はありません。")));
    for (const MissingSupportRateGroup& g : groups) {
        const QString current = g.currentRate() ? QStringLiteral("現在単価 ") + format::yen(*g.currentRate())
                                                : QStringLiteral("現在単価 未設定");
        const QString subtitle =
            g.affiliation + QLatin1Char('\n') +
            (g.support ? QStringLiteral("外部応援マスター紐付け済み") : QStringLiteral("外部応援マスター未紐付け")) +
            QStringLiteral("　") + current + QStringLiteral("　") + format::manDays(g.labor) + QStringLiteral("人工");
        auto* tile = new MasterRow(g.title, subtitle, QStringLiteral("person_outline"));
        tile->setInteractive(false);
        if (!g.support) {
            tile->addTrailing(makeLabel(QStringLiteral("紐付けが必要です"), 13, true, colors().warning));
        } else if (!g.support->rate) {
            tile->addTrailing(makeLabel(QStringLiteral("現在単価を設定してください"), 13, true, colors().warning));
        } else {
            QPushButton* apply = makeButton(QStringLiteral("未設定分に適用"), ButtonKind::filled);
            // The lambda copies the shared_ptr and keeps the support alive for as long as the
            // button's connection exists.
            const std::shared_ptr<ExternalSupport> support = g.support;
            // With the button as the context object, the connection ends when the button is
            // deleted along with its old content.
            QObject::connect(apply, &QPushButton::clicked, apply, [applyFor, support] { applyFor(support); });
            tile->addTrailing(apply);
        }
        auto* frame = new QFrame;
        frame->setObjectName(QStringLiteral("card"));
        frame->setAttribute(Qt::WA_StyledBackground);
        auto* inner = new QVBoxLayout(frame);
        inner->setContentsMargins(4, 4, 4, 4);
        inner->addWidget(tile);
        layout->addWidget(frame);
    }
    // The stretch keeps the cards packed at the top when they are shorter than the scroll area.
    layout->addStretch(1);
    return column;
}

}  // namespace

// Opens the list for the given pairs. afterChange runs after each successful backfill, once the
// list has been rebuilt.
void showMissingSupportRates(AppContext& ctx, const std::vector<ReportWork>& pairs,
                             const std::function<void()>& afterChange) {
    DialogHandle<Dialog> d(ctx.dialogParent(), QStringLiteral("応援単価の未適用実績"));
    d->setMinimumWidth(620);
    QScrollArea* scroll = scrollArea(nullptr);
    scroll->setMinimumHeight(220);
    d->body()->addWidget(scroll, 1);
    d->body()->addWidget(laborRuleNote(LaborRule::of(ctx.store.data)));
    // The QPointers become null if the dialog or the scroll area is deleted, and every rebuild and
    // click checks them first.
    QPointer<Dialog> dialog = d.get();
    QPointer<QScrollArea> area = scroll;

    // The content is made again after each backfill, so that the filled entries drop out.
    auto fill = std::make_shared<std::function<void()>>();
    // The closure reaches itself only through this weak pointer. A strong capture would make the
    // function own itself and never be freed. Once this function returns and fill is destroyed,
    // lock fails and late clicks no longer rebuild.
    const std::weak_ptr<std::function<void()>> again = fill;
    *fill = [&ctx, pairs, afterChange, dialog, area, again] {
        if (!dialog || !area) return;
        QWidget* content = missingRateGroups(ctx, pairs, [&ctx, dialog, again, afterChange](const auto& support) {
            // A false result means there was no rate, the answer was not apply, or the save
            // failed, and in each case the list stays as it is.
            if (!applySupportRate(ctx, support)) return;
            if (!ctx.shellAlive() || !dialog) return;
            // The list is rebuilt with fresh groups from the store, so the group that was just
            // filled disappears.
            if (auto f = again.lock()) (*f)();
            if (afterChange) afterChange();
        });
        // The old content may hold the button whose click is running: delete it later.
        if (QWidget* old = area->takeWidget()) {
            old->hide();
            old->deleteLater();
        }
        content->setObjectName(QStringLiteral("scrollContent"));
        area->setWidget(content);
        // The height follows the content and is kept within 80 to 520. For example, a size hint of
        // 600 gives 604 and then 520, and a hint of 40 gives 44 and then 80.
        const int wanted = content->sizeHint().height() + 4;
        area->setMinimumHeight(std::clamp(wanted, 80, 520));
    };
    (*fill)();
    d->addButton(QStringLiteral("閉じる"), 1, ButtonKind::filled);
    d.exec();
}

// Any given dialog is rejected first, and a null dialog is skipped. The employees page is opened
// afterwards.
void openRateSettings(AppContext& ctx, QDialog* dialog) {
    if (dialog) dialog->reject();
    ctx.switchPage(employeesPage, false);
}

}  // namespace kobarun
