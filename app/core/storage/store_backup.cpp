// Backup archives and restore.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/storage/data_file.h"
#include "core/storage/digest.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "core/storage/store_internal.h"
#include "core/storage/zip_archive.h"

namespace kobarun {

namespace {

const QString kArchiveExtension = QStringLiteral(".kobarun-backup");

// Limits for what a restore inflates, so that a forged size is refused before any memory is taken for it.
// The data document has no fixed limit (it carries every package's photos as base64 and grows for years),
// but such text hardly compresses: more than 100 times its compressed size, beyond a small document, is a
// bomb, not a data file.
constexpr std::uint64_t kSmallDocumentBytes = std::uint64_t(16) << 20;
constexpr std::uint64_t kMaxDocumentRatio = 100;
constexpr std::uint64_t kMaxManifestBytes = std::uint64_t(256) << 20;
constexpr std::uint64_t kMaxPhotoBytes = std::uint64_t(1) << 30;

// Photos are JPEG already; Deflate's fastest level saves the time the default would waste on them.
constexpr int kPhotoDeflateLevel = 1;

QString slashed(QString path) {
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

bool hasDotDotSegment(const QString& path) {
    for (const QString& segment : path.split(QLatin1Char('/')))
        if (segment == QLatin1String("..")) return true;
    return false;
}

// A file or a folder with its content; false, with a warning, when it could not be removed.
bool removeTreeQuietly(const QString& path) {
    try {
        fileio::removeTree(path);
        return true;
    } catch (const std::exception& e) {
        qWarning("cannot remove %s: %s", qUtf8Printable(path), qUtf8Printable(errorMessage(e)));
        return false;
    }
}

// Runs every step even when one fails; used where files must be put back.
template <class F>
void attempt(F step) {
    try {
        step();
    } catch (const std::exception& e) {
        qWarning("rollback step failed: %s", qUtf8Printable(errorMessage(e)));
    }
}

[[noreturn]] void unreadableArchive() {
    throw FormatError(
        QStringLiteral("バックアップファイルを読み込めません（ZIP形式ではないか、壊れています）"));
}

}  // namespace

// ---- Backup ------------------------------------------------------------------------------------------

QString Store::backup(const QString& prefix) {
    requireLoaded();
    migratePhotoReferences();
    for (const auto& r : data.reports)
        for (const Work& w : r->works)
            for (const Photo& p : w.photos)
                if (isAbsolutePortable(p.path))
                    throw FormatError(QStringLiteral("移行できていない写真があるためバックアップできません"));

    const QString archivePath = detail::uniquePath(backups_ + QLatin1Char('/') + prefix + QLatin1Char('-'),
                                                   detail::nowMilliseconds(), kArchiveExtension);

    // The archive is written straight to disk, its entries read from files only then: a data file of years
    // of photos is gigabytes, and the archive must never sit in memory whole. The data document goes
    // through a file beside the archive for that reason.
    const QString documentFile = archivePath + QStringLiteral(".data.tmp");
    const auto removeDocument = qScopeGuard([&] { QFile::remove(documentFile); });
    fileio::writeFileStreamed(
        documentFile,
        [&](const fileio::ByteSink& sink) {
            writeDataFile(data, sink, [&](std::size_t i) { return sanitizedOriginalText(*data.reports[i]); });
        },
        false);
    ZipWriter zip;
    zip.addFile(QStringLiteral("data.json"), documentFile);

    // Entry names use forward slashes whatever the stored form: ZIP names do, and restore reads them so.
    // Only paths inside the photo folder are archived, because restore accepts no other.
    Json items = Json::array();
    QSet<QString> handled;
    qsizetype visited = 0;
    for (const auto& r : data.reports) {
        for (const Work& w : r->works) {
            for (const Photo& p : w.photos) {
                reportProgress(++visited, -1);
                const QString name = slashed(p.path);
                if (handled.contains(name)) continue;
                handled.insert(name);
                if (!name.startsWith(QLatin1String("photos/"))) continue;
                QString source;
                std::string bytes;
                try {
                    source = resolveManagedPath(p.path);
                    if (!fileio::isFile(source)) continue;
                    bytes = fileio::readFile(source);
                } catch (const std::exception&) {
                    continue;
                }
                Json item = Json::object();
                item["path"] = u8(name);
                item["size"] = std::uint64_t(bytes.size());
                item["sha256"] = u8(sha256Hex(bytes));
                items.push_back(std::move(item));
                zip.addFile(name, source, kPhotoDeflateLevel);
            }
        }
    }
    const std::size_t photoEntries = items.size();

    Json manifest = Json::object();
    manifest["format"] = "KobarunBackup";
    manifest["version"] = 1;
    manifest["createdAt"] = u8(clock::now().toUtc().toIsoString());
    manifest["dataFile"] = "data.json";
    manifest["photos"] = std::move(items);
    zip.add(QStringLiteral("manifest.json"), manifest.dump(2));

    // Written under another name first, so that no half-written archive is ever offered for restore.
    fileio::writeFileAtomicallyWith(
        archivePath, [&](const QString& temporary) { zip.writeTo(temporary); }, QStringLiteral(".tmp"));

    QStringList regular;
    for (const QString& f : availableBackups())
        if (QFileInfo(f).fileName().startsWith(QLatin1String("backup-"))) regular.push_back(f);
    for (qsizetype i = 7; i < regular.size(); ++i) fileio::removeFile(regular[i]);

    data.lastBackupAt = clock::now();
    log(QStringLiteral("バックアップ"), QStringLiteral("管理データ＋写真"),
        QStringLiteral("%1 / 写真%2枚").arg(QFileInfo(archivePath).fileName()).arg(photoEntries));
    save();
    return archivePath;
}

QStringList Store::availableBackups() const {
    requireLoaded();
    QStringList out;
    for (const QString& f : fileio::listFiles(backups_)) {
        if (QFileInfo(f).suffix().toLower() == QLatin1String("json") || f.endsWith(kArchiveExtension))
            out.push_back(f);
    }
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return b < a; });
    return out;
}

// ---- Restore -----------------------------------------------------------------------------------------

void Store::createSafetyBackup() {
    requireLoaded();
    if (fileio::exists(file())) backup(QStringLiteral("before-restore"));
}

void Store::commitRestore(const Data& newData, const QString& stagedPhotos) {
    requireLoaded();
    // Without a staged folder (older JSON backups) only the data file is swapped.
    const bool swapPhotos = !stagedPhotos.isEmpty();
    const QString incoming = file() + QStringLiteral(".restore");
    const QString previous = file() + QStringLiteral(".pre-restore");
    const QString previousPhotos = root_ + QStringLiteral("/photos.pre-restore");

    // A set-aside photo folder must exist only while this swap needs it, whichever kind of restore this is,
    // or a start after a crash could not tell the old photos from the new.
    try {
        fileio::writeFileStreamed(
            incoming, [&](const fileio::ByteSink& sink) { writeDataFile(newData, sink); }, true);
        fileio::removeTree(previousPhotos);
        fileio::removeFile(previous);
    } catch (...) {
        attempt([&] { fileio::removeFile(incoming); });
        throw;
    }

    const bool hadData = fileio::exists(file());
    const bool hadPhotos = swapPhotos && fileio::exists(photos_);
    try {
        if (hadData) fileio::renameReplace(file(), previous);
    } catch (...) {
        attempt([&] { fileio::removeFile(incoming); });
        throw;
    }
    try {
        if (hadPhotos) fileio::renameFolder(photos_, previousPhotos);
    } catch (...) {
        if (hadData) attempt([&] { fileio::renameReplace(previous, file()); });
        attempt([&] { fileio::removeFile(incoming); });
        throw;
    }
    try {
        if (swapPhotos) fileio::renameFolder(stagedPhotos, photos_);
        fileio::renameReplace(incoming, file());
    } catch (...) {
        if (swapPhotos) {
            // The new photos go back to the stage in one step (the caller removes it), so that no moment
            // has a half-deleted photo folder in the live place.
            if (fileio::exists(photos_) && !fileio::exists(stagedPhotos))
                attempt([&] { fileio::renameFolder(photos_, stagedPhotos); });
            attempt([&] { fileio::removeTree(photos_); });
            if (hadPhotos)
                attempt([&] { fileio::renameFolder(previousPhotos, photos_); });
            else
                attempt([&] { fileio::makeDirs(photos_); });
        }
        if (hadData) {
            attempt([&] { fileio::removeFile(file()); });
            attempt([&] { fileio::renameReplace(previous, file()); });
        }
        attempt([&] { fileio::removeFile(incoming); });
        throw;
    }

    // The swap is complete: a failure to remove what it replaced must not undo it. The data file set aside
    // goes last, since it tells the next start that the swap completed and the clean-up is its to finish.
    if (swapPhotos) attempt([&] { fileio::removeTree(previousPhotos); });
    if (!fileio::exists(previousPhotos)) attempt([&] { fileio::removeFile(previous); });
}

void Store::recoverInterruptedRestore() {
    if (!fileio::isDir(root_)) return;
    const QString incoming = file() + QStringLiteral(".restore");
    const QString previous = file() + QStringLiteral(".pre-restore");
    const QString previousPhotos = root_ + QStringLiteral("/photos.pre-restore");

    // Only a swap under way leaves the data root without a data file but with the previous one set aside.
    bool completed = false;
    if (!fileio::exists(file()) && (fileio::exists(previous) || fileio::exists(previousPhotos))) {
        if (fileio::exists(incoming) && fileio::exists(previousPhotos) && fileio::isDir(photos_)) {
            // The new photo folder is in place: only the new data file's rename was missing. The new data
            // carries the restore's history line.
            qWarning("completing a restore that was cut off");
            fileio::renameReplace(incoming, file());
            completed = true;
        } else {
            qWarning("undoing a restore that was cut off");
            if (fileio::exists(previousPhotos) && !fileio::exists(photos_))
                fileio::renameFolder(previousPhotos, photos_);
            if (fileio::exists(previous)) fileio::renameReplace(previous, file());
        }
    }
    // A swap that completed, here or before, but whose clean-up did not: what it replaced is kept in the
    // safety backup made before it. A rolled-back swap has put its data file back, so none is set aside.
    if (fileio::exists(file()) && (completed || fileio::exists(previous))) {
        qWarning("removing what a restore replaced");
        // A failure is left for the next start: it does not keep the program from starting.
        if (removeTreeQuietly(previousPhotos)) removeTreeQuietly(previous);
    }
    // A new data file that never took its place, and stages of restores that did not finish.
    fileio::removeFile(incoming);
    const QDir root(root_);
    for (const QString& name :
         root.entryList({QStringLiteral(".restore-stage-*")}, QDir::Dirs | QDir::Hidden))
        fileio::removeTree(root.filePath(name));
}

RestoreResult Store::restore(const QString& backupFile) {
    requireLoaded();
    if (QFileInfo(backupFile).suffix().toLower() == QLatin1String("json"))
        return restoreLegacyJson(backupFile);

    auto zip = ZipReader::openFile(backupFile);
    if (!zip) unreadableArchive();
    const ZipReader::Entry* manifestEntry = zip->find(QStringLiteral("manifest.json"));
    const ZipReader::Entry* dataEntry = zip->find(QStringLiteral("data.json"));
    if (!manifestEntry || !dataEntry) throw FormatError(QStringLiteral("バックアップ構造が不正です"));

    const auto manifestBytes = zip->read(*manifestEntry, kMaxManifestBytes);
    if (!manifestBytes) unreadableArchive();
    Json manifest;
    try {
        manifest = parseJsonText(*manifestBytes);
    } catch (const FormatError&) {
        throw FormatError(QStringLiteral("バックアップ構造が不正です"));
    }
    if (!manifest.is_object()) throw FormatError(QStringLiteral("バックアップ構造が不正です"));
    const auto format = manifest.find("format");
    const auto version = manifest.find("version");
    if (format == manifest.end() || *format != "KobarunBackup" || version == manifest.end() ||
        !version->is_number() || version->get<double>() != 1.0)
        throw FormatError(QStringLiteral("未対応のバックアップ形式です"));

    auto dataBytes =
        zip->read(*dataEntry, std::max(kSmallDocumentBytes, dataEntry->compressedSize * kMaxDocumentRatio));
    if (!dataBytes) unreadableArchive();
    Data newData = validatedData(std::make_shared<const std::string>(std::move(*dataBytes)));

    Json photoItems = Json::array();
    if (auto it = manifest.find("photos"); it != manifest.end() && !it->is_null()) {
        if (!it->is_array()) throw FormatError(QStringLiteral("バックアップ内の写真参照が不正です"));
        photoItems = *it;
    }

    const QString stage =
        detail::uniquePath(root_ + QStringLiteral("/.restore-stage-"), clock::now().microsecondsSinceEpoch());
    const QString stagedPhotos = stage + QStringLiteral("/photos");
    QStringList missing;
    try {
        fileio::makeDirs(stagedPhotos);

        const qsizetype total = qsizetype(photoItems.size());
        qsizetype done = 0;
        for (const Json& item : photoItems) {
            reportProgress(++done, total);
            const auto pathIt = item.is_object() ? item.find("path") : item.end();
            const QString path = slashed(pathIt == item.end() ? QStringLiteral("null") : [&] {
                return pathIt->is_string() ? qs(pathIt->get_ref<const std::string&>()) : qs(pathIt->dump());
            }());
            const QString target = QDir::cleanPath(stage + QLatin1Char('/') + path);
            if (!path.startsWith(QLatin1String("photos/")) || isAbsolutePortable(path) ||
                hasDotDotSegment(path) || !target.startsWith(stagedPhotos + QLatin1Char('/')))
                throw FormatError(QStringLiteral("バックアップ内の写真参照が不正です"));
            const ZipReader::Entry* entry = zip->find(path);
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
            const auto bytes = zip->read(*entry, kMaxPhotoBytes);
            if (!bytes || digest == item.end() || !digest->is_string() ||
                qs(digest->get_ref<const std::string&>()) != sha256Hex(*bytes))
                throw verificationFailed();
            fileio::makeDirs(QFileInfo(target).absolutePath());
            fileio::writeFile(target, *bytes, true);
        }

        for (const auto& r : newData.reports) {
            for (const Work& w : r->works) {
                for (const Photo& p : w.photos) {
                    if (isAbsolutePortable(p.path))
                        throw FormatError(QStringLiteral("バックアップにOS固有の絶対パスが含まれています"));
                    const QString staged = QDir::cleanPath(stage + QLatin1Char('/') + slashed(p.path));
                    if (staged.startsWith(stage + QLatin1Char('/')) && fileio::isFile(staged)) continue;
                    if (!missing.contains(p.path)) missing.push_back(p.path);
                    auto issue = std::make_shared<Issue>();
                    issue->id = QStringLiteral("missing-photo-%1-%2").arg(r->id, p.id);
                    issue->file = r->id;
                    issue->reason = QStringLiteral("バックアップ内で写真が不足しています（%1）").arg(p.id);
                    issue->at = clock::now();
                    newData.issues.push_back(std::move(issue));
                }
            }
        }

        zip.reset();  // everything is read: the archive's file is let go before the swap
        createSafetyBackup();
        // The history line goes into the new data file itself, so that a restore the next start completes
        // carries it too.
        detail::appendAudit(newData, QStringLiteral("復元"), QFileInfo(backupFile).fileName(),
                            QStringLiteral("写真%1枚 / 欠損%2枚").arg(photoItems.size()).arg(missing.size()));
        commitRestore(newData, stagedPhotos);
        data = std::move(newData);
        save();
    } catch (...) {
        removeTreeQuietly(stage);
        throw;
    }
    removeTreeQuietly(stage);
    return RestoreResult{false, missing};
}

RestoreResult Store::restoreLegacyJson(const QString& backupFile) {
    requireLoaded();
    Data newData = validatedData(std::make_shared<const std::string>(fileio::readFile(backupFile)));
    createSafetyBackup();

    // In the new data file, as for an archive.
    detail::appendAudit(newData, QStringLiteral("復元"), QFileInfo(backupFile).fileName(),
                        QStringLiteral("旧JSON形式（写真本体なし）"));
    commitRestore(newData, QString());

    data = std::move(newData);
    migratePhotoReferences();
    save();
    return RestoreResult{true, {}};
}

}  // namespace kobarun
