// Fast paths that must answer exactly as the plain way they stand in for.

#include <gtest/gtest.h>

#include <QDateTime>
#include <nlohmann/json.hpp>

#include "core/model/date_time.h"
#include "core/model/models.h"
#include "core/storage/store.h"
#include "support/temp_root.h"

namespace kobarun {
namespace {

TEST(FastPaths, DateOfAnInstantIsTheDateQDateTimeGives) {
    // Local and UTC values around midnights, over a wide span of years and in steps that wander through
    // every time of day; each asked twice, so that the second answer comes from the kept days.
    std::vector<std::int64_t> instants;
    // One day in microseconds: 86400 seconds times 1,000,000.
    const std::int64_t day = std::int64_t(86400) * 1000000;
    // 1900 and 1969 give negative microsecond counts before the epoch, and 2100 is a century year
    // with no leap day; March 1 sits right after the end of February, so stepping a day back
    // crosses into the previous month.
    for (const int year : {1900, 1969, 1970, 1999, 2024, 2025, 2026, 2100}) {
        const std::int64_t midnight = DateTime::local(year, 3, 1).microsecondsSinceEpoch();
        // For each d of -1, 0 and 1 this adds an instant one microsecond and one whole day off
        // midnight, plus a millisecond before midnight and 999 microseconds after it.
        for (const std::int64_t d : {-1, 0, 1})
            instants.insert(instants.end(), {midnight + d, midnight + d * day, midnight - 1000, midnight + 999});
        // The step is 37 minutes plus 123 microseconds, so across the six-day window (about 233
        // steps) the sampled times of day drift instead of repeating the same clock times each
        // day.
        for (std::int64_t us = midnight - 3 * day; us < midnight + 3 * day; us += std::int64_t(37) * 60 * 1000000 + 123)
            instants.push_back(us);
    }
    // The pass loop is outermost, so every instant is asked once before any is asked a second
    // time.
    for (int pass = 0; pass < 2; ++pass)
        for (const std::int64_t us : instants)
            for (const bool utc : {false, true}) {
                const DateTime v = DateTime::fromMicroseconds(us, utc);
                ASSERT_EQ(v.date(), v.toQDateTime().date()) << us << (utc ? " UTC" : " local");
            }
}

TEST(FastPaths, PackageContentTextIsTheIndentedDumpOfItsValue) {
    // The expected text is the dump indented by 2, with kDepth levels of two spaces added after
    // every newline, so each line after the first reads as if nested that deep; a value that dumps
    // on one line gets no padding.
    const auto reference = [](const Json& v) {
        const std::string pad(std::size_t(OriginalJson::kDepth) * 2, ' ');
        std::string out;
        for (const char c : v.dump(2)) {
            out += c;
            if (c == '\n') out += pad;
        }
        return out;
    };
    // The cases cover empty containers, non-ASCII text, control characters that the dump escapes,
    // negative zero, and integers at the ends of the unsigned and signed 64-bit ranges.
    for (const char* text : {
             R"({})",
             R"({"a": 1})",
             R"({"a": {}, "b": [], "c": [{}], "d": "é", "e": [1, 2.5, -0.0, 1e300, true, null]})",
             R"({"nested": {"deeper": {"list": [[], [{}], [[1]]], "text": "改行\nと\t制御\u0001"}}})",
             R"({"big": 18446744073709551615, "neg": -9223372036854775808, "f": 0.1})",
         }) {
        const Json v = Json::parse(text);
        EXPECT_EQ(OriginalJson::fromValue(v).text().view(), reference(v)) << text;
    }
}

TEST(FastPaths, SanitizedOriginalTextMatchesTheParsedCleaning) {
    testing::TempRoot root;
    Store store;
    store.load(root.path());
    // Builds report r1 with one work holding photo p1 at a relative path, and wraps the given
    // value as its original.
    const auto report = [](const Json& original) {
        Report r;
        r.id = QStringLiteral("r1");
        Work w;
        Photo p;
        p.id = QStringLiteral("p1");
        p.path = QStringLiteral("photos/r1/p1.jpg");
        w.photos.push_back(p);
        r.works.push_back(w);
        r.original = OriginalJson::fromValue(original);
        return r;
    };
    // Builds an original with one site record holding photo p1 at the given path, plus a base64
    // field whose text starts with a slash but is not a path.
    const auto photo = [](const char* path) {
        Json p = Json::object();
        p["id"] = "p1";
        p["path"] = path;
        p["sharedJpegBase64"] = "/9j/4AAQSkZJRgABAQ==";
        Json rec = Json::object();
        rec["photos"] = Json::array({p});
        Json o = Json::object();
        o["id"] = "r1";
        o["siteRecords"] = Json::array({rec});
        return o;
    };
    // Device-looking paths in Android, iOS, macOS, Windows and file: URL forms sit beside near
    // misses; the last two put paths under other keys, an upper-case key and a nested object that
    // reuses the ids.
    const std::vector<Json> originals = {
        Json::object(),
        photo("photos/r1/p1.jpg"),         // nothing to clean: the text as it is
        photo("/9j/data/user/x.jpg"),      // base64-like, not a device path
        photo("/data/user/0/app/p1.jpg"),  // Android
        photo("/storage/emulated/0/DCIM/a.jpg"),
        photo("/var/mobile/Containers/Data/a.jpg"),
        photo("/Users/taro/a.jpg"),
        photo("file:///data/user/0/a.jpg"),
        photo("file:///tmp/a.jpg"),       // "file:" but no device path
        photo("C:\\Users\\taro\\a.jpg"),  // drive letter with backslashes
        photo("c:/photos/a.jpg"),
        photo("\\data\\user\\0\\a.jpg"),  // backslashes read as slashes
        photo("/data\\user/0/a.jpg"),
        photo("\"quoted\""),
        Json::parse(R"({"id":"r1","note":"/Users/x","list":["/data/user/1"],"path":"D:/a.jpg"})"),
        Json::parse(R"({"id":"p1","PATH":"/storage/emulated/0/a.jpg","nested":{"id":"p1","path":"/Users/a"}})"),
    };
    // For each original, the text route and the parse-and-clean route must give identical bytes;
    // the streamed dump names the input that differed.
    for (const Json& original : originals) {
        const Report r = report(original);
        EXPECT_EQ(store.sanitizedOriginalText(r).view(),
                  OriginalJson::fromValue(store.sanitizedOriginal(r)).text().view())
            << original.dump();
    }
}

}  // namespace
}  // namespace kobarun
