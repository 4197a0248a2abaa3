#pragma once

#include <QString>
#include <optional>

#include "core/model/date_time.h"
#include "ui/shell/page_widget.h"

namespace kobarun {

class AppContext;

// バックアップ and 設定.

// The restore: choose an archive, confirm, restore it with progress, then tell how it went.
void chooseBackup(AppContext& ctx);

// The man-day basis dialog; changes `laborMinutesPerDay` only for a whole number from 1 to 1440.
void editLaborBasis(AppContext& ctx);
// The basis typed in the dialog, or none: a whole decimal number 1–1440, blanks around it ignored
// (full-width digits and blanks count as their ASCII forms).
std::optional<int> parseLaborBasis(const QString& text);

class BackupPage : public PageWidget {
    Q_OBJECT

public:
    using PageWidget::PageWidget;

protected:
    QWidget* build() override;
};

class SettingsPage : public PageWidget {
    Q_OBJECT

public:
    using PageWidget::PageWidget;

protected:
    QWidget* build() override;
};

}  // namespace kobarun
