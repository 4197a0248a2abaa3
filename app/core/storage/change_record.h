#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/models.h"

namespace kobarun {

class DataSnapshot;

// The payload of one journal record: what changed from a saved state to the live data.
//
// A record assigns, it does not add: each list it names is given its length and the records at the
// positions that differ (or, when most of it changed, the whole list), and each setting its value. So
// replaying a record on the state it produced changes nothing, which keeps a start-up that finds both a
// new data file and the journal it was compacted from correct. A report's package content travels once,
// when the report is new or replaced, as a block of bytes after the record's JSON line; a report that only
// changed its links keeps the content it has.

// A record before its payload is put together, so that its length is known without building it.
struct Changes {
    std::string head;                // the JSON line, with its line feed
    std::vector<SharedBytes> blobs;  // the package contents that follow it, held while the record is written
    std::uint64_t payloadBytes() const;
    std::vector<std::string_view> pieces() const;  // the payload: the head, then the blobs
    std::string payload() const;
};

// None when nothing changed. `next`, when given, is made the snapshot of `now` in the same comparison
// (as `saved.updated(now)` would).
std::optional<Changes> collectChanges(const DataSnapshot& saved, const Data& now, DataSnapshot* next = nullptr);
// The same, put together.
std::optional<std::string> changeRecord(const DataSnapshot& saved, const Data& now, DataSnapshot* next = nullptr);

// Applies a record to `data`: all of it, or (raising FormatError when the payload is not a record this
// program wrote, or does not fit the data) nothing.
void applyChangeRecord(Data& data, std::string_view payload);

}  // namespace kobarun
