#include "core/storage/backup_archive.h"

#include <QDir>
#include <nlohmann/json.hpp>

#include "core/model/errors.h"
#include "core/storage/digest.h"
#include "core/storage/store.h"
#include "core/storage/zip_archive.h"

namespace kobarun {

namespace {

// Limits for what is inflated, so that a forged size is refused before any memory is taken for it.
constexpr std::uint64_t kMaxManifestBytes = std::uint64_t(256) << 20;
constexpr std::uint64_t kMaxPhotoBytes = std::uint64_t(1) << 30;

bool hasDotDotSegment(const QString& path) {
    for (const QString& segment : path.split(QLatin1Char('/')))
        if (segment == QLatin1String("..")) return true;
    return false;
}

// The text form of an item's "path": its text, or the JSON of whatever else stands there.
QString itemPath(const Json& item) {
    const auto it = item.is_object() ? item.find("path") : item.end();
    if (it == item.end()) return QStringLiteral("null");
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
    if (format == manifest.end() || *format != "KobarunBackup" || version == manifest.end() || !version->is_number() ||
        version->get<double>() != 1.0)
        throw FormatError(QStringLiteral("未対応のバックアップ形式です"));
    return manifest;
}

Json manifestPhotoItems(const Json& manifest) {
    const auto it = manifest.find("photos");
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
        if (step) step(++done, total);
        const QString path = itemPath(item);
        if (!isRestorablePhotoPath(path)) throw FormatError(QStringLiteral("バックアップ内の写真参照が不正です"));
        const ZipReader::Entry* entry = zip.find(path);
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
        if (!bytes || digest == item.end() || !digest->is_string() ||
            qs(digest->get_ref<const std::string&>()) != sha256Hex(*bytes))
            throw verificationFailed();
        if (verified) verified(path, *bytes);
    }
    return missing;
}

void verifyBackupArchive(const QString& path, const std::function<bool()>& keepGoing) {
    const auto zip = ZipReader::openFile(path);
    if (!zip) throwUnreadableArchive();
    const Json manifest = readBackupManifest(*zip);
    const auto checkStop = [&] {
        if (keepGoing && !keepGoing()) throw Error(QStringLiteral("確認を中断しました"));
    };
    if (!zip->readStreamed(*zip->find(QStringLiteral("data.json")), [&](std::string_view) { checkStop(); }))
        throw FormatError(QStringLiteral("バックアップ内の日報データを読み込めません"));
    const QStringList missing =
        verifyBackupPhotos(*zip, manifestPhotoItems(manifest), {}, [&](qsizetype, qsizetype) { checkStop(); });
    if (!missing.isEmpty()) throw FormatError(QStringLiteral("バックアップに写真がありません: ") + missing.front());
}

}  // namespace kobarun
