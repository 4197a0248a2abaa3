/*
 * Reads and checks backup ZIP archives that hold manifest.json, data.json and photo entries.
 * `readBackupManifest` checks the structure and format, and `verifyBackupPhotos` compares each
 * manifest photo item's path, declared size and SHA-256 with its archive entry.
 * `verifyBackupArchive` joins both with a streamed count of reports in data.json by
 * `ReportCounter`, a small JSON scanner that tracks depth, strings and top-level keys without
 * building the document. `archiveIdentity` and `readArchiveSummary` tell archives apart and sum
 * them up from entry sizes, CRCs and the manifest, and `countArchiveReports` streams data.json
 * alone. Long reads poll `keepGoing` and throw `Error` to stop.
 */
#include "core/storage/backup_archive.h"

#include <QDir>
#include <nlohmann/json.hpp>

#include "core/model/errors.h"
#include "core/storage/digest.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "core/storage/zip_archive.h"

namespace kobarun {

namespace {

// Limits for what is inflated, so that a forged size is refused before any memory is taken for it.
constexpr std::uint64_t kMaxManifestBytes = std::uint64_t(256) << 20;
// A photo is inflated whole into memory, so each one is capped at 1 GiB, and the manifest at 256
// MiB.
constexpr std::uint64_t kMaxPhotoBytes = std::uint64_t(1) << 30;

// Splits on '/' only, so callers pass paths already turned to forward slashes by `slashedPath`.
bool hasDotDotSegment(const QString& path) {
    for (const QString& segment : path.split(QLatin1Char('/')))
        if (segment == QLatin1String("..")) return true;
    return false;
}

// The text form of an item's "path": its text, or the JSON of whatever else stands there.
QString itemPath(const Json& item) {
    // A non-object item or a missing "path" gives the text "null", which then fails
    // `isRestorablePhotoPath` because it lacks the "photos/" prefix.
    const auto it = item.is_object() ? item.find("path") : item.end();
    if (it == item.end()) return QStringLiteral("null");
    // A non-string path is turned into its JSON text (the number 5 gives "5"), so the photo path
    // check refuses it instead of this function throwing.
    return slashedPath(it->is_string() ? qs(it->get_ref<const std::string&>()) : qs(it->dump()));
}

}  // namespace

QString slashedPath(QString path) {
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

bool isRestorablePhotoPath(const QString& path) {
    // The cleaned form must stay inside the folder whatever the path holds ("photos/a/../../x" and the like).
    const QString base = QStringLiteral("/stage");
    return path.startsWith(QLatin1String("photos/")) && !Store::isAbsolutePortable(path) && !hasDotDotSegment(path) &&
           QDir::cleanPath(base + QLatin1Char('/') + path).startsWith(base + QStringLiteral("/photos/"));
}

void throwUnreadableArchive() {
    throw FormatError(QStringLiteral("バックアップファイルを読み込めません（ZIP形式ではないか、壊れています）"));
}

Json readBackupManifest(const ZipReader& zip) {
    const ZipReader::Entry* manifestEntry = zip.find(QStringLiteral("manifest.json"));
    if (!manifestEntry || !zip.find(QStringLiteral("data.json")))
        throw FormatError(QStringLiteral("バックアップ構造が不正です"));
    // A read that gives nothing, such as an entry over the limit, is reported as an unreadable
    // archive.
    const auto bytes = zip.read(*manifestEntry, kMaxManifestBytes);
    if (!bytes) throwUnreadableArchive();
    Json manifest;
    try {
        manifest = parseJsonText(*bytes);
    } catch (const FormatError&) {
        throw FormatError(QStringLiteral("バックアップ構造が不正です"));
    }
    if (!manifest.is_object()) throw FormatError(QStringLiteral("バックアップ構造が不正です"));
    const auto format = manifest.find("format");
    const auto version = manifest.find("version");
    // The version is compared as a double, so 1 and 1.0 both pass, while any other number or a
    // non-number is refused.
    if (format == manifest.end() || *format != "KobarunBackup" || version == manifest.end() || !version->is_number() ||
        version->get<double>() != 1.0)
        throw FormatError(QStringLiteral("未対応のバックアップ形式です"));
    return manifest;
}

Json manifestPhotoItems(const Json& manifest) {
    const auto it = manifest.find("photos");
    // A missing or null "photos" member means no photos, but any other non-array value refuses the
    // archive.
    if (it == manifest.end() || it->is_null()) return Json::array();
    if (!it->is_array()) throw FormatError(QStringLiteral("バックアップ内の写真参照が不正です"));
    return *it;
}

QStringList verifyBackupPhotos(const ZipReader& zip, const Json& items,
                               const std::function<void(const QString&, const std::string&)>& verified,
                               const std::function<void(qsizetype, qsizetype)>& step) {
    QStringList missing;
    const qsizetype total = qsizetype(items.size());
    qsizetype done = 0;
    for (const Json& item : items) {
        // Progress is reported before each item's checks, so a stop request made through `step` is
        // seen even for an item that then throws.
        if (step) step(++done, total);
        const QString path = itemPath(item);
        if (!isRestorablePhotoPath(path)) throw FormatError(QStringLiteral("バックアップ内の写真参照が不正です"));
        const ZipReader::Entry* entry = zip.find(path);
        // Photos absent from the ZIP are collected rather than thrown, which leaves the decision
        // to the caller; `verifyBackupArchive` refuses on the first one.
        if (!entry) {
            missing.push_back(path);
            continue;
        }
        const auto verificationFailed = [&] {
            return FormatError(QStringLiteral("写真の検証に失敗しました: ") + path);
        };
        const auto size = item.find("size");
        const auto digest = item.find("sha256");
        // The declared size is compared before anything is inflated.
        if (size == item.end() || !size->is_number_integer() || size->get<std::int64_t>() < 0 ||
            std::uint64_t(size->get<std::int64_t>()) != entry->size)
            throw verificationFailed();
        const auto bytes = zip.read(*entry, kMaxPhotoBytes);
        // Any read failure, missing digest or mismatch counts as a verification failure;
        // `verified` is only called for bytes whose hash matched.
        if (!bytes || digest == item.end() || !digest->is_string() ||
            qs(digest->get_ref<const std::string&>()) != sha256Hex(*bytes))
            throw verificationFailed();
        if (verified) verified(path, *bytes);
    }
    return missing;
}

namespace {

// Checks the stop request of a long read.
std::function<void()> stopCheck(const std::function<bool()>& keepGoing, const QString& what) {
    return [keepGoing, what] {
        // Throws out of whichever loop or stream callback calls it, carrying `what` as the
        // message.
        if (keepGoing && !keepGoing()) throw Error(what);
    };
}

}  // namespace

std::optional<std::int64_t> verifyBackupArchive(const QString& path, const std::function<bool()>& keepGoing) {
    const auto zip = ZipReader::openFile(path);
    if (!zip) throwUnreadableArchive();
    const Json manifest = readBackupManifest(*zip);
    const auto checkStop = stopCheck(keepGoing, QStringLiteral("確認を中断しました"));
    ReportCounter reports;
    // `find` cannot return null here, because `readBackupManifest` already required data.json.
    if (!zip->readStreamed(*zip->find(QStringLiteral("data.json")), [&](std::string_view piece) {
            checkStop();
            reports.add(piece);
        }))
        throw FormatError(QStringLiteral("バックアップ内の日報データを読み込めません"));
    const QStringList missing =
        verifyBackupPhotos(*zip, manifestPhotoItems(manifest), {}, [&](qsizetype, qsizetype) { checkStop(); });
    if (!missing.isEmpty()) throw FormatError(QStringLiteral("バックアップに写真がありません: ") + missing.front());
    // Gives nullopt when data.json is not one complete JSON object; unlike `countArchiveReports`,
    // this function does not throw for that case.
    return reports.count();
}

// ---- Reports counted in a stream -------------------------------------------------------------------------

void ReportCounter::add(std::string_view text) {
    static constexpr std::size_t kKeyBytes = 16;  // enough to tell "reports" from the other member names
    for (std::size_t i = 0; i < text.size() && !broken_; ++i) {
        // Inside a value string that is not just after a backslash, the scan jumps to the next
        // backslash or quote; if neither appears in this piece, the string state carries over to
        // the next piece.
        if (inString_ && !escaped_ && !inKey_) {
            // Nearly all of the document is photo base64 inside strings: skip to where a string may end.
            i = text.find_first_of("\\\"", i);
            if (i == std::string_view::npos) return;
        }
        const char c = text[i];
        if (inString_) {
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                inString_ = false;
            // The closing quote is not stored in `key_`, so the key "reports" becomes exactly
            // `lastKey_` == "reports".
            if (inKey_) {
                if (!inString_) {
                    inKey_ = false;
                    lastKey_ = key_;
                } else if (key_.size() < kKeyBytes) {
                    key_.push_back(c);
                }
            }
            continue;
        }
        switch (c) {
            case '"':
                inString_ = true;
                // Only strings at depth 1 right after '{' or ',' are keys; a string value after a
                // colon finds `expectKey_` already false.
                if (depth_ == 1 && expectKey_) {
                    expectKey_ = false;
                    inKey_ = true;
                    key_.clear();
                }
                break;
            case '{':
            case '[':
                // At depth 0 only the first '{' is allowed, so a top-level array or a second value
                // marks the stream broken.
                if (depth_ == 0 && (c != '{' || complete_)) {
                    broken_ = true;  // not an object, or something after it
                    return;
                }
                ++depth_;
                if (depth_ == 1) expectKey_ = true;
                // For {"reports":[{…},{…}]}, the '[' at depth 2 after the key starts counting, and
                // each '{' or '[' reaching depth 3 is one report, giving 2.
                if (depth_ == 2 && c == '[' && lastKey_ == "reports") {
                    inReports_ = true;
                    counted_ = 0;
                }
                if (depth_ == 3 && inReports_) ++counted_;
                break;
            case '}':
            case ']':
                if (depth_ == 0) {
                    broken_ = true;
                    return;
                }
                // A close at depth 2 while counting can only be the reports array's own ']',
                // because its elements close back from depth 3.
                if (depth_ == 2 && inReports_) {
                    inReports_ = false;
                    reports_ = counted_;
                }
                // Coming back to depth 0 marks the document complete, after which any further
                // bracket breaks it.
                if (--depth_ == 0) complete_ = true;
                break;
            case ',':
                if (depth_ == 1) expectKey_ = true;
                break;
            default:
                break;
        }
    }
}

std::optional<std::int64_t> ReportCounter::count() const {
    // A stream that was cut off or malformed gives no count rather than a partial one.
    if (broken_ || !complete_) return std::nullopt;
    return reports_;
}

// ---- Archives told apart and summed up -------------------------------------------------------------------

std::optional<ArchiveIdentity> archiveIdentity(const QString& path) {
    const auto zip = ZipReader::openFile(path, false);
    if (!zip) return std::nullopt;
    const ZipReader::Entry* data = zip->find(QStringLiteral("data.json"));
    const ZipReader::Entry* manifest = zip->find(QStringLiteral("manifest.json"));
    // Without both entries the file is not treated as a backup; the identity comes from recorded
    // entry sizes and CRCs, and nothing is inflated.
    if (!data || !manifest) return std::nullopt;
    ArchiveIdentity id;
    id.size = fileio::fileSize(path);
    id.dataSize = data->size;
    id.dataCrc = data->crc;
    id.manifestSize = manifest->size;
    id.manifestCrc = manifest->crc;
    return id;
}

ArchiveSummary readArchiveSummary(const QString& path) {
    const auto zip = ZipReader::openFile(path, false);
    if (!zip) throwUnreadableArchive();
    const Json manifest = readBackupManifest(*zip);
    ArchiveSummary summary;
    const ZipReader::Entry* data = zip->find(QStringLiteral("data.json"));
    const ZipReader::Entry* manifestEntry = zip->find(QStringLiteral("manifest.json"));
    // Both entry pointers are non-null because `readBackupManifest` has already checked both
    // names.
    summary.identity = {fileio::fileSize(path), data->size, data->crc, manifestEntry->size, manifestEntry->crc};
    const auto created = manifest.find("createdAt");
    if (created != manifest.end() && created->is_string())
        summary.createdAt = DateTime::parse(std::string_view(created->get_ref<const std::string&>()));
    // The photo count is the number of manifest items; it is not checked against the archive's
    // entries.
    summary.photos = std::int64_t(manifestPhotoItems(manifest).size());
    return summary;
}

std::int64_t countArchiveReports(const QString& path, const std::function<bool()>& keepGoing) {
    const auto zip = ZipReader::openFile(path, false);
    if (!zip) throwUnreadableArchive();
    const ZipReader::Entry* data = zip->find(QStringLiteral("data.json"));
    if (!data) throw FormatError(QStringLiteral("バックアップ構造が不正です"));
    const auto checkStop = stopCheck(keepGoing, QStringLiteral("確認を中断しました"));
    ReportCounter reports;
    if (!zip->readStreamed(*data, [&](std::string_view piece) {
            checkStop();
            reports.add(piece);
        }))
        throw FormatError(QStringLiteral("バックアップ内の日報データを読み込めません"));
    const std::optional<std::int64_t> count = reports.count();
    // Here a stream that is not one complete object is an error, unlike in `verifyBackupArchive`.
    if (!count) throw FormatError(QStringLiteral("バックアップ内の日報データを読み込めません"));
    return *count;
}

}  // namespace kobarun
