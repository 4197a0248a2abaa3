#include "core/storage/external_backup.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "core/model/errors.h"
#include "core/storage/backup_archive.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"

namespace kobarun {

namespace {

constexpr qsizetype kKeptCopies = 7;

QString& settingsFileForTesting() {
    static QString file;
    return file;
}

// The settings of one data root: a program started on another root (KOBARUN_DATA_DIR) must neither copy
// its backups into this root's folder nor prune the copies there.
QString groupOf(const QString& dataRoot) {
    return QStringLiteral("externalBackup/") + QString::fromLatin1(QUrl::toPercentEncoding(QDir::cleanPath(dataRoot)));
}

const QRegularExpression& regularArchiveName() {
    static const QRegularExpression pattern(QStringLiteral("^backup-\\d+\\.kobarun-backup$"));
    return pattern;
}

const QRegularExpression& leftoverCopyName() {
    static const QRegularExpression pattern(QStringLiteral("^backup-\\d+\\.kobarun-backup\\.part$"));
    return pattern;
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

QStringList backupsInFolder(const QString& folder) {
    QStringList out;
    for (const QString& f : fileio::listFiles(folder))
        if (regularArchiveName().match(QFileInfo(f).fileName()).hasMatch()) out.push_back(f);
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return b < a; });
    return out;
}

QString copyBackupToFolder(const QString& archive, const QString& folder, const std::function<bool()>& keepGoing) {
    if (!fileio::isDir(folder))
        throw FileError(QStringLiteral("コピー先のフォルダが見つかりません: %1").arg(QDir::toNativeSeparators(folder)));
    const QString target = QDir(folder).filePath(QFileInfo(archive).fileName());
    const QString temporary = target + QStringLiteral(".part");
    // Copies cut off earlier (the drive pulled, the program closed) left their temporary files.
    for (const QString& f : fileio::listFiles(folder)) {
        if (f == temporary || !leftoverCopyName().match(QFileInfo(f).fileName()).hasMatch()) continue;
        try {
            fileio::removeFile(f);
        } catch (const std::exception& e) {
            qWarning("cannot remove %s: %s", qUtf8Printable(f), qUtf8Printable(errorMessage(e)));
        }
    }
    try {
        fileio::copyFileStreamed(archive, temporary, keepGoing);
        // Read back from where it now lies: a copy that does not restore is no backup.
        verifyBackupArchive(temporary, keepGoing);
        fileio::renameReplace(temporary, target);
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    const QStringList copies = backupsInFolder(folder);
    for (qsizetype i = kKeptCopies; i < copies.size(); ++i) fileio::removeFile(copies[i]);
    return target;
}

// ---- ExternalBackup ------------------------------------------------------------------------------------

ExternalBackup::ExternalBackup(Store& store, QObject* parent) : QObject(parent), store_(store) {
    connect(&store_, &Store::backupMade, this, &ExternalBackup::copy);
}

ExternalBackup::~ExternalBackup() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

ExternalBackupStatus ExternalBackup::status() const {
    if (!store_.isLoaded()) return {};
    return readExternalBackupStatus(store_.root());
}

void ExternalBackup::setFolder(const QString& folder) {
    ExternalBackupStatus s = status();
    s.folder = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    s.lastError.reset();
    writeStatus(store_.root(), s);
    Q_EMIT changed();
}

void ExternalBackup::copy(const QString& archive) {
    const QString folder = status().folder;
    if (folder.isEmpty()) return;
    if (copying()) {
        pending_ = archive;
        return;
    }
    start(archive, folder, false);
}

QString ExternalBackup::newestLocalBackup() const {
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
    start(newest, s.folder, true);
}

void ExternalBackup::start(const QString& archive, const QString& folder, bool onlyIfMissing) {
    stop_ = false;
    // Even looking into the folder happens on the worker: a network folder that does not answer must not
    // hold up the window.
    worker_ = std::thread([this, archive, folder, onlyIfMissing] {
        Outcome outcome = Outcome::failed;
        QString text;
        try {
            const QString existing = QDir(folder).filePath(QFileInfo(archive).fileName());
            if (onlyIfMissing && fileio::fileSize(existing) == fileio::fileSize(archive)) {
                outcome = Outcome::alreadyThere;
                text = existing;
            } else {
                text = copyBackupToFolder(archive, folder, [this] { return !stop_.load(); });
                outcome = Outcome::copied;
            }
        } catch (const std::exception& e) {
            text = errorMessage(e);
        }
        QMetaObject::invokeMethod(
            this, [this, folder, outcome, text] { done(folder, outcome, text); }, Qt::QueuedConnection);
    });
    Q_EMIT changed();
}

void ExternalBackup::done(const QString& folder, Outcome outcome, const QString& pathOrReason) {
    if (worker_.joinable()) worker_.join();
    ExternalBackupStatus s = status();
    // The outcome of a copy to a folder no longer chosen tells nothing about the chosen one.
    if (s.folder == folder && outcome == Outcome::alreadyThere && s.lastError) {
        // The newest backup is there after all: the folder is in order again.
        s.lastError.reset();
        writeStatus(store_.root(), s);
    } else if (s.folder == folder && outcome != Outcome::alreadyThere) {
        const bool ok = outcome == Outcome::copied;
        if (ok) {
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
    if (!pending_.isEmpty()) copy(std::exchange(pending_, QString()));
}

}  // namespace kobarun
