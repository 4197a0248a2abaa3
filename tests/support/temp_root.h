#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <string>

#include "core/model/date_time.h"
#include "core/storage/file_io.h"

namespace kobarun::testing {

// A fresh temporary folder for one test; removed afterwards.
class TempRoot {
public:
    TempRoot() { dir_.setAutoRemove(true); }
    // In `base` instead of the system's temporary folder (for example a memory file system).
    explicit TempRoot(const QString& base) : dir_(base + QStringLiteral("/kobarun-test-XXXXXX")) {
        dir_.setAutoRemove(true);
    }
    // Tests that write and flush many files run faster in memory; what they check does not need a disk.
    static QString memoryBase() {
        return QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    }
    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return dir_.path() + QLatin1Char('/') + relative; }
    void write(const QString& relative, const std::string& bytes) const {
        const QString p = file(relative);
        QDir().mkpath(QFileInfo(p).absolutePath());
        fileio::writeFile(p, bytes, false);
    }
    std::string read(const QString& relative) const { return fileio::readFile(file(relative)); }

private:
    QTemporaryDir dir_;
};

// Fixes the program's clock for the lifetime of the object.
class FixedClock {
public:
    explicit FixedClock(DateTime now) : now_(now) {
        clock::setNowForTesting([this] { return now_; });
    }
    ~FixedClock() { clock::setNowForTesting({}); }
    void set(DateTime now) { now_ = now; }
    void advanceSeconds(std::int64_t s) { now_ = now_.addMicroseconds(s * 1000000); }

private:
    DateTime now_;
};

}  // namespace kobarun::testing
