/*
 * Tests for the sites page and the site detail dialog, driven through a ShellFixture whose store
 * data each test fills with sites, employees, external supports and reports. The helpers at the
 * top locate the page's tile list, the summary cells of the detail dialog and the values they
 * show, and they open the detail inside a modal handler so each check runs while the dialog is up.
 * The page tests cover row text, row and folder clicks, keyboard navigation, scroll position kept
 * across rebuilds, the empty state and adding a site. The detail tests trace how man-days and
 * amounts are summed from work blocks and companions, how missing rates and possible duplicates
 * are reported, and how the period pickers, the status box, chips, table rows, photos and dialog
 * size behave.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QUuid>
#include <QWindow>
#include <QtTest/QTest>

#include "core/model/format.h"
#include "page_helpers.h"
#include "support/record_builders.h"
#include "support/report_builders.h"
#include "support/scoped_env.h"
#include "ui/pages/operations.h"
#include "ui/pages/people/master_frame.h"
#include "ui/pages/sites/sites_page.h"
#include "ui/pages/sites/summary_cell.h"
#include "ui/shell/startup.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/tile_list.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

using testing::addEmployee;
using testing::closeNextDialog;
using testing::ShellFixture;

// Fixed instant used with FixedClock; the end picker shows its date, 2025/06/20, when a detail
// dialog opens.
const DateTime kNow = DateTime::local(2025, 6, 20, 10, 0);

// Builds a work block of the given length in minutes via testing::workBlock and ties it to the
// site, so the site detail counts it; 480 minutes shows as 1.00 man-days and 240 as 0.50.
Work blockAt(const Site& site, std::int64_t minutes, const QString& content = QStringLiteral("配線工事"),
             std::vector<CompanionDetail> companions = {}) {
    Work w = testing::workBlock(minutes, std::move(companions));
    w.siteId = site.id;
    w.content = content;
    return w;
}

// The list of sites shown (an old list may still wait for its deletion after a rebuild).
TileList* siteList(ShellFixture& f) { return testing::tileLists(testing::pageContent(f)).value(0); }

QString rowTitle(ShellFixture& f, int i) {
    TileList* list = siteList(f);
    return list && i < list->count() ? list->tile(i).title : QStringLiteral("<none>");
}

QString rowSubtitle(ShellFixture& f, int i) {
    TileList* list = siteList(f);
    return list && i < list->count() ? list->tile(i).subtitle : QStringLiteral("<none>");
}

// processEvents lets the page build its widgets before the test looks for them.
void showSitesPage(ShellFixture& f) {
    f.ctx->switchPage(sitesPage, true);
    QCoreApplication::processEvents();
}

// Only visible cells match, so a cell hidden for the current state is treated like an absent one.
SummaryCell* cell(QWidget* dialog, const QString& label) {
    for (SummaryCell* c : dialog->findChildren<SummaryCell*>())
        if (c->isVisible() && c->text() == label) return c;
    return nullptr;
}

QString cellValue(QWidget* dialog, const QString& label) {
    SummaryCell* c = cell(dialog, label);
    return c ? c->valueLabel()->text() : QStringLiteral("<none>");
}

// Opens the site detail, runs `check` on it and closes it.
void inSiteDetail(ShellFixture& f, const std::shared_ptr<Site>& site, const std::function<void(QWidget*)>& check) {
    // withModal runs the opener and hands the modal dialog to the callback; it returns whether a
    // modal appeared, which the assertion below requires.
    const bool answered = testing::withModal([&] { siteDetail(*f.ctx, site); },
                                             [&](QWidget* d) {
                                                 check(d);
                                                 // The check may already have closed the dialog, so
                                                 // it is rejected only if it still exists and is
                                                 // shown.
                                                 if (QPointer<QWidget> still = d; still && still->isVisible())
                                                     static_cast<QDialog*>(d)->reject();
                                             });
    ASSERT_TRUE(answered);
}

// Covers the subtitle rule: the status word first, then the address and the aliases, joined by an
// ideographic space; an empty address is left out, and a site without aliases shows only its
// status.
TEST(SitesPage, RowsShowEverySiteWithStatusAddressAndAliases) {
    ShellFixture f;
    Data& data = f.store.data;
    testing::addSite(data, QStringLiteral("本町ビル"));
    testing::addSite(data, QStringLiteral("北浜倉庫"), QStringLiteral("大阪市中央区北浜1-1"),
                     {QStringLiteral("北浜"), QStringLiteral("倉庫")}, SiteStatus::completed);
    testing::addSite(data, QStringLiteral("旧工場"), QString(), {QStringLiteral("旧")}, SiteStatus::archived);
    // Counted after the start-up backup, so the final comparison proves that opening the detail
    // and the bundle export writes no audit entry.
    const std::size_t audit = data.audit.size();  // the start-up backup
    showSitesPage(f);

    TileList* list = siteList(f);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 3);
    const char* expected[][2] = {
        {"本町ビル", "進行中"},
        {"北浜倉庫", "完了　大阪市中央区北浜1-1　別名：北浜、倉庫"},
        {"旧工場", "保管　別名：旧"},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rowTitle(f, i), QString::fromUtf8(expected[i][0]));
        EXPECT_EQ(rowSubtitle(f, i), QString::fromUtf8(expected[i][1]));
    }
    EXPECT_TRUE(testing::findButton(f.shell, "現場を追加"));

    // A click on the row opens the detail of that site; a click on its folder button the bundle export.
    EXPECT_EQ(closeNextDialog([&] { testing::clickRow(list, 1); }), "北浜倉庫");
    // The folder button names itself when the pointer rests on it.
    const QPoint folder = list->trailingRect(2).center();
    // A ToolTip help event at the centre of the third row's trailing rect stands in for the
    // pointer resting on its folder button.
    QHelpEvent tip(QEvent::ToolTip, folder, list->viewport()->mapToGlobal(folder));
    QCoreApplication::sendEvent(list->viewport(), &tip);
    EXPECT_EQ(QToolTip::text(), "現場・期間で一括出力");
    QToolTip::hideText();
    // The true flag clicks the row's folder button; the dialog it opens is the bundle export,
    // whose title is not the site name.
    const auto bundle = closeNextDialog([&] { testing::clickRow(list, 2, true); });
    EXPECT_TRUE(bundle && *bundle != "旧工場");
    EXPECT_EQ(f.store.data.audit.size(), audit);

    // Keyboard: Enter opens the current row; Right moves onto its folder button, Left back to the row.
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(closeNextDialog([&] { QTest::keyClick(list, Qt::Key_Return); }), "旧工場");
    QTest::keyClick(list, Qt::Key_Right);
    const auto byKeyboard = closeNextDialog([&] { QTest::keyClick(list, Qt::Key_Return); });
    EXPECT_TRUE(byKeyboard && *byKeyboard != "旧工場");
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_EQ(closeNextDialog([&] { QTest::keyClick(list, Qt::Key_Return); }), "旧工場");
}

// Eighty sites give a scroll range over 400 pixels, so a position 100 above the maximum is far
// enough down to notice a reset to the top.
TEST(SitesPage, ListKeepsItsScrollPositionWhenRebuilt) {
    ShellFixture f;
    for (int i = 0; i < 80; ++i) testing::addSite(f.store.data, QStringLiteral("現場%1").arg(i));
    showSitesPage(f);
    TileList* list = siteList(f);
    ASSERT_TRUE(list);
    ASSERT_TRUE(testing::waitUntil([&] { return list->verticalScrollBar()->maximum() > 400; }));
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() - 100);
    const int position = list->verticalScrollBar()->value();

    // The old list is watched through a QPointer so the wait ends only once a new TileList has
    // replaced it.
    f.store.save();  // any save rebuilds the page
    QPointer<TileList> old = list;
    ASSERT_TRUE(testing::waitUntil([&] { return siteList(f) && siteList(f) != old.data(); }));
    TileList* rebuilt = siteList(f);
    // The position is restored after the rebuild, possibly later than the list itself appears,
    // hence the wait.
    ASSERT_TRUE(testing::waitUntil([&] { return rebuilt->verticalScrollBar()->value() == position; }))
        << rebuilt->verticalScrollBar()->value() << " vs " << position;
}

// With no sites there is no TileList at all, only the hint label.
TEST(SitesPage, EmptyListSaysHowToAddASite) {
    ShellFixture f;
    showSitesPage(f);
    EXPECT_FALSE(siteList(f));
    EXPECT_TRUE(testing::findLabel(f.shell, "現場はまだありません。「現場を追加」から登録できます。"));
}

// A name is kept exactly as typed, so a lone full-width space and a trailing space are accepted
// unchanged; only an empty field is refused, and cancelling adds nothing. Each case uses a fresh
// fixture, so at most one site exists.
TEST(SitesPage, AddSiteTakesTheNameAsTypedAndRefusesAnEmptyOne) {
    testing::FixedClock clock(kNow);
    struct Case {
        const char* typed;
        bool save;
        bool added;
    };
    const Case cases[] = {
        {"　", true, true}, {"梅田 新築工事 ", true, true}, {"", true, false}, {"中止", false, false}};
    for (const Case& c : cases) {
        ShellFixture f;
        const std::size_t audit = f.store.data.audit.size();
        showSitesPage(f);
        ASSERT_TRUE(testing::withModal([&] { ASSERT_TRUE(testing::clickButton(f.shell, "現場を追加")); },
                                       [&](QWidget* d) {
                                           EXPECT_TRUE(testing::findLabel(d, "正式現場名"));
                                           d->findChild<QLineEdit*>()->setText(QString::fromUtf8(c.typed));
                                           testing::clickButton(d, c.save ? "保存" : "キャンセル");
                                       }));
        const Data& data = f.store.data;
        if (!c.added) {
            EXPECT_TRUE(data.sites.empty()) << c.typed;
            EXPECT_EQ(data.audit.size(), audit) << c.typed;
            continue;
        }
        ASSERT_EQ(data.sites.size(), 1u) << c.typed;
        const Site& s = *data.sites[0];
        EXPECT_EQ(s.name, QString::fromUtf8(c.typed));
        EXPECT_EQ(s.status, SiteStatus::active);
        EXPECT_TRUE(s.address.isEmpty());
        EXPECT_TRUE(s.aliases.isEmpty());
        // createdAt comes from the fixed clock, so it equals kNow.
        EXPECT_TRUE(s.createdAt.sameInstant(kNow));
        EXPECT_FALSE(QUuid::fromString(s.id).isNull());
        ASSERT_EQ(data.audit.size(), audit + 1);
        EXPECT_EQ(data.audit.back()->action, "現場新規登録");
        EXPECT_EQ(data.audit.back()->target, QString::fromUtf8(c.typed));
        EXPECT_EQ(data.audit.back()->note, "");
        // Saved, and shown.
        Store reloaded;
        reloaded.load(f.root.path());
        ASSERT_EQ(reloaded.data.sites.size(), 1u);
        EXPECT_EQ(reloaded.data.sites[0]->name, QString::fromUtf8(c.typed));
        EXPECT_EQ(rowTitle(f, 0), QString::fromUtf8(c.typed));
    }
}

// Own: 480 + 240 minutes = 1.00 + 0.50 = 1.50. Support: 佐藤 480 + 鈴木 240 + 佐藤 240 = 960 minutes =
// 2.00, so the total is 3.50. The first report has no rate, so the own amount stays unknown though
// the second gives 0.50 × 24,000 = 12,000; support has no rates at all, and 佐藤 (x1) counts once
// among the two unset persons.
TEST(SiteDetail, SummaryWithMissingRatesOfBothKindsAndTheTable) {
    testing::FixedClock clock(kNow);
    ShellFixture f;
    Data& data = f.store.data;
    auto site = testing::addSite(data, QStringLiteral("本町ビル"), QStringLiteral("大阪市中央区本町2-3"),
                                 {QStringLiteral("本町")});
    auto yamada = addEmployee(data, QStringLiteral("山田 太郎"));
    // One own report without a rate, two support persons without one (one of them twice).
    testing::addReport(
        data, yamada->id, DateTime::local(2025, 6, 2),
        {blockAt(
            *site, 480, QStringLiteral("配線工事"),
            {testing::companion(CompanionType::externalSupport, QStringLiteral("佐藤"), QStringLiteral("x1"), 480),
             testing::companion(CompanionType::externalSupport, QStringLiteral("鈴木"), QStringLiteral("x2"), 240)})});
    testing::addReport(data, yamada->id, DateTime::local(2025, 6, 3),
                       {blockAt(*site, 240, QStringLiteral("撤去"),
                                {testing::companion(CompanionType::externalSupport, QStringLiteral("佐藤"),
                                                    QStringLiteral("x1"), 240)})},
                       24000);

    inSiteDetail(f, site, [&](QWidget* d) {
        EXPECT_TRUE(testing::findLabel(d, "本町ビル"));
        EXPECT_TRUE(testing::findLabel(d, "住所：大阪市中央区本町2-3\n別名：本町"));
        // No start is picked, so the start button shows 未設定 and the end button shows today from
        // the fixed clock.
        EXPECT_TRUE(testing::findButton(d, "開始 未設定"));
        EXPECT_TRUE(testing::findButton(d, "終了 2025/06/20"));
        // Companions are counted by person: 佐藤 appears in both reports but counts once, giving 2.
        EXPECT_TRUE(testing::findLabel(d, "日報 2件　参加社員 1人　同行者 2人"));
        EXPECT_EQ(cellValue(d, "自社人工"), "1.50");
        EXPECT_EQ(cellValue(d, "応援人工"), "2.00");
        EXPECT_EQ(cellValue(d, "その他"), "0.00");
        EXPECT_EQ(cellValue(d, "総人工"), "3.50");
        EXPECT_EQ(cellValue(d, "自社人工代"), "算出未完了");
        EXPECT_EQ(cellValue(d, "応援人工代"), "算出未完了");
        // The total names both kinds of missing rates: one employee and two support persons.
        EXPECT_EQ(cellValue(d, "合計人工代"), "算出未完了\n（社員単価 1名未設定／応援単価 2名未設定）");
        EXPECT_TRUE(cell(d, "自社人工代")->isClickable());
        EXPECT_TRUE(cell(d, "合計人工代")->isClickable());
        EXPECT_FALSE(cell(d, "総人工")->isClickable());
        EXPECT_TRUE(testing::findLabel(cell(d, "自社人工代"), "単価を設定する ›"));
        EXPECT_TRUE(testing::findLabel(cell(d, "応援人工代"), "未設定の過去実績を確認する ›"));
        EXPECT_TRUE(testing::findLabel(cell(d, "合計人工代"), "未設定の過去実績を確認する ›"));
        EXPECT_FALSE(testing::findLabel(d, "人工が重複している可能性があります"));
        // The unknown own amount is drawn in the theme's error colour.
        EXPECT_EQ(cell(d, "自社人工代")->valueLabel()->palette().color(QPalette::WindowText), colors().error);

        // The table: one row per block, the unpriced one at ¥0.
        auto* table = d->findChild<QTableView*>(QStringLiteral("siteReportTable"));
        ASSERT_NE(table, nullptr);
        QAbstractItemModel* m = table->model();
        ASSERT_EQ(m->rowCount(), 2);
        QStringList headers;
        for (int c = 0; c < m->columnCount(); ++c) headers << m->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(headers, (QStringList{"日付", "社員", "作業内容", "作業時間", "人工", "人工代"}));
        // The unpriced block shows ¥0 rather than an unknown marker; the employee column shows
        // 送信者, the worker name these reports carry.
        const QStringList first = {"2025/06/02", "送信者", "配線工事", "8時間", "1.00", "¥0"};
        const QStringList second = {"2025/06/03", "送信者", "撤去", "4時間", "0.50", "¥12,000"};
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(m->index(0, c).data().toString(), first[c]);
            EXPECT_EQ(m->index(1, c).data().toString(), second[c]);
        }
        // The chip of the participant.
        EXPECT_TRUE(testing::findButton(d, "山田 太郎"));
    });
}

// What is painted, not only the palette: 算出未完了 in the error colour, the links in the link colour.
TEST(SiteDetail, MissingAmountsAndTheirLinksArePaintedInTheirColours) {
    testing::ProgramLook look;
    ShellFixture f;
    Data& data = f.store.data;
    auto site = testing::addSite(data, QStringLiteral("本町ビル"));
    auto yamada = addEmployee(data, QStringLiteral("山田 太郎"));
    testing::addReport(data, yamada->id, DateTime::local(2025, 6, 2),
                       {blockAt(*site, 480, QStringLiteral("配線工事"),
                                {testing::companion(CompanionType::externalSupport, QStringLiteral("佐藤"),
                                                    QStringLiteral("x1"), 480)})});
    // The grabbed image is in the cell's coordinates, so each part's rect is mapped into the cell
    // before counting.
    const auto areaOf = [](QWidget* cellWidget, QWidget* part) {
        return QRect(part->mapTo(cellWidget, QPoint()), part->size());
    };
    inSiteDetail(f, site, [&](QWidget* d) {
        for (const char* label : {"自社人工代", "応援人工代"}) {
            SummaryCell* c = cell(d, QString::fromUtf8(label));
            ASSERT_NE(c, nullptr) << label;
            const QImage image = c->grab().toImage();
            const QRect value = areaOf(c, c->valueLabel());
            EXPECT_GT(testing::pixelsOfColour(image, value, colors().error, 40), 20) << label;
            EXPECT_EQ(testing::pixelsOfColour(image, value, colors().onSurface, 40), 0) << label;
            const QString linkText =
                QString::fromUtf8(label) == "自社人工代" ? "単価を設定する ›" : "未設定の過去実績を確認する ›";
            QLabel* link = testing::findLabel(c, linkText);
            ASSERT_NE(link, nullptr) << label;
            EXPECT_GT(testing::pixelsOfColour(image, areaOf(c, link), colors().primary, 40), 20) << label;
            EXPECT_EQ(testing::pixelsOfColour(image, areaOf(c, link), colors().onSurface, 40), 0) << label;
        }
    });
}

// b rides along in a's report and also files his own report for the same day and site, both
// without a rate. Own man-days are 2.00, not 3.00: one of b's two entries adds nothing. Only the
// employee rate is missing, so support is a known ¥0 and not clickable.
TEST(SiteDetail, OwnRateMissingOnlyAndTheDuplicateLine) {
    ShellFixture f;
    Data& data = f.store.data;
    auto site = testing::addSite(data, QStringLiteral("北浜倉庫"));
    auto a = addEmployee(data, QStringLiteral("山田"));
    auto b = addEmployee(data, QStringLiteral("川口"));
    // b rode along with a without a rate, and filed his own report for that day at the site.
    testing::addReport(data, a->id, clock::now(),
                       {blockAt(*site, 480, QStringLiteral("配線"),
                                {testing::companion(CompanionType::employee, QStringLiteral("川口"), b->id, 480)})},
                       24000)
        ->worker = QStringLiteral("山田");
    testing::addReport(data, b->id, clock::now(), {blockAt(*site, 480)});

    inSiteDetail(f, site, [&](QWidget* d) {
        EXPECT_EQ(cellValue(d, "自社人工代"), "算出未完了");
        EXPECT_EQ(cellValue(d, "応援人工代"), "¥0");
        EXPECT_FALSE(cell(d, "応援人工代")->isClickable());
        EXPECT_EQ(cellValue(d, "合計人工代"), "算出未完了\n（社員単価 1名未設定）");
        EXPECT_TRUE(testing::findLabel(cell(d, "合計人工代"), "単価を設定する ›"));
        // The warning names the entry it is about: date, person, site and the report that names him.
        QLabel* warning = testing::findLabel(d, "人工が重複している可能性があります");
        ASSERT_TRUE(warning);
        const QString entry = format::date(clock::now()) + QStringLiteral("　川口　北浜倉庫　山田さんの日報（同行）");
        // The tooltip ends with the entry line: date, person, site and the report that names him
        // as companion.
        EXPECT_TRUE(warning->toolTip().endsWith(QLatin1Char('\n') + entry)) << qPrintable(warning->toolTip());
        EXPECT_TRUE(warning->accessibleDescription().contains(entry));
        EXPECT_EQ(cellValue(d, "自社人工"), "2.00");  // the duplicate adds nothing
        EXPECT_TRUE(testing::findButton(d, "山田"));
        EXPECT_TRUE(testing::findButton(d, "川口"));
    });

    // With the own rate filled in, every amount is known.
    data.reports[1]->appliedRate = 20000;
    inSiteDetail(f, site, [&](QWidget* d) {
        EXPECT_EQ(cellValue(d, "自社人工代"), "¥44,000");
        EXPECT_EQ(cellValue(d, "合計人工代"), "¥44,000");
        EXPECT_FALSE(cell(d, "合計人工代")->isClickable());
        EXPECT_FALSE(testing::findLabel(d, "単価を設定する ›"));
    });
}

// The same registered helper, rate 22,000, rides along with two employees on the same day and
// site. Both entries count: 2.00 man-days and 2 × 22,000 = ¥44,000; the warning marks one possible
// duplicate worth ¥22,000 and the employee duplicate line stays absent.
TEST(SiteDetail, AHelperNamedByTwoTeamMatesIsMarkedAndStillCounted) {
    ShellFixture f;
    Data& data = f.store.data;
    auto site = testing::addSite(data, QStringLiteral("北浜倉庫"));
    auto helper = std::make_shared<ExternalSupport>(QStringLiteral("s1"), QStringLiteral("高橋"), QString(), kNow);
    data.externalSupports.push_back(helper);
    for (const char* mate : {"山田", "川口"})
        testing::addReport(data, addEmployee(data, QString::fromUtf8(mate))->id, clock::now(),
                           {blockAt(*site, 480, QStringLiteral("配線"),
                                    {testing::companion(CompanionType::externalSupport, QStringLiteral("高橋"),
                                                        helper->id, 480, 22000)})},
                           24000);
    inSiteDetail(f, site, [&](QWidget* d) {
        EXPECT_EQ(cellValue(d, "応援人工"), "2.00");
        EXPECT_EQ(cellValue(d, "応援人工代"), "¥44,000");
        QLabel* warning = testing::findLabel(d, "応援　同日・同現場の重複の可能性 1件（¥22,000）");
        ASSERT_TRUE(warning);
        EXPECT_TRUE(warning->toolTip().endsWith(format::date(clock::now()) +
                                                QStringLiteral("　高橋　北浜倉庫　送信者さんの日報（同行）")))
            << qPrintable(warning->toolTip());
        EXPECT_FALSE(testing::findLabel(d, "人工が重複している可能性があります"));
    });
    // Another day for one of them: nothing to mark.
    data.reports[1]->date = clock::now().addDays(-1);
    inSiteDetail(f, site, [&](QWidget* d) {
        for (const QString& text : testing::labelTexts(d))
            EXPECT_FALSE(text.contains("同日・同現場")) << text.toStdString();
    });
}

// An empty site shows the placeholder address and aliases, zero counts and amounts, an empty
// table, the no-photo label without a grid, and no 不明 chip.
TEST(SiteDetail, EmptySiteShowsZerosAndNoChipsOrPhotos) {
    ShellFixture f;
    auto site = testing::addSite(f.store.data, QStringLiteral("空の現場"));
    inSiteDetail(f, site, [&](QWidget* d) {
        EXPECT_TRUE(testing::findLabel(d, "住所：未設定\n別名：なし"));
        EXPECT_TRUE(testing::findLabel(d, "日報 0件　参加社員 0人　同行者 0人"));
        for (const char* l : {"自社人工", "応援人工", "その他", "総人工"}) EXPECT_EQ(cellValue(d, l), "0.00") << l;
        for (const char* l : {"自社人工代", "応援人工代", "合計人工代"}) EXPECT_EQ(cellValue(d, l), "¥0") << l;
        EXPECT_EQ(d->findChild<QTableView*>(QStringLiteral("siteReportTable"))->model()->rowCount(), 0);
        EXPECT_TRUE(testing::findLabel(d, "写真はありません"));
        EXPECT_EQ(d->findChild<QListView*>(QStringLiteral("sitePhotoGrid")), nullptr);
        for (QAbstractButton* b : d->findChildren<QAbstractButton*>()) EXPECT_NE(b->text(), "不明");
    });
}

// Reports on 5/12 (480 minutes) and 6/1 (240) at the site, plus one at another site that never
// counts: the total is 1.50 with no period set.
TEST(SiteDetail, PeriodPickersBoundTheSummary) {
    testing::FixedClock clock(kNow);
    ShellFixture f;
    Data& data = f.store.data;
    auto site = testing::addSite(data, QStringLiteral("本町ビル"));
    auto other = testing::addSite(data, QStringLiteral("他"));
    testing::addReport(data, std::nullopt, DateTime::local(2025, 3, 1), {blockAt(*other, 60)}, 1000);
    testing::addReport(data, std::nullopt, DateTime::local(2025, 5, 12), {blockAt(*site, 480)}, 24000);
    testing::addReport(data, std::nullopt, DateTime::local(2025, 6, 1), {blockAt(*site, 240)}, 24000);
    // Answers are taken one per picker call, in order; std::nullopt acts as a cancelled picker.
    f.pickers->dateAnswers = {QDate(2025, 6, 1), QDate(2025, 5, 31), std::nullopt, QDate(2025, 5, 11)};

    inSiteDetail(f, site, [&](QWidget* d) {
        EXPECT_EQ(cellValue(d, "総人工"), "1.50");
        // 開始 starts at the site's first report; a picked date bounds the period from below.
        ASSERT_TRUE(testing::clickButton(d, "開始 未設定"));
        ASSERT_TRUE(testing::waitUntil([&] { return testing::findButton(d, "開始 2025/06/01"); }));
        // The picker's detail holds the allowed range and the initial date; with no start set, the
        // start picker opens at the site's first report, 2025-05-12.
        EXPECT_EQ(f.pickers->calls.back().detail, "2000-01-01..2025-06-20 2025-05-12");
        // From 6/1 only the 240-minute report remains: 0.50 and one report; those reports have no
        // employee, so 0 participants.
        EXPECT_EQ(cellValue(d, "総人工"), "0.50");
        EXPECT_TRUE(testing::findLabel(d, "日報 1件　参加社員 0人　同行者 0人"));

        // 終了 before 開始: not refused, simply nothing in the period.
        ASSERT_TRUE(testing::clickButton(d, "終了 2025/06/20"));
        ASSERT_TRUE(testing::waitUntil([&] { return testing::findButton(d, "終了 2025/05/31"); }));
        // The end picker's range starts at the chosen start, and it opens at the current end,
        // today.
        EXPECT_EQ(f.pickers->calls.back().detail, "2025-06-01..2025-06-20 2025-06-20");
        EXPECT_EQ(cellValue(d, "総人工"), "0.00");
        EXPECT_EQ(cellValue(d, "合計人工代"), "¥0");
        EXPECT_EQ(d->findChild<QTableView*>(QStringLiteral("siteReportTable"))->model()->rowCount(), 0);

        // Cancelling changes nothing.
        ASSERT_TRUE(testing::clickButton(d, "開始 2025/06/01"));
        // A cancelled picker changes nothing visible, so the wait is on the recorded call count
        // and its result is not asserted.
        testing::waitUntil([&] { return f.pickers->calls.size() == 3; });
        EXPECT_EQ(f.pickers->calls.back().detail, "2000-01-01..2025-06-20 2025-06-01");
        EXPECT_TRUE(testing::findButton(d, "開始 2025/06/01"));

        // The fourth answer, 5/11, with the end still at 5/31, leaves only the 5/12 report: 1.00.
        ASSERT_TRUE(testing::clickButton(d, "開始 2025/06/01"));
        ASSERT_TRUE(testing::waitUntil([&] { return testing::findButton(d, "開始 2025/05/11"); }));
        EXPECT_TRUE(testing::findLabel(d, "日報 1件　参加社員 0人　同行者 0人"));
        EXPECT_EQ(cellValue(d, "総人工"), "1.00");
    });
    // Each opening starts over: no start, today as the end.
    inSiteDetail(f, site, [&](QWidget* d) {
        EXPECT_TRUE(testing::findButton(d, "開始 未設定"));
        EXPECT_TRUE(testing::findButton(d, "終了 2025/06/20"));
    });
}

// The status box has three entries; one Down press picks 完了, which is applied to the site at once,
// logged with the new state as note, rebuilds the dialog and updates the list subtitle.
TEST(SiteDetail, StatusChangeIsSavedLoggedAndShownInTheList) {
    ShellFixture f;
    auto site = testing::addSite(f.store.data, QStringLiteral("本町ビル"), QStringLiteral("本町"));
    const std::size_t audit = f.store.data.audit.size();
    showSitesPage(f);
    inSiteDetail(f, site, [&](QWidget* d) {
        auto* status = d->findChild<QComboBox*>(QStringLiteral("siteStatus"));
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->currentText(), "進行中");
        EXPECT_EQ(status->count(), 3);
        status->setFocus();
        QPointer<QComboBox> old(status);
        QTest::keyClick(status, Qt::Key_Down);
        EXPECT_EQ(site->status, SiteStatus::completed);
        // The dialog was rebuilt and shows the saved state.
        ASSERT_TRUE(testing::waitUntil([&] { return old.isNull(); }));
        EXPECT_EQ(d->findChild<QComboBox*>(QStringLiteral("siteStatus"))->currentText(), "完了");
    });
    ASSERT_EQ(f.store.data.audit.size(), audit + 1);
    EXPECT_EQ(f.store.data.audit.back()->action, "現場状態変更");
    EXPECT_EQ(f.store.data.audit.back()->target, "本町ビル");
    EXPECT_EQ(f.store.data.audit.back()->note, "完了");
    EXPECT_EQ(rowSubtitle(f, 0), "完了　本町");
    Store reloaded;
    reloaded.load(f.root.path());
    EXPECT_EQ(reloaded.data.sites[0]->status, SiteStatus::completed);
}

// The 2025/1/10 report carries three photos: one that decodes, one whose file is absent and one
// pointing outside the photo folder; all three still appear in the grid. The second report names
// an employee id that does not exist, which produces the 不明 chip.
TEST(SiteDetail, ChipsRowsPhotosAndCellsOpenTheirDialogs) {
    testing::FixedClock clock(kNow);
    ShellFixture f;
    Data& data = f.store.data;
    auto site = testing::addSite(data, QStringLiteral("本町ビル"));
    auto yamada = addEmployee(data, QStringLiteral("山田"));
    Work w = blockAt(
        *site, 480, QStringLiteral("配線"),
        {testing::companion(CompanionType::externalSupport, QStringLiteral("佐藤"), QStringLiteral("x1"), 480)});
    // A photo that decodes, one whose file is missing and one pointing outside the photo folder.
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    // The photo file is created under the fixture's root so its relative path resolves.
    QDir().mkpath(f.root.file("photos/r1"));
    ASSERT_TRUE(picture.save(f.root.file("photos/r1/p1.jpg"), "JPEG"));
    for (const char* path : {"photos/r1/p1.jpg", "photos/r1/missing.jpg", "../outside.jpg"}) {
        Photo p;
        p.id = newUuid();
        p.path = QString::fromUtf8(path);
        p.description = QStringLiteral("  配電盤  ");
        w.photos.push_back(p);
    }
    testing::addReport(data, yamada->id, DateTime::local(2025, 1, 10), {w}, 24000);
    testing::addReport(data, QStringLiteral("gone"), DateTime::local(2025, 6, 10), {blockAt(*site, 60)}, 24000);

    inSiteDetail(f, site, [&](QWidget* d) {
        auto* grid = d->findChild<QListView*>(QStringLiteral("sitePhotoGrid"));
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->model()->rowCount(), 3);
        // The description is shown trimmed in the tooltip.
        EXPECT_EQ(grid->model()->index(0, 0).data(Qt::ToolTipRole).toString(), "配電盤");

        // A chip: that employee's reports at the site from all dates, under "{site} / {name}".
        EXPECT_EQ(closeNextDialog([&] { testing::clickButton(d, "山田"); }), "本町ビル / 山田");
        // The unknown employee's chip still opens a list, titled with an empty name.
        EXPECT_EQ(closeNextDialog([&] { testing::clickButton(d, "不明"); }), "本町ビル / ");

        // A table row and a photo open the report over the detail.
        auto* table = d->findChild<QTableView*>(QStringLiteral("siteReportTable"));
        table->scrollTo(table->model()->index(0, 0));
        EXPECT_TRUE(closeNextDialog([&] {
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                              table->visualRect(table->model()->index(0, 2)).center());
        }));
        auto* scroll = d->findChild<QScrollArea*>();
        scroll->ensureWidgetVisible(grid);
        EXPECT_TRUE(closeNextDialog([&] {
            // Row 1 is the photo whose file is missing; clicking it still opens the report.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                              grid->visualRect(grid->model()->index(1, 0)).center());
        }));

        // The unpriced support cell opens the list of unpriced support entries.
        EXPECT_TRUE(closeNextDialog([&] { testing::clickButton(d, "応援人工代"); }));
        EXPECT_TRUE(d->isVisible());
    });
}

// With this variable set to 1, the start-up steps open the detail of the first site in data order.
TEST(SiteDetail, ReviewVariableOpensTheFirstSite) {
    ShellFixture f;
    testing::addSite(f.store.data, QStringLiteral("最初の現場"));
    testing::addSite(f.store.data, QStringLiteral("次の現場"));
    testing::ScopedEnv on("KOBARUN_REVIEW_SITE_DETAIL", "1");
    QString title;
    ASSERT_TRUE(testing::withModal([&] { runStartupSteps(*f.ctx, {}); },
                                   [&](QWidget* d) {
                                       title = static_cast<Dialog*>(d)->titleLabel()->text();
                                       static_cast<QDialog*>(d)->reject();
                                   }));
    EXPECT_EQ(title, "最初の現場");
}

// Expected sizes: 1280 × 720 less 96 × 72 gives 1184 × 648; 1920 × 1200 gives 1824 × 1128, capped
// at 1240 × 980; 700 × 641 gives 604 × 569, raised to the minimum width of 640.
TEST(SiteDetail, SizeFollowsTheWindowWithinBounds) {
    ShellFixture f;
    auto site = testing::addSite(f.store.data, QStringLiteral("本町ビル"));
    struct Case {
        QSize window;
        QSize expected;
    };
    // The window less a margin of 96 × 72, within 640 × 520 and 1240 × 980 (the last window is the lowest
    // the main window allows), and never larger than the screen's free area.
    const Case cases[] = {{{1280, 720}, {1184, 648}}, {{1920, 1200}, {1240, 980}}, {{700, 641}, {640, 569}}};
    for (const Case& c : cases) {
        f.shell->resize(c.window);
        QCoreApplication::processEvents();
        ASSERT_EQ(f.shell->size(), c.window);
        inSiteDetail(f, site, [&](QWidget* d) {
            // The screen's free area less the window frame is the upper bound the dialog size is
            // compared against.
            const QSize room = d->screen()->availableGeometry().size().shrunkBy(d->windowHandle()->frameMargins());
            EXPECT_EQ(d->size(), c.expected.boundedTo(room)) << c.window.width();
            auto* table = d->findChild<QTableView*>(QStringLiteral("siteReportTable"));
            auto* header = table->horizontalHeader();
            // 作業内容 takes the spare room in a wide dialog, 社員 in a narrow one.
            const bool wide = d->width() >= 760;
            EXPECT_EQ(header->sectionResizeMode(2) == QHeaderView::Stretch, wide);
            EXPECT_EQ(header->sectionResizeMode(1) == QHeaderView::Stretch, !wide);
        });
    }
}

}  // namespace
}  // namespace kobarun
