#pragma once

#include "ui/pages/people/master_frame.h"

namespace kobarun {

// The 社員 page: the own employees (merged ones hidden, every status shown), then the external supports
// grouped by their support company, then the supports without a company.
class EmployeesPage : public MasterPage {
    Q_OBJECT

public:
    using MasterPage::MasterPage;

protected:
    QWidget* build() override;
};

}  // namespace kobarun
