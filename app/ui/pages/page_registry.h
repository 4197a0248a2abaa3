#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace kobarun {

class AppContext;
class PageWidget;
struct ExternalSupport;
struct ExternalSupportCompany;
struct Report;
struct Site;

// Where the shell meets the pages (page_registry.cpp): the shell and the start-up steps call only these,
// so that they need not know the page families.

// The body of page `index` (PageIndex); made once, then rebuilt.
PageWidget* createPage(int index, AppContext& ctx);

// The search results panel for a non-blank query; none (nullptr) hides the panel.
QWidget* createSearchPanel(AppContext& ctx, const QString& query);

// The import of package files (command line, "openFiles", dropped files, the import button). Returns when
// the import and its dialogs are done.
void importPackages(AppContext& ctx, const QStringList& paths);

// The import button: the file dialog for .tavek files, then importPackages.
void pickPackages(AppContext& ctx);

// Start-up review hooks (KOBARUN_REVIEW_* variables, run after the first frame). Each opens its dialog
// (or writes its file) and returns when it is done.
void reviewSiteDetail(AppContext& ctx, const std::shared_ptr<Site>& site);
void reviewReportPdf(AppContext& ctx, const std::shared_ptr<Report>& report, const QString& pdfPath);
void reviewReportDetail(AppContext& ctx, const std::shared_ptr<Report>& report);
void reviewSupportCompany(AppContext& ctx, const std::shared_ptr<ExternalSupportCompany>& company);
void reviewSupportDetail(AppContext& ctx, const std::shared_ptr<ExternalSupport>& support);

}  // namespace kobarun
