#pragma once

#include <memory>

namespace kobarun {

class AppContext;
struct CompanionDetail;
struct Report;
struct Work;

// The import of package files is `importPackages` and the import button `pickPackages` (page_registry.h).

// The linking dialogs. Each asks the user to tie a name that the phone sent to a master record, teaches
// the master (an identity on the person, an alias on the site) so that later reports resolve by
// themselves, removes the issues it settles, logs and saves. Nothing changes when the main window goes
// away while a dialog waits. `work` and `detail` belong to `report`, which keeps them alive.

// Each returns false (or `failed`) when its save failed; the failure has been shown and the change stays in
// memory.

// The sender of a report, offered during import only.
bool linkEmployee(AppContext& ctx, const std::shared_ptr<Report>& report);
// The site of a work block.
bool link(AppContext& ctx, const std::shared_ptr<Report>& report, Work& work);
// An employee or external support companion; other types are not linked.
enum class LinkAnswer { linked, later, failed };  // later: left for later, or the dialog was closed
LinkAnswer linkCompanion(AppContext& ctx, const std::shared_ptr<Report>& report, CompanionDetail& detail);
// The type of a companion, then its link for an employee or external support.
void organizeCompanion(AppContext& ctx, const std::shared_ptr<Report>& report, CompanionDetail& detail);

}  // namespace kobarun
