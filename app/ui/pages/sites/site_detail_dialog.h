#pragma once

#include <QString>
#include <memory>

namespace kobarun {

class AppContext;
struct Site;

// The site detail (siteDetail of ui/pages/operations.h): status, period, figures, the employees who filed
// reports there, the monthly chart, the report table and the photos.

// The reports that one employee filed with a block at the site, from all dates.
void showSiteReports(AppContext& ctx, const std::shared_ptr<Site>& site, const QString& employeeId);

}  // namespace kobarun
