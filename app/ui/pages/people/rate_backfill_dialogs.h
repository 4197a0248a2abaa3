#pragma once

#include <cstdint>

#include "core/labour/rate_backfill.h"

namespace kobarun {

class AppContext;

// The question "過去の単価未設定実績": what filling the person's empty past snapshots with `rate` would
// mean, answered with キャンセル (cancel), 今後だけ適用する (futureOnly) or 未設定分に適用する (apply).
// Closing the dialog in any other way answers cancel.
RateBackfillDecision chooseRateBackfill(AppContext& ctx, const RateBackfillPlan& plan, std::int64_t rate);

}  // namespace kobarun
