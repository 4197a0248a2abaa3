#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QLocalServer;
class QLockFile;

namespace kobarun {

// One program per data root: two processes saving the same data.json would lose each other's changes.
// The first takes a lock file in the data root and listens on a local socket named after the root; a
// later start on the same root sends its files there (the "kumoza.manager/files" channel, method
// "openFiles") and ends.
//
// Wire format: one JSON text per connection ending in "\n":
//     {"channel":"kumoza.manager/files","method":"openFiles","args":["C:/…/a.tavek", …]}
// answered by {"ok":true}\n (taken) or {"ok":false}\n (refused or ignored).

inline constexpr int kMaxOpenFilesMessageBytes = 4 * 1024 * 1024;
inline constexpr int kMaxOpenFilesPaths = 10000;
inline constexpr int kMaxPathLength = 32767;

// The local socket name of a data root (same root → same name; case-insensitive on Windows).
QString instanceServerName(const QString& dataRoot);

QByteArray openFilesMessage(const QStringList& paths);
// The paths of a well-formed "openFiles" call of the channel; none for anything else: another channel or
// method, args that are not a list of non-empty texts, too many or too long paths, not JSON.
std::optional<QStringList> parseOpenFilesMessage(const QByteArray& line);

// The lock file "kobarun.lock" in the data root. A lock is respected while its program runs on this machine
// or still holds the file open; any other (left by a crash, empty, garbled, another machine's) is taken over.
class InstanceLock {
public:
    enum class Status { acquired, heldElsewhere, failed };

    explicit InstanceLock(const QString& dataRoot);
    ~InstanceLock();
    // Creates the data root when needed; `failed` when the lock file cannot be written there. May wait a
    // few seconds for a lock file that another start has only just created.
    Status acquire();
    QString path() const;

private:
    QString root_;
    std::unique_ptr<QLockFile> lock_;
};

// The listening side, in the program that holds the lock. Accepts connections of the same user only.
class FileOpenServer : public QObject {
    Q_OBJECT

public:
    explicit FileOpenServer(QObject* parent = nullptr);
    ~FileOpenServer() override;
    // Replaces a socket left behind by a crashed program (the caller holds the lock, so it is stale).
    bool listen(const QString& name);
    void close();
    QString errorString() const;

Q_SIGNALS:
    void openFiles(const QStringList& paths);

private:
    void accept();
    QLocalServer* server_;
};

// The sending side: hands `paths` to the program listening on `name` and waits (running the event loop) up
// to `timeoutMs` for its answer; tries again while the other program is still starting. True when taken.
bool forwardOpenFiles(const QString& name, const QStringList& paths, int timeoutMs = 15000);

}  // namespace kobarun
