#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace kobarun {

class AppContext;
struct Data;
struct Report;

// The start-up steps, run once after the main window's first frame: rebuild, the copy of the newest backup to
// the second backup folder (in the background, when it lacks it), the search text from
// KOBARUN_REVIEW_SEARCH_QUERY, the import of the command-line files (started, not waited for), then the
// review dialogs of KOBARUN_REVIEW_SITE_DETAIL, _REPORT_DETAIL (+ _REPORT_ID, _PDF_PATH),
// _SUPPORT_COMPANY and _SUPPORT_DETAIL, each skipped once the main window is gone.
void runStartupSteps(AppContext& ctx, const QStringList& startupFiles);

// The report the review opens: the first whose id begins with `idPrefix` (when given), else the first.
std::shared_ptr<Report> reviewReport(const Data& data, const QString& idPrefix);

}  // namespace kobarun
