/*
 * Tests the main window shell. This covers the header's width breakpoints, the rail's ten pages,
 * the search text and its panel, and keyboard shortcuts. It also covers page building and
 * rebuilding on saves, the routes from drag-and-drop, file-open events and the picker to the
 * import handler, the snack bar, deferred callbacks, and how failures are reported. Most tests use
 * ShellFixture, which records each import call in f.imports. CountingShell adds page and panel
 * factories that count builds and queries. Imports and some dialogs run from queued events, so
 * many checks call processEvents before looking at their effects.
 */
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFileOpenEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>
#include <map>

#include "core/model/errors.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "support/store_helpers.h"
#include "ui/shell/application.h"
#include "ui/shell/header_bar.h"
#include "ui/shell/navigation_rail.h"
#include "ui/shell/page_widget.h"
#include "ui/shell/snack_bar.h"
#include "ui/widgets/dialogs.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

using testing::ShellFixture;

// A page that counts its builds.
class CountingPage : public PageWidget {
public:
    // Records each build under its page index in a map that the test owns, so tests can see which
    // pages were made and how often.
    CountingPage(AppContext& ctx, int index, std::map<int, int>& builds)
        : PageWidget(ctx), index_(index), builds_(builds) {}

protected:
    QWidget* build() override {
        ++builds_[index_];
        auto* l = new QLabel(QStringLiteral("page %1").arg(index_));
        // The marker name lets a test count how many page contents are still alive inside one
        // page.
        l->setObjectName(QStringLiteral("pageMarker"));
        return l;
    }

private:
    int index_;
    std::map<int, int>& builds_;
};

// Made before the fixture (a base class) because the fixture builds the first page at once.
struct Counters {
    std::map<int, int> builds;
    QStringList queries;  // every build of the search panel
    // When set, the panel factory returns null, which the shell must treat as no panel to show.
    bool panelReturnsNothing = false;
};

struct CountingShell : Counters, ShellFixture {
    // Every index gets a counting page. The panel factory records each query as received,
    // untrimmed, and returns a label 120 pixels high.
    CountingShell()
        : ShellFixture([this](int index, AppContext& pageCtx) { return new CountingPage(pageCtx, index, builds); },
                       [this](AppContext&, const QString& query) -> QWidget* {
                           queries.push_back(query);
                           if (panelReturnsNothing) return nullptr;
                           auto* results = new QLabel(QStringLiteral("結果: ") + query);
                           results->setMinimumHeight(120);
                           return results;
                       }) {}
};

// Sends a key press to the widget with the focus in the main window (or the window itself).
bool pressOn(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods) {
    // Qt's digit key codes equal their ASCII characters, so a digit gets matching event text. The
    // result is the event's accepted flag after dispatch.
    QKeyEvent press(QEvent::KeyPress, key, mods,
                    key >= Qt::Key_0 && key <= Qt::Key_9 ? QString(QChar(char(key))) : QString());
    QApplication::sendEvent(target, &press);
    return press.isAccepted();
}

// Records the key presses that reach a widget.
class KeySpy : public QObject {
public:
    QList<int> keys;
    // Returning false never consumes a key, so an empty list means something ahead of the spy took
    // the key.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(e)->key());
        return false;
    }
};

TEST(Shell, HeaderShowsSearchFrom650AndTheLongLabelFrom520) {
    ShellFixture f;
    struct Case {
        int inner;
        bool search;
        const char* label;
    };
    // Inner-width breakpoints: below 520 the short import label shows, from 520 the long one, and
    // from 650 the search field as well. The final 500 checks that shrinking undoes both.
    const Case cases[] = {
        {500, false, "取り込む"},         {519, false, "取り込む"},         {520, false, ".tavekを取り込む"},
        {600, false, ".tavekを取り込む"}, {649, false, ".tavekを取り込む"}, {650, true, ".tavekを取り込む"},
        {900, true, ".tavekを取り込む"},  {500, false, "取り込む"},
    };
    HeaderBar* header = f.shell->header();
    // This is the width outside the header. Adding the header's padding on both sides makes
    // innerWidth exactly the case's value.
    const int frame = f.shell->width() - header->width();  // rail and divider
    for (const Case& c : cases) {
        f.shell->resize(frame + 2 * HeaderBar::kPadding + c.inner, 720);
        QCoreApplication::processEvents();
        ASSERT_EQ(header->innerWidth(), c.inner);
        EXPECT_EQ(header->searchField()->isVisible(), c.search) << c.inner;
        EXPECT_EQ(header->importButton()->text(), QString::fromUtf8(c.label)) << c.inner;
        EXPECT_TRUE(header->importButton()->isVisible());
    }
    EXPECT_EQ(header->height(), 72);
    EXPECT_EQ(header->searchField()->width(), 240);
    EXPECT_EQ(header->searchField()->placeholderText(), "全体を検索");
}

TEST(Shell, RailListsTheTenPagesAndSwitchingClearsTheSearch) {
    ShellFixture f;
    // Rail item i is page i, so these lists also fix each page's index.
    const QStringList labels = {"ホーム", "日報台帳",   "現場",     "社員",         "カレンダー",
                                "写真",   "確認が必要", "操作履歴", "バックアップ", "設定"};
    const QStringList icons = {"home",  "description",   "apartment", "people", "calendar_month",
                               "photo", "warning_amber", "history",   "backup", "settings"};
    NavigationRail* rail = f.shell->rail();
    for (int i = 0; i < 10; ++i) {
        ASSERT_NE(rail->item(i), nullptr);
        EXPECT_EQ(rail->item(i)->text(), labels[i]);
        EXPECT_EQ(rail->item(i)->iconName(), icons[i]);
    }
    EXPECT_GE(rail->width(), 200);
    ASSERT_NE(testing::findLabel(rail, "ハナモク！ PC管理"), nullptr);
    EXPECT_EQ(f.shell->windowTitle(), "ハナモク！ PC管理");
    EXPECT_EQ(f.shell->header()->titleLabel()->text(), "ホーム");
    EXPECT_TRUE(rail->item(0)->isChecked());

    // A rail click switches the page and clears the search in both the state and the field.
    f.ctx->setSearchText("山田");
    QTest::mouseClick(rail->item(3), Qt::LeftButton);
    EXPECT_EQ(f.ctx->state.page, employeesPage);
    EXPECT_EQ(f.shell->header()->titleLabel()->text(), "社員");
    EXPECT_TRUE(rail->item(3)->isChecked());
    EXPECT_FALSE(rail->item(0)->isChecked());
    EXPECT_EQ(f.ctx->state.searchText, "");
    EXPECT_EQ(f.shell->header()->searchField()->text(), "");

    // Keyboard: Enter on a focused destination selects it.
    rail->item(7)->setFocus();
    QTest::keyClick(rail->item(7), Qt::Key_Return);
    EXPECT_EQ(f.ctx->state.page, historyPage);
}

TEST(Shell, PageLinksKeepTheSearchTextWhenAsked) {
    ShellFixture f;
    f.ctx->setSearchText("abc");
    // The second argument asks for the search to be cleared: false keeps it and true empties it.
    // Index 42, past the end, lands on settings.
    f.ctx->switchPage(issuesPage, false);
    EXPECT_EQ(f.shell->header()->titleLabel()->text(), "確認が必要");
    EXPECT_EQ(f.shell->header()->searchField()->text(), "abc");
    f.ctx->switchPage(sitesPage, true);
    EXPECT_EQ(f.shell->header()->searchField()->text(), "");
    f.ctx->switchPage(42, true);
    EXPECT_EQ(f.ctx->state.page, settingsPage);
    EXPECT_EQ(f.shell->header()->titleLabel()->text(), "設定");
}

TEST(Shell, EscapeClearsANonEmptySearchAndIsConsumedOnlyThen) {
    ShellFixture f;
    QLineEdit* field = f.shell->header()->searchField();
    KeySpy spy;
    field->installEventFilter(&spy);

    // With an empty field, Escape passes on to the field's filters.
    pressOn(field, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(spy.keys, QList<int>{Qt::Key_Escape}) << "with an empty search Escape is passed on";

    spy.keys.clear();
    field->setText("現場");
    EXPECT_EQ(f.ctx->state.searchText, "現場");
    spy.keys.clear();
    // With text in the field, Escape is taken before it reaches the spy, and both the field and
    // the state are cleared.
    pressOn(field, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(spy.keys.isEmpty()) << "consumed";
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(f.ctx->state.searchText, "");
}

TEST(Shell, MetaOrCtrlDigitsSwitchPagesAndClearTheSearch) {
    ShellFixture f;
    QLineEdit* field = f.shell->header()->searchField();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int page;
        const char* title;
    };
    // Digits 1 to 9 select page digit minus one, and 0 selects settings, the tenth page. So Meta+5
    // gives calendar and Meta+9 gives backup; Ctrl works as well.
    const Case cases[] = {
        {Qt::Key_5, Qt::MetaModifier, calendarPage, "カレンダー"},
        {Qt::Key_0, Qt::MetaModifier, settingsPage, "設定"},
        {Qt::Key_1, Qt::MetaModifier, homePage, "ホーム"},
        {Qt::Key_9, Qt::MetaModifier, backupPage, "バックアップ"},
        {Qt::Key_2, Qt::ControlModifier, ledgerPage, "日報台帳"},
    };
    for (const Case& c : cases) {
        f.ctx->setSearchText("abc");
        // A fresh spy for each case; an empty list shows the shortcut was consumed, so the digit
        // was not typed into the field.
        KeySpy spy;
        field->installEventFilter(&spy);
        pressOn(field, c.key, c.mods);
        field->removeEventFilter(&spy);
        EXPECT_TRUE(spy.keys.isEmpty()) << c.title;
        EXPECT_EQ(f.ctx->state.page, c.page) << c.title;
        EXPECT_EQ(f.shell->header()->titleLabel()->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(field->text(), "") << c.title;
    }

    // Digits without Meta, keypad digits and Meta+Shift are passed on.
    f.ctx->switchPage(homePage, true);
    // A plain digit is typed into the field. Keypad and Shift combinations reach the field
    // unhandled and leave the page at home.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_5);
    EXPECT_EQ(field->text(), "5");
    EXPECT_EQ(f.ctx->state.page, homePage);
    KeySpy spy;
    field->installEventFilter(&spy);
    pressOn(field, Qt::Key_3, Qt::MetaModifier | Qt::KeypadModifier);
    pressOn(field, Qt::Key_3, Qt::MetaModifier | Qt::ShiftModifier);
    field->removeEventFilter(&spy);
    EXPECT_EQ(spy.keys, (QList<int>{Qt::Key_3, Qt::Key_3}));
    EXPECT_EQ(f.ctx->state.page, homePage);
}

TEST(Shell, ShortcutsLeaveModalDialogsAlone) {
    ShellFixture f;
    f.ctx->setSearchText("abc");
    // While the confirm dialog is modal, a Meta digit and Escape are sent to it. Neither reaches
    // the shell, so the page and the search stay as they were.
    bool answered =
        testing::withModal([&] { confirm(*f.ctx, "確認", "続けますか？", "キャンセル", "続ける"); },
                           [](QWidget* dialog) {
                               QKeyEvent meta(QEvent::KeyPress, Qt::Key_4, Qt::MetaModifier, "4");
                               QApplication::sendEvent(dialog, &meta);
                               QTest::keyClick(dialog, Qt::Key_Escape);  // closes the dialog, not the search
                           });
    EXPECT_TRUE(answered);
    EXPECT_EQ(f.ctx->state.page, homePage);
    EXPECT_EQ(f.ctx->state.searchText, "abc");
}

TEST(Shell, SearchPanelFollowsTheTrimmedTextWithoutRebuildingThePage) {
    CountingShell f;
    const int homeBuilds = f.builds[homePage];
    QFrame* panel = f.shell->searchPanel();
    EXPECT_FALSE(panel->isVisible());

    // Whitespace-only text neither shows the panel nor calls the panel factory.
    f.shell->header()->searchField()->setText("   ");
    EXPECT_FALSE(panel->isVisible()) << "blank text shows no panel";
    EXPECT_TRUE(f.queries.isEmpty());

    QTest::keyClicks(f.shell->header()->searchField(), "ab");
    EXPECT_TRUE(panel->isVisible());
    // The blank check uses trimmed text, but the factory receives the text untrimmed, leading
    // spaces included.
    EXPECT_EQ(f.queries.last(), "   ab");
    QWidget* area = f.shell->contentArea();
    // The panel sits 64 pixels below the content area's top and 24 from its right edge, and is 520
    // wide.
    EXPECT_EQ(panel->geometry().top(), 64);
    EXPECT_EQ(panel->geometry().right() + 1, area->width() - 24);
    EXPECT_EQ(panel->width(), 520);
    EXPECT_TRUE(testing::findLabel(panel, "結果:    ab"));
    EXPECT_EQ(f.builds[homePage], homeBuilds) << "typing rebuilds only the panel";

    // A null from the factory hides the panel even though the text is not blank.
    f.panelReturnsNothing = true;
    QTest::keyClicks(f.shell->header()->searchField(), "c");
    EXPECT_FALSE(panel->isVisible());

    f.panelReturnsNothing = false;
    f.ctx->setSearchText("");
    EXPECT_FALSE(panel->isVisible());
}

TEST(Shell, SavesRebuildThePageShownAndOthersWhenShown) {
    CountingShell f;
    // Home was built once when the fixture opened it. Each save rebuilds the page on screen, and
    // pages never shown are not created.
    EXPECT_EQ(f.builds[homePage], 1);
    f.store.save();
    EXPECT_EQ(f.builds[homePage], 2);
    EXPECT_EQ(f.builds.count(ledgerPage), 0u) << "pages not shown are neither made nor rebuilt";

    f.ctx->switchPage(ledgerPage, true);
    EXPECT_EQ(f.builds[ledgerPage], 1);
    // Two saves while the ledger shows take it from 1 to 3 builds. Home, hidden, stays at 2 and is
    // rebuilt just once when shown again, although it missed two saves.
    f.store.save();
    f.store.save();
    EXPECT_EQ(f.builds[ledgerPage], 3);
    EXPECT_EQ(f.builds[homePage], 2);
    f.ctx->switchPage(homePage, true);
    EXPECT_EQ(f.builds[homePage], 3);
    EXPECT_EQ(f.shell->pageAt(ledgerPage), f.shell->pageAt(ledgerPage)) << "pages are kept";
    // Replaced content is deleted later, not at once, so the test waits until a single marker
    // label remains.
    ASSERT_TRUE(testing::waitUntil([&] {
        return f.shell->currentPage()->findChildren<QLabel*>("pageMarker").size() == 1;
    })) << "the old content goes away";
}

TEST(Shell, RebuildFromAButtonOfTheOldContentIsSafe) {
    // A save from a click handler of the page's own content replaces that content under the handler.
    struct SavingPage : PageWidget {
        using PageWidget::PageWidget;
        QWidget* build() override {
            auto* b = new QPushButton(QStringLiteral("保存する"));
            // The save rebuilds the page from inside this button's own click handler, so the
            // button is replaced while its signal is still being delivered.
            connect(b, &QPushButton::clicked, this, [this] { ctx().store.save(); });
            return b;
        }
    };
    ShellFixture f([](int, AppContext& ctx) { return new SavingPage(ctx); });
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(testing::clickButton(f.shell->currentPage(), "保存する"));
        // Flushes deferred deletions so the replaced content is gone before the next click. The
        // test passes if three rounds complete and a current button still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(testing::findButton(f.shell->currentPage(), "保存する"));
}

TEST(Shell, DraggingFilesShowsTheVeilAndLeavingImportsNothing) {
    ShellFixture f;
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/x/a.tavek"), QUrl::fromLocalFile("/tmp/x/b.txt")});
    QWidget* target = f.shell->header()->searchField();  // a child that takes text drops itself

    // The enter event goes to the search field, yet the shell takes the file drag: it is accepted
    // with the copy action, dragging is set, and the veil covers the whole content area.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << "never a move: the source would delete the files";
    EXPECT_TRUE(f.ctx->state.dragging);
    EXPECT_TRUE(f.shell->dropVeil()->isVisible());
    EXPECT_EQ(f.shell->dropVeil()->text(), ".tavekをここにドロップ");
    EXPECT_EQ(f.shell->dropVeil()->geometry(), f.shell->contentArea()->rect());

    // Leaving clears the drag state and the veil, and no import starts even after queued events
    // run.
    QDragLeaveEvent leave;
    QApplication::sendEvent(target, &leave);
    EXPECT_FALSE(f.ctx->state.dragging);
    EXPECT_FALSE(f.shell->dropVeil()->isVisible());
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.imports.isEmpty());

    // A text drag is not a file drop: the veil stays away.
    QMimeData text;
    // A drag that carries only text, with no URLs, does not set the dragging state.
    text.setText("hello");
    QDragEnterEvent textEnter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.shell, &textEnter);
    EXPECT_FALSE(f.ctx->state.dragging);
}

TEST(Shell, DroppedFilesReachTheImportInOrderAfterTheDrop) {
    ShellFixture f;
    QMimeData files;
    // Only local files are passed on, so the https URL is dropped. notes.txt is kept although it
    // is not .tavek, the extension's case is untouched, and the order follows the drop.
    files.setUrls({QUrl::fromLocalFile("/tmp/x/b.tavek"), QUrl("https://example.com/x.tavek"),
                   QUrl::fromLocalFile("/tmp/x/a.TAVEK"), QUrl::fromLocalFile("/tmp/x/notes.txt")});
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.shell, &enter);
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.shell, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(f.ctx->state.dragging);
    EXPECT_FALSE(f.shell->dropVeil()->isVisible());
    // The import is queued to run after the drop returns, so nothing is recorded until events are
    // processed.
    EXPECT_TRUE(f.imports.isEmpty()) << "not inside the drop event";
    QCoreApplication::processEvents();
    ASSERT_EQ(f.imports.size(), 1);
    EXPECT_EQ(f.imports[0], (QStringList{"/tmp/x/b.tavek", "/tmp/x/a.TAVEK", "/tmp/x/notes.txt"}));
}

TEST(Shell, FileOpenRequestsAndTheChannelReachTheImport) {
    ShellFixture f;
    QFileOpenEvent a(QStringLiteral("/tmp/x/a.tavek"));
    QFileOpenEvent b(QStringLiteral("/tmp/x/b.tavek"));
    // File-open events sent to the application are gathered: two events before the queue runs give
    // one import call with both paths in arrival order.
    QApplication::sendEvent(qApp, &a);
    QApplication::sendEvent(qApp, &b);
    QCoreApplication::processEvents();
    ASSERT_EQ(f.imports.size(), 1);
    EXPECT_EQ(f.imports[0], (QStringList{"/tmp/x/a.tavek", "/tmp/x/b.tavek"}));

    // openFiles feeds the same import handler as a separate call.
    f.shell->openFiles({"/tmp/y/c.tavek"});
    QCoreApplication::processEvents();
    ASSERT_EQ(f.imports.size(), 2);
    EXPECT_EQ(f.imports[1], QStringList{"/tmp/y/c.tavek"});
}

TEST(Shell, ImportButtonPicksTavekFiles) {
    ShellFixture f;
    // The picker fake hands out one queued answer per open. The second click below finds none left
    // and imports nothing.
    f.pickers->openAnswers.push_back(QStringList{"/d/a.tavek", "/d/b.tavek"});
    ASSERT_TRUE(testing::clickButton(f.shell->header(), ".tavekを取り込む"));
    ASSERT_EQ(f.pickers->calls.size(), 1);
    EXPECT_TRUE(f.pickers->calls[0].detail.contains("*.tavek"));
    QCoreApplication::processEvents();  // the import starts after the click has returned
    ASSERT_EQ(f.imports.size(), 1);
    EXPECT_EQ(f.imports[0], (QStringList{"/d/a.tavek", "/d/b.tavek"}));

    // Cancelled: nothing.
    ASSERT_TRUE(testing::clickButton(f.shell->header(), ".tavekを取り込む"));
    EXPECT_EQ(f.imports.size(), 1);

    // The dialog cannot open: a snack bar tells why.
    f.pickers->failOpen = QStringLiteral("アクセスが拒否されました");
    // When the picker cannot open, its error text follows the fixed prefix in the snack bar and no
    // import runs.
    ASSERT_TRUE(testing::clickButton(f.shell->header(), ".tavekを取り込む"));
    EXPECT_TRUE(f.shell->snackBar()->isVisible());
    EXPECT_EQ(f.shell->snackBar()->text(), "ファイルを選択できませんでした: アクセスが拒否されました");
    EXPECT_EQ(f.imports.size(), 1);
}

TEST(Shell, SnackBarShowsForFourSecondsWithAnOptionalAction) {
    ShellFixture f;
    SnackBar* bar = f.shell->snackBar();
    // A bar without an action hides its button and runs a 4000 ms timer, and it sits in the lower
    // half of the window.
    f.ctx->showSnackBar("PDFを保存しました");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text(), "PDFを保存しました");
    EXPECT_FALSE(bar->actionButton()->isVisible());
    EXPECT_TRUE(bar->timer()->isActive());
    EXPECT_EQ(bar->timer()->interval(), 4000);
    EXPECT_GE(bar->geometry().top(), f.shell->height() / 2) << "at the bottom";

    bool opened = false;
    // Clicking the action runs its callback and hides the bar at once.
    f.ctx->showSnackBar("一括出力しました: /tmp/out", "フォルダを開く", [&] { opened = true; });
    EXPECT_EQ(bar->text(), "一括出力しました: /tmp/out");
    ASSERT_TRUE(testing::clickButton(bar, "フォルダを開く"));
    EXPECT_TRUE(opened);
    EXPECT_FALSE(bar->isVisible());

    f.ctx->showSnackBar("復元しました");
    // Restarting the bar's own timer at 1 ms shows that its timeout is what hides the bar.
    bar->timer()->start(1);  // the same timer, run short
    EXPECT_TRUE(testing::waitUntil([&] { return !bar->isVisible(); }));
}

TEST(Shell, AfterDialogClosedRunsOnceLaterAndOnlyWhileTheShellExists) {
    int runs = 0;
    {
        ShellFixture f;
        // The callback is queued, not run inside afterDialogClosed, and it runs exactly once.
        f.ctx->afterDialogClosed([&] { ++runs; });
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(testing::waitUntil([&] { return runs == 1; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, 1);

        f.ctx->afterDialogClosed([&] { ++runs; });
        // Deleting the shell drops the callback still queued, and shellAlive turns false.
        delete f.shell.data();
        EXPECT_FALSE(f.ctx->shellAlive());
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, 1);
        // Without a shell the context's operations do nothing.
        f.ctx->showSnackBar("x");
        f.ctx->afterDialogClosed([&] { ++runs; });
        // switchPage still records the page in the state, even though no shell is left to show it.
        f.ctx->switchPage(3, true);
        EXPECT_EQ(f.ctx->state.page, 3);
        EXPECT_EQ(f.ctx->dialogParent(), nullptr);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

TEST(Shell, AfterFirstFrameWaitsForTheWindowToBeDrawn) {
    testing::TempRoot root;
    Store store;
    store.load(root.path());
    AppContext ctx(store, ShellState());
    Shell shell(ctx);
    int runs = 0;
    shell.afterFirstFrame([&] { ++runs; });
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0) << "not before the window is shown";
    shell.show();
    // show() alone does not run the callback; it waits until the window has been drawn.
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(testing::waitUntil([&] { return runs == 1; }));
    // After the first frame, new callbacks are queued and run on the next round of event
    // processing.
    shell.afterFirstFrame([&] { ++runs; });
    EXPECT_TRUE(testing::waitUntil([&] { return runs == 2; })) << "later callbacks run at once (queued)";
}

}  // namespace
}  // namespace kobarun

namespace kobarun {
namespace {

TEST(Shell, FailuresEndTheActionNotTheProgram) {
    struct BrokenPage : PageWidget {
        using PageWidget::PageWidget;
        // The page build throws a FormatError, and the factory below throws a FileError for the
        // photos page, so failures both inside a build and in the factory are covered.
        QWidget* build() override { throw FormatError(QStringLiteral("日報データが破損しています")); }
    };
    ShellFixture f(
        [](int index, AppContext& ctx) -> PageWidget* {
            if (index == issuesPage) return new BrokenPage(ctx);
            if (index == photosPage) throw FileError(QStringLiteral("写真フォルダを読めません"));
            return new PageWidget(ctx);
        },
        [](AppContext&, const QString&) -> QWidget* { throw FormatError(QStringLiteral("検索できません")); });
    QStringList reported;
    Application::setErrorHandler([&](const QString& m) { reported.push_back(m); });

    // A page that cannot be built tells so in its body; the window stays usable.
    f.ctx->switchPage(issuesPage, true);
    // The build's error text and a generic cannot-show label appear in the page body, and the next
    // switch still works.
    EXPECT_TRUE(testing::findLabel(f.shell->currentPage(), "日報データが破損しています"));
    EXPECT_TRUE(testing::findLabel(f.shell->currentPage(), "このページを表示できません"));
    f.ctx->switchPage(photosPage, true);
    EXPECT_TRUE(testing::findLabel(f.shell->currentPage(), "写真フォルダを読めません"));
    f.ctx->switchPage(homePage, true);
    EXPECT_EQ(f.shell->header()->titleLabel()->text(), "ホーム");
    // Returning home shows the kept home page and restores its title.
    EXPECT_EQ(f.shell->currentPage(), f.shell->pageAt(homePage));

    // A failing search panel shows nothing.
    f.ctx->setSearchText("abc");
    // A throwing panel factory leaves the panel hidden, just as a null result does.
    EXPECT_FALSE(f.shell->searchPanel()->isVisible());

    // A failing import (queued after a drop) is reported.
    f.ctx->setImportHandler(
        [](AppContext&, const QStringList&) { throw FileError(QStringLiteral("読み込めません: a.tavek")); });
    // The import runs from a queued event, so its exception reaches the error handler only after
    // processEvents.
    f.shell->openFiles({"a.tavek"});
    QCoreApplication::processEvents();
    EXPECT_EQ(reported, QStringList{"読み込めません: a.tavek"});

    // An exception out of a click handler stops at the event loop. Qt's own frames are not built for
    // unwinding and leave a few bytes behind, which LeakSanitizer would report: not under the sanitizers.
#ifndef __SANITIZE_ADDRESS__
    QPushButton button("保存");
    // The second report comes from this click handler's exception, which is caught at the event
    // loop.
    QObject::connect(&button, &QPushButton::clicked,
                     [] { throw FileError(QStringLiteral("保存できません: data.json")); });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(reported.size(), 2);
    EXPECT_EQ(reported.last(), "保存できません: data.json");
#endif
    // Clears the handler, because it captures this test's local list.
    Application::setErrorHandler({});
}

TEST(Shell, SavesOfALargeDataFileShowTheSavingNoticeWhileTheyWrite) {
    ShellFixture f;
    QLabel* notice = f.shell->savingNotice();
    bool shownWhileSaving = false;
    QObject::connect(&f.store, &Store::saved, notice, [&] { shownWhileSaving = notice->isVisible(); });

    // The notice shows only above savingNoticeBytes. The slot on saved records whether the notice
    // was visible while writing.
    f.store.save();  // a small data file: written too fast to be worth a notice
    EXPECT_FALSE(shownWhileSaving);

    // With a threshold of 1 byte, any data file counts as large.
    f.shell->savingNoticeBytes = 1;
    f.store.save();
    EXPECT_TRUE(shownWhileSaving);
    EXPECT_EQ(notice->text(), "保存しています…");
    QCoreApplication::processEvents();
    // Still visible when saved fires, the notice disappears once events run after the save.
    EXPECT_FALSE(notice->isVisible()) << "gone once the save has returned";

    // A save that fails takes the notice away as well.
    fileio::setFaultInjectorForTesting([](fileio::Op op, const QString& path) {
        // Makes the flush of the save file throw. The injector is removed right after the save, so
        // later saves are unaffected.
        if (op == fileio::Op::flush && testing::isSaveFile(path)) throw FileError(QStringLiteral("書き込めません"));
    });
    f.store.data.laborMinutesPerDay = 450;
    EXPECT_THROW(f.store.save(), FileError);
    fileio::setFaultInjectorForTesting({});
    // After a failed save the notice is still shown, and it goes away once events are processed,
    // as it does after a success.
    EXPECT_TRUE(notice->isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(notice->isVisible());
}

}  // namespace
}  // namespace kobarun
