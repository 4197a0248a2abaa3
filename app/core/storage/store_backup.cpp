// Backup archives and restore.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>
#include "core/storage/backup_archive.h"

#include "core/model/worker_failure.h"
#include "core/storage/data_file.h"
#include "core/storage/digest.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "core/storage/store_internal.h"
#include "core/storage/zip_archive.h"

namespace kobarun {

namespace {

const QString kArchiveExtension = QStringLiteral(".kobarun-backup");

// The data document has no fixed limit (it carries every package's photos as base64 and grows for years),
// but such text hardly compresses: more than 100 times its compressed size, beyond a small document, is a
// bomb, not a data file.
constexpr std::uint64_t kSmallDocumentBytes = std::uint64_t(16) << 20;
constexpr std::uint64_t kMaxDocumentRatio = 100;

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

// ---- Backup ------------------------------------------------------------------------------------------

// Files a backup cut off by a crash or a power cut leaves beside its archive (the compressed document and
// photos, the archive under its temporary names, libzip's own temporary file): gigabytes each time.
const QRegularExpression& leftoverPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^[a-z-]+-\\d+\\.kobarun-backup\\.(tmp|data\\.tmp|photos\\.tmp|tmp\\.[A-Za-z0-9]{6})$"));
    return pattern;
}

// One photo file of the archive, in entry order, with what the worker found out about it.
struct PhotoEntry {
    QString name;    // entry name and manifest path
    QString source;  // the file
    bool present = false;
    std::uint64_t size = 0;
    QString sha256;
    // Taken from the archive before, its compressed data checked against the file...
    const ZipReader::Entry* reused = nullptr;
    // ...or compressed here, at `offset` in the file of compressed photos.
    std::uint64_t offset = 0;
    std::uint64_t compressedSize = 0;
    std::uint32_t crc = 0;
};

// The archive before this one, whose photos need not be compressed again.
struct PreviousArchive {
    std::unique_ptr<ZipReader> zip;
    QHash<QString, std::pair<std::uint64_t, QString>> manifest;  // path: size and SHA-256 it lists
};

// The newest archive of `files` (regular or safety backups, named by their time) that opens with a readable
// manifest, or none. Nothing about it is trusted yet: each photo taken from it is checked when it is taken.
std::unique_ptr<PreviousArchive> openPreviousArchive(const QStringList& files) {
    static const QRegularExpression named(QStringLiteral("^(backup|before-restore)-(\\d+)\\.kobarun-backup$"));
    QString newest;
    qint64 newestMs = -1;
    for (const QString& f : files) {
        const auto m = named.match(QFileInfo(f).fileName());
        if (!m.hasMatch()) continue;
        bool ok = false;
        const qint64 ms = m.captured(2).toLongLong(&ok);
        if (ok && ms > newestMs) {
            newestMs = ms;
            newest = f;
        }
    }
    if (newest.isEmpty()) return nullptr;
    try {
        auto previous = std::make_unique<PreviousArchive>();
        previous->zip = ZipReader::openFile(newest);
        if (!previous->zip) return nullptr;
        for (const Json& item : manifestPhotoItems(readBackupManifest(*previous->zip))) {
            const auto path = item.is_object() ? item.find("path") : item.end();
            const auto size = item.is_object() ? item.find("size") : item.end();
            const auto digest = item.is_object() ? item.find("sha256") : item.end();
            if (path == item.end() || size == item.end() || digest == item.end() || !path->is_string() ||
                !size->is_number_unsigned() || !digest->is_string())
                continue;
            previous->manifest.insert(qs(path->get_ref<const std::string&>()),
                                      {size->get<std::uint64_t>(), qs(digest->get_ref<const std::string&>())});
        }
        return previous;
    } catch (const std::exception& e) {
        qWarning("the previous backup %s is not used: %s", qUtf8Printable(newest), qUtf8Printable(errorMessage(e)));
        return nullptr;
    }
}

// The entry of the previous archive that holds exactly `bytes` under `name`, or none. Its manifest must list
// the file's size and digest, and its compressed data must inflate (CRC checked) to these very bytes, so a
// damaged or foreign archive never passes anything wrong into the new one.
const ZipReader::Entry* reusableEntry(const PreviousArchive& previous, const PhotoEntry& photo,
                                      const std::string& bytes) {
    const auto listed = previous.manifest.constFind(photo.name);
    if (listed == previous.manifest.constEnd() || listed->first != photo.size || listed->second != photo.sha256)
        return nullptr;
    const ZipReader::Entry* entry = previous.zip->find(photo.name);
    if (!entry || entry->encrypted || entry->method != 8 || entry->size != photo.size) return nullptr;
    const auto inflated = previous.zip->read(*entry, photo.size);
    if (!inflated || *inflated != bytes) return nullptr;
    return entry;
}

// The worker's part of a backup: reads and hashes every photo file, and either finds its compressed data in
// the previous archive or compresses it into `out`. Photos that cannot be read are left out.
void preparePhotos(std::vector<PhotoEntry>& photos, const PreviousArchive* previous, fileio::FileWriter& out,
                   std::atomic<qsizetype>& done, const std::atomic<bool>& stop) {
    for (PhotoEntry& photo : photos) {
        if (stop) return;
        ++done;
        std::string bytes;
        try {
            if (!fileio::isFile(photo.source)) continue;
            bytes = fileio::readFile(photo.source);
        } catch (const std::exception&) {
            continue;
        }
        photo.present = true;
        photo.size = bytes.size();
        photo.sha256 = sha256Hex(bytes);
        if (previous && (photo.reused = reusableEntry(*previous, photo, bytes))) continue;
        const std::string compressed = deflateRaw(bytes);
        photo.offset = out.size();
        photo.compressedSize = compressed.size();
        photo.crc = crc32Of(bytes);
        out.write(compressed);
    }
}

}  // namespace

void Store::removeBackupLeftovers() const {
    for (const QString& f : fileio::listFiles(backups_))
        if (leftoverPattern().match(QFileInfo(f).fileName()).hasMatch()) removeTreeQuietly(f);
}

std::size_t Store::writeBackupArchive(const Data& snapshot, const QString& archivePath) const {
    requireLoaded();
    // Entry names use forward slashes whatever the stored form: ZIP names do, and restore reads them so.
    // Only paths inside the photo folder are archived, because restore accepts no other.
    std::vector<PhotoEntry> photos;
    QSet<QString> handled;
    for (const auto& r : snapshot.reports) {
        for (const Work& w : r->works) {
            for (const Photo& p : w.photos) {
                const QString name = slashedPath(p.path);
                if (handled.contains(name)) continue;
                handled.insert(name);
                if (!name.startsWith(QLatin1String("photos/"))) continue;
                PhotoEntry photo;
                photo.name = name;
                try {
                    photo.source = resolveManagedPath(p.path);
                } catch (const std::exception&) {
                    continue;
                }
                photos.push_back(std::move(photo));
            }
        }
    }
    const std::unique_ptr<PreviousArchive> previous = openPreviousArchive(availableBackups());

    // Nothing is built in memory whole: a data file of years of photos is gigabytes. The document and the
    // photos are compressed into two files beside the archive, the document here and the photos on a worker
    // (the two cores at once), and the archive is then written from them and from the previous archive
    // without compressing anything again.
    const QString documentFile = archivePath + QStringLiteral(".data.tmp");
    const QString photosFile = archivePath + QStringLiteral(".photos.tmp");
    const auto removeTemporaries = qScopeGuard([&] {
        QFile::remove(documentFile);
        QFile::remove(photosFile);
    });
    fileio::FileWriter document(documentFile);
    fileio::FileWriter compressedPhotos(photosFile);

    std::atomic<qsizetype> photosDone{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> workerDone{false};
    std::exception_ptr workerFailure;
    std::thread worker([&] {
        try {
            preparePhotos(photos, previous.get(), compressedPhotos, photosDone, stop);
        } catch (...) {
            workerFailure = currentFailure();
        }
        workerDone = true;
    });
    const auto joinWorker = qScopeGuard([&] {
        stop = true;
        worker.join();
    });

    Deflater documentDeflater([&](std::string_view piece) { document.write(piece); });
    std::uint64_t sinceProgress = 0;
    writeDataFile(
        snapshot,
        [&](std::string_view piece) {
            documentDeflater.add(piece);
            if ((sinceProgress += piece.size()) < (std::uint64_t(8) << 20)) return;
            sinceProgress = 0;
            throwIfCancelled();
            reportProgress(photosDone, -1);
        },
        [&](std::size_t i) { return sanitizedOriginalText(*snapshot.reports[i]); });
    documentDeflater.finish();
    document.finish(false);
    while (!workerDone) {
        throwIfCancelled();
        reportProgress(photosDone, -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (workerFailure) std::rethrow_exception(workerFailure);
    compressedPhotos.finish(false);

    ZipWriter zip;
    zip.addDeflated(QStringLiteral("data.json"), documentFile, 0, document.size(), documentDeflater.size(),
                    documentDeflater.crc());
    Json items = Json::array();
    for (const PhotoEntry& photo : photos) {
        if (!photo.present) continue;
        Json item = Json::object();
        item["path"] = u8(photo.name);
        item["size"] = photo.size;
        item["sha256"] = u8(photo.sha256);
        items.push_back(std::move(item));
        if (photo.reused)
            zip.addCopy(photo.name, *previous->zip, photo.reused->index);
        else
            zip.addDeflated(photo.name, photosFile, photo.offset, photo.compressedSize, photo.size, photo.crc);
    }
    const std::size_t photoEntries = items.size();

    Json manifest = Json::object();
    manifest["format"] = "KobarunBackup";
    manifest["version"] = 1;
    manifest["createdAt"] = u8(clock::now().toUtc().toIsoString());
    manifest["dataFile"] = "data.json";
    manifest["photos"] = std::move(items);
    zip.add(QStringLiteral("manifest.json"), manifest.dump(2));
    const qsizetype photoCount = qsizetype(photos.size());
    zip.setProgress([&](double share) { reportProgress(photoCount + qsizetype(share * 1000), -1); });
    if (cancelRequested) zip.setCancel([this] { return cancelRequested->load(); });

    // Written under another name first, so that no half-written archive is ever offered for restore.
    try {
        fileio::writeFileAtomicallyWith(
            archivePath, [&](const QString& temporary) { zip.writeTo(temporary); }, QStringLiteral(".tmp"));
    } catch (const std::exception&) {
        throwIfCancelled();
        throw;
    }
    return photoEntries;
}

QString Store::backup(const QString& prefix) {
    const QString archivePath = prepareBackup(prefix);
    // Written from a copy taken now: the progress calls may let the window's events run, and nothing they
    // change may reach the archive or take records from under its writer.
    const Data snapshot = data.clone();
    recordBackup(prefix, archivePath, writeBackupArchive(snapshot, archivePath));
    return archivePath;
}

QString Store::prepareBackup(const QString& prefix) {
    requireLoaded();
    cancelBackgroundWork();
    // The data file alone then holds everything: a backup begins a new journal, as a restore of it does.
    compact();
    migratePhotoReferences();
    for (const auto& r : data.reports)
        for (const Work& w : r->works)
            for (const Photo& p : w.photos)
                if (isAbsolutePortable(p.path))
                    throw FormatError(QStringLiteral("移行できていない写真があるためバックアップできません"));

    removeBackupLeftovers();
    return detail::uniquePath(backups_ + QLatin1Char('/') + prefix + QLatin1Char('-'), detail::nowMilliseconds(),
                              kArchiveExtension);
}

void Store::recordBackup(const QString& prefix, const QString& archivePath, std::size_t photoEntries) {
    requireLoaded();
    QStringList regular;
    for (const QString& f : availableBackups())
        if (QFileInfo(f).fileName().startsWith(QLatin1String("backup-"))) regular.push_back(f);
    for (qsizetype i = 7; i < regular.size(); ++i) fileio::removeFile(regular[i]);

    data.lastBackupAt = clock::now();
    log(QStringLiteral("バックアップ"), QStringLiteral("管理データ＋写真"),
        QStringLiteral("%1 / 写真%2枚").arg(QFileInfo(archivePath).fileName()).arg(photoEntries));
    save();
    if (prefix == QLatin1String("backup")) Q_EMIT backupMade(archivePath);
}

void Store::throwIfCancelled() const {
    if (cancelRequested && cancelRequested->load()) throw Cancelled(QStringLiteral("バックアップを中止しました"));
}

QStringList Store::availableBackups() const {
    requireLoaded();
    QStringList out;
    for (const QString& f : fileio::listFiles(backups_)) {
        if (QFileInfo(f).suffix().toLower() == QLatin1String("json") || f.endsWith(kArchiveExtension)) out.push_back(f);
    }
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return b < a; });
    return out;
}

// ---- Restore -----------------------------------------------------------------------------------------

void Store::createSafetyBackup() {
    requireLoaded();
    if (fileio::exists(file())) backup(QStringLiteral("before-restore"));
}

void Store::commitRestore(Data newData, const QString& stagedPhotos) {
    requireLoaded();
    cancelBackgroundWork();
    // Without a staged folder (older JSON backups) only the data file is swapped.
    const bool swapPhotos = !stagedPhotos.isEmpty();
    const QString incoming = file() + QStringLiteral(".restore");
    const QString previous = file() + QStringLiteral(".pre-restore");
    const QString previousPhotos = root_ + QStringLiteral("/photos.pre-restore");

    // A set-aside photo folder must exist only while this swap needs it, whichever kind of restore this is,
    // or a start after a crash could not tell the old photos from the new.
    // A journal of the data file replaced must never be replayed on the new one.
    compact();
    Sha256 hash;
    std::int64_t bytes = 0;
    std::vector<std::pair<std::size_t, std::size_t>> placed(newData.reports.size());
    try {
        fileio::writeFileStreamed(
            incoming,
            [&](const fileio::ByteSink& sink) {
                writeDataFile(
                    newData,
                    [&](std::string_view piece) {
                        hash.update(piece);
                        bytes += std::int64_t(piece.size());
                        sink(piece);
                    },
                    {},
                    [&](std::size_t i, std::size_t offset, std::size_t length) {
                        placed[i] = {offset, length};
                    });
            },
            true);
        fileio::removeTree(previousPhotos);
        fileio::removeFile(previous);
    } catch (...) {
        attempt([&] { fileio::removeFile(incoming); });
        throw;
    }

    const bool hadData = fileio::exists(file());
    const bool hadPhotos = swapPhotos && fileio::exists(photos_);
    try {
        // The old data file stays open for the live data meanwhile: renaming it is allowed, as Windows
        // allows it for a file open shared for deletion.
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

    // The new data goes live, its package contents read from the new data file (they stay in memory when it
    // cannot be opened now); saves go on from it.
    const std::shared_ptr<DataFileContents> replaced = std::exchange(contents_, nullptr);
    try {
        contents_ = DataFileContents::open(file());
        for (std::size_t i = 0; i < newData.reports.size(); ++i) {
            const OriginalJson& content = newData.reports[i]->original;
            if (placed[i].second == content.size())
                content.relocate({{}, {contents_, placed[i].first, placed[i].second}});
        }
    } catch (const std::exception& e) {
        qWarning("the restored data file is not read in place: %s", qUtf8Printable(errorMessage(e)));
    }
    Data old = std::exchange(data, std::move(newData));
    noteWrittenWhole(data, hash.finish(), bytes);
    old = Data();

    // The swap is complete: a failure to remove what it replaced must not undo it. The data file set aside
    // goes last, since it tells the next start that the swap completed and the clean-up is its to finish.
    // What still reads it (a record a window keeps) reads it from memory now, so that it can be removed.
    bool letGo = true;
    if (replaced) {
        try {
            for (const OriginalJson& content : replaced->contents()) content.relocate({content.text(), {}});
            replaced->close();
        } catch (const std::exception& e) {
            qWarning("the replaced data file is still read: %s", qUtf8Printable(errorMessage(e)));
            letGo = false;
        }
    }
    if (swapPhotos) attempt([&] { fileio::removeTree(previousPhotos); });
    if (letGo && !fileio::exists(previousPhotos)) attempt([&] { fileio::removeFile(previous); });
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
    for (const QString& name : root.entryList({QStringLiteral(".restore-stage-*")}, QDir::Dirs | QDir::Hidden))
        fileio::removeTree(root.filePath(name));
}

RestoreResult Store::restore(const QString& backupFile) {
    requireLoaded();
    cancelBackgroundWork();
    if (QFileInfo(backupFile).suffix().toLower() == QLatin1String("json")) return restoreLegacyJson(backupFile);

    auto zip = ZipReader::openFile(backupFile);
    if (!zip) throwUnreadableArchive();
    const Json manifest = readBackupManifest(*zip);

    const ZipReader::Entry* dataEntry = zip->find(QStringLiteral("data.json"));
    auto dataBytes =
        zip->read(*dataEntry, std::max(kSmallDocumentBytes, dataEntry->compressedSize * kMaxDocumentRatio));
    if (!dataBytes) throwUnreadableArchive();
    Data newData = validatedData(std::make_shared<const std::string>(std::move(*dataBytes)));
    const Json photoItems = manifestPhotoItems(manifest);

    const QString stage =
        detail::uniquePath(root_ + QStringLiteral("/.restore-stage-"), clock::now().microsecondsSinceEpoch());
    const QString stagedPhotos = stage + QStringLiteral("/photos");
    QStringList missing;
    try {
        fileio::makeDirs(stagedPhotos);
        missing = verifyBackupPhotos(
            *zip, photoItems,
            [&](const QString& path, const std::string& bytes) {
                const QString target = QDir::cleanPath(stage + QLatin1Char('/') + path);
                fileio::makeDirs(QFileInfo(target).absolutePath());
                fileio::writeFile(target, bytes, true);
            },
            [&](qsizetype done, qsizetype total) { reportProgress(done, total); });

        for (const auto& r : newData.reports) {
            for (const Work& w : r->works) {
                for (const Photo& p : w.photos) {
                    if (isAbsolutePortable(p.path))
                        throw FormatError(QStringLiteral("バックアップにOS固有の絶対パスが含まれています"));
                    const QString staged = QDir::cleanPath(stage + QLatin1Char('/') + slashedPath(p.path));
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
        commitRestore(std::move(newData), stagedPhotos);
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
    cancelBackgroundWork();
    Data newData = validatedData(std::make_shared<const std::string>(fileio::readFile(backupFile)));
    createSafetyBackup();

    // In the new data file, as for an archive.
    detail::appendAudit(newData, QStringLiteral("復元"), QFileInfo(backupFile).fileName(),
                        QStringLiteral("旧JSON形式（写真本体なし）"));
    commitRestore(std::move(newData), QString());
    migratePhotoReferences();
    save();
    return RestoreResult{true, {}};
}

}  // namespace kobarun
