#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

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
// `keepGoing` is asked between photos and stops the check with an Error when it says no.
void verifyBackupArchive(const QString& path, const std::function<bool()>& keepGoing = {});

}  // namespace kobarun
