#include "ui/pages/settings/backup_settings_pages.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <climits>
#include <utility>

#include "core/model/errors.h"
#include "core/model/format.h"
#include "core/storage/external_backup.h"
#include "core/storage/store.h"
#include "ui/pages/settings/labor_rule_settings.h"
#include "ui/shell/app_context.h"
#include "ui/shell/application.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/tile_list.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

// Shown while the store works; it cannot be dismissed, the work cannot be stopped half-way.
class BusyDialog : public QProgressDialog {
public:
    BusyDialog(QWidget* parent, const QString& text) : QProgressDialog(text, QString(), 0, 0, parent) {
        setObjectName(QStringLiteral("busyDialog"));
        setWindowTitle(appTitle());
        setWindowModality(Qt::ApplicationModal);
        setCancelButton(nullptr);
        setAutoClose(false);
        setAutoReset(false);
        setMinimumDuration(0);
        setMinimumWidth(420);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) return;
        QProgressDialog::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// Runs `work` (a store operation) with a progress dialog fed by the store's progress hook. The window
// keeps painting; input goes nowhere but the dialog, which cannot be closed.
template <class Work>
auto withProgress(AppContext& ctx, const QString& text, Work work) {
    QPointer<BusyDialog> dialog = new BusyDialog(ctx.dialogParent(), text);
    dialog->show();
    QCoreApplication::processEvents();
    QElapsedTimer sincePaint;
    sincePaint.start();
    auto previous = std::exchange(ctx.store.progress, [&](qsizetype done, qsizetype total) {
        if (sincePaint.elapsed() < 40) return;
        sincePaint.restart();
        if (dialog) {
            if (total > 0) {
                dialog->setMaximum(int(std::min<qsizetype>(total, INT_MAX)));
                dialog->setValue(int(std::min<qsizetype>(done, total)));
            } else if (dialog->maximum() != 0) {
                dialog->setMaximum(0);
            }
        }
        QCoreApplication::processEvents();
    });
    const auto restore = qScopeGuard([&] {
        ctx.store.progress = std::move(previous);
        delete dialog.data();
    });
    return work();
}

QString backupOption(const QString& file, bool external = false) {
    const QFileInfo info(file);
    QString text = format::dateTimeSeconds(DateTime::fromQDateTime(info.lastModified())) + QLatin1Char('\n') +
                   format::fileSize(info.size()) + QStringLiteral("　") + info.fileName();
    if (external) text += QStringLiteral("　（外部: %1）").arg(QDir::toNativeSeparators(info.absolutePath()));
    return text;
}

QWidget* narrow(QWidget* content) {
    // Short lines read better in a card that does not run across a wide window.
    content->setMaximumWidth(760);
    return content;
}

}  // namespace

// ---- Backup ----------------------------------------------------------------------------------------------

QString externalCopyText(const ExternalBackupStatus& status, bool copying) {
    const QString prefix = QStringLiteral("外部コピー: ");
    if (status.folder.isEmpty()) return prefix + QStringLiteral("未設定（設定ページで保存先を選べます）");
    const QString folder = QDir::toNativeSeparators(status.folder);
    if (copying) return prefix + QStringLiteral("コピーしています…（%1）").arg(folder);
    const QString lastGood = status.lastCopyAt ? format::dateTimeSeconds(*status.lastCopyAt) : QString();
    if (status.lastError) {
        QString text = prefix + QStringLiteral("失敗（%1）").arg(*status.lastError);
        if (!lastGood.isEmpty()) text += QStringLiteral("　最後に成功したコピー: ") + lastGood;
        return text + QStringLiteral("\n次のバックアップのときにもう一度コピーします。");
    }
    if (!lastGood.isEmpty() && status.lastCopyFolder == status.folder)
        return prefix + QStringLiteral("%1（%2）").arg(lastGood, folder);
    return prefix + QStringLiteral("未実施（%1）").arg(folder);
}

BackupPage::BackupPage(AppContext& ctx, QWidget* parent) : PageWidget(ctx, parent) {
    ExternalBackup& external = ctx.externalBackup();
    connect(&external, &ExternalBackup::changed, this, [this] {
        if (isVisible()) rebuild();
    });
    connect(&external, &ExternalBackup::finished, this, [this](bool ok, const QString& pathOrReason) {
        if (!std::exchange(awaitingCopy_, false)) return;
        this->ctx().showSnackBar(
            ok ? QStringLiteral("外部フォルダにもコピーしました: %1").arg(QDir::toNativeSeparators(pathOrReason))
               : QStringLiteral("外部フォルダへのコピーに失敗しました: %1").arg(pathOrReason));
    });
}

void BackupPage::backupNow() {
    AppContext& c = ctx();
    const AppContext::WholeDataWork whole(c);
    try {
        const QString archive =
            withProgress(c, QStringLiteral("バックアップしています…"), [&] { return c.store.backup(); });
        c.store.startupBackupError.reset();
        finished_ = QFileInfo(archive).fileName();
        // The store's signal has started the copy to the second folder by now.
        awaitingCopy_ = c.externalBackup().copying();
        c.showSnackBar(awaitingCopy_ ? QStringLiteral("バックアップが完了しました。外部フォルダへコピーしています…")
                                     : QStringLiteral("バックアップが完了しました"));
        if (c.shellAlive()) rebuild();
    } catch (const std::exception& e) {
        qWarning().noquote() << "バックアップできませんでした:" << errorMessage(e);
        c.showSnackBar(QStringLiteral("バックアップできませんでした: %1").arg(errorMessage(e)));
    }
}

namespace {

// A restore replaces the data that an import under way would still add to and save.
bool refusedDuringImport(AppContext& ctx) {
    if (!ctx.importing()) return false;
    showMessage(ctx, QStringLiteral("復元できません"),
                QStringLiteral("日報の取り込み中は復元できません。取り込みが終わってから、もう一度お試しください。"),
                MessageKind::failure);
    return true;
}

}  // namespace

void chooseBackup(AppContext& ctx) {
    if (refusedDuringImport(ctx)) return;
    QStringList files;
    try {
        files = ctx.store.availableBackups();
    } catch (const std::exception& e) {
        ctx.showSnackBar(QStringLiteral("バックアップの一覧を読めませんでした: %1").arg(errorMessage(e)));
        return;
    }
    QList<ChoiceOption> options;
    for (const QString& f : files) options.push_back({backupOption(f), QStringLiteral("backup")});
    // The copies in the second folder, for when the data root's own are lost with its disk.
    const QString externalFolder = ctx.externalBackup().status().folder;
    if (!externalFolder.isEmpty()) {
        for (const QString& f : backupsInFolder(externalFolder)) {
            files.push_back(f);
            options.push_back({backupOption(f, true), QStringLiteral("backup")});
        }
    }
    const std::optional<int> choice = chooseOption(ctx, QStringLiteral("復元するバックアップを選択"), options);
    if (!choice || !ctx.shellAlive()) return;
    const QString file = files[*choice];
    if (!confirm(ctx, QStringLiteral("バックアップから復元しますか？"),
                 QStringLiteral("現在の状態を安全バックアップしてから復元します。破損がある場合は変更しません。"),
                 QStringLiteral("キャンセル"), QStringLiteral("復元する")))
        return;
    if (!ctx.shellAlive() || refusedDuringImport(ctx)) return;
    const AppContext::WholeDataWork whole(ctx);
    try {
        const RestoreResult result = withProgress(ctx, QStringLiteral("バックアップから復元しています…"),
                                                  [&] { return ctx.store.restore(file); });
        if (ctx.shellAlive()) ctx.showSnackBar(result.warning().value_or(QStringLiteral("復元しました")));
    } catch (const std::exception& e) {
        qWarning().noquote() << "復元できませんでした:" << errorMessage(e);
        if (ctx.shellAlive()) showMessage(ctx, QStringLiteral("復元できませんでした"), errorMessage(e));
    }
}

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
    QLabel* copy =
        makeLabel(externalCopyText(external, c.externalBackup().copying()), 14, false,
                  external.lastError && !c.externalBackup().copying() ? colors().error : colors().onSurface, true);
    copy->setObjectName(QStringLiteral("externalCopy"));
    copy->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(copy);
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

std::optional<int> parseLaborBasis(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.normalized(QString::NormalizationForm_KC).trimmed();
    if (!whole.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong value = t.toLongLong(&ok);
    if (!ok || value < 1 || value > 1440) return std::nullopt;
    return int(value);
}

void editLaborBasis(AppContext& ctx) {
    Data& data = ctx.store.data;
    const std::optional<QString> text =
        input(ctx, QStringLiteral("1人工基準時間"), QStringLiteral("分"), QString::number(data.laborMinutesPerDay));
    if (!text) return;
    const std::optional<int> value = parseLaborBasis(*text);
    if (!value) return;
    ctx.change(OnSaveFailure::keep, [&] {
        const std::int64_t old = data.laborMinutesPerDay;
        data.laborMinutesPerDay = *value;
        ctx.store.log(QStringLiteral("会社設定変更"), QStringLiteral("1人工基準時間"),
                      QStringLiteral("%1分 → %2分").arg(old).arg(*value));
    });
}

void chooseExternalBackupFolder(AppContext& ctx) {
    ExternalBackup& external = ctx.externalBackup();
    if (!external.status().folder.isEmpty()) {
        const std::optional<int> choice =
            chooseOption(ctx, QStringLiteral("外部バックアップ先"),
                         {{QStringLiteral("別のフォルダを選ぶ"), QStringLiteral("folder")},
                          {QStringLiteral("外部フォルダへのコピーをやめる"), QStringLiteral("close")}});
        if (!choice || !ctx.shellAlive()) return;
        if (*choice == 1) {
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
    const QString chosen = QDir::cleanPath(QFileInfo(*folder).absoluteFilePath());
    // Copies inside the data root share its disk and its fate: the whole point is another place.
    const QString root = ctx.store.root();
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

QWidget* SettingsPage::build() {
    AppContext& c = ctx();
    const std::int64_t basis = c.store.data.laborMinutesPerDay;
    const QString externalFolder = c.externalBackup().status().folder;
    auto* rows = new TileList(
        3,
        [basis, externalFolder](int i) {
            Tile t;
            if (i == 0) {
                t.icon = QStringLiteral("schedule");
                t.title = QStringLiteral("1人工基準時間");
                t.subtitle = QStringLiteral("%1分").arg(basis);
                t.trailingIcon = QStringLiteral("edit");
            } else if (i == 1) {
                t.icon = QStringLiteral("folder");
                t.title = QStringLiteral("外部バックアップ先");
                t.subtitle =
                    externalFolder.isEmpty()
                        ? QStringLiteral("未設定（USBメモリやネットワーク上のフォルダにもバックアップを保存できます）")
                        : QDir::toNativeSeparators(externalFolder);
                t.trailingIcon = QStringLiteral("edit");
            } else {
                t.icon = QStringLiteral("info");
                t.title = appTitle();
                t.subtitle = QStringLiteral("Windows 10 / 11 対応");
                t.action = false;
            }
            return t;
        },
        true);
    rows->setObjectName(QStringLiteral("settingsRows"));
    QObject::connect(rows, &TileList::rowChosen, rows, [&c](int i) {
        if (i == 0) editLaborBasis(c);
        if (i == 1) chooseExternalBackupFolder(c);
    });
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(tileCard(QString(), rows));
    column->addWidget(laborRuleSection(c));
    return narrow(page);
}

}  // namespace kobarun
