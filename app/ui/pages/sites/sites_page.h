#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "ui/pages/people/master_frame.h"
#include "ui/widgets/tiles.h"

class QLabel;

namespace kobarun {

class AppContext;
struct Site;

// The 現場 page: every site in stored order (any status), a row opening its detail and a button for the
// bundle export, under the "現場を追加" button.
class SitesPage : public MasterPage {
    Q_OBJECT

public:
    using MasterPage::MasterPage;

protected:
    QWidget* build() override;
};

// Asks for the name of a new site and adds it (an empty name adds nothing).
void addSite(AppContext& ctx);

// One figure of the site summary: the label, the value (larger when emphasized, in the error colour as a
// warning) and, when it can be clicked, `actionLabel` as a link line.
class SummaryCell : public TileButton {
    Q_OBJECT

public:
    SummaryCell(const QString& label, const QString& value, const QString& actionLabel, bool emphasized,
                bool clickable, bool warning);
    QLabel* valueLabel() const { return value_; }
    bool isClickable() const { return isInteractive(); }

private:
    QLabel* value_;
};

SummaryCell* siteSummaryCell(const QString& label, const QString& value,
                             const QString& actionLabel = QStringLiteral("単価を設定する ›"), bool emphasized = false,
                             std::function<void()> onTap = {}, bool warning = false);

// The reports that one employee filed with a block at the site, from all dates.
void showSiteReports(AppContext& ctx, const std::shared_ptr<Site>& site, const QString& employeeId);

}  // namespace kobarun
