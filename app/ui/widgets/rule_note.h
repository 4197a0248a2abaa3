#pragma once

#include <QLabel>

#include "core/labour/labor.h"

namespace kobarun {

// The short line beside man-days and amounts that says how they are computed (LaborRule::explanation), so
// that a clerk can redo any figure of the page by hand.
QLabel* laborRuleNote(const LaborRule& rule);

}  // namespace kobarun
