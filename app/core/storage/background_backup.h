#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

namespace kobarun {

class Store;

// The daily backup, written on a worker thread from a copy of the data taken when it starts, so that the
// window stays usable meanwhile; what changes meanwhile goes into the next backup. Work that needs the
// backups folder or the photos as they are (another backup, a restore, a new load) cancels it first, and so
// does its end. A cancelled run leaves no archive and no temporary file, and notes nothing.
class BackgroundBackup : public QObject {
    Q_OBJECT

public:
    explicit BackgroundBackup(Store& store, QObject* parent = nullptr);
    ~BackgroundBackup() override;

    // Starts a run unless one runs. The journal is folded into the data file and the copy taken here, on
    // the calling thread; a failure of that is reported through `failed` as well.
    void start();
    bool running() const { return worker_.joinable(); }
    // Stops the run and waits for its worker.
    void cancel();

Q_SIGNALS:
    // A run has begun on its worker.
    void started();
    // Steps done of `total` (-1 while not known); sent from the worker.
    void progressed(qsizetype done, qsizetype total);
    void finished(const QString& archive);
    void failed(const QString& message);

private:
    void complete(quint64 run, const QString& archive, std::size_t photoEntries, const QString& failure);

    Store& store_;
    std::thread worker_;
    std::unique_ptr<const Store> copy_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    QString archive_;
    std::atomic<bool> written_{false};
    quint64 run_ = 0;
};

}  // namespace kobarun
