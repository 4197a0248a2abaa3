#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/model/models.h"

namespace kobarun {

class BackgroundBackup;
class DataFileContents;
class DataSnapshot;

// What a restore reports back.
struct RestoreResult {
    bool legacyWithoutPhotos = false;
    QStringList missingPhotos;
    // The text to show after the restore, or none.
    std::optional<QString> warning() const;
};

// What a change does when its save fails.
enum class OnSaveFailure {
    rollBack,  // every list, record and setting is put back exactly as it was before the change
    keep,      // the change stays in memory and is written by the next save that succeeds
};

// The single owner of the live data and of the data root on disk.
// Every change goes through `change`: edit records in `data` and `log(...)` inside it; it saves. `saved` is
// emitted after each successful save.
class Store : public QObject {
    Q_OBJECT

public:
    explicit Store(QObject* parent = nullptr);
    ~Store() override;

    Data data;

    // The data root: KOBARUN_DATA_DIR when set and not empty, else the per-user application data folder
    // joined with "HanamokuManager". `rootOverride` (tests) is used as it stands.
    // Start-up: folders, recovery, introducedAt, photo migration and the start-up save. The daily backup is
    // the caller's to start (`dailyBackupDue`), so that the window can open meanwhile.
    void load(const std::optional<QString>& rootOverride = std::nullopt);
    bool isLoaded() const { return !root_.isEmpty(); }

    // True when there is no backup yet or the last one is a day old.
    bool dailyBackupDue() const;
    // Set when the daily automatic backup failed; the window goes on and tells the user.
    std::optional<QString> startupBackupError;

    // Called between the steps of long work (migration, backup, restore) with the steps done and the
    // steps in all (-1 when not known), so that the window can show progress and keep painting. The
    // handler must not start other store operations.
    std::function<void(qsizetype done, qsizetype total)> progress;

    const QString& root() const { return root_; }      // absolute, no trailing separator
    const QString& photos() const { return photos_; }  // root + "/photos"
    const QString& backups() const { return backups_; }
    QString file() const;  // root + "/data.json"

    // The one way to change data. `edit` changes records and writes history lines (`log`); then the data is
    // saved. When `edit` throws, the data is put back as it was before it; when the save fails, `onFailure`
    // decides whether the change is put back or kept. The failure is raised to the caller either way.
    // `edit` must not wait for the user. A change made inside another change's `edit` only edits: the
    // outer change saves (and puts back) the whole.
    void change(OnSaveFailure onFailure, const std::function<void()>& edit);

    // Writes what changed since the last save, then emits `saved`. Synchronous, so two saves never
    // interleave; a save requested by a `saved` listener runs after this one has completed. For start-up,
    // restore and tests: changes use `change`.
    //
    // What changed goes as one record into a journal beside the data file ("data.journal-{n}"), flushed to
    // the disk before save returns; the data file itself is rewritten whole (written to "data.json.tmp",
    // flushed, renamed over "data.json") only when the journal has grown large, by `compact`, before a
    // backup or a restore, when no journal can be used, and when the change is too large for one record
    // (journal::maxRecordBytes). A journal names the data file it continues (by its SHA-256), so one that a
    // rewrite made stale is never replayed.
    void save();

    // Rewrites the data file whole from the live data when a journal holds changes, and removes the
    // journal: then "data.json" alone holds everything, byte for byte as a full save writes it. The program
    // calls it when it closes.
    void compact();
    // Bytes of journal records written since the data file was last rewritten.
    std::int64_t journalBytes() const { return journalBytes_; }
    // Once the journal holds this many bytes, a save starts rewriting the data file on a worker from a copy
    // of the data (the window goes on; saves meanwhile go to a new journal that follows the old one). By
    // default a quarter of the data file and at least 256 MB.
    std::optional<std::int64_t> compactionThreshold;
    // Whether such a rewrite is under way; `finishCompaction` waits for it and completes it here.
    bool compacting() const { return compaction_ != nullptr; }
    void finishCompaction();
    // Appends an operation-history line (local now); does not save.
    void log(const QString& action, const QString& target, const QString& note = QString());

    // Recovery and checks of a data file text.
    void recoverPendingSave();
    // What a start from `root` would load (the data file and the journal that continues it), read
    // without writing anything; raises like `load` when the data file cannot be read.
    static Data storedData(const QString& root);
    static Data validatedSavedData(std::string_view text);
    static Data validatedData(std::string_view text);
    // The same for a text kept whole in memory: the reports' package contents then stay in the buffer.
    static Data validatedSavedData(const std::shared_ptr<const std::string>& buffer);
    static Data validatedData(const std::shared_ptr<const std::string>& buffer);

    // Photo files (managed paths under the data root).
    QString resolveManagedPath(const QString& path) const;  // FormatError when outside the data root
    QString photoFile(const Photo& photo) const { return resolveManagedPath(photo.path); }
    static bool isAbsolutePortable(const QString& path);
    static bool isDeviceLocalPath(const QString& text);
    static QString managedPhotoPath(const QString& reportId, const QString& photoId, const QString& sourcePath);
    void addMissingPhotoIssue(const QString& reportId, const QString& photoId);
    Json sanitizedOriginal(const Report& report) const;
    // OriginalJson::fromValue(sanitizedOriginal(report)).text(), without parsing the package content when
    // no string in it can be a device path (the usual case: a backup then copies the text as it is). Reads
    // the content once; raises FileError when it cannot be read.
    SharedBytes sanitizedOriginalText(const Report& report) const;
    void migratePhotoReferences();

    // Backups: "{prefix}-{ms}.kobarun-backup" archives in the "backups" folder. Photos whose file is unchanged
    // since the newest archive there are taken from it compressed as they are, once checked against the file.
    // The archive is written from a copy of the data taken once the photos are checked.
    QString backup(const QString& prefix = QStringLiteral("backup"));
    // A backup in halves, so that the archive can be written elsewhere from a copy: `prepareBackup` folds the
    // journal into the data file, checks the photos and names the archive; `recordBackup` prunes old
    // archives, notes the backup in the history and saves, once the archive is complete.
    QString prepareBackup(const QString& prefix);
    void recordBackup(const QString& prefix, const QString& archivePath, std::size_t photoEntries);
    // The archive alone, of `snapshot`, written to `archivePath` (under a temporary name until complete):
    // no pruning, history line or save, and nothing of `data` is read. Returns the number of photo entries.
    std::size_t writeBackupArchive(const Data& snapshot, const QString& archivePath) const;
    QStringList availableBackups() const;
    // Raises on any refusal; then the data file, the photo folder and `data` are as they were.
    RestoreResult restore(const QString& file);
    void createSafetyBackup();
    // Swaps in the data file written from `newData` (and the staged photo folder, when given); once they are
    // in place, `newData` becomes the live data.
    void commitRestore(Data newData, const QString& stagedPhotos);
    RestoreResult restoreLegacyJson(const QString& file);

    // Cost of the reporting person's own minutes of one report (whole yen).
    std::int64_t cost(const Report& report) const;

    // A store over the same data root holding `data` instead of the live data, for reading it on another
    // thread (exports and backups write from a copy while the window goes on). Nothing is loaded; being
    // const, it cannot save, back up or restore. `progress` is its progress hook, called on the thread that
    // uses the copy.
    std::unique_ptr<const Store> readOnlyCopy(Data data,
                                              std::function<void(qsizetype done, qsizetype total)> progress = {}) const;
    // Set on such a copy writing an archive on a worker: once it turns true, the archive stops at its next
    // step with `Cancelled`, and what it wrote under temporary names is removed.
    std::shared_ptr<const std::atomic<bool>> cancelRequested;

Q_SIGNALS:
    // A save begins (nothing written yet): the window may show that it is busy.
    void savingStarted();
    void saved();
    // A regular ("backup-") archive was written and recorded.
    void backupMade(const QString& archive);

private:
    friend class BackgroundBackup;
    // Stops a backup running in the background from this store's data before work that needs the backups
    // folder or the photos as they are.
    void cancelBackgroundWork();
    void throwIfCancelled() const;
    // A store over the same root holding `data`, not loaded (what `readOnlyCopy` hands out).
    std::unique_ptr<Store> copyOver(Data data) const;
    // Start-up: puts back or completes a restore that was cut off during its swap, and removes its leftovers.
    void recoverInterruptedRestore();
    void requireLoaded() const;
    // The file steps of a save, without the `saved` signal.
    void write();
    // The background rewrite: started by a save, completed on this thread when its worker is done (or by
    // `finishCompaction`), stopped (its temporary file removed, the journals kept) by `cancelCompaction`.
    void startCompaction();
    void completeCompaction(std::uint64_t run);
    void cancelCompaction();
    // The data file written whole from `data`, the journals removed.
    void writeWhole();
    struct WrittenFile;
    // The data file text of `data` written (flushed) to `path`, with where each report's package content went;
    // `step` is called before each piece.
    static WrittenFile writeDataFileTo(const QString& path, const Data& data, const std::function<void()>& step = {});
    // Renames the data file `tmp`, written from `reports`, over "data.json", after every package content read
    // from the old file was moved (to the new file, or into memory when the new file does not hold it) and
    // the old file was closed; when the rename fails, all is put back as it was.
    void replaceDataFile(const QString& tmp, const WrittenFile& written, const RecordList<Report>& reports);
    // One record, its payload in pieces, appended to the journal (started, with its header, when there is
    // none yet).
    void appendToJournal(const std::vector<std::string_view>& payload);
    // Start-up: the journal that continues the data file just read, replayed; true when it held records.
    bool replayJournal(bool dataFileWasLoaded);
    // Removes the journals (all but the one numbered `keep`) and forgets the one appended to.
    void removeJournals(std::uint64_t keep = 0);
    // After `data` (or what replaces it) was written whole as the data file with this SHA-256 and size.
    void noteWrittenWhole(const Data& written, std::string hash, std::int64_t bytes);
    // Removes what backups cut off by a crash left in the "backups" folder.
    void removeBackupLeftovers() const;
    void reportProgress(qsizetype done, qsizetype total) const;

    QString root_;
    QString photos_;
    QString backups_;
    int changeDepth_ = 0;

    // The data file that the package contents not held in memory are read from ("data.json").
    std::shared_ptr<DataFileContents> contents_;
    // What is on disk (data file and journal), to tell what a save must add.
    std::shared_ptr<const DataSnapshot> written_;
    std::string dataFileHash_;  // SHA-256 of "data.json" as on disk; empty when not known
    std::int64_t dataFileBytes_ = 0;
    std::uint64_t journalNumber_ = 0;  // the journal appended to; 0 while there is none
    std::int64_t journalBytes_ = 0;
    std::int64_t journalFileBytes_ = 0;  // of the journal appended to
    // The journal that the next new journal follows (its records come first at a replay); 0 for none.
    std::uint64_t followedJournal_ = 0;
    std::int64_t compactionRetryAt_ = 0;  // journal bytes before a failed rewrite is tried again
    struct Compaction;
    std::unique_ptr<Compaction> compaction_;
    std::uint64_t compactionRun_ = 0;
    bool wholeWriteDue_ = false;  // a journal append failed part way: the next save rewrites the data file
    BackgroundBackup* background_ = nullptr;
};

}  // namespace kobarun
