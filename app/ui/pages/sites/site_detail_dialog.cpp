/*
 * Shows one site in a scrollable dialog: its address and status, a summary period, man-day and
 * cost figures, participant chips, a chart, the report table and the photos. The period has no
 * start by default and ends today. The whole body is rebuilt from summarizeSite when the store
 * saves, when the period is picked, or after the missing support rates dialog closes. A rebuild
 * replaces only the scroll area's content and restores the scroll position. Cost cells that cannot
 * be computed link to whatever blocks them: the rate settings, the missing support rates, or the
 * reminders for unlinked companions. showSiteReports lists one employee's reports at a site.
 */
#include "ui/pages/sites/site_detail_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <unordered_map>

#include "core/labour/labor.h"
#include "core/ledger/site_summary.h"
#include "core/model/errors.h"
#include "core/model/format.h"
#include "core/model/models.h"
#include "core/storage/store.h"
#include "ui/pages/operations.h"
#include "ui/pages/sites/site_chart.h"
#include "ui/pages/sites/site_report_table.h"
#include "ui/pages/sites/summary_cell.h"
#include "ui/shell/app_context.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/photo_grid.h"
#include "ui/widgets/rule_note.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

// Besides being link texts, these decide which action a cost cell gets; kUnlinkedLink is used when
// no rate is missing but a cost is still incomplete.
const QString kRateLink = QStringLiteral("単価を設定する ›");
const QString kSupportLink = QStringLiteral("未設定の過去実績を確認する ›");
const QString kUnlinkedLink = QStringLiteral("未紐付けの同行者を確認する ›");
// Photo tiles smaller than on the 写真 page: the detail shows them under the figures and the table.
constexpr int kPhotoTile = 180;

void showError(AppContext& ctx, const std::exception& e) {
    showMessage(ctx, QStringLiteral("エラー"), errorMessage(e), MessageKind::failure);
}

// Returns an empty name when no employee has the id; the chips then read 不明.
QString employeeName(const Data& data, const QString& id) {
    for (const auto& e : data.employees)
        if (e->id == id) return e->name;
    return {};
}

// A dialog as large as the window allows, less a margin, within `min` and `max`.
void fitToWindow(QWidget* dialog, QWidget* window, QSize min, QSize max) {
    // The parent window's size is used first, then the screen's available area, and `max` as a
    // last resort. For a 1400×900 window the wanted size is 1304×828, which the clamp turns into
    // 1240×828 for the site detail.
    QSize room = window ? window->size() : QSize();
    if (!room.isValid() || room.isEmpty()) {
        const QScreen* screen = dialog->screen();
        room = screen ? screen->availableGeometry().size() : max;
    }
    const QSize wanted = room - QSize(96, 72);
    dialog->resize(std::clamp(wanted.width(), min.width(), max.width()),
                   std::clamp(wanted.height(), min.height(), max.height()));
}

QLabel* heading(const QString& text) { return makeLabel(text, 16, true, colors().onSurface); }

QLabel* emptyNote(const QString& text) { return makeLabel(text, 13, false, colors().onSurfaceVariant); }

class SiteDetailDialog : public Dialog {
public:
    SiteDetailDialog(QWidget* parent, AppContext& ctx, std::shared_ptr<Site> site)
        : Dialog(parent, site->name), ctx_(ctx), site_(std::move(site)), periodEnd_(clock::today()) {
        setObjectName(QStringLiteral("siteDetail"));
        titleLabel()->setFont(uiFont(24, true));
        // The scroll area is made once and kept; each rebuild only swaps the widget inside it.
        scroll_ = scrollArea(nullptr);
        body()->addWidget(scroll_, 1);
        QPushButton* bundle =
            makeButton(QStringLiteral("一括出力"), ButtonKind::outlined, QStringLiteral("folder"), this);
        connect(bundle, &QPushButton::clicked, this, [this] { bundleDialog(ctx_, site_); });
        buttonRow()->addWidget(bundle);
        addButton(QStringLiteral("閉じる"), 1, ButtonKind::filled);
        setMinimumSize(560, 420);
        // `parent` may be null, in which case fitToWindow falls back to the screen.
        fitToWindow(this, parent, QSize(640, 520), QSize(1240, 980));
        // Any save (this dialog's own, or one made from a dialog opened over it) shows at once.
        connect(&ctx_.store, &Store::saved, this, &SiteDetailDialog::rebuildBody);
        rebuildBody();
    }

    void rebuildBody() {
        // `summary_` is held through a shared_ptr so that the report table and a pending support
        // rates dialog keep the summary they were given after a rebuild replaces it.
        summary_ = std::make_shared<SiteSummary>(summarizeSite(ctx_.store.data, site_->id, {periodStart_, periodEnd_}));
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 14, 8);
        column->setSpacing(14);
        column->addLayout(siteLine());
        column->addLayout(periodLine());
        column->addWidget(summaryBox());
        if (!summary_->participants.isEmpty()) column->addWidget(chips());
        column->addWidget(siteLaborChart(ctx_.store.data, *summary_));
        column->addWidget(divider());
        column->addWidget(heading(QStringLiteral("日報一覧")));
        column->addWidget(reportTable());
        // The table is added even when empty, with this note below it.
        if (summary_->pairs.empty()) column->addWidget(emptyNote(QStringLiteral("この期間の日報はありません")));
        column->addWidget(divider());
        column->addWidget(heading(QStringLiteral("写真一覧")));
        column->addWidget(photoGrid());
        column->addStretch(1);

        // The position is read before the content is swapped, because the new content starts at
        // the top.
        QScrollBar* bar = scroll_->verticalScrollBar();
        const int position = bar->value();
        // The old content is hidden and deleted later, not at once, because a rebuild can be
        // triggered from inside it. For example, the status combo's `activated` leads to
        // setStatus, then to a save, and then to `saved`, while that combo is still emitting.
        if (QWidget* old = scroll_->takeWidget()) {
            old->hide();
            old->deleteLater();
        }
        content->setObjectName(QStringLiteral("scrollContent"));
        scroll_->setWidget(content);
        QPointer<QScrollBar> guard(bar);
        // The position is restored through the event queue so that it applies after the new
        // content's layout has set the bar's range; the QPointer skips this if the bar is gone by
        // then.
        QMetaObject::invokeMethod(
            bar,
            [guard, position] {
                if (guard) guard->setValue(position);
            },
            Qt::QueuedConnection);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        Dialog::resizeEvent(e);
        // `table_` becomes null when a rebuild deletes the table; 760 is the same threshold that
        // reportTable uses.
        if (table_) table_->setWide(width() >= 760);
    }

private:
    QHBoxLayout* siteLine() {
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        const QString aliases =
            site_->aliases.isEmpty() ? QStringLiteral("別名：なし") : format::aliases(site_->aliases);
        QLabel* text =
            makeLabel(QStringLiteral("住所：%1\n%2")
                          .arg(site_->address.isEmpty() ? QStringLiteral("未設定") : site_->address, aliases),
                      14, false, colors().onSurface, true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(text, 1);
        auto* status = new QComboBox;
        status->setObjectName(QStringLiteral("siteStatus"));
        status->setAccessibleName(QStringLiteral("現場の状態"));
        for (SiteStatus s : {SiteStatus::active, SiteStatus::completed, SiteStatus::archived})
            status->addItem(label(s));
        // The combo's index and SiteStatus are converted directly in both directions, so the items
        // must stay in the enum's order.
        status->setCurrentIndex(int(site_->status));
        status->setMinimumWidth(130);
        // `activated` is emitted only for a choice the user makes, so the setCurrentIndex call
        // above does not change the status.
        connect(status, &QComboBox::activated, this, [this](int i) { setStatus(SiteStatus(i)); });
        row->addWidget(status, 0, Qt::AlignTop);
        return row;
    }

    QHBoxLayout* periodLine() {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(makeLabel(QStringLiteral("集計期間："), 14, false, colors().onSurface));
        // An open start is shown as 未設定; summarizeSite then counts from the site's first records.
        const QString start = periodStart_ ? format::date(*periodStart_) : QStringLiteral("未設定");
        QPushButton* from = makeButton(QStringLiteral("開始 ") + start, ButtonKind::text, QStringLiteral("event"));
        connect(from, &QPushButton::clicked, this, [this] { pickStart(); });
        row->addWidget(from);
        row->addWidget(makeLabel(QStringLiteral("〜"), 14, false, colors().onSurface));
        QPushButton* to =
            makeButton(QStringLiteral("終了 ") + format::date(periodEnd_), ButtonKind::text, QStringLiteral("event"));
        connect(to, &QPushButton::clicked, this, [this] { pickEnd(); });
        row->addWidget(to);
        row->addStretch(1);
        return row;
    }

    QWidget* summaryBox() {
        const SiteSummary& s = *summary_;
        const LaborSummary& l = s.labor;
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("siteSummary"));
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(QStringLiteral("QFrame#siteSummary { background: %1; border-radius: 14px; }")
                               .arg(colors().background.name()));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(10);
        column->addWidget(makeLabel(QStringLiteral("日報 %1件　参加社員 %2人　同行者 %3人")
                                        .arg(s.reportCount)
                                        .arg(s.participants.size())
                                        .arg(s.companionNames.size()),
                                    14, true, colors().onSurface));

        auto* days = new QHBoxLayout;
        days->setSpacing(10);
        days->addWidget(siteSummaryCell(QStringLiteral("自社人工"), format::manDays(l.companyLabor())), 1);
        days->addWidget(siteSummaryCell(QStringLiteral("応援人工"), format::manDays(l.supportLabor())), 1);
        days->addWidget(siteSummaryCell(QStringLiteral("その他"), format::manDays(l.otherLabor())), 1);
        days->addWidget(siteSummaryCell(QStringLiteral("総人工"), format::manDays(l.totalLabor()), kRateLink, true), 1);
        column->addLayout(days);

        // A cost cell that cannot be computed shows 算出未完了 and becomes a link. A missing rate leads
        // to its settings; when no rate is missing, the cell leads to the reminders for companions
        // nobody has linked. A complete cell gets no action.
        const bool ownMissing = s.ownIncomplete();
        const bool supportMissing = s.supportIncomplete();
        const std::function<void()> rates = [this] { openRateSettings(ctx_, this); };
        // The QPointer lets the callback skip the rebuild when this dialog was closed while the
        // missing support rates dialog was open.
        const std::function<void()> supports = [this, summary = summary_] {
            QPointer<SiteDetailDialog> self(this);
            // `summary` holds the reports of the pairs while that dialog waits.
            showMissingSupportRates(ctx_, summary->pairs, [self] {
                if (self) self->rebuildBody();
            });
        };
        // Companions nobody has linked yet are settled from their reminders, not from the rates.
        const std::function<void()> reminders = [this] { openIssues(ctx_, this); };
        const bool ownRates = !s.missingOwnRates.isEmpty();
        const bool supportRates = !s.missingSupportRates.isEmpty();
        const QString ownLink = ownRates ? kRateLink : kUnlinkedLink;
        const QString supportLink = supportRates ? kSupportLink : kUnlinkedLink;
        const QString incomplete = QStringLiteral("算出未完了");
        auto* costs = new QHBoxLayout;
        costs->setSpacing(10);
        costs->addWidget(
            siteSummaryCell(QStringLiteral("自社人工代"), ownMissing ? incomplete : format::yen(l.companyCost()),
                            ownLink, false, ownMissing ? (ownRates ? rates : reminders) : nullptr, ownMissing),
            1);
        costs->addWidget(
            siteSummaryCell(QStringLiteral("応援人工代"), supportMissing ? incomplete : format::yen(l.supportCost),
                            supportLink, false, supportMissing ? (supportRates ? supports : reminders) : nullptr,
                            supportMissing),
            1);
        const bool warning = s.rateWarning();
        // The total's link goes to the first cause named in its text.
        const bool unlinkedFirst = s.unlinkedCompanions() > 0;
        // The order is unlinked companions, then missing support rates, then missing own rates;
        // with unlinked companions and missing own rates, for example, the link opens the
        // reminders.
        const QString totalLink = unlinkedFirst ? kUnlinkedLink : supportRates ? kSupportLink : kRateLink;
        const std::function<void()> totalAction = unlinkedFirst ? reminders : supportRates ? supports : rates;
        costs->addWidget(siteSummaryCell(QStringLiteral("合計人工代"),
                                         warning ? incomplete + QStringLiteral("\n（") + s.missingRateReasons() +
                                                       QStringLiteral("）")
                                                 : format::yen(l.totalCost()),
                                         totalLink, true, warning ? totalAction : nullptr, warning),
                         2);
        column->addLayout(costs);
        column->addWidget(laborRuleNote(l.rule()));

        // The entries a warning is about, one a line, for its tool tip and screen readers.
        const auto warningLine = [this, column](const QString& text, const QString& intro,
                                                const std::vector<SiteEntry>& entries) {
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            auto* mark = new QLabel;
            mark->setPixmap(iconPixmap(QStringLiteral("warning_amber"), 18, colors().warning, devicePixelRatioF()));
            row->addWidget(mark);
            QLabel* label = makeLabel(text, 13, true, colors().warning, true);
            // The intro line comes first, then one line per entry, described from the current
            // store data.
            QStringList lines{intro};
            for (const SiteEntry& e : entries) lines << e.describe(ctx_.store.data);
            const QString list = lines.join(QLatin1Char('\n'));
            label->setToolTip(list);
            label->setAccessibleDescription(list);
            mark->setToolTip(list);
            row->addWidget(label, 1);
            column->addLayout(row);
        };
        // Own duplicates are left out of the man-days, while support duplicates stay in them,
        // which is why the two intros differ.
        if (l.possibleDuplicate)
            warningLine(QStringLiteral("人工が重複している可能性があります"),
                        QStringLiteral("本人の日報と同じ日・同じ現場の同行の記載（人工に含めていません）："),
                        s.ownDuplicateEntries);
        // Helpers named by two team mates stay in the figures (the contractor ledger pays both entries).
        if (s.supportDuplicates.any())
            warningLine(QStringLiteral("応援　") + possibleDuplicatesText(s.supportDuplicates),
                        QStringLiteral("先の日報と同じ日・同じ現場に記載された応援（人工に含めています）："),
                        s.supportDuplicateEntries);
        return box;
    }

    QWidget* chips() {
        auto* area = new QWidget;
        auto* flow = new FlowLayout(area, 8);
        const Data& records = ctx_.store.data;
        // The chips open the employee's reports at this site over all dates, not only the chosen
        // period, as their tooltip says.
        for (const QString& id : summary_->participants) {
            const QString name = employeeName(records, id);
            QPushButton* chip = makeButton(name.isEmpty() ? QStringLiteral("不明") : name, ButtonKind::outlined,
                                           QStringLiteral("person"));
            chip->setStyleSheet(
                QStringLiteral("QPushButton { min-height: 30px; border-radius: 8px; padding: 0 12px; }"));
            chip->setToolTip(QStringLiteral("この現場の日報（全期間）"));
            connect(chip, &QPushButton::clicked, this, [this, id] { showSiteReports(ctx_, site_, id); });
            flow->addWidget(chip);
        }
        return area;
    }

    QWidget* reportTable() {
        auto* table =
            new SiteReportTable(summary_, LaborRule::of(ctx_.store.data), [this](int row) { openReportOfPair(row); });
        // The first width is set here because no resize event may follow the rebuild.
        table->setWide(width() >= 760);
        table->fitRows();
        // The table is remembered so that resizeEvent can switch its layout; the QPointer clears
        // itself when a rebuild deletes it.
        table_ = table;
        return table;
    }

    QWidget* photoGrid() {
        // PhotoRef needs the owning shared_ptr, while the pairs hold raw report pointers. Every
        // pair's report must be among `summary_->reports`, or at() throws std::out_of_range.
        std::unordered_map<const Report*, std::shared_ptr<Report>> owners;
        for (const auto& r : summary_->reports) owners.emplace(r.get(), r);
        std::vector<PhotoRef> photos;
        for (const ReportWork& p : summary_->pairs) {
            // The work index is the position of `p.work` inside its report's works; a pointer to
            // the third work gives 2.
            const int work = int(p.work - p.report->works.data());
            for (std::size_t i = 0; i < p.work->photos.size(); ++i)
                photos.push_back({owners.at(p.report), work, int(i)});
        }
        if (photos.empty()) return emptyNote(QStringLiteral("写真はありません"));
        // The dialog-owned thumbnail cache is reused, so a rebuilt grid does not load again the
        // thumbnails it already has.
        auto* grid = new PhotoGrid(new PhotoModel(ctx_.store, std::move(photos)), thumbnails_);
        grid->setObjectName(QStringLiteral("sitePhotoGrid"));
        grid->setMaxTile(kPhotoTile);
        grid->setGrowsToContent(true);
        connect(grid, &PhotoGrid::photoChosen, this,
                [this](const std::shared_ptr<Report>& report) { detail(ctx_, report); });
        return grid;
    }

    void openReportOfPair(int row) {
        // Rows outside the pairs are ignored.
        if (row >= 0 && row < int(summary_->pairs.size())) openReport(summary_->pairs[std::size_t(row)].report);
    }

    // Finds the shared_ptr that owns `r` in the summary; nothing opens when none matches.
    void openReport(const Report* r) {
        for (const auto& report : summary_->reports)
            if (report.get() == r) return detail(ctx_, report);
    }

    void setStatus(SiteStatus status) {
        // Choosing the current status again writes nothing and adds no history line.
        if (site_->status == status) return;
        // Rebuilds through `saved`.
        ctx_.change(OnSaveFailure::keep, [&] {
            site_->status = status;
            ctx_.store.log(QStringLiteral("現場状態変更"), site_->name, label(status));
        });
    }

    void pickStart() {
        const QDate today = clock::today();
        // The picker starts at the chosen start, or else at the site's first report, or else
        // today.
        const QDate initial =
            periodStart_ ? *periodStart_ : firstReportDate(ctx_.store.data, site_->id).value_or(today);
        pick(QDate(2000, 1, 1), today, initial, [this](QDate d) { periodStart_ = d; });
    }

    void pickEnd() {
        // The end cannot be picked before the start; with no start, the earliest allowed day is
        // 2000-01-01.
        pick(periodStart_.value_or(QDate(2000, 1, 1)), clock::today(), periodEnd_, [this](QDate d) { periodEnd_ = d; });
    }

    void pick(QDate first, QDate last, QDate initial, const std::function<void(QDate)>& apply) {
        // pickDate runs its own event loop, during which this dialog or the shell may be closed;
        // both are checked again before anything is touched.
        QPointer<SiteDetailDialog> self(this);
        std::optional<QDate> picked;
        try {
            picked = ctx_.pickers().pickDate(first, last, initial);
        } catch (const std::exception& e) {
            if (self && ctx_.shellAlive()) showError(ctx_, e);
            return;
        }
        // A cancelled picker gives no date and leaves the period as it was.
        if (!self || !ctx_.shellAlive() || !picked) return;
        apply(*picked);
        // A period change is not saved, so `saved` will not fire; the body is rebuilt here
        // instead.
        rebuildBody();
    }

    AppContext& ctx_;
    std::shared_ptr<Site> site_;
    std::optional<QDate> periodStart_;
    QDate periodEnd_;
    std::shared_ptr<SiteSummary> summary_;
    ThumbnailCache* thumbnails_ = new ThumbnailCache(this);  // kept over rebuilds of the body
    QScrollArea* scroll_;
    QPointer<SiteReportTable> table_;
};

}  // namespace

void siteDetail(AppContext& ctx, const std::shared_ptr<Site>& site) {
    // A null site opens nothing.
    if (!site) return;
    DialogHandle<SiteDetailDialog> d(ctx.dialogParent(), ctx, site);
    d.exec();
}

void showSiteReports(AppContext& ctx, const std::shared_ptr<Site>& site, const QString& employeeId) {
    const Data& data = ctx.store.data;
    // The title shows the site name, then the employee's name, which is left empty when the id
    // matches no employee.
    DialogHandle<Dialog> d(ctx.dialogParent(), site->name + QStringLiteral(" / ") + employeeName(data, employeeId));
    d->setObjectName(QStringLiteral("siteReports"));
    // When `list` gives no widget, the dialog has only its close button.
    if (QWidget* reports = list(ctx, siteReportsOf(data, site->id, employeeId)))
        d->body()->addWidget(scrollArea(reports), 1);
    d->addButton(QStringLiteral("閉じる"), 1, ButtonKind::filled);
    // These bounds are smaller than the site detail's, since this dialog holds a single list.
    fitToWindow(d.get(), ctx.dialogParent(), QSize(560, 420), QSize(900, 860));
    d.exec();
}

}  // namespace kobarun
