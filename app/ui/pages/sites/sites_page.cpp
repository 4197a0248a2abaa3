#include "ui/pages/sites/sites_page.h"

#include "core/model/format.h"
#include "core/model/models.h"
#include "core/storage/store.h"
#include "ui/pages/operations.h"
#include "ui/pages/people/master_frame.h"
#include "ui/shell/app_context.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/tile_list.h"

namespace kobarun {

namespace {

const QString kAddSite = QStringLiteral("現場を追加");
const QString kBundleTip = QStringLiteral("現場・期間で一括出力");

// "進行中　大阪市中央区本町2-3　別名：本町": the address and the other names only when there are some.
QString siteSubtitle(const Site& s) {
    QStringList parts{label(s.status)};
    if (!s.address.isEmpty()) parts.push_back(s.address);
    if (!s.aliases.isEmpty()) parts.push_back(format::aliases(s.aliases));
    return parts.join(QStringLiteral("　"));
}

}  // namespace

QWidget* SitesPage::build() {
    AppContext& c = ctx();
    // Copied: the list asks for rows lazily, and a save may change the store's list before it is rebuilt.
    const RecordList<Site> sites = c.store.data.sites;
    if (sites.empty())
        return master(
            {emptyListHint(QStringLiteral("現場はまだありません。「現場を追加」から登録できます。"))},
            [&c] { addSite(c); }, kAddSite);
    auto* list = new TileList(
        int(sites.size()),
        [sites](int i) {
            const Site& site = *sites[std::size_t(i)];
            Tile t;
            t.icon = QStringLiteral("apartment");
            t.title = site.name;
            t.subtitle = siteSubtitle(site);
            t.wrapSubtitle = true;
            t.trailingIcon = QStringLiteral("folder");
            t.trailingTip = kBundleTip;
            return t;
        },
        false);
    QObject::connect(list, &TileList::rowChosen, list, [&c, sites](int i) { siteDetail(c, sites[std::size_t(i)]); });
    QObject::connect(list, &TileList::trailingChosen, list,
                     [&c, sites](int i) { bundleDialog(c, sites[std::size_t(i)]); });
    return master(
        list, [&c] { addSite(c); }, kAddSite);
}

void addSite(AppContext& ctx) {
    const QString name = input(ctx, kAddSite, QStringLiteral("正式現場名")).value_or(QString());
    // Not trimmed: a name of blanks is still a name the user typed.
    if (name.isEmpty() || !ctx.shellAlive()) return;
    ctx.change(OnSaveFailure::keep, [&] {
        ctx.store.data.sites.push_back(std::make_shared<Site>(newUuid(), name, clock::now()));
        ctx.store.log(QStringLiteral("現場新規登録"), name);
    });
}

}  // namespace kobarun
