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

// The data file: its fast reader and its writer.

// Fast reading of a data file. A year of reports carries gigabytes of photo base64 inside the reports'
// package content ("original"). Building a JSON tree of that costs several times the file in memory and
// time, and the content is only ever written back unchanged. So the file is checked by a strict scanner,
// every "original" that already stands in the exact form the program writes is kept as a span of the
// file's own buffer, and only the remaining small document is parsed as a tree.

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

// Bytes that stay valid while held: a text of their own or a mapped file (`base` keeps it alive).
struct SharedBytes {
    std::shared_ptr<const char> base;
    std::size_t size = 0;

    std::string_view view() const { return std::string_view(base.get(), size); }
    static SharedBytes of(const std::shared_ptr<const std::string>& text) {
        return {std::shared_ptr<const char>(text, text->data()), text->size()};
    }
};

// Parses a data file text into a JSON tree with placeholders and reads the records; each report's
// "original" is taken from the buffer (shared, not copied) when it is canonical, parsed otherwise.
// `check` sees the stripped tree before records are read (for the saved-data shape checks).
Data readDataDocument(const SharedBytes& buffer, const std::function<void(const Json&)>& check = {});

// The data file text: `data.toJson().dump(2)` byte for byte, but written from the cached package content.
// `originalText`, when given, supplies the "original" member text of the report at an index instead.
// writeDataFile hands the same text to `sink` piece by piece, so that a large file need not be built in
// memory.
// `placed`, when given, learns where each report's "original" text went (its offset from the start of the
// text and its length), so that a reader can take it from the written file afterwards.
using TextSink = std::function<void(std::string_view)>;
using OriginalText = std::function<std::string(std::size_t reportIndex)>;
using OriginalPlaced = std::function<void(std::size_t reportIndex, std::size_t offset, std::size_t length)>;
void writeDataFile(const Data& data, const TextSink& sink, const OriginalText& originalText = {},
                   const OriginalPlaced& placed = {});
std::string encodeDataFile(const Data& data, const OriginalText& originalText = {});

}  // namespace kobarun
