/*
 * The backup page and the settings page. BackupPage shows the data root, the last backup, a failed
 * startup backup and the state of the copy to the external folder. It also offers a backup now and
 * a restore. backupNow sets awaitingCopy_ only when the external copy is already running, and the
 * ExternalBackup::finished handler clears it, so only that copy reports its outcome. A restore
 * refuses while an import runs, lists the store's archives, and scans the external folder while
 * the choice dialog stays open. It asks for confirmation, checks for an import again, then
 * restores inside runWholeDataWork. Each settings edit goes through ctx.change with
 * OnSaveFailure::keep and writes a log line.
 */
#include "ui/pages/settings/backup_settings_pages.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "core/labour/labor.h"
#include "core/model/errors.h"
#include "core/model/format.h"
#include "core/output/assets.h"
#include "core/storage/external_backup.h"
#include "core/storage/store.h"
#include "ui/pages/settings/labor_rule_settings.h"
#include "ui/shell/app_context.h"
#include "ui/shell/application.h"
#include "ui/shell/whole_data_work.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/tile_list.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

// Two-line choice text: the file's modification time to the second, then its size and name
// separated by a full-width space.
QString backupOption(const QString& file) {
    const QFileInfo info(file);
    return format::dateTimeSeconds(DateTime::fromQDateTime(info.lastModified())) + QLatin1Char('\n') +
           format::fileSize(info.size()) + QStringLiteral("　") + info.fileName();
}

// Returns the widget it was given, so it can wrap the expression a build method returns.
QWidget* narrow(QWidget* content) {
    // Short lines read better in a card that does not run across a wide window.
    content->setMaximumWidth(760);
    return content;
}

}  // namespace

// ---- Backup ----------------------------------------------------------------------------------------------

QString externalCopyText(const ExternalBackupStatus& status, bool copying) {
    // The states are checked in order: no folder set, a copy running, a failed last copy, a good
    // copy into the folder now set, and otherwise not yet copied.
    const QString prefix = QStringLiteral("外部コピー: ");
    if (status.folder.isEmpty()) return prefix + QStringLiteral("未設定（設定ページで保存先を選べます）");
    const QString folder = QDir::toNativeSeparators(status.folder);
    if (copying) return prefix + QStringLiteral("コピーしています…（%1）").arg(folder);
    // Empty when no copy has ever succeeded, which keeps the "last good copy" note off a failure
    // message.
    const QString lastGood = status.lastCopyAt ? format::dateTimeSeconds(*status.lastCopyAt) : QString();
    if (status.lastError) {
        QString text = prefix + QStringLiteral("失敗（%1）").arg(*status.lastError);
        if (!lastGood.isEmpty()) text += QStringLiteral("　最後に成功したコピー: ") + lastGood;
        return text + QStringLiteral("\n次のバックアップのときにもう一度コピーします。");
    }
    // A success counts only if it went to the folder now set, so after a change of folder the
    // earlier copy reads as 未実施.
    if (!lastGood.isEmpty() && status.lastCopyFolder == status.folder)
        return prefix + QStringLiteral("%1（%2）").arg(lastGood, folder);
    return prefix + QStringLiteral("未実施（%1）").arg(folder);
}

// Both connections stay for the page's life and react to the shared ExternalBackup object.
BackupPage::BackupPage(AppContext& ctx, QWidget* parent) : PageWidget(ctx, parent) {
    ExternalBackup& external = ctx.externalBackup();
    connect(&external, &ExternalBackup::changed, this, [this] {
        // A hidden page skips the rebuild.
        if (isVisible()) rebuild();
    });
    connect(&external, &ExternalBackup::finished, this, [this](bool ok, const QString& pathOrReason) {
        // std::exchange clears the flag and returns its old value. A copy finishing while the flag
        // is false, such as one started by catchUp or by another backup, shows nothing, and the
        // waited-for copy shows only once.
        if (!std::exchange(awaitingCopy_, false)) return;
        this->ctx().showSnackBar(
            ok ? QStringLiteral("外部フォルダにもコピーしました: %1").arg(QDir::toNativeSeparators(pathOrReason))
               : QStringLiteral("外部フォルダへのコピーに失敗しました: %1").arg(pathOrReason));
    });
}

// Runs the backup with a progress display; on success the result is shown both as a snackbar and
// as a label that survives rebuilds.
void BackupPage::backupNow() {
    AppContext& c = ctx();
    try {
        const QString archive = backupWithProgress(c, QStringLiteral("バックアップしています…"));
        // A manual backup that succeeds clears the startup failure, so build stops showing the
        // startupBackupError label.
        c.store.startupBackupError.reset();
        // Only the file name is kept; build shows it under "バックアップが完了しました".
        finished_ = QFileInfo(archive).fileName();
        // The store's signal has started the copy to the second folder by now.
        awaitingCopy_ = c.externalBackup().copying();
        c.showSnackBar(awaitingCopy_ ? QStringLiteral("バックアップが完了しました。外部フォルダへコピーしています…")
                                     : QStringLiteral("バックアップが完了しました"));
        // The shell can be gone once the progress work returns, and then there is no page to
        // rebuild.
        if (c.shellAlive()) rebuild();
    } catch (const std::exception& e) {
        // On failure finished_, awaitingCopy_ and the startup error keep their previous values.
        qWarning().noquote() << "バックアップできませんでした:" << errorMessage(e);
        c.showSnackBar(QStringLiteral("バックアップできませんでした: %1").arg(errorMessage(e)));
    }
}

namespace {

// A restore replaces the data that an import under way would still add to and save.
bool refusedDuringImport(AppContext& ctx) {
    // Shows a failure message and returns true only while an import is running.
    if (!ctx.importing()) return false;
    showMessage(ctx, QStringLiteral("復元できません"),
                QStringLiteral("日報の取り込み中は復元できません。取り込みが終わってから、もう一度お試しください。"),
                MessageKind::failure);
    return true;
}

QString externalBackupOption(const FolderArchive& a) {
    QString what;
    // listed means only the file is known. read adds the report count, which can still be pending,
    // and the photo count. unreadable carries the reason.
    switch (a.state) {
        case FolderArchive::State::listed:
            what = QStringLiteral("確認中…");
            break;
        case FolderArchive::State::read:
            what = (a.reports ? QStringLiteral("日報%1件").arg(*a.reports) : QStringLiteral("日報数を確認中…")) +
                   QStringLiteral("・写真%1枚").arg(a.photos);
            break;
        case FolderArchive::State::unreadable:
            what = QStringLiteral("読み込めません: %1").arg(a.problem);
            break;
    }
    // Once an archive has been read, its recorded creation time, in local time, replaces the
    // file's modification time; a listed archive always shows the modification time.
    const DateTime when = a.createdAt && a.state != FolderArchive::State::listed ? a.createdAt->toLocal() : a.modified;
    // Without a summary the owner is unknown. Otherwise it is either this PC's copy or the backup
    // of another PC or data root.
    const QString whose = !a.summarized ? QStringLiteral("（外部）")
                          : a.own       ? QStringLiteral("（外部・このPCのコピー）")
                                        : QStringLiteral("（外部・他のPC・データのバックアップ）");
    return format::dateTimeSeconds(when) + QStringLiteral("　") + what + QLatin1Char('\n') + format::fileSize(a.size) +
           QStringLiteral("　") + QFileInfo(a.path).fileName() + QStringLiteral("　") + whose;
}

QString externalFolderNote(const BackupFolderScan::State& s, const QString& folder) {
    const QString where = QDir::toNativeSeparators(folder);
    // An error outranks everything; then a running scan, an empty folder, and finally a note that
    // the list holds external archives too.
    if (s.error) return QStringLiteral("外部バックアップ先を読めません: %1").arg(*s.error);
    if (!s.finished) return QStringLiteral("外部バックアップ先（%1）を確認しています…").arg(where);
    if (s.archives.empty()) return QStringLiteral("外部バックアップ先（%1）にバックアップはありません").arg(where);
    return QStringLiteral("外部バックアップ先（%1）のバックアップも選べます").arg(where);
}

// The selection of the archive to restore: the data root's own, then those of the second folder, which are
// read on a worker and fill in while the dialog is open (a slow drive never holds up the window).
std::optional<QString> chooseBackupFile(AppContext& ctx, const QStringList& local,
                                        const std::shared_ptr<BackupFolderScan>& scan) {
    QList<ChoiceOption> options;
    for (const QString& f : local) options.push_back({backupOption(f), QStringLiteral("backup")});
    // No scan: only the local archives are offered, and the chosen index maps straight into
    // `local`.
    if (!scan) {
        const std::optional<int> choice = chooseOption(ctx, QStringLiteral("復元するバックアップを選択"), options);
        return choice ? std::optional<QString>(local[*choice]) : std::nullopt;
    }
    // With a scan the dialog is built by hand so that rows can be added and retitled while it is
    // open.
    DialogHandle<Dialog> d(ctx.dialogParent(), QStringLiteral("復元するバックアップを選択"));
    QListWidget* list = addChoiceList(*d.get(), options);
    QLabel* note = makeLabel(QString(), 13, false, colors().onSurfaceVariant, true);
    note->setObjectName(QStringLiteral("externalBackupNote"));
    d->body()->addWidget(note);
    QStringList external;
    // Starts at the largest value so that the first refresh never matches a revision and always
    // fills the list.
    std::uint64_t seen = ~std::uint64_t(0);
    const auto refresh = [&] {
        const BackupFolderScan::State s = scan->state();
        // Nothing changed since the last look: the list is left alone.
        if (s.revision == seen) return;
        seen = s.revision;
        const bool grew = s.archives.size() > std::size_t(external.size());
        for (std::size_t i = 0; i < s.archives.size(); ++i) {
            const QString text = externalBackupOption(s.archives[i]);
            // Rows already shown are retitled in place at offset local.size(). New archives are
            // appended and their paths pushed, so external[i] stays the path of list row
            // local.size()+i.
            if (i < std::size_t(external.size())) {
                list->item(int(local.size() + qsizetype(i)))->setText(text);
            } else {
                auto* item = new QListWidgetItem(text, list);
                item->setIcon(icon(QStringLiteral("backup"), colors().onSurfaceVariant));
                external.push_back(s.archives[i].path);
            }
        }
        note->setText(externalFolderNote(s, scan->folder()));
        // Only when rows were added is the list refitted. Row 0 becomes current only if no row is,
        // and without changing the selection.
        if (grew) {
            fitChoiceList(list);
            if (list->currentRow() < 0) list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
        }
    };
    refresh();
    QTimer poll;
    // Polls every 100 ms. Once the scan has finished, a last refresh takes its final state and
    // polling stops. The lambda holds references to locals, so the timer is stopped before they go
    // out of scope.
    QObject::connect(&poll, &QTimer::timeout, d.get(), [&] {
        refresh();
        if (scan->finished()) {
            refresh();
            poll.stop();
        }
    });
    poll.start(100);
    // A result of 0 or less is a cancel. Otherwise the row is result minus 1: with 3 local files,
    // result 5 gives row 4, which is external[1].
    const int result = d.exec();
    poll.stop();
    if (result <= 0) return std::nullopt;
    const qsizetype row = result - 1;
    if (row < local.size()) return local[row];
    // A row beyond both lists yields no file.
    if (row - local.size() < external.size()) return external[row - local.size()];
    return std::nullopt;
}

}  // namespace

// Each step that follows a dialog checks shellAlive first, because the shell can close while a
// dialog is open.
void chooseBackup(AppContext& ctx) {
    if (refusedDuringImport(ctx)) return;
    QStringList files;
    try {
        files = ctx.store.availableBackups();
    } catch (const std::exception& e) {
        ctx.showSnackBar(QStringLiteral("バックアップの一覧を読めませんでした: %1").arg(errorMessage(e)));
        return;
    }
    // The second folder's archives, for when the data root's own are lost with its disk, and those of
    // another PC or data root kept there (an old PC's, say).
    const std::shared_ptr<BackupFolderScan> scan = ctx.externalBackup().scanFolder();
    const std::optional<QString> chosen = chooseBackupFile(ctx, files, scan);
    // The scan is stopped whatever was chosen, including a cancel.
    if (scan) scan->stop();
    if (!chosen || !ctx.shellAlive()) return;
    const QString file = *chosen;
    if (!confirm(ctx, QStringLiteral("バックアップから復元しますか？"),
                 QStringLiteral("現在の状態を安全バックアップしてから復元します。破損がある場合は変更しません。"),
                 QStringLiteral("キャンセル"), QStringLiteral("復元する")))
        return;
    // The import check is repeated because an import could have started while the confirmation was
    // open.
    if (!ctx.shellAlive() || refusedDuringImport(ctx)) return;
    try {
        RestoreResult result;
        // The restore runs inside runWholeDataWork; `result` is captured by reference and filled
        // there, and read after it returns.
        runWholeDataWork(ctx, QStringLiteral("バックアップから復元しています…"),
                         [&] { result = ctx.store.restore(file); });
        // A warning from the restore replaces the plain success message.
        if (ctx.shellAlive()) ctx.showSnackBar(result.warning().value_or(QStringLiteral("復元しました")));
    } catch (const std::exception& e) {
        qWarning().noquote() << "復元できませんでした:" << errorMessage(e);
        if (ctx.shellAlive()) showMessage(ctx, QStringLiteral("復元できませんでした"), errorMessage(e));
    }
}

// Status values are read when the page is built, so each change reaches the screen through a
// rebuild.
QWidget* BackupPage::build() {
    AppContext& c = ctx();
    const Data& records = c.store.data;

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    QLabel* root = makeLabel(QStringLiteral("保存先: ") + QDir::toNativeSeparators(c.store.root()), 14, false,
                             colors().onSurface, true);
    root->setObjectName(QStringLiteral("backupRoot"));
    root->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(root);
    QLabel* last =
        makeLabel(QStringLiteral("最終実行: ") + (records.lastBackupAt ? format::dateTimeSeconds(*records.lastBackupAt)
                                                                       : QStringLiteral("未実施")),
                  14, false, colors().onSurface);
    last->setObjectName(QStringLiteral("lastBackup"));
    column->addWidget(last);
    if (c.store.startupBackupError) {
        QLabel* failed =
            makeLabel(QStringLiteral("起動時の自動バックアップに失敗しました: ") + *c.store.startupBackupError, 14,
                      false, colors().error, true);
        failed->setObjectName(QStringLiteral("startupBackupError"));
        column->addWidget(failed);
    }
    const ExternalBackupStatus external = c.externalBackup().status();
    // The error colour is used only when the last copy failed and none is running, matching
    // externalCopyText, which shows the running copy instead of the failure.
    QLabel* copy =
        makeLabel(externalCopyText(external, c.externalBackup().copying()), 14, false,
                  external.lastError && !c.externalBackup().copying() ? colors().error : colors().onSurface, true);
    copy->setObjectName(QStringLiteral("externalCopy"));
    copy->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(copy);
    // finished_ is kept on the page object, so the completion label stays across rebuilds.
    if (!finished_.isEmpty()) {
        QLabel* done =
            makeLabel(QStringLiteral("バックアップが完了しました: ") + finished_, 14, false, colors().onSurface, true);
        done->setObjectName(QStringLiteral("backupFinished"));
        column->addWidget(done);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    QPushButton* now = makeButton(QStringLiteral("今すぐバックアップ"), ButtonKind::filled, QStringLiteral("backup"));
    QObject::connect(now, &QPushButton::clicked, this, &BackupPage::backupNow);
    QPushButton* restore =
        makeButton(QStringLiteral("バックアップから復元"), ButtonKind::outlined, QStringLiteral("restore"));
    // Restore needs no page state, so the connection's context is the button and the call goes
    // through the context alone.
    QObject::connect(restore, &QPushButton::clicked, restore, [&c] { chooseBackup(c); });
    buttons->addWidget(now);
    buttons->addWidget(restore);
    buttons->addStretch(1);
    column->addSpacing(4);
    column->addLayout(buttons);
    column->addSpacing(4);
    column->addWidget(
        makeLabel(QStringLiteral("24時間ごと・7世代を安全に保持します。"), 13, false, colors().onSurfaceVariant));

    return narrow(card(QStringLiteral("バックアップ"), body));
}

// ---- Settings --------------------------------------------------------------------------------------------

void editLaborBasis(AppContext& ctx) {
    // Changes the minutes counted as one 人工; the current value is prefilled.
    Data& data = ctx.store.data;
    const std::optional<QString> text =
        input(ctx, QStringLiteral("1人工基準時間"), QStringLiteral("分"), QString::number(data.laborMinutesPerDay));
    if (!text) return;
    const std::optional<int> value = parseLaborBasis(*text);
    // Text that parseLaborBasis rejects ends the edit silently, with no change and no message.
    if (!value) return;
    ctx.change(OnSaveFailure::keep, [&] {
        // The log keeps both values, for example "480分 → 450分".
        const std::int64_t old = data.laborMinutesPerDay;
        data.laborMinutesPerDay = *value;
        ctx.store.log(QStringLiteral("会社設定変更"), QStringLiteral("1人工基準時間"),
                      QStringLiteral("%1分 → %2分").arg(old).arg(*value));
    });
}

void editSubmissionsStart(AppContext& ctx) {
    Data& data = ctx.store.data;
    // Without introducedAt there is no start date to move; SettingsPage also makes that row
    // inactive then.
    if (!data.introducedAt) return;
    const QDate current = data.introducedAt->toLocal().date();
    std::optional<QDate> chosen;
    try {
        // Earlier days only: from this day on the program was in use, and those days stay checked.
        chosen = ctx.pickers().pickDate(QDate(2000, 1, 1), current, current);
    } catch (const std::exception& e) {
        ctx.showSnackBar(QStringLiteral("日付を選択できませんでした: %1").arg(errorMessage(e)));
        return;
    }
    // Only an earlier valid day is accepted: with a start on the 10th, choosing the 10th or the
    // 12th does nothing, while the 3rd moves the start to the 3rd.
    if (!chosen || !chosen->isValid() || *chosen >= current || !ctx.shellAlive()) return;
    ctx.change(OnSaveFailure::keep, [&] {
        data.introducedAt = DateTime::localDate(*chosen);
        ctx.store.log(QStringLiteral("会社設定変更"), QStringLiteral("提出確認の開始日"),
                      format::date(current) + QStringLiteral(" → ") + format::date(*chosen));
    });
}

void chooseExternalBackupFolder(AppContext& ctx) {
    ExternalBackup& external = ctx.externalBackup();
    // With a folder already set, the user first chooses between another folder and stopping the
    // copies (choice 1).
    if (!external.status().folder.isEmpty()) {
        const std::optional<int> choice =
            chooseOption(ctx, QStringLiteral("外部バックアップ先"),
                         {{QStringLiteral("別のフォルダを選ぶ"), QStringLiteral("folder")},
                          {QStringLiteral("外部フォルダへのコピーをやめる"), QStringLiteral("close")}});
        if (!choice || !ctx.shellAlive()) return;
        if (*choice == 1) {
            // An empty folder stops the copies; the archives already copied stay where they are.
            external.setFolder(QString());
            ctx.rebuild();
            ctx.showSnackBar(
                QStringLiteral("外部フォルダへのコピーをやめました（コピー済みのバックアップはそのまま残ります）"));
            return;
        }
    }
    std::optional<QString> folder;
    try {
        folder = ctx.pickers().chooseFolder(QStringLiteral("外部バックアップ先のフォルダを選択"));
    } catch (const std::exception& e) {
        ctx.showSnackBar(QStringLiteral("フォルダを選択できませんでした: %1").arg(errorMessage(e)));
        return;
    }
    if (!folder || folder->isEmpty() || !ctx.shellAlive()) return;
    // Made absolute and cleaned before the comparison with the data root.
    const QString chosen = QDir::cleanPath(QFileInfo(*folder).absoluteFilePath());
    // Copies inside the data root share its disk and its fate: the whole point is another place.
    const QString root = ctx.store.root();
    // Case-insensitive. The root itself and any path under root + "/" are refused; the slash keeps
    // a sibling such as ".../data2" from matching ".../data".
    if (chosen.compare(root, Qt::CaseInsensitive) == 0 ||
        chosen.startsWith(root + QLatin1Char('/'), Qt::CaseInsensitive)) {
        showMessage(ctx, QStringLiteral("このフォルダは選べません"),
                    QStringLiteral(
                        "データフォルダの中には外部バックアップを置けません。USBメモリやネットワーク上のフォルダなど、"
                        "別の場所を選んでください。"),
                    MessageKind::failure);
        return;
    }
    external.setFolder(chosen);
    ctx.rebuild();
    ctx.showSnackBar(QStringLiteral("外部バックアップ先を設定しました: %1").arg(QDir::toNativeSeparators(chosen)));
    // The newest backup goes there now, so that the folder is tried at once.
    external.catchUp();
}

// The notices are read first; if that throws, the error is logged and shown as a failure message
// instead of the dialog.
void showLicences(AppContext& ctx) {
    const QString title = QStringLiteral("ライセンス情報");
    QString text;
    try {
        text = readThirdPartyNotices();
    } catch (const std::exception& e) {
        qWarning().noquote() << "ライセンス情報を表示できません:" << errorMessage(e);
        showMessage(ctx, title, errorMessage(e), MessageKind::failure);
        return;
    }
    DialogHandle<Dialog> d(ctx.dialogParent(), title);
    d->body()->addWidget(makeLabel(
        QStringLiteral("このプログラムが使用しているソフトウェア、フォントとアイコンの著作権表示とライセンスです。"),
        14, false, colors().onSurfaceVariant, true));
    auto* view = new QPlainTextEdit(text);
    view->setObjectName(QStringLiteral("licenceText"));
    view->setReadOnly(true);
    // Selectable by keyboard too: the arrows and Page Up / Page Down then scroll, Ctrl+C copies.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setTabChangesFocus(true);
    view->setFocusPolicy(Qt::StrongFocus);
    view->setMinimumSize(420, 200);
    d->body()->addWidget(view, 1);
    // Its result is 1; the dialog's result is not used.
    d->addButton(QStringLiteral("閉じる"), 1, ButtonKind::filled);
    // Long lines of licence text read best wide; the dialog shrinks to the screen by itself.
    d->resize(900, 720);
    // Focus goes to the text so the keyboard scrolls it at once.
    view->setFocus();
    d.exec();
}

QWidget* SettingsPage::build() {
    AppContext& c = ctx();
    // The values are copied out so that the tile builder captures them by value and needs no
    // access to the store.
    const std::int64_t basis = c.store.data.laborMinutesPerDay;
    const QString externalFolder = c.externalBackup().status().folder;
    const std::optional<QDate> checkedFrom =
        c.store.data.introducedAt ? std::optional<QDate>(c.store.data.introducedAt->toLocal().date()) : std::nullopt;
    // Five rows, built by index. rowChosen uses the same indices, so the two must change together.
    auto* rows = new TileList(
        5,
        [basis, externalFolder, checkedFrom](int i) {
            Tile t;
            if (i == 0) {
                t.icon = QStringLiteral("schedule");
                t.title = QStringLiteral("1人工基準時間");
                t.subtitle = QStringLiteral("%1分").arg(basis);
                t.trailingIcon = QStringLiteral("edit");
            } else if (i == 1) {
                t.icon = QStringLiteral("event");
                t.title = QStringLiteral("提出確認の開始日");
                t.subtitle = checkedFrom
                                 ? QStringLiteral("%1から（前の日に変更できます）").arg(format::date(*checkedFrom))
                                 : QStringLiteral("未設定");
                t.trailingIcon = QStringLiteral("edit");
                // Inactive without a start date, in step with the early return in
                // editSubmissionsStart.
                t.action = checkedFrom.has_value();
            } else if (i == 2) {
                t.icon = QStringLiteral("folder");
                t.title = QStringLiteral("外部バックアップ先");
                t.subtitle =
                    externalFolder.isEmpty()
                        ? QStringLiteral("未設定（USBメモリやネットワーク上のフォルダにもバックアップを保存できます）")
                        : QDir::toNativeSeparators(externalFolder);
                t.trailingIcon = QStringLiteral("edit");
            } else if (i == 3) {
                t.icon = QStringLiteral("info");
                t.title = appTitle();
                t.subtitle = QStringLiteral("Windows 10 / 11 対応");
                // Only information; rowChosen has no branch for index 3.
                t.action = false;
            } else {
                t.icon = QStringLiteral("description");
                t.title = QStringLiteral("ライセンス情報");
                t.subtitle = QStringLiteral("使用しているソフトウェア、フォントとアイコンのライセンス");
                t.trailingIcon = QStringLiteral("chevron_right");
            }
            return t;
        },
        true);
    rows->setObjectName(QStringLiteral("settingsRows"));
    QObject::connect(rows, &TileList::rowChosen, rows, [&c](int i) {
        if (i == 0) editLaborBasis(c);
        if (i == 1) editSubmissionsStart(c);
        if (i == 2) chooseExternalBackupFolder(c);
        if (i == 4) showLicences(c);
    });
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(tileCard(QString(), rows));
    // The labour rule section goes below the settings rows, inside the same narrowed column.
    column->addWidget(laborRuleSection(c));
    return narrow(page);
}

}  // namespace kobarun
