/*
 * Builds the floating panel of search results and opens the records it lists. globalSearchPanel
 * takes a preview from GlobalSearch capped at four hits per kind, then lays out a heading and
 * tiles for each group, plus a button that runs the full search for that kind again and shows it
 * in showAllSearchResults. Tiles and dialog rows both end in openSearchHit. It clears the search,
 * switches to the page given by searchHitPage, and once the page is drawn, looks the record up
 * again by id in openRecord. A person merged into another counts as gone.
 */
#include "ui/shell/search_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "core/model/models.h"
#include "core/storage/store.h"
#include "ui/pages/operations.h"
#include "ui/shell/app_context.h"
#include "ui/shell/header_bar.h"
#include "ui/shell/shell.h"
#include "ui/shell/shell_state.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/tile_list.h"
#include "ui/widgets/tiles.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

// Used both as the cap passed to the preview and as the threshold for the "show all" button.
constexpr int kRowsPerKind = 4;

// Down in the search field moves into the results, so they can be chosen without the mouse.
class FieldToPanel : public QObject {
public:
    // Parented to the panel, so the filter is deleted together with the panel it moves focus into.
    FieldToPanel(QWidget* panel, QLineEdit* field) : QObject(panel), panel_(panel) { field->installEventFilter(this); }

    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !panel_->isVisible()) return false;
        if (static_cast<QKeyEvent*>(e)->key() != Qt::Key_Down) return false;
        const QList<ListTile*> rows = panel_->findChildren<ListTile*>();
        // With no rows, Down is left to the field.
        if (rows.isEmpty()) return false;
        rows.front()->setFocus(Qt::TabFocusReason);
        return true;
    }

private:
    QWidget* panel_;
};

// A record whose mergedIntoPersonId is set is treated as missing, so a hit on a merged person
// opens nothing.
template <class T>
std::shared_ptr<T> findPerson(const RecordList<T>& list, const QString& id) {
    auto r = findRecord(list, id);
    return r && !r->mergedIntoPersonId ? r : nullptr;
}

// The lookup is by id at the moment of opening. A record that is no longer in the data is skipped
// silently.
void openRecord(AppContext& ctx, const SearchHit& hit) {
    Data& data = ctx.store.data;
    switch (hit.kind) {
        case SearchKind::site:
            if (auto s = findRecord(data.sites, hit.id)) siteDetail(ctx, s);
            return;
        case SearchKind::report:
            if (auto r = findRecord(data.reports, hit.id)) detail(ctx, r);
            return;
        case SearchKind::employee:
            if (auto e = findPerson(data.employees, hit.id)) editEmployee(ctx, e);
            return;
        case SearchKind::externalSupport:
            if (auto x = findPerson(data.externalSupports, hit.id)) externalSupportDetail(ctx, x);
            return;
        case SearchKind::supportCompany:
            if (auto c = findRecord(data.externalSupportCompanies, hit.id)) externalSupportCompanyDetail(ctx, c);
            return;
    }
}

QWidget* groupHeading(SearchKind kind) {
    QLabel* heading = makeLabel(label(kind), 12, true, colors().onSurfaceVariant);
    heading->setContentsMargins(16, 10, 16, 4);
    return heading;
}

}  // namespace

// All three person and company kinds live on the employees page. The return after the switch only
// covers a value outside the enumerators.
int searchHitPage(SearchKind kind) {
    switch (kind) {
        case SearchKind::site:
            return sitesPage;
        case SearchKind::report:
            return ledgerPage;
        case SearchKind::employee:
        case SearchKind::externalSupport:
        case SearchKind::supportCompany:
            return employeesPage;
    }
    return homePage;
}

ListTile* searchResultTile(AppContext& ctx, const SearchHit& hit) {
    auto* tile = new ListTile(hit.title, hit.subtitle, iconName(hit.kind), QStringLiteral("chevron_right"));
    tile->setSubtitleLines(2);
    tile->layout()->setContentsMargins(12, 6, 12, 6);  // compact: the panel shows many kinds at once
    // ctx is captured by reference, so the context must outlive the tile. hit is copied, so the
    // tile keeps its own hit.
    QObject::connect(tile, &QAbstractButton::clicked, tile, [&ctx, hit] { openSearchHit(ctx, hit); });
    return tile;
}

QWidget* globalSearchPanel(AppContext& ctx, const QString& query) {
    const SearchPreview preview = GlobalSearch::preview(ctx.store.data, query, kRowsPerKind);
    // The check is on the needle, not the raw query: when the needle comes out empty, no panel is
    // made and the shell hides it.
    if (GlobalSearch::needle(query).isEmpty()) return nullptr;

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("searchPanelContent"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(6, 0, 6, 0);
    column->setSpacing(0);

    if (preview.groups.empty()) {
        QLabel* none = makeLabel(QStringLiteral("該当するデータがありません"), 14, false, colors().onSurfaceVariant);
        none->setContentsMargins(18, 14, 18, 14);
        column->addWidget(none);
        return panel;
    }

    for (const SearchPreview::Group& group : preview.groups) {
        column->addWidget(groupHeading(group.kind));
        for (const SearchHit& hit : group.first) column->addWidget(searchResultTile(ctx, hit));
        // Example: a group with count 9 shows 4 tiles and a button labelled with 9, while a group
        // of exactly 4 gets no button.
        if (group.count > kRowsPerKind) {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 6, 2);
            row->addStretch(1);
            QPushButton* all = makeButton(QStringLiteral("すべて表示（%1件）").arg(group.count), ButtonKind::text);
            const SearchKind kind = group.kind;
            // query and kind are copied. The search runs again on click, so the dialog lists the
            // hits as they are then, and that number may differ from the button's label.
            QObject::connect(all, &QPushButton::clicked, all, [&ctx, kind, query] {
                // The full list is made only now, from the data as it is.
                std::vector<SearchHit> hits;
                for (SearchHit& h : GlobalSearch::search(ctx.store.data, query))
                    if (h.kind == kind) hits.push_back(std::move(h));
                showAllSearchResults(ctx, kind, hits);
            });
            row->addWidget(all);
            column->addLayout(row);
        }
    }
    // Without a shell there is no field to hook, and the panel is reached only by the mouse.
    if (Shell* shell = ctx.shell()) new FieldToPanel(panel, shell->header()->searchField());
    return panel;
}

void showAllSearchResults(AppContext& ctx, SearchKind kind, const std::vector<SearchHit>& hits) {
    DialogHandle<Dialog> d(ctx.dialogParent(), label(kind) + QStringLiteral("の検索結果"));
    // The row callback holds hits by reference. This holds only because exec runs the dialog to
    // its end inside this function.
    auto* list = new TileList(
        int(hits.size()),
        [&hits](int row) {
            const SearchHit& h = hits[std::size_t(row)];
            Tile t;
            t.icon = iconName(h.kind);
            t.title = h.title;
            t.subtitle = h.subtitle;
            t.wrapSubtitle = true;
            t.trailingIcon = QStringLiteral("chevron_right");
            return t;
        },
        false);
    list->setObjectName(QStringLiteral("searchResultList"));
    list->setMinimumSize(560, 420);
    d->body()->addWidget(list, 1);
    d->addButton(QStringLiteral("閉じる"), 1);
    // Result codes: 1 is the close button, and row r returns 2 + r. Any result below 2 gives a
    // negative row and opens nothing. Example: result 5 opens hits[3].
    enum { firstRow = 2 };
    QObject::connect(list, &TileList::rowChosen, d.get(), [&d](int row) { d->done(firstRow + row); });
    if (QWidget* parent = ctx.dialogParent())
        d->resize(std::min(760, std::max(600, parent->width() - 160)),
                  std::min(720, std::max(520, parent->height() - 120)));
    list->setFocus();
    const int result = d.exec();
    const int row = result - firstRow;
    // exec runs a nested event loop, and the main window may have gone meanwhile.
    if (row < 0 || row >= int(hits.size()) || !ctx.shellAlive()) return;
    openSearchHit(ctx, hits[std::size_t(row)]);
}

void openSearchHit(AppContext& ctx, const SearchHit& hit) {
    // Clearing first makes the shell hide the panel before the page switch.
    ctx.setSearchText(QString());
    ctx.switchPage(searchHitPage(hit.kind), true);
    // The record is looked up only after the page is drawn: it may have gone in the meantime.
    ctx.afterDialogClosed([&ctx, hit] { openRecord(ctx, hit); });
}

}  // namespace kobarun
