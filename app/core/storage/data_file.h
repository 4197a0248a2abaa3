#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/models.h"

namespace kobarun {

namespace fileio {
class ReadOnlyFile;
}

// The data file: its fast reader and its writer.

// Fast reading of a data file. A year of reports carries gigabytes of photo base64 inside the reports'
// package content ("original"). Building a JSON tree of that costs several times the file in memory and
// time, and the content is only ever written back unchanged. So the file is checked by a strict scanner,
// every "original" that already stands in the exact form the program writes is left where it stands (in
// the file, or in a buffer held whole) and read from there when needed, and only the remaining small
// document is parsed as a tree.

// The document with each report's "original" object replaced by {} and where those objects were.
struct StrippedDocument {
    std::string text;  // the document without the package contents
    struct Span {
        std::size_t offset = 0;  // in the original buffer
        std::size_t length = 0;
        bool canonical = false;  // stands exactly as OriginalJson would write it
    };
    std::vector<std::optional<Span>> originals;  // one per element of "reports", in order
};

// Scans `text` strictly (RFC 8259 JSON, UTF-8, nesting at most `maxDepth`). Returns none when the text is
// not valid JSON or not shaped like a data file that this fast path understands; the caller then reads it
// the ordinary way, which also produces the right error.
std::optional<StrippedDocument> stripOriginals(std::string_view text, int maxDepth = 512);

// Parses a data file text into a JSON tree with placeholders and reads the records; each report's
// "original" is taken from the buffer (shared, not copied) when it is canonical, parsed otherwise.
// `check` sees the stripped tree before records are read (for the saved-data shape checks).
Data readDataDocument(const SharedBytes& buffer, const std::function<void(const Json&)>& check = {});

// The data file as the reports' package contents are read from it where they stand: opened once, read at
// any offset. A read that fails raises FileError "データファイルを読めません" with the reason.
class DataFileContents final : public ContentFile {
public:
    explicit DataFileContents(std::shared_ptr<fileio::ReadOnlyFile> file) : file_(std::move(file)) {}
    static std::shared_ptr<DataFileContents> open(const QString& path);  // raises FileError
    // The file `file` was, opened again by the next read (which raises until it can be).
    static std::shared_ptr<DataFileContents> openLater(const fileio::ReadOnlyFile& file);
    bool read(std::uint64_t offset, std::size_t length, char* out) const override;
    const fileio::ReadOnlyFile& file() const { return *file_; }
    // Closes the file for good, once the reads under way are done: it can then be replaced or removed.
    void close() const;
    // The file was renamed to `path`.
    void renamed(const QString& path) const;

private:
    std::shared_ptr<fileio::ReadOnlyFile> file_;
};

// A data file read from `contents`' file start to end in large pieces (`pieceBytes`, for tests), its SHA-256
// taken on another thread meanwhile. Only what lies outside the reports' package contents and the report
// being read are held: a content in the program's own form stays where it stands and is read from
// `contents` when needed, one in another form is parsed while its bytes are at hand. Same outcome as
// readDataDocument of the whole text; raises FileError when the file cannot be read.
struct ReadDataFile {
    Data data;
    std::string sha256;  // raw
    std::uint64_t bytes = 0;
};
ReadDataFile readDataFile(const std::shared_ptr<const DataFileContents>& contents,
                          const std::function<void(const Json&)>& check = {}, std::size_t pieceBytes = 0);

// The data file text: `data.toJson().dump(2)` byte for byte, but written from the cached package content
// (read where it stands; a content that cannot be read raises FileError). `originalText`, when given,
// supplies the "original" member text of the report at an index instead.
// writeDataFile hands the same text to `sink` piece by piece, so that a large file need not be built in
// memory.
// `placed`, when given, learns where each report's "original" text went (its offset from the start of the
// text and its length), so that a reader can take it from the written file afterwards.
using TextSink = std::function<void(std::string_view)>;
using OriginalText = std::function<SharedBytes(std::size_t reportIndex)>;
using OriginalPlaced = std::function<void(std::size_t reportIndex, std::size_t offset, std::size_t length)>;
void writeDataFile(const Data& data, const TextSink& sink, const OriginalText& originalText = {},
                   const OriginalPlaced& placed = {});
std::string encodeDataFile(const Data& data, const OriginalText& originalText = {});

}  // namespace kobarun
