/*
 * Builds the external support section of the 社員 page and the support and support company dialogs.
 * The page rows take their man-day figures from one stats table computed per build. Company groups
 * expand or collapse through ids kept in the shell state, followed by a rebuild. Add, edit and
 * rename change the data only inside ctx.change with rollback. The detail dialogs hand off to the
 * management menus through afterDialogClosed.
 */
#include "ui/pages/people/external_supports.h"

#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/labour/labor.h"
#include "core/labour/master_maintenance.h"
#include "core/labour/rate_backfill.h"
#include "core/ledger/support_summary.h"
#include "core/model/format.h"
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
#include "ui/widgets/entry_list.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/rule_note.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/tiles.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

QString externalSupportCompanyStatus(ExternalSupportCompanyStatus status) { return label(status); }

namespace {

const QString kManageIcon = QStringLiteral("manage_accounts");

// Every man-day figure in this file goes through here, so the page and the dialogs convert units
// with the same labor rule and format them the same way.
QString days(std::int64_t units, const LaborRule& rule) { return format::manDays(rule.days(units)); }

// "12.50人工　1人工 ¥18,000　利用中": the figures of one support in the lists.
QString supportFigures(const ExternalSupport& s, const PersonMergeStats& stats, const LaborRule& rule) {
    return days(stats.work.units, rule) + QStringLiteral("人工　") + format::rateText(s.rate) + QStringLiteral("　") +
           label(s.status);
}

MasterRow* supportTile(AppContext& ctx, const std::shared_ptr<ExternalSupport>& support, const QString& subtitle) {
    auto* tile = new MasterRow(support->name, subtitle, QStringLiteral("person_outline"));
    // Clicking a support row opens its detail dialog. The shared pointer is captured by value, so
    // the row keeps the support alive.
    QObject::connect(tile, &MasterRow::clicked, tile, [&ctx, support] { externalSupportDetail(ctx, support); });
    return tile;
}

}  // namespace

// ---- The support section of the 社員 page ----------------------------------------------------------

QList<QWidget*> supportCompanyRows(AppContext& ctx) {
    const Data& data = ctx.store.data;
    // All figures in one pass over the reports, however many supports are listed.
    const QHash<QString, PersonMergeStats> stats = PersonMerge::allSupportStats(data);
    // groupSupports splits the supports into company groups and those without a company. The
    // company groups come first in the rows, then the unassigned supports.
    const SupportGroups groups = groupSupports(data);
    QList<QWidget*> rows;
    for (const SupportGroups::Company& g : groups.companies) rows << supportGroup(ctx, g.company, g.members, stats);
    for (const auto& s : groups.unassigned) rows << unassignedSupportRow(ctx, s, stats);
    // The hint is added only when no row came from either source. Because supportGroup returns a
    // widget for every company, a company with no members also keeps the hint away.
    if (rows.isEmpty())
        rows << emptyListHint(
            QStringLiteral("外部応援者はまだ登録されていません。日報の取り込みで紐付けるか、"
                           "「外部応援を追加」で登録できます。"));
    return rows;
}

QWidget* supportGroup(AppContext& ctx, const std::shared_ptr<ExternalSupportCompany>& company,
                      const RecordList<ExternalSupport>& members, const QHash<QString, PersonMergeStats>& stats) {
    const LaborRule rule = LaborRule::of(ctx.store.data);
    // companyTotal sums the members' units and cost. If any member's rate is missing, the subtitle
    // says so instead of showing a yen total.
    const CostedMinutes total = companyTotal(members, stats);
    const QString subtitle = externalSupportCompanyStatus(company->status) + QStringLiteral("　") +
                             days(total.units, rule) + QStringLiteral("人工　") +
                             (total.missingRate ? QStringLiteral("人工代に単価未設定あり")
                                                : QStringLiteral("人工代 ") + format::yen(total.cost));
    // The expanded state is read from the shell state, where the toggle writes it, so a rebuild
    // keeps each group open or closed.
    const bool expanded = ctx.state.expandedCompanyIds.contains(company->id);

    auto* group = new QFrame;
    group->setObjectName(QStringLiteral("card"));
    group->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);

    auto* header = new MasterRow(company->name, subtitle, QStringLiteral("business"));
    header->setTitleBold(true);
    QToolButton* toggle = iconButton(expanded ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"),
                                     expanded ? QStringLiteral("折りたたむ") : QStringLiteral("展開する"));
    // Only the id is copied into the toggle's lambda, not the company object.
    const QString id = company->id;
    QObject::connect(toggle, &QToolButton::clicked, toggle, [&ctx, id] {
        // remove returns false when the id was absent, so one click toggles: an expanded id is
        // removed and a collapsed one is inserted. The whole page is then rebuilt to show the new
        // state.
        if (!ctx.state.expandedCompanyIds.remove(id)) ctx.state.expandedCompanyIds.insert(id);
        ctx.rebuild();
    });
    header->addLeading(toggle);
    QToolButton* details = iconButton(QStringLiteral("info"), QStringLiteral("会社詳細"));
    QObject::connect(details, &QToolButton::clicked, details,
                     [&ctx, company] { externalSupportCompanyDetail(ctx, company); });
    header->addTrailing(details);
    // Both the header row and its info button open the company detail.
    QObject::connect(header, &MasterRow::clicked, header,
                     [&ctx, company] { externalSupportCompanyDetail(ctx, company); });
    column->addWidget(header);

    if (expanded) {
        // An expanded company with no members shows a hint, indented to sit under the header.
        if (members.empty()) {
            QLabel* none = emptyListHint(QStringLiteral("所属している外部応援者はいません。"));
            none->setContentsMargins(64, 4, 12, 10);
            column->addWidget(none);
        }
        for (const auto& m : members) {
            // stats.value returns a default-constructed entry for a support that has no entry in
            // the table.
            MasterRow* row = supportTile(ctx, m, supportFigures(*m, stats.value(m->id), rule));
            row->setIndent(40);
            column->addWidget(row);
        }
    }
    return group;
}

QWidget* unassignedSupportRow(AppContext& ctx, const std::shared_ptr<ExternalSupport>& support,
                              const QHash<QString, PersonMergeStats>& stats) {
    // Unassigned rows show 所属なし in front of the same figures that grouped members show.
    return supportTile(ctx, support,
                       QStringLiteral("所属なし　") +
                           supportFigures(*support, stats.value(support->id), LaborRule::of(ctx.store.data)));
}

// ---- Add, edit, manage -----------------------------------------------------------------------------

namespace {

// Each distinct company name is suggested once, matching any part of the text and ignoring case.
// The completer only suggests; any text can still be typed.
QLineEdit* companyField(const Data& data, const QString& text) {
    auto* field = new QLineEdit(text);
    QStringList names;
    for (const auto& c : data.externalSupportCompanies)
        if (!names.contains(c->name)) names << c->name;
    auto* completer = new QCompleter(names, field);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    field->setCompleter(completer);
    return field;
}

void saveSupportEdit(AppContext& ctx, const std::shared_ptr<ExternalSupport>& support, const SupportEdit& edit) {
    // As in the employee edit, the plan is made from the stored records before any field changes.
    // The backfill question is asked only when a rate is set and the plan is not empty.
    RateBackfillPlan plan = RateBackfillPlan::forExternalSupport(ctx.store.data, *support);
    RateBackfillDecision decision = RateBackfillDecision::futureOnly;
    if (edit.rate && !plan.isEmpty()) {
        decision = chooseRateBackfill(ctx, plan, *edit.rate);
        if (decision == RateBackfillDecision::cancel || !ctx.shellAlive()) return;
    }

    ctx.change(OnSaveFailure::rollBack, [&] {
        // The history line is built before the fields are overwritten, so it sees the old values.
        const HistoryLine line = supportEditLine(*support, edit);
        support->name = typedName(edit.name);
        MasterMaintenance::setSupportAffiliation(ctx.store.data, *support, typedName(edit.affiliation));
        support->rate = edit.rate;
        support->status = edit.status;
        ctx.store.log(line.action, line.target, line.note);
        if (decision == RateBackfillDecision::apply) {
            const int written = plan.apply(*edit.rate);
            ctx.store.log(QStringLiteral("過去未設定単価適用"), support->name, plan.auditNote(*edit.rate, written));
        }
    });
}

}  // namespace

void addExternalSupport(AppContext& ctx) {
    enum { cancel = 1, add = 2 };
    DialogHandle<Dialog> d(ctx.dialogParent(), QStringLiteral("外部応援を追加"));
    d->setMinimumWidth(420);
    auto* name = new QLineEdit;
    addField(d->body(), QStringLiteral("氏名"), name);
    QLineEdit* company = companyField(ctx.store.data, QString());
    addField(d->body(), QStringLiteral("所属／会社名"), company);
    d->addButton(QStringLiteral("キャンセル"), cancel);
    QPushButton* addButton = d->addButton(QStringLiteral("追加"), add, ButtonKind::filled);
    // A blank name adds nothing, so the button waits for a name.
    addButton->setEnabled(false);
    QObject::connect(name, &QLineEdit::textChanged, addButton,
                     [addButton](const QString& text) { addButton->setEnabled(!text.trimmed().isEmpty()); });
    name->setFocus();
    if (d.exec() != add || !d || !ctx.shellAlive()) return;
    const QString nameText = typedName(name->text());
    const QString affiliation = typedName(company->text());
    // The empty check is repeated on typedName's result, because the button's state was judged on
    // the trimmed text.
    if (nameText.isEmpty()) return;

    ctx.change(OnSaveFailure::rollBack, [&] {
        Data& data = ctx.store.data;
        auto support = std::make_shared<ExternalSupport>(newUuid(), nameText, QString(), clock::now());
        MasterMaintenance::setSupportAffiliation(data, *support, affiliation);
        data.externalSupports.push_back(support);
        ctx.store.log(QStringLiteral("外部応援新規登録"), nameText, affiliation);
    });
}

void editExternalSupport(AppContext& ctx, const std::shared_ptr<ExternalSupport>& support) {
    if (!support) return;
    // Same result code scheme as editEmployee: any result other than save or manage leaves the
    // support unchanged.
    enum { manage = 1, cancel = 2, save = 3 };
    DialogHandle<Dialog> d(ctx.dialogParent(), QStringLiteral("外部応援情報を編集"));
    d->setMinimumWidth(440);
    QVBoxLayout* body = d->body();
    auto* name = new QLineEdit(support->name);
    addField(body, QStringLiteral("氏名"), name);
    QLineEdit* company = companyField(ctx.store.data, support->affiliation);
    addField(body, QStringLiteral("所属／会社名"), company);
    QLineEdit* rate = rateField(support->rate);
    addField(body, QStringLiteral("1人工単価"), rate);
    QComboBox* status = supportStatusBox(support->status);
    addField(body, QStringLiteral("状態"), status);
    body->addWidget(makeLabel(QStringLiteral("単価変更は今後の紐付けに適用され、過去日報の適用単価は変わりません。"),
                              13, false, colors().onSurfaceVariant, true));
    QPushButton* manageButton = d->addButton(QStringLiteral("管理"), manage, ButtonKind::outlined, true);
    manageButton->setIcon(icon(kManageIcon, colors().primary));
    d->addButton(QStringLiteral("キャンセル"), cancel);
    QPushButton* saveButton = d->addButton(QStringLiteral("保存"), save, ButtonKind::filled);
    acceptOnlyRates(d.get(), saveButton, save, rate);
    name->setFocus();

    const int result = d.exec();
    // The management menu opens only after this dialog has closed, and anything typed is dropped.
    if (result == manage) {
        ctx.afterDialogClosed([&ctx, support] { manageExternalSupport(ctx, support); });
        return;
    }
    if (result != save || !d || !ctx.shellAlive()) return;
    // The name and company are passed as typed; saveSupportEdit applies typedName to both.
    const SupportEdit edit{name->text(), company->text(), readRate(rate->text()).rate,
                           ExternalSupportStatus(status->currentData().toInt())};
    saveSupportEdit(ctx, support, edit);
}

void manageExternalSupport(AppContext& ctx, const std::shared_ptr<ExternalSupport>& support) {
    if (!support) return;
    // The callbacks capture ctx and support by reference, so they may run only while managePerson
    // is executing.
    managePerson(
        ctx, support->name, [&] { editExternalSupport(ctx, support); }, [&] { mergeSupportDialog(ctx, support); },
        [&] { deleteExternalSupport(ctx, support); });
}

void renameExternalSupportCompany(AppContext& ctx, const std::shared_ptr<ExternalSupportCompany>& company) {
    if (!company) return;
    const std::optional<QString> text =
        input(ctx, QStringLiteral("外部応援会社名を編集"), QStringLiteral("会社名"), company->name);
    if (!text || !ctx.shellAlive()) return;
    const QString newName = typedName(*text);
    // A name that is empty after typedName, or equal to the current name, returns without calling
    // ctx.change.
    if (newName.isEmpty() || newName == company->name) return;
    ctx.change(OnSaveFailure::rollBack, [&] { MasterMaintenance::renameSupportCompany(ctx.store, *company, newName); });
}

// ---- Details ---------------------------------------------------------------------------------------

namespace {

// Adds a section's spacing, divider and heading to the column. The heading label is also returned.
QWidget* detailSection(QVBoxLayout* column, const QString& heading) {
    column->addSpacing(4);
    column->addWidget(divider());
    QLabel* h = listHeading(heading);
    h->setContentsMargins(0, 6, 0, 2);
    column->addWidget(h);
    return h;
}

EntryList* siteList(const SupportSummary& summary, const LaborRule& rule) {
    QList<EntryRow> rows;
    // One row per site with its man-days, in the order summary.siteUnits holds them.
    for (const auto& [site, units] : summary.siteUnits)
        rows.push_back({site, QString(), days(units, rule) + QStringLiteral("人工")});
    return new EntryList(rows, false);
}

// Rows that open the report detail above the dialog.
EntryList* historyList(AppContext& ctx, const std::vector<SupportEntry>& entries, const LaborRule& rule,
                       bool withCompanionName) {
    QList<EntryRow> rows;
    // reports is kept parallel to rows, so an activated row index maps back to its report.
    RecordList<Report> reports;
    rows.reserve(qsizetype(entries.size()));
    for (const SupportEntry& p : entries) {
        QString title = format::date(p.report->date);
        if (withCompanionName) title += QStringLiteral("　") + p.companionName;
        rows.push_back({title, p.site, days(p.units, rule) + QStringLiteral("人工")});
        reports.push_back(p.report);
    }
    auto* list = new EntryList(rows, true);
    QObject::connect(list, &EntryList::rowActivated, list, [&ctx, reports](int row) {
        // The row is checked against the bounds of reports before indexing, so an out-of-range
        // activation does nothing.
        if (row >= 0 && std::size_t(row) < reports.size()) detail(ctx, reports[std::size_t(row)]);
    });
    return list;
}

// An empty list is never added to a layout, so it is deleted here and a hint label takes its
// place.
void addSectionList(QVBoxLayout* column, EntryList* list, const QString& emptyText) {
    if (list->rows().isEmpty()) {
        delete list;
        QLabel* none = emptyListHint(emptyText);
        none->setContentsMargins(0, 2, 0, 6);
        column->addWidget(none);
        return;
    }
    column->addWidget(list);
}

QString costLine(const QString& prefix, const CostedMinutes& t) {
    // When missingRate is set, 算出未完了 replaces the yen total.
    return prefix + (t.missingRate ? QStringLiteral("算出未完了") : format::yen(t.cost));
}

// A scroll area for a detail's body, sized to its content within the detail's bounds.
QScrollArea* detailArea(QWidget* content, int width, int maxHeight) {
    content->setObjectName(QStringLiteral("scrollContent"));
    QScrollArea* area = scrollArea(content);
    area->setMinimumWidth(width);
    // The height is the content's height plus 8, clamped to 200..maxHeight. For example, with
    // maxHeight 480, content 150 high gives 200, 300 gives 308 and 700 gives 480.
    area->setMinimumHeight(std::clamp(content->sizeHint().height() + 8, 200, maxHeight));
    return area;
}

QPushButton* manageButton(Dialog* d, int code) {
    QPushButton* b = d->addButton(QStringLiteral("管理"), code, ButtonKind::outlined, true);
    b->setIcon(icon(kManageIcon, colors().primary));
    return b;
}

}  // namespace

void externalSupportDetail(AppContext& ctx, const std::shared_ptr<ExternalSupport>& support) {
    if (!support) return;
    const Data& data = ctx.store.data;
    const LaborRule rule = LaborRule::of(data);
    const SupportSummary summary = summarizeSupport(data, support->id);
    // The support's company is found by a linear search on id. If no company matches companyId,
    // company stays null and 未設定 is shown.
    std::shared_ptr<ExternalSupportCompany> company;
    for (const auto& c : data.externalSupportCompanies)
        if (support->companyId == c->id) {
            company = c;
            break;
        }

    enum { manage = 1, edit = 2, close = 3 };
    DialogHandle<Dialog> d(ctx.dialogParent(), support->name);
    QToolButton* manageIcon = iconButton(kManageIcon, QStringLiteral("管理"));
    QObject::connect(manageIcon, &QToolButton::clicked, d.get(), [dialog = d.get()] { dialog->done(manage); });
    addTitleButtons(d.get(), {manageIcon});

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 10, 0);
    column->setSpacing(6);
    column->addWidget(infoLine(QStringLiteral("所属会社　") + (company ? company->name : QStringLiteral("未設定"))));
    column->addWidget(infoLine(QStringLiteral("状態　") + label(support->status)));
    column->addWidget(infoLine(QStringLiteral("1人工単価　") +
                               (support->rate ? format::yen(*support->rate) : QStringLiteral("未設定"))));
    column->addWidget(
        infoLine(QStringLiteral("累計人工　") + days(summary.total.units, rule) + QStringLiteral("人工"), true));
    column->addWidget(infoLine(costLine(QStringLiteral("累計人工代　"), summary.total), true));
    column->addWidget(laborRuleNote(rule));
    detailSection(column, QStringLiteral("参加現場"));
    addSectionList(column, siteList(summary, rule), QStringLiteral("参加した現場はまだありません。"));
    detailSection(column, QStringLiteral("参加履歴"));
    addSectionList(column, historyList(ctx, summary.entries, rule, false),
                   QStringLiteral("参加履歴はまだありません。"));
    column->addStretch(1);
    d->body()->addWidget(detailArea(content, 600, 480), 1);

    manageButton(d.get(), manage);
    d->addButton(QStringLiteral("個人情報を編集"), edit, ButtonKind::outlined);
    d->addButton(QStringLiteral("閉じる"), close, ButtonKind::filled);
    const int result = d.exec();
    // If the shell is gone after exec, neither follow-up runs.
    if (!ctx.shellAlive()) return;
    // manage is deferred through afterDialogClosed, while edit opens directly once exec has
    // returned.
    if (result == manage)
        ctx.afterDialogClosed([&ctx, support] { manageExternalSupport(ctx, support); });
    else if (result == edit)
        editExternalSupport(ctx, support);
}

namespace {

// The company detail keeps a period of its own and is made again when the period or the name changes.
class CompanyDetail {
public:
    // The result codes exec returns. A rename is handled inside the dialog and does not end it.
    enum { manage = 1, close = 2 };

    // The period starts with no start date (start_ empty) and ends today.
    CompanyDetail(AppContext& ctx, std::shared_ptr<ExternalSupportCompany> company)
        : ctx_(ctx), company_(std::move(company)), end_(clock::today()) {}

    // The dialog is built once; fill only replaces the scroll area's content. dialog_ and area_
    // are QPointers, so callbacks that run after the dialog is destroyed find null and stop.
    int exec() {
        DialogHandle<Dialog> d(ctx_.dialogParent(), company_->name);
        dialog_ = d.get();
        QToolButton* rename = iconButton(QStringLiteral("edit"), QStringLiteral("会社名を編集"));
        QObject::connect(rename, &QToolButton::clicked, d.get(), [this] { renameFromHere(); });
        QToolButton* manageIcon = iconButton(kManageIcon, QStringLiteral("管理"));
        QObject::connect(manageIcon, &QToolButton::clicked, d.get(), [this] { dialog_->done(manage); });
        addTitleButtons(d.get(), {rename, manageIcon});
        // The scroll area starts empty, and fill sets its first content before exec.
        area_ = scrollArea(nullptr);
        area_->setMinimumWidth(640);
        d->body()->addWidget(area_, 1);
        fill();
        manageButton(d.get(), manage);
        d->addButton(QStringLiteral("閉じる"), close, ButtonKind::filled);
        return d.exec();
    }

private:
    // After the rename dialog, the title and content are read again from company_, whether or not
    // the name changed.
    void renameFromHere() {
        renameExternalSupportCompany(ctx_, company_);
        if (!dialog_ || !ctx_.shellAlive()) return;
        dialog_->setWindowTitle(company_->name);
        dialog_->titleLabel()->setText(company_->name);
        fill();
    }

    // The start can be picked from 2000-01-01 up to today, preselected at the current start or at
    // today. Cancelling the picker keeps the period.
    void pickStart() {
        const QDate today = clock::today();
        const auto picked = ctx_.pickers().pickDate(QDate(2000, 1, 1), today, start_.value_or(today));
        if (!picked || !dialog_) return;
        start_ = *picked;
        fill();
    }

    void pickEnd() {
        // When a start is set it is the end's earliest choice, so a newly picked end is not
        // earlier than the start.
        const auto picked = ctx_.pickers().pickDate(start_.value_or(QDate(2000, 1, 1)), clock::today(), end_);
        if (!picked || !dialog_) return;
        end_ = *picked;
        fill();
    }

    void fill() {
        if (!dialog_ || !area_) return;
        const Data& data = ctx_.store.data;
        const LaborRule rule = LaborRule::of(data);
        const RecordList<ExternalSupport> members = companyMembers(data, company_->id);
        // The summary is computed for the chosen period, while members lists the company's members
        // regardless of it.
        const SupportSummary summary = summarizeSupportCompany(data, company_->id, {start_, end_});

        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("scrollContent"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 10, 0);
        column->setSpacing(8);
        column->addWidget(infoLine(QStringLiteral("状態　") + externalSupportCompanyStatus(company_->status)));

        auto* period = new QHBoxLayout;
        period->setSpacing(2);
        period->addWidget(infoLine(QStringLiteral("集計期間：")));
        QPushButton* start =
            makeButton(QStringLiteral("開始 ") + (start_ ? format::date(*start_) : QStringLiteral("未設定")),
                       ButtonKind::text, QStringLiteral("event"));
        QObject::connect(start, &QPushButton::clicked, start, [this] { pickStart(); });
        period->addWidget(start);
        period->addWidget(infoLine(QStringLiteral("〜")));
        QPushButton* end =
            makeButton(QStringLiteral("終了 ") + format::date(end_), ButtonKind::text, QStringLiteral("event"));
        QObject::connect(end, &QPushButton::clicked, end, [this] { pickEnd(); });
        period->addWidget(end);
        period->addStretch(1);
        column->addLayout(period);

        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        chips->addWidget(makeChip(QStringLiteral("所属応援者 %1人").arg(members.size())));
        chips->addWidget(makeChip(QStringLiteral("累計人工 ") + days(summary.total.units, rule)));
        chips->addWidget(makeChip(costLine(QStringLiteral("累計人工代 "), summary.total)));
        chips->addStretch(1);
        column->addLayout(chips);
        column->addWidget(laborRuleNote(rule));

        detailSection(column, QStringLiteral("所属応援者"));
        if (members.empty()) {
            QLabel* none = emptyListHint(QStringLiteral("所属している外部応援者はいません。"));
            none->setContentsMargins(0, 2, 0, 6);
            column->addWidget(none);
        }
        for (const auto& m : members) {
            auto* tile = new MasterRow(m->name, label(m->status) + QStringLiteral("　") + format::rateText(m->rate),
                                       QStringLiteral("person_outline"));
            // m is captured by value, so each tile opens the detail of its own member.
            QObject::connect(tile, &MasterRow::clicked, tile, [this, m] { externalSupportDetail(ctx_, m); });
            column->addWidget(tile);
        }
        detailSection(column, QStringLiteral("参加現場"));
        addSectionList(column, siteList(summary, rule), QStringLiteral("この期間に参加した現場はありません。"));
        detailSection(column, QStringLiteral("日報／参加履歴"));
        addSectionList(column, historyList(ctx_, summary.entries, rule, true),
                       QStringLiteral("この期間の参加履歴はありません。"));
        column->addStretch(1);

        // The old content may hold the button whose click is running: delete it later.
        if (QWidget* old = area_->takeWidget()) {
            old->hide();
            old->deleteLater();
        }
        // setWidget gives the scroll area ownership of content.
        area_->setWidget(content);
        // The same height rule as detailArea, with bounds 240..560: for example, content 400 high
        // gives 408.
        area_->setMinimumHeight(std::clamp(content->sizeHint().height() + 8, 240, 560));
    }

    AppContext& ctx_;
    std::shared_ptr<ExternalSupportCompany> company_;
    // Empty while no start has been picked.
    std::optional<QDate> start_;
    QDate end_;
    QPointer<Dialog> dialog_;
    QPointer<QScrollArea> area_;
};

}  // namespace

// CompanyDetail lives on the stack for the whole of exec, so its lambdas that capture this stay
// valid while the dialog runs. The management menu is opened only after the dialog has closed.
void externalSupportCompanyDetail(AppContext& ctx, const std::shared_ptr<ExternalSupportCompany>& company) {
    if (!company) return;
    CompanyDetail detail(ctx, company);
    const int result = detail.exec();
    if (result == CompanyDetail::manage && ctx.shellAlive())
        ctx.afterDialogClosed([&ctx, company] { manageExternalSupportCompany(ctx, company); });
}

}  // namespace kobarun
