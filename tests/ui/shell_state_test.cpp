/*
 * Checks how the shell's starting state comes from environment variables, the clock and the store,
 * and what the startup steps do. The start page is parsed from text and clamped to the ten pages,
 * and the initial calendar and ledger values come from a fixed clock. A month variable can switch
 * the ledger to its attendance sheet, and a report is chosen by id prefix. The startup steps
 * preset the search, queue imports and run the daily backup in the background. Each variable is
 * set through ScopedEnv, so ShellState::initial reads it while it is in place.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include "core/storage/background_backup.h"
#include "core/storage/store.h"
#include "support/scoped_env.h"
#include "support/store_helpers.h"
#include "ui/shell/header_bar.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/snack_bar.h"
#include "ui/shell/startup.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

TEST(ShellState, StartPageComesFromTheReviewVariableLimitedToTheTenPages) {
    // Trimmed integer text is clamped into pages 0 to 9, so 12 and an overlong number give
    // settings and -1 gives home. Text that is not a plain integer, such as a fraction, an
    // exponent, a blank or a letter, also gives home.
    const std::pair<const char*, int> cases[] = {
        {"12", settingsPage}, {"-1", homePage},
        {"x", homePage},      {"", homePage},
        {"0", homePage},      {"9", settingsPage},
        {"4", calendarPage},  {" 3 ", employeesPage},
        {"2.5", homePage},    {"99999999999999", settingsPage},
        {"1e3", homePage},
    };
    for (const auto& [text, page] : cases) {
        EXPECT_EQ(startPageFromText(QString::fromLatin1(text)), page) << text;
        // The same text read from the environment must give the same page from
        // ShellState::initial, which reads the variable at call time.
        testing::ScopedEnv env("KOBARUN_REVIEW_PAGE", text);
        EXPECT_EQ(ShellState::initial().page, page) << text;
    }
    qunsetenv("KOBARUN_REVIEW_PAGE");
    EXPECT_EQ(ShellState::initial().page, homePage);
}

TEST(ShellState, StartValues) {
    // The fixed clock pins the current time, so the calendar month is the first day of that month.
    testing::FixedClock clock(DateTime::local(2025, 5, 17, 9, 30));
    const ShellState s = ShellState::initial();
    EXPECT_FALSE(s.dragging);
    EXPECT_EQ(s.calendarMonth, QDate(2025, 5, 1));
    EXPECT_FALSE(s.calendarEmployeeId);
    EXPECT_EQ(s.ledgerPeriod, LedgerPeriod::thisMonth);
    EXPECT_EQ(s.ledgerView, LedgerView::reports);
    EXPECT_FALSE(s.customStart);
    EXPECT_FALSE(s.customEnd);
    EXPECT_TRUE(s.searchText.isEmpty());
    EXPECT_TRUE(s.expandedCompanyIds.isEmpty());
}

TEST(ShellState, ReviewAttendanceMonthOpensTheAttendanceSheetOfThatMonth) {
    {
        testing::ScopedEnv env("KOBARUN_REVIEW_ATTENDANCE_MONTH", "2024-02");
        const ShellState s = ShellState::initial();
        EXPECT_EQ(s.ledgerView, LedgerView::attendance);
        EXPECT_EQ(s.attendanceMonth, QDate(2024, 2, 1));
    }
    // Only a valid year-month written with a hyphen switches the ledger to attendance. An empty
    // value, month 13, a slash separator or plain text leave the reports view and an invalid
    // month.
    for (const char* text : {"", "2024-13", "2024/02", "x"}) {
        testing::ScopedEnv env("KOBARUN_REVIEW_ATTENDANCE_MONTH", text);
        const ShellState s = ShellState::initial();
        EXPECT_EQ(s.ledgerView, LedgerView::reports) << text;
        EXPECT_FALSE(s.attendanceMonth.isValid()) << text;
    }
}

TEST(ShellState, TheShellStartsOnTheStatePage) {
    testing::ScopedEnv env("KOBARUN_REVIEW_PAGE", "12");
    testing::ShellFixture f({}, {}, ShellState::initial());
    EXPECT_EQ(f.shell->header()->titleLabel()->text(), "設定");
    // pageInfo sends an index outside 0 to 9 to settings at either end, unlike the start-page
    // parser, which sends -1 to home.
    EXPECT_EQ(pageInfo(12).label, "設定");
    EXPECT_EQ(pageInfo(-1).label, "設定");
}

TEST(Startup, ReviewReportIsTheFirstWithTheIdPrefixElseTheFirst) {
    Data data;
    // With no reports the result is null. Otherwise the first report in list order whose id starts
    // with the prefix wins: ab picks ab12-2 over ab99-3, and ab9 finds only ab99-3. No match, or
    // the empty prefix, gives the first report.
    EXPECT_EQ(reviewReport(data, "ab"), nullptr);
    for (const char* id : {"0f3c-1", "ab12-2", "ab99-3"}) {
        auto r = std::make_shared<Report>();
        r->id = QString::fromLatin1(id);
        data.reports.push_back(r);
    }
    EXPECT_EQ(reviewReport(data, "ab")->id, "ab12-2");
    EXPECT_EQ(reviewReport(data, "ab9")->id, "ab99-3");
    EXPECT_EQ(reviewReport(data, "zz")->id, "0f3c-1") << "no match opens the first report";
    EXPECT_EQ(reviewReport(data, "")->id, "0f3c-1");
}

TEST(Startup, StepsPutTheReviewQueryInTheFieldAndStartTheImportWithoutWaiting) {
    testing::ScopedEnv query("KOBARUN_REVIEW_SEARCH_QUERY", "山田");
    testing::ShellFixture f;
    // The query reaches both field and state at once, while the import is queued. The list stays
    // empty until events run, then holds one call with the paths in their given order and case.
    runStartupSteps(*f.ctx, {"a.TAVEK", "c.tavek"});
    EXPECT_EQ(f.shell->header()->searchField()->text(), "山田");
    EXPECT_EQ(f.ctx->state.searchText, "山田");
    EXPECT_TRUE(f.imports.isEmpty()) << "started, not waited for";
    QCoreApplication::processEvents();
    ASSERT_EQ(f.imports.size(), 1);
    EXPECT_EQ(f.imports[0], (QStringList{"a.TAVEK", "c.tavek"}));

    // No files and an empty query: nothing starts and the field stays as it is.
    testing::ScopedEnv empty("KOBARUN_REVIEW_SEARCH_QUERY", "");
    // Preset text shows that an empty query variable leaves the search untouched, and an empty
    // file list queues no import.
    f.ctx->setSearchText("x");
    runStartupSteps(*f.ctx, {});
    QCoreApplication::processEvents();
    EXPECT_EQ(f.imports.size(), 1);
    EXPECT_EQ(f.ctx->state.searchText, "x");
}

TEST(Startup, TheDailyBackupIsWrittenBehindTheUsableWindowAndATroubleIsTold) {
    testing::ShellFixture f;
    // Clearing the last backup time makes the daily backup due again.
    f.store.change(OnSaveFailure::keep, [&] { f.store.data.lastBackupAt.reset(); });
    ASSERT_TRUE(f.store.dailyBackupDue());
    const auto archives = testing::backupsEnding(f.store, ".kobarun-backup").size();
    {
        SCOPED_TRACE("written");
        QSignalSpy finished(&f.ctx->dailyBackup(), &BackgroundBackup::finished);
        runStartupSteps(*f.ctx, {});
        // The notice is visible as soon as the steps return, while the archive is still being
        // written in the background; the finished signal is awaited for up to 30 seconds.
        EXPECT_TRUE(f.shell->backupNotice()->isVisible());
        // The steps returned at once: the window is usable while the archive is written.
        ASSERT_TRUE(finished.wait(30000));
        EXPECT_FALSE(f.shell->backupNotice()->isVisible());
        EXPECT_EQ(testing::backupsEnding(f.store, ".kobarun-backup").size(), archives + 1);
        EXPECT_FALSE(f.store.dailyBackupDue());
        EXPECT_FALSE(f.store.startupBackupError.has_value());
    }
    {
        SCOPED_TRACE("failed");
        f.store.change(OnSaveFailure::keep, [&] { f.store.data.lastBackupAt.reset(); });
        // Writes to the backup's temporary file fail, so no new archive appears and the count
        // stays one above the start. The message is kept on the store and shown in the snack bar,
        // and the backup stays due.
        testing::FaultScope fault([](fileio::Op op, const QString& path) {
            return op == fileio::Op::write && path.endsWith(".kobarun-backup.tmp");
        });
        QSignalSpy failed(&f.ctx->dailyBackup(), &BackgroundBackup::failed);
        runStartupSteps(*f.ctx, {});
        ASSERT_TRUE(failed.wait(30000));
        EXPECT_FALSE(f.shell->backupNotice()->isVisible());
        ASSERT_TRUE(f.store.startupBackupError.has_value());
        EXPECT_TRUE(f.store.startupBackupError->contains("テスト用の障害"));
        EXPECT_TRUE(f.shell->snackBar()->text().startsWith("自動バックアップに失敗しました: "))
            << f.shell->snackBar()->text().toStdString();
        EXPECT_EQ(testing::backupsEnding(f.store, ".kobarun-backup").size(), archives + 1);
        EXPECT_TRUE(f.store.dailyBackupDue());
    }
}

}  // namespace
}  // namespace kobarun
