#pragma once

#include <optional>

#include "core/model/models.h"

class QWidget;

namespace kobarun {

class AppContext;

// 設定 → 人工と人工代の計算: the firm's rule for man-days and their cost (see LaborRule).

// The section of the settings page: the rule in force, a row that opens editLaborRule.
QWidget* laborRuleSection(AppContext& ctx);

// The dialog: "分単位で計算（標準）" or "人工を丸めてから単価を掛ける" with a unit and a direction, and an
// example of what the choice gives. Saving another choice is one change with the history line
// "会社設定変更" / "人工と人工代の計算" / "{old} → {new}".
void editLaborRule(AppContext& ctx);

}  // namespace kobarun
