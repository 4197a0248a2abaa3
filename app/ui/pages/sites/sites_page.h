#pragma once

#include <QString>

#include "ui/pages/people/master_frame.h"

namespace kobarun {

class AppContext;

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

}  // namespace kobarun
