#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/model/models.h"

namespace kobarun {

class Store;

// Reads daily-report packages (.tavek), writes their photos into the managed photo folder, classifies
// each report against the stored ones, and stores what the user accepts. Cheap: make one per file and
// one per commit.
class Importer {
public:
    enum class Kind { fresh, duplicate, update, error };
    // What the import did with a result, as the result dialog says it.
    enum class Outcome { pending, imported, replaced, declined, unchanged, failed };

    struct Result {
        Kind kind = Kind::error;
        QString message;
        std::shared_ptr<Report> report;  // for fresh and update only
        // What the line is about: "2025/04/03 山田太郎" for a report, the file name for a refused file.
        QString subject;
        std::shared_ptr<const Report> stored;  // for update: the revision it would replace
        Outcome outcome = Outcome::pending;

        // Sets the outcome and the message that says it ("取り込みました", …); an error keeps its message.
        void settle(Outcome done);
        // The line of the result dialog: subject and message.
        QString line() const;
    };

    // "取り込みました", "修正版で置き換えました", "修正版を取り込みませんでした", "取り込み済みのため変更なし".
    static QString outcomeText(Outcome outcome);

    // Limits of one package.
    static constexpr std::int64_t kMaxFileBytes = 104'857'600;
    static constexpr std::size_t kMaxPhotosPerSite = 6;
    static constexpr std::size_t kMaxPhotoBase64Chars = 12'582'912;
    // Deeper JSON than any package needs; refused before anything recurses over it.
    static constexpr int kMaxJsonDepth = 200;

    // One package read and decoded, with the costly work on its reports done ahead: everything of an
    // inspection that needs neither the store nor the disk beyond the package file itself.
    struct Package {
        // Work done ahead for one element of "reports"; whatever is missing is done by `inspect`.
        struct Prepared {
            std::optional<OriginalJson> original;
            // Decoded photo bytes by site record and photo; none where decoding was not done or failed.
            std::vector<std::vector<std::optional<std::string>>> photos;
        };

        QString path;
        Json document;
        QString hash;
        std::exception_ptr failure;  // the file failed as a whole
        std::vector<Prepared> prepared;
    };

    explicit Importer(Store& store);

    // Reading, size and format checks, hashing, and decoding of the photos and package content of one
    // file. Touches no shared state, so it may run on any thread (the window keeps painting meanwhile).
    // Never throws: a failure of the whole file is kept in `failure`.
    static Package readPackage(const QString& path);

    // One result per element of "reports" in package order, or a single error result for a file that
    // fails as a whole. Never throws. Writes photo files and appends one issue per error result; does not
    // save the data file.
    std::vector<Result> inspect(const QString& path);
    // The same for a package read beforehand.
    std::vector<Result> inspect(Package package);

    // Called between photos and between reports while inspecting, so that the caller can show progress.
    std::function<void()> step;

    // One report object of a package as a `Report`, its photos written and its names matched. Raises
    // FormatError with the user's message, other errors for damaged content.
    std::shared_ptr<Report> parse(const Json& reportObject, const QString& personId, const QString& personName,
                                  const QString& hash);
    // The same, using the work done ahead for this report where there is some.
    std::shared_ptr<Report> parse(const Json& reportObject, const QString& personId, const QString& personName,
                                  const QString& hash, const Package::Prepared* prepared);

    // The error result of a failure, and its issue naming the package file.
    Result error(const QString& path, const std::exception& failure);
    Result error(const QString& path, const QString& message);

    // Appends the report, or replaces the stored one with the same id in place when `replace`, logs it,
    // raises the link issues and saves.
    void commit(const std::shared_ptr<Report>& report, bool replace = false);

    // The id pattern shared by every check: an RFC 4122 variant UUID of versions 1 to 8, either case.
    static bool valid(const QString& text);
    // A JSON value is tested in its text form (a missing value reads "null" and fails).
    static bool valid(const Json& value);

    // Classifies a fresh or update result again against the reports stored now: a report that an earlier
    // file of the same import stored already is a duplicate of it, or its newer revision.
    static void reclassify(const Data& data, Result& result);

    // The fixed line of fresh, duplicate and update results (an error's line is its failure's message).
    static QString message(Kind kind);

private:
    // Step P: decodes one photo object, writes its file or checks the one already there, builds the Photo.
    Photo storePhoto(const Json& photo, const QString& reportId, const QString& photoId, const DateTime& reportDate,
                     const std::optional<std::string>* decoded);
    void addIssue(const QString& file, const QString& reason);
    static void prepare(Package& package);

    Store& store_;
};

}  // namespace kobarun
