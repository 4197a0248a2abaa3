#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/models.h"

namespace kobarun {

class ZipReader;

// Reading and checking backup archives ("{prefix}-{ms}.kobarun-backup"): shared by restore, by the backup
// that takes unchanged photos from the archive before it, and by the copy to a second folder.

// The path with backslashes read as "/", as archive entry names and restore take photo paths.
QString slashedPath(QString path);

// A manifest photo path that a restore may write into the photo folder: under "photos/", relative, and
// without a ".." segment.
bool isRestorablePhotoPath(const QString& path);

// [[noreturn]] FormatError for an archive that libzip cannot read.
[[noreturn]] void throwUnreadableArchive();

// The archive's "manifest.json" as a JSON object, its format and version checked. FormatError when the
// archive has no "manifest.json" or "data.json", the manifest is not an object or has another format.
Json readBackupManifest(const ZipReader& zip);
// The manifest's "photos" (none or null: empty). FormatError when it is not an array.
Json manifestPhotoItems(const Json& manifest);

// Checks every photo item of a manifest in order: its path (FormatError "バックアップ内の写真参照が不正です"),
// then its entry's size and SHA-256 (FormatError "写真の検証に失敗しました: {path}"). `verified` gets each
// checked photo with its bytes; the paths listed without an entry are returned. `step` is told the items done.
QStringList verifyBackupPhotos(const ZipReader& zip, const Json& items,
                               const std::function<void(const QString& path, const std::string& bytes)>& verified,
                               const std::function<void(qsizetype done, qsizetype total)>& step = {});

// The whole check of an archive file, reading every entry: manifest, a data document that inflates with its
// checksum, every photo present with its size and SHA-256. Raises FormatError or FileError naming what failed.
// `keepGoing` is asked between photos and stops the check with an Error when it says no. Returns the number
// of reports the data document holds (none when its shape does not tell), counted on the way.
std::optional<std::int64_t> verifyBackupArchive(const QString& path, const std::function<bool()>& keepGoing = {});

// Counts the reports of a data document handed over piece by piece (the elements of its top-level
// "reports" array), without building it: a year's document is gigabytes.
class ReportCounter {
public:
    void add(std::string_view text);
    // None unless the document was a complete object whose "reports" array was read to its end.
    std::optional<std::int64_t> count() const;

private:
    int depth_ = 0;
    bool inString_ = false;
    bool escaped_ = false;
    bool broken_ = false;
    bool complete_ = false;
    bool expectKey_ = false;  // the next text at depth 1 is a member name
    bool inKey_ = false;
    bool inReports_ = false;
    std::string key_;  // the member name at depth 1 (its first bytes)
    std::string lastKey_;
    std::int64_t counted_ = 0;
    std::optional<std::int64_t> reports_;
};

// What tells one archive file from another without reading it through: its size, and the sizes and CRC-32
// of its "data.json" and "manifest.json" as its central directory declares them (the manifest carries the
// time of the backup to the microsecond).
struct ArchiveIdentity {
    std::int64_t size = -1;
    std::uint64_t dataSize = 0;
    std::uint32_t dataCrc = 0;
    std::uint64_t manifestSize = 0;
    std::uint32_t manifestCrc = 0;
    bool operator==(const ArchiveIdentity&) const = default;
};
// Reads only the end of the file (its central directory). None when it is no ZIP archive holding both entries;
// FileError when it cannot be opened.
std::optional<ArchiveIdentity> archiveIdentity(const QString& path);

// What an archive holds, for a list to choose from: read from its manifest, without the photos and the data
// document. FormatError when it is no backup archive, FileError when it cannot be read.
struct ArchiveSummary {
    ArchiveIdentity identity;
    std::optional<DateTime> createdAt;
    std::int64_t photos = 0;
};
ArchiveSummary readArchiveSummary(const QString& path);
// Counts the reports of an archive's data document by reading it through (stopped with an Error when
// `keepGoing` says no). FormatError when it does not inflate or has no report list.
std::int64_t countArchiveReports(const QString& path, const std::function<bool()>& keepGoing = {});

}  // namespace kobarun
