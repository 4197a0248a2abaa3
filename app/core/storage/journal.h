#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kobarun::journal {

// A journal file holds records appended one by one beside the data file, so that a save writes what
// changed instead of the whole file. Each record is framed as
//     "KJR1" | payload length (8 bytes, little endian) | SHA-256 of the payload (32 bytes) | payload
// so that a record cut short by a crash or a full disk, or anything garbled, is recognised: reading stops at
// the first record that is not whole and intact, and what follows it is ignored.

inline constexpr std::string_view kMagic = "KJR1";
inline constexpr std::size_t kHeaderBytes = 4 + 8 + 32;
// The longest payload a record may have. `read` takes a longer one for damage; a save whose record would be
// longer rewrites the data file instead of appending it.
inline constexpr std::uint64_t kMaxRecordBytes = 1ULL << 31;
// The limit in force: kMaxRecordBytes, unless a test lowered it (0 puts it back).
std::uint64_t maxRecordBytes();
void setMaxRecordBytesForTesting(std::uint64_t bytes);

// One record's bytes as they are appended.
std::string frame(std::string_view payload);
// The same, appended to `out`, for a payload given in pieces: they are put together only there.
void appendFrame(std::string& out, const std::vector<std::string_view>& payload);

struct Contents {
    std::vector<std::string_view> records;  // views into the bytes read
    std::size_t intactBytes = 0;            // the length of the intact records, from the start
    bool torn = false;                      // something follows them that is not an intact record
};

// The intact records at the start of `bytes`, none of them longer than maxRecordBytes().
Contents read(std::string_view bytes);

// Journal files of a data root, named "data.journal-{n}" (n from 1): replayed in ascending n at start.
QString fileName(std::uint64_t number);
// The journal files present in `root`, by ascending number, as absolute paths.
QStringList files(const QString& root);
// The number of a journal file's name, or 0 when the name is not one.
std::uint64_t numberOf(const QString& path);

}  // namespace kobarun::journal
