#pragma once

#include <memory>

namespace kobarun {

class AppContext;
struct Employee;

// The dialogs of one employee. editEmployee (operations.h) edits name, rate and status.

// 社員を追加: one name field; a name that is not empty (blanks count) becomes a new active employee.
void addEmployee(AppContext& ctx);
// 「…さんの管理」: 編集・状態変更, 人物を統合, 削除.
void manageEmployee(AppContext& ctx, const std::shared_ptr<Employee>& employee);

}  // namespace kobarun
