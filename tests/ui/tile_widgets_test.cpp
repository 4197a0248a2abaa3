#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QtTest/QTest>

#include "core/storage/store.h"
#include "support/report_builders.h"
#include "support/temp_root.h"
#include "ui/widgets/photo_grid.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/tiles.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

// Enter and the keypad's Enter click a tile; a tile that is not interactive takes neither keys nor clicks.
TEST(TileButton, EnterClicksAndANonInteractiveTileIgnoresInput) {
    struct Case {
        bool interactive;
        Qt::KeyboardModifiers modifiers;
        int clicks;
    };
    const Case cases[] = {{true, Qt::NoModifier, 3}, {true, Qt::KeypadModifier, 3}, {false, Qt::NoModifier, 0}};
    for (const Case& c : cases) {
        TileButton tile;
        tile.resize(120, 48);
        tile.setInteractive(c.interactive);
        tile.show();
        QSignalSpy clicked(&tile, &QAbstractButton::clicked);
        QTest::keyClick(&tile, Qt::Key_Return, c.modifiers);
        QTest::keyClick(&tile, Qt::Key_Enter, c.modifiers);
        QTest::mouseClick(&tile, Qt::LeftButton, Qt::NoModifier, QPoint(60, 24));
        EXPECT_EQ(clicked.size(), c.clicks) << c.interactive << " " << int(c.modifiers);
        EXPECT_EQ(tile.focusPolicy(), c.interactive ? Qt::TabFocus : Qt::NoFocus);
    }
}

// The focus ring: always while focused, or only when Tab brought the focus, as the tile asks.
TEST(TileButton, FocusRingFollowsItsRule) {
    testing::ProgramLook look;
    struct Case {
        TileButton::FocusRing rule;
        Qt::FocusReason reason;
        bool ring;
    };
    const Case cases[] = {
        {TileButton::FocusRing::whenFocused, Qt::OtherFocusReason, true},
        {TileButton::FocusRing::whenFocused, Qt::TabFocusReason, true},
        {TileButton::FocusRing::fromKeyboard, Qt::TabFocusReason, true},
        {TileButton::FocusRing::fromKeyboard, Qt::BacktabFocusReason, true},
        {TileButton::FocusRing::fromKeyboard, Qt::OtherFocusReason, false},
        {TileButton::FocusRing::fromKeyboard, Qt::MouseFocusReason, false},
    };
    for (const Case& c : cases) {
        QWidget window;
        auto* tile = new TileButton(&window);
        tile->setGeometry(10, 10, 120, 48);
        tile->setFocusRing(c.rule);
        window.resize(140, 68);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Activating the window may have given it the focus already.
        tile->clearFocus();
        tile->setFocus(c.reason);
        ASSERT_TRUE(tile->hasFocus());
        const QImage image = tile->grab().toImage();
        // The ring is two pixels of the primary colour along the edges.
        const int ringPixels = testing::pixelsOfColour(image, QRect(0, 20, 3, 8), colors().primary, 40);
        EXPECT_EQ(ringPixels > 0, c.ring) << int(c.rule) << " " << int(c.reason);
    }
}

// A grid that grows with its rows shows every tile without scrolling, at widths that divide evenly into
// columns too (where a row filling the width exactly would wrap its last tile).
TEST(PhotoGrid, GrowingGridHoldsEveryRowAtAnyWidth) {
    testing::TempRoot root;
    Store store;
    store.load(root.path());
    std::vector<PhotoRef> photos;
    Work w = testing::workBlock(60);
    for (int i = 0; i < 10; ++i) {
        Photo p;
        p.id = QStringLiteral("p%1").arg(i);
        p.path = QStringLiteral("photos/r/p%1.jpg").arg(i);
        w.photos.push_back(p);
    }
    auto report = testing::addReport(store.data, std::nullopt, DateTime::local(2025, 5, 1), {w});
    for (int i = 0; i < 10; ++i) photos.push_back({report, 0, i});

    ThumbnailCache thumbnails;
    for (const int width : {724, 725, 723, 576, 400}) {
        PhotoGrid grid(new PhotoModel(store, photos), &thumbnails);
        grid.setMaxTile(180);
        grid.setGrowsToContent(true);
        grid.resize(width, grid.heightForWidth(width));
        grid.show();
        QCoreApplication::processEvents();
        const int columns = grid.columns();
        EXPECT_EQ(columns, (width + 180 + PhotoGrid::kSpacing - 1) / (180 + PhotoGrid::kSpacing)) << width;
        // The first row holds `columns` tiles, and every tile lies inside the grid.
        const QRect first = grid.visualRect(grid.model()->index(0, 0));
        const QRect lastOfRow = grid.visualRect(grid.model()->index(columns - 1, 0));
        EXPECT_EQ(lastOfRow.top(), first.top()) << width;
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(grid.viewport()->rect().contains(grid.visualRect(grid.model()->index(i, 0))))
                << width << " " << i;
    }
}

}  // namespace
}  // namespace kobarun
