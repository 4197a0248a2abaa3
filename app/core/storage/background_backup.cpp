/*
 * Writes a backup archive on a worker thread from a Store copy made on the calling thread, and
 * carries results back to this object's thread through queued calls. `start` prepares the archive
 * name and the copy, hands the copy a shared cancel flag and a progress callback, then launches
 * the worker. The worker's outcome reaches `complete`, which records the backup in the live store
 * only if the run number still matches. `cancel` sets the flag, joins the worker and bumps the run
 * number, so a completion already queued is dropped.
 */
#include "core/storage/background_backup.h"

#include <QFile>
#include <QMetaObject>
#include <exception>

#include "core/model/errors.h"
#include "core/model/worker_failure.h"
#include "core/storage/store.h"

namespace kobarun {

BackgroundBackup::BackgroundBackup(Store& store, QObject* parent) : QObject(parent), store_(store) {
    // Registers with the store; the destructor unregisters only if the store still points at this
    // object.
    store_.background_ = this;
}

BackgroundBackup::~BackgroundBackup() {
    cancel();
    if (store_.background_ == this) store_.background_ = nullptr;
}

void BackgroundBackup::start() {
    if (running()) return;
    const QString prefix = QStringLiteral("backup");
    QString archive;
    std::unique_ptr<Store> copy;
    try {
        archive = store_.prepareBackup(prefix);
        copy = store_.copyOver(store_.data.clone());
    } catch (...) {
        const QString message = currentErrorMessage();
        // The failure is queued rather than emitted directly, so listeners receive it after
        // `start` returns, just as they do for worker results.
        QMetaObject::invokeMethod(
            this, [this, message] { Q_EMIT failed(message); }, Qt::QueuedConnection);
        return;
    }
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    copy->cancelRequested = cancel_;
    copy->progress = [this](qsizetype done, qsizetype total) { Q_EMIT progressed(done, total); };
    // Each run gets a number; `complete` ignores any result whose number no longer matches.
    const quint64 run = ++run_;
    // Kept here, not on the worker: a QObject goes with the thread that made it.
    copy_ = std::move(copy);
    archive_ = archive;
    written_ = false;
    worker_ = std::thread([this, run, archive, copy = copy_.get()] {
        std::size_t photoEntries = 0;
        QString failure;
        try {
            photoEntries = copy->writeBackupArchive(copy->data, archive);
            written_ = true;
        } catch (const Cancelled&) {
            // A cancelled run queues nothing; `cancel` has already joined the worker and deals
            // with any archive left behind.
            return;
        } catch (...) {
            failure = currentErrorMessage();
        }
        QMetaObject::invokeMethod(
            this, [this, run, archive, photoEntries, failure] { complete(run, archive, photoEntries, failure); },
            Qt::QueuedConnection);
    });
    Q_EMIT started();
}

void BackgroundBackup::cancel() {
    if (!running()) return;
    cancel_->store(true);
    worker_.join();
    copy_.reset();
    // Finished before it saw the request: the archive is not recorded, so it goes too.
    if (written_) QFile::remove(archive_);
    // A completion already on its way belongs to the run that was cancelled.
    ++run_;
}

void BackgroundBackup::complete(quint64 run, const QString& archive, std::size_t photoEntries, const QString& failure) {
    // Completions from a cancelled run, or arriving after `cancel` joined the worker, end here.
    if (run != run_ || !running()) return;
    worker_.join();
    copy_.reset();
    if (!failure.isEmpty()) {
        Q_EMIT failed(failure);
        return;
    }
    try {
        store_.recordBackup(QStringLiteral("backup"), archive, photoEntries);
    } catch (const std::exception& e) {
        Q_EMIT failed(errorMessage(e));
        return;
    }
    Q_EMIT finished(archive);
}

}  // namespace kobarun
