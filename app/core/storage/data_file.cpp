#include "core/storage/data_file.h"

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_set>

#include "core/storage/digest.h"
#include "core/storage/file_io.h"

namespace kobarun {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

inline std::uint64_t hasZeroByte(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }
inline std::uint64_t hasByteBelow(std::uint64_t v, std::uint8_t n) { return (v - kOnes * n) & ~v & kHighs; }

inline bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// A strict JSON scanner. With a `canonical` flag it also tells whether a value stands exactly as
// `Json::dump(2)` writes it when its first line sits at indentation `indent` (two spaces a level).
// It reads a text held whole, or one streamed into a buffer that grows at its end as the scanner asks for
// more (so positions stay, but views into the buffer do not outlive the next `has`).
class Scanner {
public:
    // Appends to the streamed buffer until it holds `need` bytes or the text has ended.
    using More = std::function<void(std::size_t need)>;

    Scanner(std::string_view text, int maxDepth) : s_(text.data()), n_(text.size()), maxDepth_(maxDepth) {}
    Scanner(const std::string& buffer, More more, int maxDepth)
        : buffer_(&buffer), more_(std::move(more)), maxDepth_(maxDepth) {
        rebase();
    }

    std::size_t pos = 0;

    // After the streamed buffer changed.
    void rebase() {
        s_ = buffer_->data();
        n_ = buffer_->size();
    }
    // Whether `count` bytes from the position are at hand (streaming more when not).
    bool has(std::size_t count) {
        if (pos + count <= n_) return true;
        if (!more_) return false;
        more_(pos + count);
        rebase();
        return pos + count <= n_;
    }

    // The blanks at the position, as far as the canonical form cares.
    struct Gap {
        std::size_t length = 0;
        bool lineThenSpaces = false;  // a line feed followed by spaces only
        bool oneSpace = false;
    };
    Gap whitespace() {
        Gap g;
        bool restSpaces = true;
        while (has(1)) {
            const char c = s_[pos];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
            if (g.length == 0)
                g.lineThenSpaces = c == '\n';
            else if (c != ' ')
                restSpaces = false;
            ++g.length;
            ++pos;
        }
        g.lineThenSpaces = g.lineThenSpaces && restSpaces;
        g.oneSpace = g.length == 1 && s_[pos - 1] == ' ';
        return g;
    }
    bool at(char c) { return has(1) && s_[pos] == c; }
    bool atEnd() { return !has(1); }
    std::string_view slice(std::size_t from, std::size_t to) const { return {s_ + from, to - from}; }

    // One value at the current position (no leading whitespace). False when the text is not valid JSON.
    bool value(int depth, bool* canonical, int indent) {
        if (!has(1)) return false;
        switch (s_[pos]) {
            case '{':
                return object(depth + 1, canonical, indent);
            case '[':
                return array(depth + 1, canonical, indent);
            case '"':
                return string(canonical);
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number(canonical);
        }
    }

    bool string(bool* canonical) {
        ++pos;  // opening quote
        for (;;) {
            // Long runs of plain ASCII (photo base64) are skipped eight bytes at a time.
            while (pos + 8 <= n_) {
                std::uint64_t x;
                std::memcpy(&x, s_ + pos, 8);
                if ((x & kHighs) | hasZeroByte(x ^ (kOnes * '"')) | hasZeroByte(x ^ (kOnes * '\\')) |
                    hasByteBelow(x, 0x20))
                    break;
                pos += 8;
            }
            if (!has(1)) return false;
            const unsigned char c = static_cast<unsigned char>(s_[pos]);
            if (c == '"') {
                ++pos;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (!escape(canonical)) return false;
                continue;
            }
            if (c < 0x80) {
                ++pos;
                continue;
            }
            if (!utf8Sequence()) return false;
        }
    }

private:
    const std::string* buffer_ = nullptr;
    More more_;
    const char* s_ = nullptr;
    std::size_t n_ = 0;
    int maxDepth_;

    bool literal(const char* word) {
        const std::size_t len = std::strlen(word);
        if (!has(len) || std::memcmp(s_ + pos, word, len) != 0) return false;
        pos += len;
        return true;
    }

    static void expectWhitespace(bool* canonical, const Gap& got, int spaces, bool newline) {
        if (!canonical || !*canonical) return;
        if (newline ? !(got.lineThenSpaces && got.length == std::size_t(spaces) + 1) : got.length != 0)
            *canonical = false;
    }

    // A key of an object being checked: where it stands (its bytes stay in place while the object is read).
    struct Key {
        std::size_t from = 0;
        std::size_t to = 0;
    };
    struct KeyHash {
        const Scanner* scanner;
        std::size_t operator()(const Key& k) const {
            return std::hash<std::string_view>()(scanner->slice(k.from, k.to));
        }
    };
    struct KeyEqual {
        const Scanner* scanner;
        bool operator()(const Key& a, const Key& b) const {
            return scanner->slice(a.from, a.to) == scanner->slice(b.from, b.to);
        }
    };

    // An empty object or array: its closing bracket right after the opening one.
    bool closesEmpty(char close, bool* canonical, const Gap& gap) {
        if (!at(close)) return false;
        expectWhitespace(canonical, gap, 0, false);
        ++pos;
        return true;
    }

    enum class Next { more, closed, broken };

    // After a member or element: a comma (`gap` then holds the blanks before the next one) or the closing
    // bracket.
    Next afterItem(char close, bool* canonical, int indent, Gap& gap) {
        const Gap after = whitespace();
        if (at(',')) {
            expectWhitespace(canonical, after, 0, false);
            ++pos;
            gap = whitespace();
            return Next::more;
        }
        if (!at(close)) return Next::broken;
        expectWhitespace(canonical, after, 2 * indent, true);
        ++pos;
        return Next::closed;
    }

    bool object(int depth, bool* canonical, int indent) {
        if (depth > maxDepth_) return false;
        ++pos;  // {
        Gap gap = whitespace();
        if (closesEmpty('}', canonical, gap)) return true;
        std::vector<Key> keys;
        std::unordered_set<Key, KeyHash, KeyEqual> keySet(0, KeyHash{this}, KeyEqual{this});
        for (;;) {
            expectWhitespace(canonical, gap, 2 * (indent + 1), true);
            if (!at('"')) return false;
            const std::size_t keyStart = pos;
            if (!string(canonical)) return false;
            if (canonical && *canonical) {
                // A repeated key is read once, so such an object is not written back as it stands.
                const Key key{keyStart, pos};
                if (keys.size() < 16) {
                    for (const Key& k : keys)
                        if (slice(k.from, k.to) == slice(key.from, key.to)) *canonical = false;
                    keys.push_back(key);
                    if (keys.size() == 16) keySet.insert(keys.begin(), keys.end());
                } else if (!keySet.insert(key).second) {
                    *canonical = false;
                }
            }
            expectWhitespace(canonical, whitespace(), 0, false);
            if (!at(':')) return false;
            ++pos;
            const Gap afterColon = whitespace();
            if (canonical && *canonical && !afterColon.oneSpace) *canonical = false;
            if (!value(depth, canonical, indent + 1)) return false;
            const Next next = afterItem('}', canonical, indent, gap);
            if (next != Next::more) return next == Next::closed;
        }
    }

    bool array(int depth, bool* canonical, int indent) {
        if (depth > maxDepth_) return false;
        ++pos;  // [
        Gap gap = whitespace();
        if (closesEmpty(']', canonical, gap)) return true;
        for (;;) {
            expectWhitespace(canonical, gap, 2 * (indent + 1), true);
            if (!value(depth, canonical, indent + 1)) return false;
            const Next next = afterItem(']', canonical, indent, gap);
            if (next != Next::more) return next == Next::closed;
        }
    }

    bool number(bool* canonical) {
        const std::size_t from = pos;
        bool isInteger = true;
        const auto digit = [this] { return has(1) && s_[pos] >= '0' && s_[pos] <= '9'; };
        if (at('-')) ++pos;
        if (at('0')) {
            ++pos;
        } else if (has(1) && s_[pos] >= '1' && s_[pos] <= '9') {
            while (digit()) ++pos;
        } else {
            return false;
        }
        if (at('.')) {
            isInteger = false;
            ++pos;
            if (!digit()) return false;
            while (digit()) ++pos;
        }
        if (at('e') || at('E')) {
            isInteger = false;
            ++pos;
            if (at('+') || at('-')) ++pos;
            if (!digit()) return false;
            while (digit()) ++pos;
        }
        if (canonical && *canonical) {
            const std::string_view text = slice(from, pos);
            if (isInteger) {
                // Integers outside 64 bits are read as reals, and -0 as 0: both are written differently.
                const bool negative = text[0] == '-';
                const std::string_view digits = negative ? text.substr(1) : text;
                if (negative && digits == "0") {
                    *canonical = false;
                } else if (digits.size() > 19) {
                    const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
                    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit))
                        *canonical = false;
                }
            } else {
                // Rare in package content; let the JSON library say how it writes the number back.
                try {
                    if (Json::parse(text).dump() != text) *canonical = false;
                } catch (const std::exception&) {
                    *canonical = false;
                }
            }
        }
        return true;
    }

    bool escape(bool* canonical) {
        if (!has(2)) return false;
        const char e = s_[pos + 1];
        switch (e) {
            case '"':
            case '\\':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                pos += 2;
                return true;
            case '/':
                if (canonical) *canonical = false;
                pos += 2;
                return true;
            case 'u': {
                if (!has(6)) return false;
                const int unit = hexUnit(pos + 2);
                if (unit < 0) return false;
                if (canonical && *canonical) {
                    // dump writes \u00xx in lower case only for control characters without a short form.
                    const bool shortForm = unit == 0x08 || unit == 0x0c || unit == 0x0a || unit == 0x0d || unit == 0x09;
                    bool lower = true;
                    for (int i = 2; i < 6; ++i)
                        if (s_[pos + i] >= 'A' && s_[pos + i] <= 'F') lower = false;
                    if (unit >= 0x20 || shortForm || !lower) *canonical = false;
                }
                if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (!has(12)) return false;
                    if (s_[pos + 6] != '\\' || s_[pos + 7] != 'u') return false;
                    const int low = hexUnit(pos + 8);
                    if (low < 0xDC00 || low > 0xDFFF) return false;
                    pos += 12;
                    return true;
                }
                pos += 6;
                return true;
            }
            default:
                return false;
        }
    }

    // The value of four hex digits at `at`, or -1.
    int hexUnit(std::size_t at) const {
        if (at + 4 > n_) return -1;
        int v = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            if (!isHex(s_[i])) return -1;
            v = v * 16 + hexValue(s_[i]);
        }
        return v;
    }

    // One UTF-8 encoded character of two to four bytes (RFC 3629).
    bool utf8Sequence() {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s_[i]); };
        const unsigned char c = byte(pos);
        int extra;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c == 0xE0) {
            extra = 2;
            lo = 0xA0;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            extra = 2;
        } else if (c == 0xED) {
            extra = 2;
            hi = 0x9F;
        } else if (c == 0xF0) {
            extra = 3;
            lo = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            extra = 3;
        } else if (c == 0xF4) {
            extra = 3;
            hi = 0x8F;
        } else {
            return false;
        }
        if (!has(std::size_t(extra) + 1)) return false;
        const unsigned char first = byte(pos + 1);
        if (first < lo || first > hi) return false;
        for (int i = 2; i <= extra; ++i) {
            const unsigned char b = byte(pos + std::size_t(i));
            if (b < 0x80 || b > 0xBF) return false;
        }
        pos += std::size_t(extra) + 1;
        return true;
    }
};

// A key at the scanner's position when it is plain (no escapes); none otherwise.
std::optional<std::string> plainKey(Scanner& sc) {
    const std::size_t start = sc.pos;
    if (!sc.string(nullptr)) return std::nullopt;
    const std::string_view raw = sc.slice(start + 1, sc.pos - 1);
    if (raw.find('\\') != std::string_view::npos) return std::nullopt;
    return std::string(raw);
}

// The members of an object at the scanner's position, calling `member(key)` with the position at the
// value; `member` must consume the value. False on any syntax error or an escaped key.
template <class F>
bool members(Scanner& sc, F member) {
    if (!sc.at('{')) return false;
    ++sc.pos;
    sc.whitespace();
    if (sc.at('}')) {
        ++sc.pos;
        return true;
    }
    for (;;) {
        sc.whitespace();
        if (!sc.at('"')) return false;
        const auto key = plainKey(sc);
        if (!key) return false;
        sc.whitespace();
        if (!sc.at(':')) return false;
        ++sc.pos;
        sc.whitespace();
        if (!member(*key)) return false;
        sc.whitespace();
        if (sc.at(',')) {
            ++sc.pos;
            continue;
        }
        if (sc.at('}')) {
            ++sc.pos;
            return true;
        }
        return false;
    }
}

using Span = StrippedDocument::Span;

// Walks a data file's text. After each report's "original" object is scanned (`sc.pos` just past it),
// `found(reportIndex, span)` may take it out of the scanner's buffer and returns the span to note. The
// originals found, one per element of "reports"; none when the text is not valid JSON or not shaped as
// this fast path understands.
template <class Found>
std::optional<std::vector<std::optional<Span>>> walkDocument(Scanner& sc, Found found) {
    std::vector<std::optional<Span>> originals;
    bool sawReports = false;
    sc.whitespace();
    const bool ok = members(sc, [&](const std::string& key) {
        if (key != "reports" || !sc.at('[')) return sc.value(1, nullptr, 0);
        if (sawReports) return false;  // a repeated key: leave it to the ordinary reader
        sawReports = true;
        ++sc.pos;  // [
        sc.whitespace();
        if (sc.at(']')) {
            ++sc.pos;
            return true;
        }
        for (;;) {
            sc.whitespace();
            std::optional<Span> original;
            bool repeated = false;
            if (sc.at('{')) {
                const bool element = members(sc, [&](const std::string& reportKey) {
                    if (reportKey != "original") return sc.value(3, nullptr, 0);
                    if (original) repeated = true;
                    if (!sc.at('{')) return sc.value(3, nullptr, 0);
                    Span span;
                    span.offset = sc.pos;
                    bool canonical = true;
                    if (!sc.value(3, &canonical, OriginalJson::kDepth)) return false;
                    span.length = sc.pos - span.offset;
                    span.canonical = canonical;
                    original = found(originals.size(), span);
                    return true;
                });
                if (!element || repeated) return false;
            } else if (!sc.value(2, nullptr, 0)) {
                return false;
            }
            originals.push_back(original);
            sc.whitespace();
            if (sc.at(',')) {
                ++sc.pos;
                continue;
            }
            if (sc.at(']')) {
                ++sc.pos;
                return true;
            }
            return false;
        }
    });
    if (!ok) return std::nullopt;
    sc.whitespace();
    if (!sc.atEnd()) return std::nullopt;
    return originals;
}

// The records of a stripped document: `check` sees its tree first; the reports' package contents are put
// in by `original(reportIndex, span)`.
template <class Original>
Data readStripped(const std::string& stripped, const std::vector<std::optional<Span>>& originals,
                  const std::function<void(const Json&)>& check, Original original) {
    Json j = parseJsonText(stripped);
    if (check) check(j);
    Data d = Data::fromJson(j);
    j = Json();
    // Every element of "reports" became a report (or the read failed), so positions line up.
    for (std::size_t i = 0; i < d.reports.size() && i < originals.size(); ++i)
        if (originals[i]) d.reports[i]->original = original(i, *originals[i]);
    return d;
}

// Reads a file start to end on a thread of its own in pieces, hashing each, and hands them over in order.
class PieceReader {
public:
    PieceReader(const fileio::ReadOnlyFile& file, std::size_t pieceBytes)
        : file_(file), pieceBytes_(pieceBytes), worker_([this] { run(); }) {}
    ~PieceReader() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }

    // The next piece; empty at the end. Raises what reading raised.
    std::string next() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !pieces_.empty() || ended_; });
        if (pieces_.empty()) {
            if (failure_) std::rethrow_exception(failure_);
            return {};
        }
        std::string piece = std::move(pieces_.front());
        pieces_.pop_front();
        changed_.notify_all();
        return piece;
    }
    // The SHA-256 of the whole file, once every piece was taken.
    std::string hash() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return ended_; });
        if (failure_) std::rethrow_exception(failure_);
        return hash_;
    }

private:
    static constexpr std::size_t kAhead = 3;

    void run() {
        Sha256 hash;
        try {
            for (std::uint64_t at = 0; at < file_.size();) {
                const std::size_t length = std::size_t(std::min<std::uint64_t>(pieceBytes_, file_.size() - at));
                std::string piece;
                piece.resize(length);
                if (!file_.read(at, length, piece.data()))
                    throw FileError(QStringLiteral("ファイルを読み込めません: 閉じられています"));
                hash.update(piece);
                at += length;
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return pieces_.size() < kAhead || stop_; });
                if (stop_) return;
                pieces_.push_back(std::move(piece));
                changed_.notify_all();
            }
            const std::string digest = hash.finish();
            const std::lock_guard<std::mutex> lock(mutex_);
            hash_ = digest;
            ended_ = true;
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex_);
            failure_ = std::current_exception();
            ended_ = true;
        }
        changed_.notify_all();
    }

    const fileio::ReadOnlyFile& file_;
    std::size_t pieceBytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> pieces_;
    bool ended_ = false;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::string hash_;
    std::thread worker_;  // last: it starts once everything else is there
};

}  // namespace

std::optional<StrippedDocument> stripOriginals(std::string_view text, int maxDepth) {
    Scanner sc(text, maxDepth);
    auto originals = walkDocument(sc, [](std::size_t, const Span& span) { return span; });
    if (!originals) return std::nullopt;
    StrippedDocument doc;
    doc.originals = std::move(*originals);
    std::size_t kept = text.size();
    for (const auto& c : doc.originals)
        if (c) kept -= c->length - 2;
    doc.text.reserve(kept);
    std::size_t from = 0;
    for (const auto& c : doc.originals) {
        if (!c) continue;
        doc.text.append(text.substr(from, c->offset - from));
        doc.text.append("{}");
        from = c->offset + c->length;
    }
    doc.text.append(text.substr(from));
    return doc;
}

Data readDataDocument(const SharedBytes& buffer, const std::function<void(const Json&)>& check) {
    const std::string_view text = buffer.view();
    const auto stripped = stripOriginals(text);
    if (!stripped) {
        const Json j = parseJsonText(text);
        if (check) check(j);
        return Data::fromJson(j);
    }
    return readStripped(stripped->text, stripped->originals, check, [&](std::size_t, const Span& span) {
        if (span.canonical)
            return OriginalJson::fromDataFileBytes(
                {std::shared_ptr<const char>(buffer.base, buffer.base.get() + span.offset), span.length});
        return OriginalJson::fromValue(parseJsonText(text.substr(span.offset, span.length)));
    });
}

std::shared_ptr<DataFileContents> DataFileContents::open(const QString& path) {
    return std::make_shared<DataFileContents>(fileio::ReadOnlyFile::open(path));
}

bool DataFileContents::read(std::uint64_t offset, std::size_t length, char* out) const {
    try {
        return file_->read(offset, length, out);
    } catch (const FileError& e) {
        throw FileError(QStringLiteral("データファイルを読めません（%1）").arg(e.message()));
    }
}

std::shared_ptr<DataFileContents> DataFileContents::openLater(const fileio::ReadOnlyFile& file) {
    return std::make_shared<DataFileContents>(fileio::ReadOnlyFile::openLater(file.path(), file.size()));
}

void DataFileContents::close() const { file_->close(); }

void DataFileContents::renamed(const QString& path) const { file_->renamed(path); }

ReadDataFile readDataFile(const std::shared_ptr<const DataFileContents>& contents,
                          const std::function<void(const Json&)>& check, std::size_t pieceBytes) {
    const fileio::ReadOnlyFile& file = contents->file();
    ReadDataFile out;
    out.bytes = file.size();
    std::string buffer;  // what was read of the document, less the contents left in the file
    // Contents in another form, parsed while their bytes were at hand (or why that failed, raised where the
    // ordinary reader would raise it).
    struct Parsed {
        std::optional<OriginalJson> value;
        std::exception_ptr failure;
    };
    std::vector<Parsed> parsed;
    std::optional<std::vector<std::optional<Span>>> originals;
    {
        PieceReader reader(file, pieceBytes ? pieceBytes : std::size_t(4) << 20);
        std::string piece;
        std::size_t taken = 0;
        // Taken from the pieces a little at a time, so that cutting a content out moves few bytes after it.
        const std::size_t step = pieceBytes ? pieceBytes : std::size_t(256) << 10;
        Scanner sc(
            buffer,
            [&](std::size_t need) {
                while (buffer.size() < need) {
                    if (taken == piece.size()) {
                        piece = reader.next();
                        taken = 0;
                        if (piece.empty()) return;
                    }
                    const std::size_t n = std::min(piece.size() - taken, std::max(need - buffer.size(), step));
                    buffer.append(piece, taken, n);
                    taken += n;
                }
            },
            512);
        std::uint64_t cut = 0;  // bytes taken out of the buffer so far
        originals = walkDocument(sc, [&](std::size_t index, Span span) {
            if (!span.canonical) {
                // Parsed now, while its bytes are at hand.
                parsed.resize(index + 1);
                try {
                    parsed[index].value =
                        OriginalJson::fromValue(parseJsonText(sc.slice(span.offset, span.offset + span.length)));
                } catch (...) {
                    parsed[index].failure = std::current_exception();
                }
            }
            buffer.replace(span.offset, span.length, "{}");
            sc.pos = span.offset + 2;
            sc.rebase();
            span.offset += cut;
            cut += span.length - 2;
            return span;
        });
        if (originals) out.sha256 = reader.hash();
    }
    if (!originals) {
        // Not shaped as the fast path understands: read whole, the ordinary way, which also gives the right
        // error.
        buffer = {};
        auto whole = std::make_shared<std::string>();
        whole->resize(std::size_t(file.size()));
        if (!file.read(0, whole->size(), whole->data()))
            throw FileError(QStringLiteral("ファイルを読み込めません: 閉じられています"));
        out.sha256 = sha256Raw(*whole);
        out.data = readDataDocument(SharedBytes::of(whole), check);
        return out;
    }
    out.data = readStripped(buffer, *originals, check, [&](std::size_t i, const Span& span) {
        if (!span.canonical) {
            if (parsed[i].failure) std::rethrow_exception(parsed[i].failure);
            return std::move(*parsed[i].value);
        }
        return OriginalJson::inFile({contents, span.offset, span.length});
    });
    return out;
}

// ---- Writing ----------------------------------------------------------------------------------------------

namespace {

// Collects small pieces and hands them to the sink in large chunks; long texts (package contents) go to
// the sink as they are, without a copy.
class TextOut {
public:
    explicit TextOut(const TextSink& sink) : sink_(sink) { buffer_.reserve(kChunk + 4096); }
    ~TextOut() = default;
    TextOut& operator+=(char c) {
        buffer_ += c;
        return maybeFlush();
    }
    TextOut& operator+=(std::string_view text) {
        if (text.size() >= kDirect) {
            flush();
            sink_(text);
            emitted_ += text.size();
            return *this;
        }
        buffer_.append(text);
        return maybeFlush();
    }
    TextOut& operator+=(const char* text) { return *this += std::string_view(text); }
    TextOut& operator+=(const std::string& text) { return *this += std::string_view(text); }
    void append(std::size_t count, char c) {
        buffer_.append(count, c);
        maybeFlush();
    }
    void append(const std::string& text, std::size_t from, std::size_t count) {
        *this += std::string_view(text).substr(from, count);
    }
    void flush() {
        if (buffer_.empty()) return;
        sink_(buffer_);
        emitted_ += buffer_.size();
        buffer_.clear();
    }
    // Where the next byte goes, from the start of the text.
    std::size_t position() const { return emitted_ + buffer_.size(); }

private:
    static constexpr std::size_t kChunk = std::size_t(1) << 20;
    static constexpr std::size_t kDirect = std::size_t(64) << 10;
    TextOut& maybeFlush() {
        if (buffer_.size() >= kChunk) flush();
        return *this;
    }
    const TextSink& sink_;
    std::string buffer_;
    std::size_t emitted_ = 0;
};

// `value.dump(2)` as it appears when the value sits at `depth` levels of two-space indentation.
template <class Out>
void appendIndented(Out& out, const std::string& dumped, int depth) {
    if (depth == 0) {
        out += dumped;
        return;
    }
    const std::string pad(std::size_t(depth) * 2, ' ');
    std::size_t from = 0;
    for (;;) {
        const std::size_t nl = dumped.find('\n', from);
        if (nl == std::string::npos) {
            out.append(dumped, from, std::string::npos);
            return;
        }
        out.append(dumped, from, nl + 1 - from);
        out += pad;
        from = nl + 1;
    }
}

void appendMemberKey(TextOut& out, int depth, const char* key) {
    out.append(std::size_t(depth) * 2, ' ');
    out += '"';
    out += key;
    out += "\": ";
}

void appendValue(TextOut& out, const Json& value, int depth) { appendIndented(out, value.dump(2), depth); }

template <class C>
void appendRecordArray(TextOut& out, const C& list, int depth) {
    if (list.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    bool first = true;
    for (const auto& r : list) {
        if (!first) out += ",\n";
        first = false;
        out.append(std::size_t(depth + 1) * 2, ' ');
        appendValue(out, r->toJson(), depth + 1);
    }
    out += '\n';
    out.append(std::size_t(depth) * 2, ' ');
    out += ']';
}

// A report written member by member so that its package content is copied as cached text.
void appendReport(TextOut& out, const Report& r, std::string_view originalText, std::size_t index,
                  const OriginalPlaced& placed) {
    constexpr int depth = 2;  // root object > "reports" array > report object
    const Json j = r.toJsonWithoutOriginal();
    out += "{\n";
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        appendMemberKey(out, depth + 1, it.key().c_str());
        if (it.key() == "original") {
            if (placed) placed(index, out.position(), originalText.size());
            out += originalText;
        } else
            appendValue(out, it.value(), depth + 1);
    }
    out += '\n';
    out.append(std::size_t(depth) * 2, ' ');
    out += '}';
}

void appendMember(TextOut& out, const RecordList<Report>& reports, const OriginalText& originalText,
                  const OriginalPlaced& placed) {
    if (reports.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (i) out += ",\n";
        out += "    ";
        // Held while it is written: a content read from its file lives in this buffer only.
        const SharedBytes text = originalText ? originalText(i) : reports[i]->original.text();
        appendReport(out, *reports[i], text.view(), i, placed);
    }
    out += "\n  ]";
}

template <class T>
void appendMember(TextOut& out, const RecordList<T>& list, const OriginalText&, const OriginalPlaced&) {
    appendRecordArray(out, list, 1);
}

void appendMember(TextOut& out, const std::optional<DateTime>& date, const OriginalText&, const OriginalPlaced&) {
    appendValue(out, dateJson(date), 1);
}

void appendMember(TextOut& out, std::int64_t number, const OriginalText&, const OriginalPlaced&) {
    out += std::to_string(number);
}

void appendMember(TextOut& out, const std::optional<LaborRounding>& rounding, const OriginalText&,
                  const OriginalPlaced&) {
    appendValue(out, rounding ? rounding->toJson() : Json(nullptr), 1);
}

}  // namespace

void writeDataFile(const Data& data, const TextSink& sink, const OriginalText& originalText,
                   const OriginalPlaced& placed) {
    TextOut out(sink);
    out += "{\n";
    bool first = true;
    forEachDataMember([&](const char* key, auto member) {
        if (!dataMemberWritten(data.*member)) return;
        if (!first) out += ",\n";
        first = false;
        appendMemberKey(out, 1, key);
        appendMember(out, data.*member, originalText, placed);
    });
    out += "\n}";
    out.flush();
}

std::string encodeDataFile(const Data& data, const OriginalText& originalText) {
    std::size_t estimate = 4096;
    for (const auto& r : data.reports) estimate += r->original.size() + 4096;
    std::string text;
    text.reserve(estimate);
    writeDataFile(
        data, [&](std::string_view piece) { text.append(piece); }, originalText);
    return text;
}

}  // namespace kobarun
