#pragma once

#include <QString>
#include <cstdint>

namespace kobarun {
struct Data;
}

// Helpers shared by the store's units; not for other callers.
namespace kobarun::detail {

// Appends an operation-history line (local now) to `data`.
void appendAudit(Data& data, const QString& action, const QString& target, const QString& note);
// Milliseconds since the epoch of the program's clock, rounded down.
std::int64_t nowMilliseconds();
// head + number + tail, with the number raised until no such file exists.
QString uniquePath(const QString& head, std::int64_t number, const QString& tail = QString());

}  // namespace kobarun::detail
