#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/model/date_time.h"
#include "core/storage/backup_archive.h"

class QSettings;

namespace kobarun {

class Store;

// The program's own settings, kept apart from the data file: per user, where the system keeps such settings
// (the registry on Windows). Tests point them at a file of their own.
std::unique_ptr<QSettings> programSettings();
// An INI file used instead of the user's settings; empty gives the user's settings back.
void setProgramSettingsFileForTesting(const QString& iniFile);

// A second folder for the backups (a USB drive, a network share), so that a failed disk or a stolen PC does
// not take the backups with the data. Kept per data root in the program's settings.
struct ExternalBackupStatus {
    QString folder;                      // empty: none chosen
    std::optional<DateTime> lastCopyAt;  // the last copy that was checked there
    QString lastCopyFolder;              // where that copy went
    std::optional<QString> lastError;    // why the latest try failed; none after a good copy
};
ExternalBackupStatus readExternalBackupStatus(const QString& dataRoot);

// The copies a data root wrote into second folders: the only files there that it ever deletes. Kept in the
// program's settings beside the folder's status, so per user and computer: a data root copied to another PC
// does not take them along, and that PC's copies are never taken for its own.
struct OwnCopy {
    QString folder;  // as chosen (cleaned)
    QString name;    // the file's name there
    ArchiveIdentity identity;
    std::optional<std::int64_t> reports;  // counted when the copy was checked
};
std::vector<OwnCopy> readOwnCopies(const QString& dataRoot);

// What copyBackupToFolder did.
struct FolderCopy {
    QString path;       // the copy in the folder
    bool made = false;  // false: the folder held this very archive already under its name
};

// Copies the archive of `dataRoot` into `folder`: under a temporary name that carries the data root's own id,
// flushed, read back and checked (manifest, data document, every photo's SHA-256), then renamed into place
// without replacing anything: when another file has that name, the copy takes the next free name. The copy
// is noted as the data root's; then its noted copies in that folder beyond the seven newest are deleted, each
// only while the file there still is the copy noted. Nothing else in the folder is ever touched (other data
// roots' and PCs' archives and temporary files, the user's files). Raises FileError / FormatError naming what
// failed; a missing folder is never made (an unplugged drive may come back under another letter).
// `keepGoing` is asked now and then; saying no stops the copy with an Error.
FolderCopy copyBackupToFolder(const QString& archive, const QString& folder, const QString& dataRoot,
                              const std::function<bool()>& keepGoing = {});

// An archive ("*.kobarun-backup") in the second folder, as the restore list shows it.
struct FolderArchive {
    enum class State { listed, read, unreadable };
    QString path;
    std::int64_t size = -1;
    DateTime modified;
    State state = State::listed;
    bool summarized = false;            // its manifest was read (createdAt, photos, own)
    bool own = false;                   // a copy the data root wrote there
    std::optional<DateTime> createdAt;  // the time of the backup, from its manifest
    std::int64_t photos = 0;
    std::optional<std::int64_t> reports;  // none until counted
    QString problem;                      // why it cannot be read (unreadable)
};

// Reads the archives of a second folder on a worker thread for the restore list, so that a slow or silent
// drive never holds up the window: first the list of files, then each archive's manifest, then the reports of
// those whose count is not known (by reading their data document through). The state can be asked at any
// time; destroying the object stops the reading and waits for it.
class BackupFolderScan {
public:
    struct State {
        bool listed = false;
        bool finished = false;
        std::optional<QString> error;  // the folder cannot be read
        std::vector<FolderArchive> archives;
        std::uint64_t revision = 0;  // grows with every change
    };

    BackupFolderScan(const QString& folder, const QString& dataRoot);
    ~BackupFolderScan();
    BackupFolderScan(const BackupFolderScan&) = delete;
    BackupFolderScan& operator=(const BackupFolderScan&) = delete;

    const QString& folder() const { return folder_; }
    State state() const;
    bool finished() const;
    // Asks the worker to stop at its next step.
    void stop() { stop_ = true; }

private:
    void run();
    template <class F>
    void update(F change);

    QString folder_;
    QString dataRoot_;
    mutable std::mutex mutex_;
    State state_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

// Runs the copies to the chosen folder on a worker thread, one at a time, so that a slow, full or missing
// destination never holds up the window; the outcome is kept in the settings and told by `changed`. Every
// regular backup of the store is copied when it has been made.
class ExternalBackup : public QObject {
    Q_OBJECT

public:
    explicit ExternalBackup(Store& store, QObject* parent = nullptr);
    // Stops a copy under way (its temporary file is removed) and waits for the worker.
    ~ExternalBackup() override;

    ExternalBackupStatus status() const;
    bool copying() const { return worker_.joinable(); }
    // Chooses the folder (empty: none) and forgets the failure of the previous one.
    void setFolder(const QString& folder);

    // Copies `archive` to the chosen folder; with none chosen nothing happens. One asked for while a copy
    // runs is made after it (only the newest).
    void copy(const QString& archive);
    // Copies the newest regular backup of the data root when the chosen folder does not hold it yet (after
    // start-up, after choosing a folder, and to retry a failed copy).
    void catchUp();
    // Starts reading the chosen folder's archives for the restore list; none without a folder. The reading
    // goes on after the caller lets go of it (stop it) until it ends; it is waited for here at the latest.
    std::shared_ptr<BackupFolderScan> scanFolder();

Q_SIGNALS:
    // A copy started or finished (the status changed).
    void changed();
    // A copy finished: the copy's path, or the reason it failed.
    void finished(bool ok, const QString& pathOrReason);

private:
    enum class Outcome { copied, failed, alreadyThere };
    void start(const QString& archive, const QString& folder);
    void done(const QString& folder, Outcome outcome, const QString& pathOrReason);
    QString newestLocalBackup() const;

    Store& store_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    QString pending_;
    std::vector<std::shared_ptr<BackupFolderScan>> scans_;
};

}  // namespace kobarun
