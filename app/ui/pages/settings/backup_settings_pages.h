#pragma once

#include <QString>
#include <optional>

#include "core/model/date_time.h"
#include "core/storage/external_backup.h"
#include "ui/shell/page_widget.h"

namespace kobarun {

class AppContext;

// バックアップ and 設定.

// The restore: choose an archive (those of the data root, then those in the second backup folder), confirm,
// restore it with progress, then tell how it went.
void chooseBackup(AppContext& ctx);

// The second backup folder: choose one with the folder dialog, or stop copying there.
void chooseExternalBackupFolder(AppContext& ctx);
// The line "外部コピー: …" of the backup page for a status (`copying` while a copy runs).
QString externalCopyText(const ExternalBackupStatus& status, bool copying);

// "ライセンス情報": the third-party notices in a read-only text window ("閉じる" or Escape closes it); a
// message saying what is wrong instead when the file is missing, unreadable or empty.
void showLicences(AppContext& ctx);

// The man-day basis dialog; changes `laborMinutesPerDay` only for a whole number from 1 to 1440.
void editLaborBasis(AppContext& ctx);
// "提出確認の開始日": moves the first day whose submissions are checked (the day of `introducedAt`) to an
// earlier day, for a firm that starts by importing last month; never to a later one. Writes a history line.
void editSubmissionsStart(AppContext& ctx);

class BackupPage : public PageWidget {
    Q_OBJECT

public:
    explicit BackupPage(AppContext& ctx, QWidget* parent = nullptr);

protected:
    QWidget* build() override;

private:
    // "今すぐバックアップ": the backup with progress; the copy to the second folder follows in the background.
    void backupNow();

    QString finished_;           // the archive the button made last
    bool awaitingCopy_ = false;  // its copy to the second folder has not finished yet
};

class SettingsPage : public PageWidget {
    Q_OBJECT

public:
    using PageWidget::PageWidget;

protected:
    QWidget* build() override;
};

}  // namespace kobarun
