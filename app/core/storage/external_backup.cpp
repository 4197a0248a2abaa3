/*
 * Copies the backups the Store announces into a second folder chosen per data root, and reads that
 * folder's archives for the restore list, each on a worker thread. ExternalBackup hands
 * copyBackupToFolder to a thread whose result comes back as a queued call to done, which records
 * it through writeStatus and starts the pending copy, if any. copyBackupToFolder writes under a
 * temporary name, verifies, renames without overwriting, notes the file among the root's own
 * copies and prunes them. The status and the noted copies live in QSettings under one group per
 * data root, read again on each call.
 */
#include "core/storage/external_backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <utility>

#include "core/model/errors.h"
#include "core/model/worker_failure.h"
#include "core/storage/backup_archive.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"

namespace kobarun {

namespace {

// The number of a root's noted copies per folder that pruneOwnCopies leaves; older ones are
// deleted.
constexpr qsizetype kKeptCopies = 7;

QString& settingsFileForTesting() {
    static QString file;
    return file;
}

// The settings of one data root: a program started on another root (KOBARUN_DATA_DIR) must neither copy
// its backups into this root's folder nor prune the copies there.
QString groupOf(const QString& dataRoot) {
    // The cleaned root is percent-encoded, '/' included, so the whole path forms one key level:
    // C:/data becomes C%3A%2Fdata.
    return QStringLiteral("externalBackup/") + QString::fromLatin1(QUrl::toPercentEncoding(QDir::cleanPath(dataRoot)));
}

const QString kArchiveExtension = QStringLiteral(".kobarun-backup");

const QRegularExpression& regularArchiveName() {
    // Captures the digits between "backup-" and the extension; nameTime reads them as
    // milliseconds.
    static const QRegularExpression pattern(QStringLiteral("^backup-(\\d+)\\.kobarun-backup$"));
    return pattern;
}

// The time in a regular archive's name, by which copies are newer or older; -1 for other names.
std::int64_t nameTime(const QString& name) {
    const auto m = regularArchiveName().match(name);
    bool ok = false;
    // Too many digits for a 64-bit number make toLongLong fail, which also gives -1.
    const std::int64_t ms = m.hasMatch() ? m.captured(1).toLongLong(&ok) : -1;
    return ok ? ms : -1;
}

// The name a copy takes when `name` is taken by another file: the next millisecond, so that it still reads
// as a regular archive of about that time.
QString nameAfter(const QString& name, int step) {
    const std::int64_t ms = nameTime(name);
    // Regular names count up: backup-500 with step 0 keeps its own name, and step 3 gives
    // backup-503.
    if (ms >= 0) return QStringLiteral("backup-%1").arg(ms + step) + kArchiveExtension;
    QString base = name;
    if (base.endsWith(kArchiveExtension)) base.chop(kArchiveExtension.size());
    // Other names get the step as a suffix, even step 0: mine.kobarun-backup becomes
    // mine-0.kobarun-backup.
    return QStringLiteral("%1-%2").arg(base).arg(step) + kArchiveExtension;
}

// The data root's id in the names of its temporary copies: a copy cut off (the drive pulled, the program
// closed) is known as its own by that alone, while another PC's copy under way is never touched.
QString copyId(const QString& dataRoot) {
    auto settings = programSettings();
    settings->beginGroup(groupOf(dataRoot));
    QString id = settings->value(QStringLiteral("copyId")).toString();
    static const QRegularExpression valid(QStringLiteral("^[0-9a-f]{32}$"));
    // Anything but 32 lower-case hex digits, an empty value included, is replaced by a new UUID in
    // that form and synced at once, so later runs find the same id.
    if (!valid.match(id).hasMatch()) {
        id = QUuid::createUuid().toString(QUuid::Id128);
        settings->setValue(QStringLiteral("copyId"), id);
        settings->sync();
    }
    return id;
}

QString temporarySuffix(const QString& id) { return QLatin1Char('.') + id + QStringLiteral(".part"); }

void writeOwnCopies(const QString& dataRoot, const std::vector<OwnCopy>& copies) {
    auto settings = programSettings();
    settings->beginGroup(groupOf(dataRoot));
    // The old array is removed first, so entries beyond the new count do not survive a shorter
    // list.
    settings->remove(QStringLiteral("copies"));
    settings->beginWriteArray(QStringLiteral("copies"), int(copies.size()));
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const OwnCopy& c = copies[i];
        settings->setArrayIndex(int(i));
        settings->setValue(QStringLiteral("folder"), c.folder);
        settings->setValue(QStringLiteral("name"), c.name);
        settings->setValue(QStringLiteral("size"), qint64(c.identity.size));
        settings->setValue(QStringLiteral("dataSize"), quint64(c.identity.dataSize));
        settings->setValue(QStringLiteral("dataCrc"), quint64(c.identity.dataCrc));
        settings->setValue(QStringLiteral("manifestSize"), quint64(c.identity.manifestSize));
        settings->setValue(QStringLiteral("manifestCrc"), quint64(c.identity.manifestCrc));
        // An unknown count is stored as an empty string, which readOwnCopies' toLongLong rejects,
        // leaving reports unset.
        settings->setValue(QStringLiteral("reports"), c.reports ? QVariant(qint64(*c.reports)) : QVariant(QString()));
    }
    settings->endArray();
    settings->endGroup();
    settings->sync();
    if (settings->status() != QSettings::NoError) qWarning("the program's settings could not be written");
}

// Deletes the data root's noted copies in `folder` beyond the seven newest, each only while the file there
// still is the copy noted (another file put under its name stays). Copies that are gone, or replaced, are
// forgotten; one that cannot be looked at now is kept in mind for the next time.
void pruneOwnCopies(std::vector<OwnCopy>& copies, const QString& folder) {
    // Indexes of the copies in this folder, sorted newest first by the time in their names; names
    // without a time get -1 and sort last, in noted order.
    std::vector<std::size_t> here;
    for (std::size_t i = 0; i < copies.size(); ++i)
        if (copies[i].folder == folder) here.push_back(i);
    std::stable_sort(here.begin(), here.end(),
                     [&](std::size_t a, std::size_t b) { return nameTime(copies[a].name) > nameTime(copies[b].name); });
    std::vector<bool> forget(copies.size(), false);
    std::exception_ptr failure;
    // Only from the eighth newest onwards: the first kKeptCopies are never looked at.
    for (std::size_t k = std::size_t(kKeptCopies); k < here.size(); ++k) {
        const OwnCopy& c = copies[here[k]];
        const QString path = QDir(folder).filePath(c.name);
        if (!fileio::exists(path)) {
            forget[here[k]] = true;
            continue;
        }
        std::optional<ArchiveIdentity> found;
        try {
            found = archiveIdentity(path);
        } catch (const std::exception& e) {
            // Neither deleted nor forgotten, so the next prune of this folder tries again.
            qWarning("%s cannot be looked at now: %s", qUtf8Printable(path), qUtf8Printable(errorMessage(e)));
            continue;
        }
        if (!found || *found != c.identity) {
            qWarning("%s is no longer this data root's copy: left as it is", qUtf8Printable(path));
            forget[here[k]] = true;
            continue;
        }
        try {
            fileio::removeFile(path);
            forget[here[k]] = true;
        } catch (...) {
            // The copy stays noted; only the first failure is kept, and it is raised after the
            // list is trimmed so that the caller can save the trimmed list.
            if (!failure) failure = std::current_exception();
        }
    }
    std::vector<OwnCopy> kept;
    for (std::size_t i = 0; i < copies.size(); ++i)
        if (!forget[i]) kept.push_back(std::move(copies[i]));
    copies = std::move(kept);
    if (failure) std::rethrow_exception(failure);
}

void writeStatus(const QString& dataRoot, const ExternalBackupStatus& status) {
    auto settings = programSettings();
    settings->beginGroup(groupOf(dataRoot));
    settings->setValue(QStringLiteral("folder"), status.folder);
    settings->setValue(QStringLiteral("lastCopyAt"), status.lastCopyAt ? status.lastCopyAt->toIsoString() : QString());
    settings->setValue(QStringLiteral("lastCopyFolder"), status.lastCopyFolder);
    settings->setValue(QStringLiteral("lastError"), status.lastError.value_or(QString()));
    settings->endGroup();
    settings->sync();
    if (settings->status() != QSettings::NoError) qWarning("the program's settings could not be written");
}

}  // namespace

// Each call opens a fresh settings object owned by the caller.
std::unique_ptr<QSettings> programSettings() {
    if (!settingsFileForTesting().isEmpty())
        return std::make_unique<QSettings>(settingsFileForTesting(), QSettings::IniFormat);
    // The program sets no organisation or application name of its own; its per-user folder is named so.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("HanamokuManager"),
                                       QStringLiteral("HanamokuManager"));
}

void setProgramSettingsFileForTesting(const QString& iniFile) { settingsFileForTesting() = iniFile; }

ExternalBackupStatus readExternalBackupStatus(const QString& dataRoot) {
    auto settings = programSettings();
    settings->beginGroup(groupOf(dataRoot));
    ExternalBackupStatus status;
    status.folder = settings->value(QStringLiteral("folder")).toString();
    status.lastCopyAt = DateTime::parse(settings->value(QStringLiteral("lastCopyAt")).toString());
    status.lastCopyFolder = settings->value(QStringLiteral("lastCopyFolder")).toString();
    const QString error = settings->value(QStringLiteral("lastError")).toString();
    if (!error.isEmpty()) status.lastError = error;
    return status;
}

std::vector<OwnCopy> readOwnCopies(const QString& dataRoot) {
    auto settings = programSettings();
    settings->beginGroup(groupOf(dataRoot));
    std::vector<OwnCopy> copies;
    const int n = settings->beginReadArray(QStringLiteral("copies"));
    for (int i = 0; i < n; ++i) {
        settings->setArrayIndex(i);
        OwnCopy c;
        c.folder = settings->value(QStringLiteral("folder")).toString();
        c.name = settings->value(QStringLiteral("name")).toString();
        c.identity.size = settings->value(QStringLiteral("size")).toLongLong();
        c.identity.dataSize = settings->value(QStringLiteral("dataSize")).toULongLong();
        c.identity.dataCrc = std::uint32_t(settings->value(QStringLiteral("dataCrc")).toULongLong());
        c.identity.manifestSize = settings->value(QStringLiteral("manifestSize")).toULongLong();
        c.identity.manifestCrc = std::uint32_t(settings->value(QStringLiteral("manifestCrc")).toULongLong());
        bool counted = false;
        // `counted` stays false for the empty string written for an unknown count.
        const qint64 reports = settings->value(QStringLiteral("reports")).toLongLong(&counted);
        if (counted) c.reports = reports;
        // A damaged entry could name anything: only a plain file name of an archive is ever acted on.
        if (c.folder.isEmpty() || c.name.isEmpty() || c.name.contains(QLatin1Char('/')) ||
            c.name.contains(QLatin1Char('\\')) || !c.name.endsWith(kArchiveExtension) || c.identity.size < 0)
            continue;
        copies.push_back(std::move(c));
    }
    settings->endArray();
    return copies;
}

FolderCopy copyBackupToFolder(const QString& archive, const QString& folder, const QString& dataRoot,
                              const std::function<bool()>& keepGoing) {
    if (!fileio::isDir(folder))
        throw FileError(QStringLiteral("コピー先のフォルダが見つかりません: %1").arg(QDir::toNativeSeparators(folder)));
    const QString here = QDir::cleanPath(folder);
    const QDir dir(here);
    const QString name = QFileInfo(archive).fileName();
    // Every match below compares against this identity: a file under the same name, or a noted
    // copy, counts as this archive only when its identity is equal.
    const std::optional<ArchiveIdentity> source = archiveIdentity(archive);
    if (!source) throwUnreadableArchive();
    // This very archive there already: under its own name (also a copy made before copies were noted), or
    // as a noted copy that had to take another name.
    const auto holdsIt = [&](const QString& path) {
        if (!fileio::isFile(path)) return false;
        try {
            return archiveIdentity(path) == source;
        } catch (const std::exception&) {
            return false;  // cannot be opened now: not taken for this archive, and left as it is
        }
    };
    const QString sameName = dir.filePath(name);
    // Nothing is written and `made` is false; the noted copies are not pruned on this path.
    if (holdsIt(sameName)) return {sameName, false};
    for (const OwnCopy& c : readOwnCopies(dataRoot))
        if (c.folder == here && c.identity == *source && holdsIt(dir.filePath(c.name)))
            return {dir.filePath(c.name), false};

    const QString id = copyId(dataRoot);
    const QString suffix = temporarySuffix(id);
    // Leftover temporary files of this root, recognised by its id in the suffix, are removed
    // first; a removal that fails only warns and the copy goes ahead.
    for (const QString& f : fileio::listFiles(here)) {
        if (!QFileInfo(f).fileName().endsWith(suffix)) continue;
        try {
            fileio::removeFile(f);
        } catch (const std::exception& e) {
            qWarning("cannot remove %s: %s", qUtf8Printable(f), qUtf8Printable(errorMessage(e)));
        }
    }
    // The archive's name followed by ".<id>.part", so only this root's cleanup ever matches it.
    const QString temporary = dir.filePath(name + suffix);
    QString target;
    std::optional<std::int64_t> reports;
    try {
        fileio::copyFileStreamed(archive, temporary, keepGoing);
        // Read back from where it now lies: a copy that does not restore is no backup.
        reports = verifyBackupArchive(temporary, keepGoing);
        // Never over a file of someone else's: another PC's or data root's archive, or the user's.
        for (int step = 0; target.isEmpty(); ++step) {
            // Step 0 tries the archive's own name when it is regular; renameIfFree refuses a taken
            // name, so each later step tries the next name from nameAfter, up to 1000 tries.
            if (step == 1000)
                throw FileError(QStringLiteral("コピー先に同じ名前のファイルがあるため、コピーできません: %1")
                                    .arg(QDir::toNativeSeparators(sameName)));
            const QString candidate = dir.filePath(nameAfter(name, step));
            if (fileio::renameIfFree(temporary, candidate)) target = candidate;
        }
    } catch (...) {
        // Any failure, stopping included, removes the temporary file before the error is passed
        // on.
        QFile::remove(temporary);
        throw;
    }

    // The list is read again after the copy, so copies noted meanwhile are kept; a written file
    // whose identity cannot be read is left un-noted.
    std::vector<OwnCopy> copies = readOwnCopies(dataRoot);
    const std::optional<ArchiveIdentity> written = archiveIdentity(target);
    if (written) copies.push_back({here, QFileInfo(target).fileName(), *written, reports});
    // When pruning fails, the new copy and whatever was trimmed are still saved before the error
    // is passed on.
    try {
        pruneOwnCopies(copies, here);
    } catch (...) {
        writeOwnCopies(dataRoot, copies);
        throw;
    }
    writeOwnCopies(dataRoot, copies);
    return {target, true};
}

// ---- The restore list's reading ---------------------------------------------------------------------------

BackupFolderScan::BackupFolderScan(const QString& folder, const QString& dataRoot)
    : folder_(QDir::cleanPath(folder)), dataRoot_(dataRoot) {
    // Started in the constructor's body, after every member, the mutex and the state included,
    // exists; run works on `this` until the destructor joins.
    worker_ = std::thread([this] {
        try {
            run();
        } catch (...) {
            // Any failure in run ends the reading as finished, with the reason as its error.
            const QString why = currentErrorMessage();
            qWarning("the second backup folder cannot be read: %s", qUtf8Printable(why));
            update([&](State& s) {
                s.finished = true;
                s.error = why;
            });
        }
    });
}

BackupFolderScan::~BackupFolderScan() {
    // The flag is seen at run's next check; the join then waits for the current step to end.
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

BackupFolderScan::State BackupFolderScan::state() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A copy taken under the lock, so callers never see a half-made change.
    return state_;
}

bool BackupFolderScan::finished() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return state_.finished;
}

template <class F>
void BackupFolderScan::update(F change) {
    const std::lock_guard<std::mutex> lock(mutex_);
    change(state_);
    // Every change raises revision, so a reader can tell whether anything moved since its last
    // state().
    ++state_.revision;
}

void BackupFolderScan::run() {
    const auto finish = [this](std::optional<QString> error = std::nullopt) {
        update([&](State& s) {
            s.finished = true;
            s.error = std::move(error);
        });
    };
    if (!fileio::isDir(folder_)) {
        finish(QStringLiteral("フォルダが見つかりません: %1").arg(QDir::toNativeSeparators(folder_)));
        return;
    }
    std::vector<FolderArchive> archives;
    QStringList files;
    for (const QString& f : fileio::listFiles(folder_))
        if (f.endsWith(kArchiveExtension, Qt::CaseInsensitive)) files.push_back(f);
    // Paths sort descending as text: backup-900 precedes backup-500, but backup-500 also precedes
    // backup-1000.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) { return b < a; });
    for (const QString& f : files) {
        const QFileInfo info(f);
        FolderArchive a;
        a.path = f;
        a.size = info.size();
        a.modified = DateTime::fromQDateTime(info.lastModified());
        archives.push_back(std::move(a));
    }
    // The list is published before any archive is opened, so sizes and times show at once;
    // `archives` stays the worker's own copy.
    update([&](State& s) {
        s.listed = true;
        s.archives = archives;
    });

    std::vector<OwnCopy> own = readOwnCopies(dataRoot_);
    std::erase_if(own, [&](const OwnCopy& c) { return c.folder != folder_; });
    // Called only from the catch blocks below; marks archive i as unreadable in the shared state.
    const auto unreadable = [&](std::size_t i) {
        const QString problem = currentErrorMessage();
        update([&](State& s) {
            s.archives[i].state = FolderArchive::State::unreadable;
            s.archives[i].problem = problem;
        });
    };
    for (std::size_t i = 0; i < archives.size(); ++i) {
        if (stop_) return finish();
        try {
            const ArchiveSummary summary = readArchiveSummary(archives[i].path);
            const QString name = QFileInfo(archives[i].path).fileName();
            // An archive is own only when both its name and its identity match a noted copy, so a
            // file replaced under a noted name is not taken for it.
            const auto mine = std::find_if(own.begin(), own.end(), [&](const OwnCopy& c) {
                return c.name == name && c.identity == summary.identity;
            });
            update([&](State& s) {
                FolderArchive& a = s.archives[i];
                a.state = FolderArchive::State::read;
                a.summarized = true;
                a.createdAt = summary.createdAt;
                a.photos = summary.photos;
                a.own = mine != own.end();
                if (a.own) a.reports = mine->reports;
                // The worker's copy gets the same values, so the counting pass knows which
                // archives were read and which already have a count.
                archives[i] = a;
            });
        } catch (...) {
            unreadable(i);
            archives[i].state = FolderArchive::State::unreadable;
        }
    }
    // Last, as it reads whole data documents: the reports of archives not noted with their count.
    for (std::size_t i = 0; i < archives.size(); ++i) {
        if (archives[i].state != FolderArchive::State::read || archives[i].reports) continue;
        try {
            // Counting aborts through the callback once stop_ is set.
            const std::int64_t reports = countArchiveReports(archives[i].path, [this] { return !stop_.load(); });
            update([&](State& s) { s.archives[i].reports = reports; });
        } catch (...) {
            // A failure while stopping ends the reading without marking the archive unreadable.
            if (stop_) return finish();
            unreadable(i);
        }
    }
    finish();
}

// ---- ExternalBackup ------------------------------------------------------------------------------------

ExternalBackup::ExternalBackup(Store& store, QObject* parent) : QObject(parent), store_(store) {
    // Each backup the store announces goes to copy with its archive path.
    connect(&store_, &Store::backupMade, this, &ExternalBackup::copy);
}

ExternalBackup::~ExternalBackup() {
    // The running copy and every scan are told to stop before anything is joined; clearing scans_
    // then destroys those nobody else holds, each waiting for its thread.
    stop_ = true;
    for (const auto& scan : scans_) scan->stop();
    if (worker_.joinable()) worker_.join();
    scans_.clear();
}

// A scan is let go only when this list alone holds it (use count 1) and it has finished, so its
// destructor's join does not wait.
std::shared_ptr<BackupFolderScan> ExternalBackup::scanFolder() {
    // Readings that ended and that nobody holds are let go here, where waiting for them costs nothing.
    std::erase_if(scans_,
                  [](const std::shared_ptr<BackupFolderScan>& s) { return s.use_count() == 1 && s->finished(); });
    const QString folder = status().folder;
    if (folder.isEmpty()) return nullptr;
    scans_.push_back(std::make_shared<BackupFolderScan>(folder, store_.root()));
    return scans_.back();
}

ExternalBackupStatus ExternalBackup::status() const {
    if (!store_.isLoaded()) return {};
    return readExternalBackupStatus(store_.root());
}

void ExternalBackup::setFolder(const QString& folder) {
    ExternalBackupStatus s = status();
    // Empty stays none instead of being cleaned; any other path is stored cleaned, matching the
    // cleaned folder names of the noted copies.
    s.folder = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    s.lastError.reset();
    writeStatus(store_.root(), s);
    Q_EMIT changed();
}

void ExternalBackup::copy(const QString& archive) {
    const QString folder = status().folder;
    if (folder.isEmpty()) return;
    if (copying()) {
        // A later request replaces an earlier pending one, so only the newest archive is copied
        // after the running copy.
        pending_ = archive;
        return;
    }
    start(archive, folder);
}

QString ExternalBackup::newestLocalBackup() const {
    // Gives the first file in the store's list whose name is regular, or nothing when the listing
    // fails.
    try {
        for (const QString& f : store_.availableBackups())
            if (regularArchiveName().match(QFileInfo(f).fileName()).hasMatch()) return f;
    } catch (const std::exception& e) {
        qWarning("backups cannot be listed: %s", qUtf8Printable(errorMessage(e)));
    }
    return QString();
}

void ExternalBackup::catchUp() {
    const ExternalBackupStatus s = status();
    if (s.folder.isEmpty()) return;
    const QString newest = newestLocalBackup();
    if (newest.isEmpty()) return;
    if (copying()) {
        if (pending_.isEmpty()) pending_ = newest;
        return;
    }
    start(newest, s.folder);
}

void ExternalBackup::start(const QString& archive, const QString& folder) {
    // Cleared for this copy. The worker reads it through keepGoing and takes the root by value, so
    // it never reads store_.
    stop_ = false;
    // Even looking into the folder happens on the worker: a network folder that does not answer must not
    // hold up the window.
    worker_ = std::thread([this, archive, folder, root = store_.root()] {
        Outcome outcome = Outcome::failed;
        QString text;
        try {
            const FolderCopy copy = copyBackupToFolder(archive, folder, root, [this] { return !stop_.load(); });
            outcome = copy.made ? Outcome::copied : Outcome::alreadyThere;
            text = copy.path;
        } catch (...) {
            text = currentErrorMessage();
        }
        // done runs on the thread this object lives in, after the worker's last step.
        QMetaObject::invokeMethod(
            this, [this, folder, outcome, text] { done(folder, outcome, text); }, Qt::QueuedConnection);
    });
    // copying() is true from here until done joins the worker.
    Q_EMIT changed();
}

void ExternalBackup::done(const QString& folder, Outcome outcome, const QString& pathOrReason) {
    // The worker posted this call as its last step, so the join waits at most for the thread to
    // exit.
    if (worker_.joinable()) worker_.join();
    // Outcomes for another folder change nothing; alreadyThere only clears a standing error, and
    // with no error it writes nothing.
    ExternalBackupStatus s = status();
    // The outcome of a copy to a folder no longer chosen tells nothing about the chosen one.
    if (s.folder == folder && outcome == Outcome::alreadyThere && s.lastError) {
        // The newest backup is there after all: the folder is in order again.
        s.lastError.reset();
        writeStatus(store_.root(), s);
    } else if (s.folder == folder && outcome != Outcome::alreadyThere) {
        const bool ok = outcome == Outcome::copied;
        if (ok) {
            // The time is taken when the result arrives here, not when the worker finished the
            // copy.
            s.lastCopyAt = clock::now();
            s.lastCopyFolder = folder;
            s.lastError.reset();
        } else {
            s.lastError = pathOrReason;
            qWarning("外部フォルダへのコピーに失敗しました: %s", qUtf8Printable(pathOrReason));
        }
        writeStatus(store_.root(), s);
    }
    Q_EMIT changed();
    if (outcome != Outcome::alreadyThere) Q_EMIT finished(outcome == Outcome::copied, pathOrReason);
    // exchange empties pending_ before copy runs, so copy can start the next copy or queue again;
    // copying() is false after the join.
    if (!pending_.isEmpty()) copy(std::exchange(pending_, QString()));
}

}  // namespace kobarun
