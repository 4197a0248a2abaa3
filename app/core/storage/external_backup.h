#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "core/model/date_time.h"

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

// Copies the archive into `folder`: under a temporary name, flushed, read back and checked (manifest, data
// document, every photo's SHA-256), renamed into place; then only the seven newest regular archives are kept
// there. Returns the copy. Raises FileError / FormatError naming what failed; a missing folder is never made
// (an unplugged drive may come back under another letter). `keepGoing` is asked now and then; saying no
// stops the copy with an Error.
QString copyBackupToFolder(const QString& archive, const QString& folder, const std::function<bool()>& keepGoing = {});
// The regular archives ("backup-{ms}.kobarun-backup") in `folder`, newest first; empty when it cannot be listed.
QStringList backupsInFolder(const QString& folder);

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

Q_SIGNALS:
    // A copy started or finished (the status changed).
    void changed();
    // A copy finished: the copy's path, or the reason it failed.
    void finished(bool ok, const QString& pathOrReason);

private:
    enum class Outcome { copied, failed, alreadyThere };
    // `onlyIfMissing`: nothing is copied when the folder holds a file of that name and size.
    void start(const QString& archive, const QString& folder, bool onlyIfMissing);
    void done(const QString& folder, Outcome outcome, const QString& pathOrReason);
    QString newestLocalBackup() const;

    Store& store_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    QString pending_;
};

}  // namespace kobarun
