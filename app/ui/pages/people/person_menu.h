#pragma once

#include <QString>
#include <functional>

namespace kobarun {

class AppContext;

// The 管理 menu of a person ("<name>さんの管理": 編集・状態変更, 人物を統合, 削除); runs the chosen action.
void managePerson(AppContext& ctx, const QString& name, const std::function<void()>& edit,
                  const std::function<void()>& merge, const std::function<void()>& remove);

}  // namespace kobarun
