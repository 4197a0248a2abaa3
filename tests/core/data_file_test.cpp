/*
 * Checks the reader that keeps package contents as spans of the data file text against the slower
 * reader that parses the whole JSON tree and then builds Data from it. Every result is turned into
 * one comparable string, either the re-encoded data file or the name of the error kind thrown, so
 * two equal strings mean the readers agree on success and on failure alike. Damaged copies of a
 * realistic fixture, made by a seeded generator, feed these comparisons, and the same texts are
 * also read from disk in pieces of several sizes. ReadOnlyFile, which the piecewise reading stands
 * on, is checked last for ranged reads, faults, a rename beneath it and deferred opening.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <nlohmann/json.hpp>

#include "core/model/models.h"
#include "core/storage/data_file.h"
#include "core/storage/digest.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

// Returns the fixture's raw bytes unchanged; a failed open is recorded as a test failure rather
// than thrown.
std::string fixtureText() {
    QFile f(QStringLiteral(KOBARUN_FIXTURES_DIR "/data_realistic.json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// What a reader makes of a text: the data file it writes back, or the kind of error.
template <class Read>
std::string outcome(Read read) {
    // Each error kind is caught by name, so readers that throw different kinds give different
    // strings; an exception of any other type is not caught and fails the test.
    try {
        return encodeDataFile(read());
    } catch (const FormatError&) {
        return "FormatError";
    } catch (const TypeError&) {
        return "TypeError";
    } catch (const ArgumentError&) {
        return "ArgumentError";
    }
}

std::string slowOutcome(const std::string& text) {
    // The reference path: the whole text becomes a JSON tree first, and Data is built from that
    // tree.
    return outcome([&] { return Data::fromJson(parseJsonText(text)); });
}

std::string fastOutcome(const std::string& text) {
    // The fast path gets the text as shared bytes, the form whose spans the package contents can
    // keep pointing into.
    return outcome([&] { return readDataDocument(SharedBytes::of(std::make_shared<const std::string>(text))); });
}

// The text damaged at a few random places.
std::string damaged(std::string text, QRandomGenerator& rng) {
    // Characters that matter to JSON syntax, escapes, numbers and literals, plus the bytes of one
    // multibyte UTF-8 sequence, so a single-byte edit can cut or corrupt UTF-8 as well as
    // structure.
    const char alphabet[] = "{}[]\":,\\ \nu0aZ-.e\xe3\x81\x82";
    // bounded(3) gives 0 to 2, so each text gets one to three edits.
    const int edits = 1 + int(rng.bounded(3));
    for (int e = 0; e < edits; ++e) {
        // The position is below the current size, so the text must not be empty; it shrinks only
        // by erasures, and the fixture is far longer than any run of them.
        const std::size_t at = rng.bounded(quint32(text.size()));
        switch (rng.bounded(3)) {
            case 0:
                // sizeof counts the terminating null, and leaving it out keeps a NUL byte from
                // being picked.
                text[at] = alphabet[rng.bounded(quint32(sizeof alphabet - 1))];
                break;
            case 1:
                // Removes 1 to 4 bytes; std::string::erase clamps the count, so near the end fewer
                // go.
                text.erase(at, 1 + rng.bounded(4u));
                break;
            default:
                text.insert(at, 1, alphabet[rng.bounded(quint32(sizeof alphabet - 1))]);
                break;
        }
    }
    return text;
}

// One report whose package content is spliced in verbatim, so every test reads its content back as
// originals[0].
std::string minimalDocument(const std::string& original) {
    return R"({"employees": [], "sites": [], "reports": [{"id": "r1", "personId": "p", "worker": "w", "hash": "h",
      "date": "2025-04-01T00:00:00.000", "updatedAt": "2025-04-01T00:00:00.000",
      "receivedAt": "2025-04-01T00:00:00.000", "original": )" +
           original +
           R"(, "works": [{"id": "w1", "sourceSite": "s", "start": 480, "end": 1020, "breakMinutes": 60}]}]})";
}

}  // namespace

// Content found in the saved fixture must be marked canonical, and the validated data must encode
// back to exactly the fixture's bytes.
TEST(DataFileReaderTest, SavedFileKeepsEveryPackageContentAsASpanAndWritesBackTheSameBytes) {
    const std::string text = fixtureText();
    const auto stripped = stripOriginals(text);
    ASSERT_TRUE(stripped.has_value());
    ASSERT_FALSE(stripped->originals.empty());
    for (const auto& span : stripped->originals) {
        ASSERT_TRUE(span.has_value());
        EXPECT_TRUE(span->canonical);
    }
    // The stripped text is shorter because the package contents have been taken out of it.
    EXPECT_LT(stripped->text.size(), text.size());

    const auto buffer = std::make_shared<const std::string>(text);
    const Data d = Store::validatedSavedData(buffer);
    EXPECT_EQ(encodeDataFile(d), text);
    // The contents point into the file buffer instead of holding copies.
    for (const auto& r : d.reports) {
        const SharedBytes held = r->original.text();
        const std::string_view t = held.view();
        // Both ends of each content view lie inside the shared buffer, which shows the view
        // borrows the file text rather than a copy; `buffer` keeps that text alive during the
        // checks.
        EXPECT_GE(t.data(), buffer->data());
        EXPECT_LE(t.data() + t.size(), buffer->data() + buffer->size());
    }
}

TEST(DataFileReaderTest, ContentInAnotherLayoutIsReadAndWrittenInTheProgramsForm) {
    // Each of these parses fine but is not how the program writes it, so it must not be kept verbatim.
    const char* originals[] = {
        R"({"a":1})",                      // compact layout
        R"({"a": "x\/y"})",                // needless escape
        R"({"a": "\u00e9"})",              // escaped non-ASCII
        R"({"a": "\u001F"})",              // upper-case hex
        R"({"a": 1.50})",                  // real written differently
        R"({"a": -0})",                    // negative zero
        R"({"a": 99999999999999999999})",  // beyond 64 bits
        R"({"a": 1, "a": 2})",             // repeated key
    };
    for (const char* o : originals) {
        const std::string text = minimalDocument(o);
        const auto stripped = stripOriginals(text);
        ASSERT_TRUE(stripped.has_value()) << o;
        ASSERT_TRUE(stripped->originals[0].has_value()) << o;
        EXPECT_FALSE(stripped->originals[0]->canonical) << o;
        // The fast reader must encode non-canonical content exactly as the tree reader does, so
        // marking it not canonical changes only the path taken, never the written file.
        EXPECT_EQ(fastOutcome(text), slowOutcome(text)) << o;
    }
    const std::string canonical = "{\n        \"a\": 1.5,\n        \"b\": \"\\u001f\\n\",\n        \"c\": []\n      }";
    const auto stripped = stripOriginals(minimalDocument(canonical));
    ASSERT_TRUE(stripped.has_value());
    EXPECT_TRUE(stripped->originals[0]->canonical);
}

// Invalid content makes stripOriginals give up on the whole text, and the fast reader then fails
// with FormatError, the kind the tree reader gives.
TEST(DataFileReaderTest, InvalidTextFallsBackAndFailsAsBefore) {
    const char* broken[] = {
        R"({"a": "\ud800"})",         // lone high surrogate
        R"({"a": "\udc00"})",         // lone low surrogate
        "{\"a\": \"\x01\"}",          // raw control character
        "{\"a\": \"\xc0\xaf\"}",      // overlong UTF-8
        "{\"a\": \"\xed\xa0\x80\"}",  // encoded surrogate
        R"({"a": 01})",               // leading zero
        R"({"a": 1.})",               // bad fraction
        R"({"a": tru})",              // bad literal
        R"({"a": [1,]})",             // trailing comma
    };
    for (const char* o : broken) {
        const std::string text = minimalDocument(o);
        EXPECT_FALSE(stripOriginals(text).has_value()) << o;
        EXPECT_EQ(fastOutcome(text), "FormatError") << o;
    }
    // Text after the document's end is refused even though the document itself is valid.
    EXPECT_FALSE(stripOriginals(minimalDocument("{}") + " x").has_value());
    // Nesting 600 arrays deep is refused by stripOriginals, which does not recurse without bound.
    EXPECT_FALSE(stripOriginals(std::string(600, '[') + std::string(600, ']')).has_value());
}

TEST(DataFileReaderTest, RandomlyDamagedFilesGiveTheSameOutcomeAsTheTreeReader) {
    const std::string base = fixtureText();
    // A fixed seed repeats the same damage on every run, so a failing round number can be
    // reproduced.
    QRandomGenerator rng(20261216);
    for (int round = 0; round < 600; ++round) {
        const std::string text = damaged(base, rng);
        ASSERT_EQ(fastOutcome(text), slowOutcome(text)) << "round " << round;
    }
}

TEST(DataFileReaderTest, AFileReadInPiecesGivesWhatTheWholeTextGives) {
    TempRoot tmp;
    QRandomGenerator rng(20250610);
    const std::string base = fixtureText();
    std::vector<std::string> texts{base};
    // The undamaged fixture plus 120 damaged copies, each written to disk and read back in pieces.
    for (int i = 0; i < 120; ++i) texts.push_back(damaged(base, rng));
    for (const std::string& text : texts) {
        tmp.write("data.json", text);
        const std::string whole = fastOutcome(text);
        // Pieces of every size, so that values, escapes and UTF-8 sequences are cut at every place.
        for (const std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(64), std::size_t(0)}) {
            // Opened anew for each piece size, so no read starts from a position an earlier one
            // left behind.
            const auto contents = DataFileContents::open(tmp.file("data.json"));
            std::string hash;
            ASSERT_EQ(outcome([&] {
                          // The piece size is the third argument; a piece of 1 byte cuts every
                          // escape and every multibyte character.
                          ReadDataFile read = readDataFile(contents, {}, piece);
                          hash = read.sha256;
                          return std::move(read.data);
                      }),
                      whole)
                << "pieces of " << piece;
            // The hash is set only when the read succeeds, and it must then be the SHA-256 of the
            // whole text, so hashing in pieces sees exactly the file's bytes.
            if (!hash.empty()) {
                EXPECT_EQ(hash, sha256Raw(text));
            }
        }
    }
}

TEST(ReadOnlyFile, ReadsAnyPartAndKeepsReadingTheFileItOpened) {
    TempRoot tmp;
    tmp.write("data.json", "{\"a\": 1}");
    const auto file = fileio::ReadOnlyFile::open(tmp.file("data.json"));
    // The text {"a": 1} is 8 bytes.
    ASSERT_EQ(file->size(), 8u);
    std::string part(3, '\0');
    // Offset 2, length 3 gives the bytes a":.
    ASSERT_TRUE(file->read(2, 3, part.data()));
    EXPECT_EQ(part, "a\":");
    // Offset 6 plus 3 bytes reaches byte 9 of an 8-byte file: an error, never a short read.
    EXPECT_THROW(file->read(6, 3, part.data()), FileError) << "beyond the end";
    EXPECT_THROW(fileio::ReadOnlyFile::open(tmp.file("missing")), FileError);
    {
        // A fault on every read makes even an already open file throw FileError.
        const FaultScope fault([](fileio::Op op, const QString&) { return op == fileio::Op::read; });
        EXPECT_THROW(file->read(0, 1, part.data()), FileError);
    }

    // A rewrite replaces the file by a rename: the open file is still the one read.
    tmp.write("data.json.tmp", "{\"b\": 22}");
    // The rename replaces the path, but the open handle still reads the old text, so a": comes
    // back again.
    fileio::renameReplace(tmp.file("data.json.tmp"), tmp.file("data.json"));
    ASSERT_TRUE(file->read(2, 3, part.data()));
    EXPECT_EQ(part, "a\":");
    file->close();
    // Once closed, a read returns false instead of throwing.
    EXPECT_FALSE(file->read(2, 3, part.data())) << "closed: nothing read";

    // Opened by the first read, and only when it is still a file of that size.
    const auto later = fileio::ReadOnlyFile::openLater(tmp.file("data.json"), 9);
    ASSERT_TRUE(later->read(2, 3, part.data()));
    EXPECT_EQ(part, "b\":");
    const auto other = fileio::ReadOnlyFile::openLater(tmp.file("data.json"), 8);
    // An expected size of 8 does not match the current 9-byte file, so the first read throws.
    EXPECT_THROW(other->read(0, 1, part.data()), FileError);
}
