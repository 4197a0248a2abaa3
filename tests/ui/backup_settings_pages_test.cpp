/*
 * Exercises the backup and settings pages through the shell fixture: making a backup now, and
 * restoring from the data root's archives or from a chosen external folder. It also covers the
 * settings rows for the man-day basis, the submission start date, the external folder and the
 * licence notices. Tests queue each modal dialog's answer before the click that opens it, then
 * check the driver's done() and its unexpected list. A fixed clock makes the times in labels and
 * archive listings exact. FaultScope filters make chosen file operations fail, and the stored data
 * file's text is compared before and after a failure to show nothing was written.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include "core/calendar/calendar_logic.h"
#include "core/model/format.h"
#include "core/model/models.h"
#include "core/output/assets.h"
#include "core/storage/data_file.h"
#include "core/storage/external_backup.h"
#include "core/storage/file_io.h"
#include "core/storage/zip_archive.h"
#include "dialog_driver.h"
#include "page_helpers.h"
#include "support/record_builders.h"
#include "support/report_builders.h"
#include "support/scoped_env.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"
#include "ui/pages/settings/backup_settings_pages.h"
#include "ui/shell/snack_bar.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

using testing::FixedClock;
using testing::onPage;
using testing::ShellFixture;

// Empty when the label is missing or hidden, so a hidden line such as startupBackupError reads as
// an empty string.
QString labelNamed(ShellFixture& f, const char* name) {
    auto* l = testing::pageContent(f)->findChild<QLabel*>(QString::fromLatin1(name));
    return l && l->isVisible() ? l->text() : QString();
}

// Runs the restore dialogs, choosing the entry whose name is `fileName` and answering the confirmation
// with `confirmWith`; `afterwards` answers the message that follows a confirmed restore. Returns the
// entries the selection offered.
QStringList restoreVia(ShellFixture& f, const QString& fileName, const char* confirmWith = "復元する",
                       std::function<void(QWidget*)> afterwards = {}) {
    testing::DialogDriver dialogs;
    QStringList entries;
    // The answer picks the last entry ending in a full-width space and the file name. With no
    // match it closes the dialog and still returns what was offered, so callers can inspect the
    // list without restoring.
    testing::answerNextModal("復元するバックアップを選択", [&, fileName, confirmWith](QWidget* d) {
        entries = testing::listEntries(d);
        QString pick;
        for (const QString& e : entries)
            if (e.endsWith(QStringLiteral("　") + fileName)) pick = e;
        if (pick.isEmpty()) {
            d->close();
            return;
        }
        // Queued before the entry is clicked, because the click is what opens the confirmation;
        // afterwards is queued after it, for the message that follows a confirmed restore.
        testing::answerNextModal("バックアップから復元しますか？", [confirmWith](QWidget* c) {
            EXPECT_TRUE(testing::findLabel(
                c, "現在の状態を安全バックアップしてから復元します。破損がある場合は変更しません。"));
            testing::clickButton(c, QString::fromUtf8(confirmWith));
        });
        if (afterwards) testing::answerNextModal(afterwards);
        testing::clickListEntry(d, pick);
    });
    // Opens the selection from the context directly, without the page's button.
    chooseBackup(*f.ctx);
    EXPECT_TRUE(dialogs.done());
    EXPECT_TRUE(dialogs.unexpected.isEmpty()) << dialogs.unexpected.join(", ").toStdString();
    return entries;
}

TEST(BackupPage, ShowsWhereAndWhenAndBacksUpNow) {
    // The quarter-second on the clock does not reach the label, which shows whole seconds.
    FixedClock clock(DateTime::local(2025, 5, 3, 8, 30, 0, 250000));
    ShellFixture f({}, {}, onPage(backupPage));
    EXPECT_EQ(labelNamed(f, "backupRoot"), "保存先: " + QDir::toNativeSeparators(f.store.root()));
    EXPECT_EQ(labelNamed(f, "lastBackup"), "最終実行: 2025/05/03 08:30:00");
    EXPECT_TRUE(testing::findLabel(testing::pageContent(f), "24時間ごと・7世代を安全に保持します。"));
    EXPECT_EQ(labelNamed(f, "startupBackupError"), "");

    // The archive count is taken before and after the click, so only that click's new archive is
    // counted.
    const auto before = testing::backupsEnding(f.store, ".kobarun-backup").size();
    clock.set(DateTime::local(2025, 5, 3, 9, 15, 42));
    ASSERT_TRUE(testing::clickButton(testing::pageContent(f), "今すぐバックアップ"));
    EXPECT_EQ(testing::backupsEnding(f.store, ".kobarun-backup").size(), before + 1);
    EXPECT_EQ(labelNamed(f, "lastBackup"), "最終実行: 2025/05/03 09:15:42");
    EXPECT_EQ(f.store.data.audit.back()->action, "バックアップ");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the progress is gone";

    // A failure leaves the time and tells why in a snack bar; the start-up failure line shows until then.
    f.store.startupBackupError = QStringLiteral("ディスクがいっぱいです");
    // rebuild makes the page read the start-up error just stored.
    f.ctx->rebuild();
    EXPECT_EQ(labelNamed(f, "startupBackupError"), "起動時の自動バックアップに失敗しました: ディスクがいっぱいです");
    {
        // Every file operation on a path under /backups/ fails inside this block, so the archive
        // cannot be written.
        testing::FaultScope fault([](fileio::Op, const QString& path) { return path.contains("/backups/"); });
        clock.set(DateTime::local(2025, 5, 3, 10));
        ASSERT_TRUE(testing::clickButton(testing::pageContent(f), "今すぐバックアップ"));
    }
    // The time stays at the last success, and the start-up error is still set: a failed manual
    // backup does not clear it.
    EXPECT_EQ(labelNamed(f, "lastBackup"), "最終実行: 2025/05/03 09:15:42");
    EXPECT_TRUE(f.shell->snackBar()->text().startsWith("バックアップできませんでした: "))
        << f.shell->snackBar()->text().toStdString();
    EXPECT_TRUE(f.store.startupBackupError.has_value());

    // Without any backup yet (a restored first backup): 未実施.
    f.store.data.lastBackupAt.reset();
    f.ctx->rebuild();
    EXPECT_EQ(labelNamed(f, "lastBackup"), "最終実行: 未実施");
}

TEST(BackupPage, ADataFileThatCannotBeReadIsToldAndNothingIsWritten) {
    FixedClock clock(DateTime::local(2025, 5, 3, 8, 30));
    ShellFixture f({}, {}, onPage(backupPage));
    // A report whose package content stands in the data file (read from there by a backup).
    f.store.change(OnSaveFailure::keep, [&] {
        auto r = testing::addReport(f.store.data, std::nullopt, DateTime::local(2025, 5, 2), {testing::workBlock(480)});
        r->original = OriginalJson::fromValue(Json{{"memo", "写真つきの日報"}});
    });
    f.store.compact();
    // Taken after compact, as the baseline that the failed attempt must leave unchanged.
    const auto archives = testing::backupsEnding(f.store, ".kobarun-backup");
    {
        // The network drive drops.
        testing::FaultScope fault([](fileio::Op op, const QString& path) {
            // Only reads of data.json fail, so the backup cannot take the data file it needs.
            return op == fileio::Op::read && path.endsWith(QStringLiteral("/data.json"));
        });
        ASSERT_TRUE(testing::clickButton(testing::pageContent(f), "今すぐバックアップ"));
    }
    EXPECT_TRUE(f.shell->snackBar()->text().startsWith("バックアップできませんでした: データファイルを読めません（"))
        << f.shell->snackBar()->text().toStdString();
    // No new archive and no leftover .tmp file: the failed attempt leaves the backups folder as it
    // was.
    EXPECT_EQ(testing::backupsEnding(f.store, ".kobarun-backup"), archives);
    EXPECT_TRUE(testing::backupsEnding(f.store, ".tmp").isEmpty());
    // Back again, the same button works.
    ASSERT_TRUE(testing::clickButton(testing::pageContent(f), "今すぐバックアップ"));
    EXPECT_EQ(testing::backupsEnding(f.store, ".kobarun-backup").size(), archives.size() + 1);
}

TEST(BackupPage, RestoreOffersTheArchivesAndRestoresOne) {
    FixedClock clock(DateTime::local(2025, 5, 3, 8, 30));
    ShellFixture f({}, {}, onPage(backupPage));
    // 450 is saved and archived a minute later, then 300 is saved, so a restore shows as 300
    // turning back into 450.
    f.store.data.laborMinutesPerDay = 450;
    f.store.save();
    clock.advanceSeconds(60);
    const QString archive = f.store.backup();
    f.store.data.laborMinutesPerDay = 300;
    f.store.save();

    // Cancelling the confirmation changes nothing.
    const auto archives = testing::backupsEnding(f.store, ".kobarun-backup").size();
    restoreVia(f, QFileInfo(archive).fileName(), "キャンセル");
    EXPECT_EQ(f.store.data.laborMinutesPerDay, 300);
    EXPECT_EQ(testing::backupsEnding(f.store, ".kobarun-backup").size(), archives);

    const QStringList entries = restoreVia(f, QFileInfo(archive).fileName());
    EXPECT_EQ(f.store.data.laborMinutesPerDay, 450);
    EXPECT_EQ(f.shell->snackBar()->text(), "復元しました");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Two lines per archive, in the store's order.
    ASSERT_GE(entries.size(), 2);
    // Each entry is a timestamp line, then the size (KB with thousands separators, or MB to one
    // decimal), a full-width space and the file name; the name is captured for the order check.
    const QRegularExpression line(
        QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\n([0-9,]+ KB|[0-9]+\\.[0-9] MB)　(.+)$"));
    QStringList names;
    for (const QString& e : entries) {
        const auto m = line.match(e);
        ASSERT_TRUE(m.hasMatch()) << e.toStdString();
        names.push_back(m.captured(2));
    }
    QStringList expected;
    for (const QString& file : f.store.availableBackups()) expected.push_back(QFileInfo(file).fileName());
    expected.removeIf([](const QString& n) { return n.startsWith("before-restore"); });  // made by the restore
    EXPECT_EQ(names, expected);
    const QFileInfo info(archive);
    // The archive's own entry must show its size as format::fileSize writes it.
    const QString size = format::fileSize(info.size());
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                            [&](const QString& e) { return e.endsWith("\n" + size + "　" + info.fileName()); }));
}

TEST(BackupPage, OlderJsonBackupRestoresWithItsWarning) {
    FixedClock clock(DateTime::local(2025, 5, 3, 8, 30));
    ShellFixture f({}, {}, onPage(backupPage));
    Data old;
    old.laborMinutesPerDay = 420;
    old.introducedAt = DateTime::local(2024, 1, 1);
    // A bare JSON data file in the backups folder is offered as an older backup; restoring it
    // brings back the settings but warns that photos are missing.
    f.root.write("backups/data-20240101.json", encodeDataFile(old));
    restoreVia(f, "data-20240101.json");
    EXPECT_EQ(f.store.data.laborMinutesPerDay, 420);
    EXPECT_EQ(f.shell->snackBar()->text(),
              "日報データは復元しましたが、この旧バックアップには写真本体が含まれていません。");
}

TEST(BackupPage, BrokenArchivesShowTheFailureAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<std::string()> bytes;
        const char* message;
    };
    // Each case gives the archive bytes and the message the failure dialog must show: a ZIP with
    // data.json but no manifest, and bytes that are no ZIP at all.
    const Case cases[] = {
        {"no manifest",
         [] {
             ZipWriter zip;
             zip.add(QStringLiteral("data.json"), encodeDataFile(Data()));
             return zip.finish();
         },
         "バックアップ構造が不正です"},
        {"not a zip", [] { return std::string("this is not an archive"); },
         "バックアップファイルを読み込めません（ZIP形式ではないか、壊れています）"},
    };
    for (const Case& c : cases) {
        FixedClock clock(DateTime::local(2025, 5, 3, 8, 30));
        // A fresh fixture per case, so one case's attempt cannot leak into the next.
        ShellFixture f({}, {}, onPage(backupPage));
        f.store.data.laborMinutesPerDay = 500;
        f.store.save();
        // The data file's text before the attempt; comparing it afterwards shows nothing was
        // written.
        const std::string dataFile = kobarun::testing::storedText(f.root.path());
        f.root.write("backups/backup-1.kobarun-backup", c.bytes());

        QString message;
        bool closed = false;
        restoreVia(f, "backup-1.kobarun-backup", "復元する", [&](QWidget* d) {
            EXPECT_EQ(d->windowTitle(), "復元できませんでした");
            // The dialog's labels include its title text, so the other label is taken as the
            // message.
            for (const QString& t : testing::labelTexts(d))
                if (t != "復元できませんでした") message = t;
            closed = testing::clickButton(d, "閉じる");
        });
        EXPECT_TRUE(closed) << c.name;
        EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(f.store.data.laborMinutesPerDay, 500) << c.name;
        EXPECT_EQ(kobarun::testing::storedText(f.root.path()), dataFile) << c.name;
    }
}

TEST(SettingsPage, BasisAcceptsWholeMinutesFrom1To1440) {
    struct Case {
        const char* typed;
        const char* button;
        std::int64_t expected;
    };
    // Valid input is a whole number of minutes from 1 to 1440 after trimming, and a full-width
    // digit counts; anything else, or キャンセル, leaves the default 480.
    const Case cases[] = {
        {"450", "保存", 450}, {"1440", "保存", 1440}, {" 600 ", "保存", 600}, {"１", "保存", 1},
        {"0", "保存", 480},   {"1441", "保存", 480},  {"-5", "保存", 480},    {"7.5", "保存", 480},
        {"", "保存", 480},    {"abc", "保存", 480},   {"0x10", "保存", 480},  {"450", "キャンセル", 480},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case, so every case starts from 480 with its own audit count.
        ShellFixture f({}, {}, onPage(settingsPage));
        TileList* rows = testing::tileLists(testing::pageContent(f)).value(0);
        ASSERT_TRUE(rows);
        // Five rows in this order: the basis, the start date, the external folder, the PC note and
        // the licences, which the other tests reach by index.
        EXPECT_EQ(testing::titles(rows), (QStringList{"1人工基準時間", "提出確認の開始日", "外部バックアップ先",
                                                      "ハナモク！ PC管理", "ライセンス情報"}));
        EXPECT_EQ(testing::subtitles(rows),
                  (QStringList{"480分", format::date(clock::today()) + "から（前の日に変更できます）",
                               "未設定（USBメモリやネットワーク上のフォルダにもバックアップを保存できます）",
                               "Windows 10 / 11 対応", "使用しているソフトウェア、フォントとアイコンのライセンス"}));
        const auto history = f.store.data.audit.size();

        QString prefilled, label;
        ASSERT_TRUE(testing::withModal([&] { testing::clickRow(rows, 0); },
                                       [&](QWidget* d) {
                                           EXPECT_EQ(d->windowTitle(), "1人工基準時間");
                                           auto* field = d->findChild<QLineEdit*>();
                                           prefilled = field->text();
                                           label = testing::findLabel(d, "分") ? "分" : "";
                                           field->setText(QString::fromUtf8(c.typed));
                                           testing::clickButton(d, QString::fromUtf8(c.button));
                                       }));
        // The dialog opens with the current 480 filled in and labels the field 分.
        EXPECT_EQ(prefilled, "480") << c.typed;
        EXPECT_EQ(label, "分");
        EXPECT_EQ(f.store.data.laborMinutesPerDay, c.expected) << c.typed << " " << c.button;
        // Every case starts from 480, so an expected 480 means unchanged and no audit entry; any
        // other value adds one entry with the old and new minutes and updates row 0's subtitle.
        if (c.expected != 480) {
            ASSERT_EQ(f.store.data.audit.size(), history + 1) << c.typed;
            EXPECT_EQ(f.store.data.audit.back()->action, "会社設定変更");
            EXPECT_EQ(f.store.data.audit.back()->target, "1人工基準時間");
            EXPECT_EQ(f.store.data.audit.back()->note, QStringLiteral("480分 → %1分").arg(c.expected));
            EXPECT_EQ(testing::subtitles(testing::tileLists(testing::pageContent(f)).value(0)).value(0),
                      QStringLiteral("%1分").arg(c.expected));
        } else {
            EXPECT_EQ(f.store.data.audit.size(), history) << c.typed;
        }
    }
}

// A firm that starts on July 1st by importing June moves the first day checked back; the calendar and home
// then count June's missing reports. Never a day after the current one.
TEST(SettingsPage, SubmissionsAreCheckedFromAnEarlierDay) {
    FixedClock clock(DateTime::local(2025, 7, 1, 10));
    ShellFixture f({}, {}, onPage(settingsPage));
    Data& data = f.store.data;
    testing::addEmployee(data, "山田太郎");
    f.store.save();
    // introducedAt, the first day checked, must be set once an employee exists and the store is
    // saved.
    ASSERT_TRUE(data.introducedAt);
    const auto row = [&f] { return testing::tileLists(testing::pageContent(f)).value(0); };
    const QDate monday(2025, 6, 2);
    // Before the change, Monday 2 June is not a required day.
    EXPECT_FALSE(calendarDay(data, monday, std::nullopt, clock::today()).required);

    // Cancelled, today, or a later day: nothing changes.
    for (const std::optional<QDate> answer :
         {std::optional<QDate>(), std::optional<QDate>(QDate(2025, 7, 1)), std::optional<QDate>(QDate(2025, 7, 2))}) {
        const auto history = data.audit.size();
        // Each answer goes to the picker's queue: cancel (nullopt), today and tomorrow all leave
        // the date at 1 July and add no audit entry.
        f.pickers->dateAnswers.push_back(answer);
        testing::clickRow(row(), 1);
        EXPECT_EQ(data.introducedAt->date(), QDate(2025, 7, 1));
        EXPECT_EQ(data.audit.size(), history);
    }
    // Row 1 asks through the date picker, not through a dialog of its own.
    EXPECT_EQ(f.pickers->calls.back().kind, "pickDate");

    // 1 June is earlier than today, so it is taken, audited with old and new dates, and shown in
    // the row.
    f.pickers->dateAnswers.push_back(QDate(2025, 6, 1));
    testing::clickRow(row(), 1);
    EXPECT_EQ(data.introducedAt->date(), QDate(2025, 6, 1));
    EXPECT_EQ(data.audit.back()->action, "会社設定変更");
    EXPECT_EQ(data.audit.back()->target, "提出確認の開始日");
    EXPECT_EQ(data.audit.back()->note, "2025/07/01 → 2025/06/01");
    EXPECT_EQ(row()->tile(1).subtitle, "2025/06/01から（前の日に変更できます）");
    // June's working days are checked now, the day before is not.
    const CalendarDay june = calendarDay(data, monday, std::nullopt, clock::today());
    EXPECT_TRUE(june.required);
    // 2 June is now required, and one report is missing, from the one employee.
    EXPECT_EQ(june.missing.size(), 1u);
    // 30 May lies before the new start, so it is marked as before introduction.
    EXPECT_TRUE(calendarDay(data, QDate(2025, 5, 30), std::nullopt, clock::today()).beforeIntroduction);
    // Saved.
    Store reloaded;
    // Loading the root into a second Store proves the date was written to disk.
    reloaded.load(f.root.path());
    ASSERT_TRUE(reloaded.data.introducedAt);
    EXPECT_EQ(reloaded.data.introducedAt->date(), QDate(2025, 6, 1));
}

// Opens ライセンス情報 from the settings page, by a click or with the keyboard (the row chosen with the arrows,
// then Enter).
void openLicences(ShellFixture& f, bool keyboard) {
    TileList* rows = testing::tileLists(testing::pageContent(f)).value(0);
    ASSERT_TRUE(rows);
    // Row 4 must be ライセンス情報, since both paths open it by index.
    ASSERT_EQ(rows->tile(4).title, "ライセンス情報");
    if (!keyboard) {
        testing::clickRow(rows, 4);
        return;
    }
    // The keyboard path starts on row 0; four Down presses reach row 4 and Return opens it.
    rows->setFocus();
    rows->setCurrentIndex(rows->model()->index(0, 0));
    for (int i = 0; i < 4; ++i) QTest::keyClick(rows, Qt::Key_Down);
    QTest::keyClick(rows, Qt::Key_Return);
}

// Whatever an answer checks, the dialog it answers does not stay open and keep the test waiting.
auto closingAnyway(QWidget* dialog) {
    // The guard runs when the answer returns, also when an ASSERT inside it returns early, and
    // closes the dialog if it is still shown.
    return qScopeGuard([dialog] {
        if (dialog->isVisible()) dialog->close();
    });
}

TEST(SettingsPage, LicencesShowTheNoticesReadOnlyAndClose) {
    // The notices read from the assets are the text the dialog must show unchanged.
    const QString notices = readThirdPartyNotices();
    struct Case {
        bool keyboard;
        Qt::Key close;  // Escape, or Enter on the focused text (the default button 閉じる); none: click 閉じる
    };
    // Three cases: a click and then 閉じる; the keyboard and then Escape; the keyboard and then
    // Return, which presses the default 閉じる from the focused text.
    for (const Case c : {Case{false, Qt::Key_unknown}, Case{true, Qt::Key_Escape}, Case{true, Qt::Key_Return}}) {
        ShellFixture f({}, {}, onPage(settingsPage));
        bool closed = false;
        ASSERT_TRUE(testing::withModal([&] { openLicences(f, c.keyboard); },
                                       [&](QWidget* d) {
                                           const auto guard = closingAnyway(d);
                                           EXPECT_EQ(d->windowTitle(), "ライセンス情報");
                                           auto* text = d->findChild<QPlainTextEdit*>("licenceText");
                                           ASSERT_TRUE(text);
                                           EXPECT_TRUE(text->isReadOnly());
                                           EXPECT_EQ(text->toPlainText(), notices);
                                           EXPECT_TRUE(
                                               text->toPlainText().contains("SIL OPEN FONT LICENSE Version 1.1"));
                                           // Much longer than the window: it scrolls, by keyboard too.
                                           QScrollBar* bar = text->verticalScrollBar();
                                           EXPECT_GT(bar->maximum(), 0);
                                           // The text view holds focus, so PageDown scrolls it,
                                           // and typing A leaves the read-only text unchanged.
                                           EXPECT_EQ(d->focusWidget(), text);
                                           testing::pressKey(d, Qt::Key_PageDown);
                                           EXPECT_GT(bar->value(), 0);
                                           // Typing changes nothing.
                                           testing::pressKey(d, Qt::Key_A);
                                           EXPECT_EQ(text->toPlainText(), notices);
                                           ASSERT_TRUE(testing::findButton(d, "閉じる"));
                                           if (c.close == Qt::Key_unknown)
                                               testing::clickButton(d, "閉じる");
                                           else
                                               testing::pressKey(d, c.close);
                                           // Recorded before the guard runs, so a dialog that only
                                           // the guard closed would count as not closed.
                                           closed = !d->isVisible();
                                       }));
        EXPECT_TRUE(closed) << "keyboard " << c.keyboard << ", key " << c.close;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST(SettingsPage, LicencesWithoutTheirFileSayWhyInsteadOfAnEmptyWindow) {
    const testing::TempRoot assets;  // an assets folder that lost its notices
    // KOBARUN_ASSETS_DIR points at an empty temporary folder for the scope, so the notices file is
    // not found.
    testing::ScopedEnv env("KOBARUN_ASSETS_DIR", assets.path().toUtf8());
    ShellFixture f({}, {}, onPage(settingsPage));
    QStringList texts;
    bool hasTextView = true;
    ASSERT_TRUE(testing::withModal([&] { openLicences(f, false); },
                                   [&](QWidget* d) {
                                       const auto guard = closingAnyway(d);
                                       EXPECT_EQ(d->windowTitle(), "ライセンス情報");
                                       texts = testing::labelTexts(d);
                                       hasTextView = d->findChild<QPlainTextEdit*>() != nullptr;
                                       EXPECT_TRUE(testing::clickButton(d, "閉じる"));
                                   }));
    // No text view at all; the message names the file's expected path with native separators.
    EXPECT_FALSE(hasTextView);
    const QString where = QDir::toNativeSeparators(assets.file("THIRD-PARTY-NOTICES.txt"));
    EXPECT_TRUE(texts.contains("ライセンス情報のファイルが見つかりません。\n場所: " + where +
                               "\nプログラムをインストールし直すと元に戻ります。"))
        << texts.join(" | ").toStdString();
}

}  // namespace
}  // namespace kobarun

namespace kobarun {
namespace {

// Chooses `folder` as the second backup folder through the settings row (answering the dialog shown when one
// is chosen already with `choice`); `told` answers the message that follows the choice.
void chooseExternalFolder(ShellFixture& f, const std::optional<QString>& folder, const char* choice = nullptr,
                          std::function<void(QWidget*)> told = {}) {
    // Switches to settings first, so the helper works from any page.
    f.ctx->switchPage(settingsPage, false);
    TileList* rows = testing::tileLists(testing::pageContent(f)).value(0);
    ASSERT_TRUE(rows);
    // The folder picker's queued answer; nullopt stands for cancelling it.
    f.pickers->folderAnswers.push_back(folder);
    testing::DialogDriver dialogs;
    // With a folder set already, row 2 first shows a list titled 外部バックアップ先, and choice picks its
    // entry.
    if (choice)
        testing::answerNextModal("外部バックアップ先",
                                 [choice](QWidget* d) { testing::clickListEntry(d, QString::fromUtf8(choice)); });
    if (told) testing::answerNextModal(told);
    // Row 2 is the external backup row.
    testing::clickRow(rows, 2);
    EXPECT_TRUE(dialogs.done());
    EXPECT_TRUE(dialogs.unexpected.isEmpty()) << dialogs.unexpected.join(", ").toStdString();
}

TEST(BackupPage, ExternalCopyAfterBackupNowAndRestoreFromThere) {
    FixedClock clock(DateTime::local(2025, 5, 3, 9, 15, 42));
    ShellFixture f({}, {}, onPage(backupPage));
    // Before any folder is chosen, the line points to the settings page.
    EXPECT_EQ(labelNamed(f, "externalCopy"), "外部コピー: 未設定（設定ページで保存先を選べます）");

    // The folder lies outside the data root, since a folder inside it is refused.
    const testing::TempRoot elsewhere;  // not inside the data root
    const QString usb = elsewhere.file("usb");
    QDir().mkpath(usb);
    const QString native = QDir::toNativeSeparators(usb);
    chooseExternalFolder(f, usb);
    ASSERT_FALSE(f.pickers->calls.isEmpty());
    EXPECT_EQ(f.pickers->calls.back().kind, "chooseFolder");
    EXPECT_EQ(f.pickers->calls.back().title, "外部バックアップ先のフォルダを選択");
    EXPECT_EQ(testing::subtitles(testing::tileLists(testing::pageContent(f)).value(0)).value(2), native);
    // Choosing a folder starts a copy in the background; waiting up to 20 seconds lets it finish
    // before the next step.
    ASSERT_TRUE(testing::waitUntil([&] { return !f.ctx->externalBackup().copying(); }, 20000));

    f.ctx->switchPage(backupPage, false);
    ASSERT_TRUE(testing::clickButton(testing::pageContent(f), "今すぐバックアップ"));
    // The first listed archive is taken as the one just made, which the backupFinished line
    // confirms.
    const QString made = f.store.availableBackups().value(0);
    EXPECT_EQ(labelNamed(f, "backupFinished"), "バックアップが完了しました: " + QFileInfo(made).fileName());
    ASSERT_TRUE(testing::waitUntil([&] { return !f.ctx->externalBackup().copying(); }, 20000));
    // The external line updates only once the copy completes, so the test waits until it shows the
    // year.
    ASSERT_TRUE(testing::waitUntil([&] { return labelNamed(f, "externalCopy").contains("2025"); }));
    EXPECT_EQ(labelNamed(f, "externalCopy"), "外部コピー: 2025/05/03 09:15:42（" + native + "）");
    const QString copy = usb + "/" + QFileInfo(made).fileName();
    EXPECT_EQ(f.shell->snackBar()->text(), "外部フォルダにもコピーしました: " + QDir::toNativeSeparators(copy));
    // The copy must be byte for byte the same as the archive.
    EXPECT_EQ(fileio::readFile(copy), fileio::readFile(made));

    // Unplugged: the backup is made, the line tells why the copy failed and when the last one worked.
    ASSERT_TRUE(QDir().rename(usb, usb + "-away"));
    // A later time, so the failure line can show the earlier success time apart from it.
    clock.set(DateTime::local(2025, 5, 3, 10));
    ASSERT_TRUE(testing::clickButton(testing::pageContent(f), "今すぐバックアップ"));
    ASSERT_TRUE(testing::waitUntil([&] { return labelNamed(f, "externalCopy").contains("失敗"); }, 20000));
    EXPECT_EQ(labelNamed(f, "externalCopy"),
              "外部コピー: 失敗（コピー先のフォルダが見つかりません: " + native +
                  "）　最後に成功したコピー: 2025/05/03 09:15:42\n次のバックアップのときにもう一度コピーします。");
    EXPECT_TRUE(f.shell->snackBar()->text().startsWith("外部フォルダへのコピーに失敗しました: "));

    // The data root's archives lost with its disk: the copy is offered and restores.
    ASSERT_TRUE(QDir().rename(usb + "-away", usb));
    // 300 is saved after the archives were made, so restoring the external copy brings back 480.
    f.store.data.laborMinutesPerDay = 300;
    f.store.save();
    // All the data root's archives are deleted, leaving only the external folder's copies to
    // offer.
    for (const QString& file : f.store.availableBackups()) fileio::removeFile(file);
    QStringList entries;
    {
        testing::DialogDriver dialogs;
        testing::answerNextModal("復元するバックアップを選択", [&](QWidget* d) {
            // External entries are listed only after they are read; waiting for 日報0件 shows their
            // contents arrived.
            EXPECT_TRUE(
                testing::waitUntil([&] { return testing::listEntries(d).join("").contains("日報0件"); }, 20000));
            entries = testing::listEntries(d);
            testing::answerNextModal("バックアップから復元しますか？",
                                     [](QWidget* c) { testing::clickButton(c, "復元する"); });
            // Chooses this PC's copy of the archive made above.
            for (const QString& e : entries)
                if (e.contains(QFileInfo(made).fileName() + "　（外部・このPCのコピー）"))
                    testing::clickListEntry(d, e);
        });
        ASSERT_TRUE(testing::clickButton(testing::pageContent(f), "バックアップから復元"));
        EXPECT_TRUE(dialogs.unexpected.isEmpty()) << dialogs.unexpected.join(", ").toStdString();
    }
    ASSERT_FALSE(entries.isEmpty());
    // Every offered entry is marked as an external copy from this PC, since nothing else remains.
    for (const QString& e : entries) EXPECT_TRUE(e.endsWith("　（外部・このPCのコピー）")) << e.toStdString();
    EXPECT_EQ(f.store.data.laborMinutesPerDay, 480);
    EXPECT_EQ(f.shell->snackBar()->text(), "復元しました");
}

TEST(BackupPage, RestoreListShowsWhatTheFolderHoldsAlsoFromAnotherPcAndRestoresIt) {
    FixedClock clock(DateTime::local(2025, 5, 3, 9, 15, 42));
    // The old PC's backup, with its two reports, brought on the drive chosen as the second folder.
    const testing::TempRoot elsewhere;
    const QString usb = elsewhere.file("usb");
    QDir().mkpath(usb);
    QString oldPcArchive;
    {
        Store oldPc;
        // The old PC's store is loaded at its own root without a start-up backup.
        testing::loadWithoutBackup(oldPc, elsewhere.file("old-pc"), Data(), DateTime::local(2024, 3, 1, 8));
        for (const char* id : {"r-old-1", "r-old-2"}) {
            const QString photo = QStringLiteral("photos/%1/p1.jpg").arg(id);
            // Each photo file is 3000 bytes of filler followed by its report id.
            elsewhere.write("old-pc/" + photo, std::string(3000, 'x') + id);
            oldPc.data.reports.push_back(testing::reportWithPhotos(id, {photo}));
        }
        // The old archive takes this time, which its entry must show below.
        clock.set(DateTime::local(2025, 3, 31, 17, 45, 10));
        oldPcArchive = oldPc.backup();
    }
    const QString oldName = QFileInfo(oldPcArchive).fileName();
    fileio::copyFile(oldPcArchive, usb + "/" + oldName);
    // A file that is not an archive sits beside the old PC's copy, so the list holds a readable
    // and an unreadable foreign entry.
    elsewhere.write("usb/damaged.kobarun-backup", "not an archive");

    clock.set(DateTime::local(2025, 5, 3, 9, 15, 42));
    ShellFixture f({}, {}, onPage(backupPage));
    ASSERT_TRUE(f.store.data.reports.empty());
    chooseExternalFolder(f, usb);
    ASSERT_TRUE(testing::waitUntil([&] { return !f.ctx->externalBackup().copying(); }, 20000));
    const QString ownName = QFileInfo(f.store.availableBackups().value(0)).fileName();
    // Choosing the folder copied this store's newest archive into it.
    ASSERT_TRUE(fileio::exists(usb + "/" + ownName));
    f.ctx->switchPage(backupPage, false);

    // An entry from another PC reads its time and counts, its size and name, and the marks
    // 外部・他のPC・データのバックアップ.
    const QString oldEntry = "2025/03/31 17:45:10　日報2件・写真2枚\n" +
                             format::fileSize(QFileInfo(usb + "/" + oldName).size()) + "　" + oldName +
                             "　（外部・他のPC・データのバックアップ）";
    QStringList entries;
    QString note;
    {
        testing::DialogDriver dialogs;
        testing::answerNextModal("復元するバックアップを選択", [&](QWidget* d) {
            // Folder entries appear once they are read, so the answer waits for the old PC's
            // entry.
            EXPECT_TRUE(testing::waitUntil([&] { return testing::listEntries(d).contains(oldEntry); }, 20000))
                << testing::listEntries(d).join(" | ").toStdString();
            EXPECT_TRUE(testing::waitUntil([&] {
                auto* l = d->findChild<QLabel*>("externalBackupNote");
                return l && l->text().endsWith("のバックアップも選べます");
            }));
            entries = testing::listEntries(d);
            note = d->findChild<QLabel*>("externalBackupNote")->text();
            testing::answerNextModal("バックアップから復元しますか？",
                                     [](QWidget* c) { testing::clickButton(c, "復元する"); });
            testing::clickListEntry(d, oldEntry);
        });
        ASSERT_TRUE(testing::clickButton(testing::pageContent(f), "バックアップから復元"));
        EXPECT_TRUE(dialogs.done());
        EXPECT_TRUE(dialogs.unexpected.isEmpty()) << dialogs.unexpected.join(", ").toStdString();
    }
    EXPECT_EQ(note, "外部バックアップ先（" + QDir::toNativeSeparators(usb) + "）のバックアップも選べます");
    // The data root's own archive first, then the folder's: this PC's copy, the old PC's, the damaged file.
    ASSERT_EQ(entries.size(), 4) << entries.join(" | ").toStdString();
    EXPECT_TRUE(entries[0].endsWith("　" + ownName)) << entries[0].toStdString();
    // entryOf needs a full-width space after the name, so it skips entries[0], which ends with the
    // name, and finds the folder's copy of the own archive.
    const auto entryOf = [&](const QString& name) {
        for (const QString& e : entries)
            if (e.contains("　" + name + "　")) return e;
        return QString();
    };
    EXPECT_TRUE(entryOf(ownName).contains("　日報0件・写真0枚\n")) << entryOf(ownName).toStdString();
    EXPECT_TRUE(entryOf(ownName).endsWith("（外部・このPCのコピー）"));
    // The damaged file is still listed, with the reason it cannot be read.
    EXPECT_TRUE(entryOf("damaged.kobarun-backup").contains("　読み込めません: バックアップファイルを読み込めません"))
        << entryOf("damaged.kobarun-backup").toStdString();

    // The old PC's reports are here now.
    ASSERT_EQ(f.store.data.reports.size(), 2u);
    // Both old reports arrive in order, and the audit entry names the restored archive.
    EXPECT_EQ(f.store.data.reports[0]->id, "r-old-1");
    EXPECT_EQ(f.store.data.reports[1]->id, "r-old-2");
    EXPECT_EQ(f.store.data.audit.back()->action, "復元");
    EXPECT_EQ(f.store.data.audit.back()->target, oldName);
    EXPECT_EQ(f.shell->snackBar()->text(), "復元しました");
}

TEST(SettingsPage, ExternalFolderIsChosenRefusedInsideTheDataRootAndStopped) {
    ShellFixture f({}, {}, onPage(settingsPage));
    // Cancelling the dialog keeps none.
    chooseExternalFolder(f, std::nullopt);
    // Cancelling the picker keeps no folder.
    EXPECT_TRUE(f.ctx->externalBackup().status().folder.isEmpty());

    QString told;
    // A folder under the data root is refused with a message, and no folder is kept.
    chooseExternalFolder(f, f.store.root() + "/backups", nullptr, [&](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "このフォルダは選べません");
        told = testing::findLabel(d,
                                  "データフォルダの中には外部バックアップを置けません。USBメモリやネットワーク上のフォ"
                                  "ルダなど、別の場所を選んでください。")
                   ? "told"
                   : "";
        testing::clickButton(d, "閉じる");
    });
    EXPECT_EQ(told, "told");
    EXPECT_TRUE(f.ctx->externalBackup().status().folder.isEmpty());

    const testing::TempRoot elsewhere;  // not inside the data root
    const QString usb = elsewhere.file("usb");
    QDir().mkpath(usb);
    // A folder elsewhere is kept exactly as chosen, and the snack bar confirms it.
    chooseExternalFolder(f, usb);
    EXPECT_EQ(f.ctx->externalBackup().status().folder, usb);
    EXPECT_EQ(f.shell->snackBar()->text(), "外部バックアップ先を設定しました: " + QDir::toNativeSeparators(usb));

    // With a folder set, the list offers to stop the copies; choosing that clears the folder and
    // resets the row's subtitle.
    chooseExternalFolder(f, std::nullopt, "外部フォルダへのコピーをやめる");
    EXPECT_TRUE(f.ctx->externalBackup().status().folder.isEmpty());
    EXPECT_EQ(testing::subtitles(testing::tileLists(testing::pageContent(f)).value(0)).value(2),
              "未設定（USBメモリやネットワーク上のフォルダにもバックアップを保存できます）");
}

TEST(BackupPage, ExternalCopyLine) {
    // externalCopyText builds the line from the status and a copying flag; each step below changes
    // one field.
    ExternalBackupStatus s;
    EXPECT_EQ(externalCopyText(s, false), "外部コピー: 未設定（設定ページで保存先を選べます）");
    s.folder = "/media/usb";
    const QString native = QDir::toNativeSeparators(s.folder);
    EXPECT_EQ(externalCopyText(s, false), "外部コピー: 未実施（" + native + "）");
    EXPECT_EQ(externalCopyText(s, true), "外部コピー: コピーしています…（" + native + "）");
    // An error with no earlier success shows only the failure and the note about retrying.
    s.lastError = "ディスクがいっぱいです";
    EXPECT_EQ(externalCopyText(s, false),
              "外部コピー: 失敗（ディスクがいっぱいです）\n次のバックアップのときにもう一度コピーします。");
    // A success in the same folder adds its time to the failure line.
    s.lastCopyAt = DateTime::local(2025, 5, 3, 9, 15, 42);
    s.lastCopyFolder = s.folder;
    EXPECT_TRUE(externalCopyText(s, false).contains("　最後に成功したコピー: 2025/05/03 09:15:42\n"));
    // Without an error, the line is the last copy's time and the folder.
    s.lastError.reset();
    EXPECT_EQ(externalCopyText(s, false), "外部コピー: 2025/05/03 09:15:42（" + native + "）");
    // A copy to a folder chosen before tells nothing about this one.
    s.lastCopyFolder = "/media/old";
    EXPECT_EQ(externalCopyText(s, false), "外部コピー: 未実施（" + native + "）");
}

}  // namespace
}  // namespace kobarun
