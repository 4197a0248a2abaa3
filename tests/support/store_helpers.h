#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QString>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "core/model/models.h"
#include "core/storage/data_file.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"

namespace kobarun::testing {

// Every file below `folder` by its path relative to it, with its bytes.
inline std::map<QString, std::string> snapshot(const QString& folder) {
    std::map<QString, std::string> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[QDir(folder).relativeFilePath(path)] = fileio::readFile(path);
    }
    return out;
}

// The data a start from `root` finds (the data file and its journal), as a data file's text.
inline std::string storedText(const QString& root) { return encodeDataFile(Store::storedData(root)); }

// The files a save writes to: the journal, or the data file's pending copy when it is rewritten whole.
inline bool isSaveFile(const QString& path) {
    return path.endsWith(QStringLiteral("data.json.tmp")) || path.contains(QStringLiteral("/data.journal-"));
}

// Names of the entries (files and folders) directly in `folder`.
inline QStringList entryNames(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A report with one work block holding photos at the given paths (photo ids p1, p2, ...).
inline std::shared_ptr<Report> reportWithPhotos(const QString& id, const QStringList& photoPaths,
                                                const Json& original = Json::object()) {
    auto r = std::make_shared<Report>();
    r->id = id;
    r->personId = QStringLiteral("person");
    r->worker = QStringLiteral("佐藤 一郎");
    r->hash = QString(64, QLatin1Char('0'));
    r->date = DateTime::local(2025, 5, 2);
    r->updatedAt = DateTime::local(2025, 5, 2, 18);
    r->receivedAt = DateTime::local(2025, 5, 3, 9);
    r->original = OriginalJson::fromValue(original);
    Work w;
    w.id = id + QStringLiteral("-w");
    w.sourceSite = QStringLiteral("現場");
    w.start = 480;
    w.end = 1020;
    w.breakMinutes = 60;
    for (qsizetype i = 0; i < photoPaths.size(); ++i) {
        Photo p;
        p.id = QStringLiteral("p%1").arg(i + 1);
        p.path = photoPaths[i];
        p.takenAt = DateTime::utc(2025, 5, 2, 1, 2, 3);
        w.photos.push_back(p);
    }
    r->works.push_back(w);
    return r;
}

// Writes `data` as the data file of `root` with a last backup at `now` (so loading makes no archive), then
// loads `store` from it.
inline void loadWithoutBackup(Store& store, const QString& root, Data data, const DateTime& now) {
    if (!data.introducedAt) data.introducedAt = now;
    data.lastBackupAt = now;
    QDir().mkpath(root);
    fileio::writeFile(root + QStringLiteral("/data.json"), encodeDataFile(data), false);
    store.load(root);
}

// Files in the "backups" folder whose name ends with `suffix`.
inline QStringList backupsEnding(const Store& store, const QString& suffix) {
    QStringList out;
    for (const QString& n : entryNames(store.backups()))
        if (n.endsWith(suffix)) out << n;
    return out;
}

// Makes file operations fail while it lives: `when` decides which.
class FaultScope {
public:
    explicit FaultScope(std::function<bool(fileio::Op, const QString&)> when) {
        fileio::setFaultInjectorForTesting([when](fileio::Op op, const QString& path) {
            if (when(op, path)) throw FileError(QStringLiteral("テスト用の障害: %1").arg(path));
        });
    }
    ~FaultScope() { fileio::setFaultInjectorForTesting({}); }
};

// Thrown by ForeignFaultScope: of no std::exception type, as a library's own exception or a thrown value is.
struct ForeignFault {};

// As FaultScope, the failing step throwing a ForeignFault instead of a FileError.
class ForeignFaultScope {
public:
    explicit ForeignFaultScope(std::function<bool(fileio::Op, const QString&)> when) {
        fileio::setFaultInjectorForTesting([when](fileio::Op op, const QString& path) {
            if (when(op, path)) throw ForeignFault{};
        });
    }
    ~ForeignFaultScope() { fileio::setFaultInjectorForTesting({}); }
};

// `archive` (a ZIP file's bytes) with one byte of entry `name`'s compressed data changed, `into` bytes in.
inline std::string withDamagedEntry(std::string archive, const std::string& name, std::size_t into = 40) {
    const std::size_t at = archive.find(name);  // the local header's copy comes first
    const std::size_t header = at - 30;
    if (at == std::string::npos || archive.compare(header, 4, "PK\x03\x04") != 0)
        throw std::logic_error("no local header for " + name);
    const std::size_t extra = std::uint8_t(archive[header + 28]) | std::uint8_t(archive[header + 29]) << 8;
    archive[at + name.size() + extra + into] ^= 0x5a;
    return archive;
}

}  // namespace kobarun::testing
