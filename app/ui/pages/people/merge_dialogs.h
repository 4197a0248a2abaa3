#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/labour/person_merge.h"

class QWidget;

namespace kobarun {

class AppContext;

// Folding one person record into another, from the management menus: choose the one to keep, compare
// both, choose the rate (and for supports the affiliation) to keep, then merge after a backup. A failure
// puts the data back as it was and is shown in a message.
void mergeEmployeeDialog(AppContext& ctx, const std::shared_ptr<Employee>& source);
void mergeSupportDialog(AppContext& ctx, const std::shared_ptr<ExternalSupport>& source);

// The card that shows one side of a merge: name and id, affiliation (when not empty), rate, and what the
// person's records add up to.
QWidget* mergePreview(const QString& title, const QString& name, const QString& id, const QString& affiliation,
                      const std::optional<std::int64_t>& rate, const PersonMergeStats& stats, const LaborRule& rule);

}  // namespace kobarun
