#pragma once

#include <QString>
#include <cstddef>

#include "core/model/models.h"

namespace kobarun {

class AppContext;

// The import of package files is `importPackages` and the import button `pickPackages` (page_registry.h).

// The linking dialogs. Each asks the user to tie a name that the phone sent to a master record, teaches
// the master (an identity on the person, an alias on the site) so that later reports resolve by
// themselves, removes the issues it settles, logs and saves. Nothing changes when the main window goes
// away while a dialog waits.
//
// They are given the report, and the block or companion, by id: while a dialog waits, another import may
// replace the report by its revision. The answer is written into the report as stored once the dialog has
// closed; when that no longer has the block or companion the question was about, nothing is written and
// the user is told so.

// A block of a report.
struct WorkRef {
    QString reportId;
    QString workId;
};

// A companion of a block.
struct CompanionRef {
    QString reportId;
    QString workId;
    CompanionKey companion;

    // The companion at `position` of block `work` of `report`.
    static CompanionRef of(const Report& report, std::size_t work, std::size_t position);
};

// Each returns false (or `failed`) when its save failed; the failure has been shown and the change stays in
// memory.

// The sender of a report, offered during import only.
bool linkEmployee(AppContext& ctx, const QString& reportId);
// The site of a block that has none.
bool link(AppContext& ctx, const WorkRef& work);
// An employee or external support companion still without a link; other types are not linked.
// later: left for later, or the dialog was closed. gone: the report no longer has the companion (told).
enum class LinkAnswer { linked, later, failed, gone };
LinkAnswer linkCompanion(AppContext& ctx, const CompanionRef& companion);
// The type of a companion whose type is open ("unknown" or "other"), then its link for an employee or
// external support.
void organizeCompanion(AppContext& ctx, const CompanionRef& companion);

}  // namespace kobarun
