#include "ui/shell/instance_channel.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/model/models.h"

namespace kobarun {

namespace {

const char* const kChannel = "kumoza.manager/files";
const char* const kMethod = "openFiles";
constexpr int kConnectionTimeoutMs = 10000;

QByteArray reply(bool ok) { return ok ? QByteArrayLiteral("{\"ok\":true}\n") : QByteArrayLiteral("{\"ok\":false}\n"); }

}  // namespace

QString instanceServerName(const QString& dataRoot) {
    QString key = QDir::cleanPath(dataRoot);
#ifdef _WIN32
    key = key.toLower();
#endif
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("kobarun-") + QString::fromLatin1(digest.left(24));
}

QByteArray openFilesMessage(const QStringList& paths) {
    Json args = Json::array();
    for (const QString& p : paths) args.push_back(u8(p));
    Json message = {{"channel", kChannel}, {"method", kMethod}, {"args", std::move(args)}};
    return QByteArray::fromStdString(message.dump()) + '\n';
}

std::optional<QStringList> parseOpenFilesMessage(const QByteArray& line) {
    if (line.size() > kMaxOpenFilesMessageBytes) return std::nullopt;
    Json message;
    try {
        message = Json::parse(line.constData(), line.constData() + line.size());
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    if (!message.is_object()) return std::nullopt;
    const auto channel = message.find("channel");
    const auto method = message.find("method");
    const auto args = message.find("args");
    if (channel == message.end() || !channel->is_string() || channel->get<std::string>() != kChannel)
        return std::nullopt;
    if (method == message.end() || !method->is_string() || method->get<std::string>() != kMethod) return std::nullopt;
    if (args == message.end() || !args->is_array() || args->size() > std::size_t(kMaxOpenFilesPaths))
        return std::nullopt;
    QStringList paths;
    for (const Json& a : *args) {
        if (!a.is_string()) return std::nullopt;
        const QString path = qs(a.get<std::string>());
        if (path.isEmpty() || path.size() > kMaxPathLength || path.contains(QChar(0))) return std::nullopt;
        paths.push_back(path);
    }
    return paths;
}

// ---- Lock ----------------------------------------------------------------------------------------

InstanceLock::InstanceLock(const QString& dataRoot) : root_(QDir::cleanPath(dataRoot)) {}

InstanceLock::~InstanceLock() = default;

QString InstanceLock::path() const { return root_ + QStringLiteral("/kobarun.lock"); }

namespace {

// A starting program creates its lock file empty and writes it a moment later (on POSIX the file is only
// protected once that has begun): an empty lock younger than this may still be filled in.
constexpr qint64 kLockBeingWrittenMs = 5000;
constexpr qint64 kLockReadLimit = 4096;

enum class LockOwner { running, beingWritten, unconfirmed };

// What the lock file says about its owner, in QLockFile's format: pid, program, host name, machine id,
// boot id, a line each. QLockFile itself has taken over a lock whose program is gone from this machine,
// so a readable lock of this machine that is still there belongs to a running program. Anything else
// (empty, garbled, another machine's) cannot be confirmed alive.
LockOwner lockOwner(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return LockOwner::unconfirmed;
    const QByteArray text = file.read(kLockReadLimit);
    if (text.isEmpty()) {
        const QDateTime changed = QFileInfo(path).lastModified();
        const qint64 age = changed.isValid() ? std::abs(changed.msecsTo(QDateTime::currentDateTime())) : 0;
        return age < kLockBeingWrittenMs ? LockOwner::beingWritten : LockOwner::unconfirmed;
    }
    const QList<QByteArray> lines = text.split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).toLongLong(&ok);
    if (!ok || pid <= 0 || lines.size() < 3) return LockOwner::unconfirmed;
    // Host names ignore case; QLockFile on Windows writes COMPUTERNAME.
    const QString host = QString::fromUtf8(lines.value(2));
    bool thisMachine = host.isEmpty() || host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0 ||
                       host.compare(qEnvironmentVariable("COMPUTERNAME"), Qt::CaseInsensitive) == 0;
    const QByteArray machine = lines.value(3);
    if (!machine.isEmpty() && !QSysInfo::machineUniqueId().isEmpty())
        thisMachine = machine == QSysInfo::machineUniqueId();
    return thisMachine ? LockOwner::running : LockOwner::unconfirmed;
}

}  // namespace

InstanceLock::Status InstanceLock::acquire() {
    if (lock_ && lock_->isLocked()) return Status::acquired;
    if (!QDir().mkpath(root_)) return Status::failed;
    lock_ = std::make_unique<QLockFile>(path());
    // Only a lock whose process has ended is stale; a long-running program keeps its lock however old.
    lock_->setStaleLockTime(0);
    const QDeadlineTimer deadline(2 * kLockBeingWrittenMs);
    for (;;) {
        if (lock_->tryLock(0)) return Status::acquired;
        if (lock_->error() != QLockFile::LockFailedError) return Status::failed;
        LockOwner owner = lockOwner(path());
        if (owner == LockOwner::unconfirmed) {
            // Taken over as a dead owner's would be. The removal fails while a program holds the file (its
            // handle on Windows, its flock elsewhere), so a running owner keeps it whatever the file says;
            // the guard and the second look keep two starts from removing each other's new lock.
            QLockFile guard(path() + QStringLiteral(".rmlock"));
            if (guard.tryLock(0)) {
                owner = lockOwner(path());
                if (owner == LockOwner::unconfirmed) {
                    if (lock_->removeStaleLockFile() || !QFileInfo::exists(path())) continue;
                    return Status::heldElsewhere;
                }
            }
        }
        if (owner == LockOwner::running || deadline.hasExpired()) return Status::heldElsewhere;
        QThread::msleep(50);
    }
}

// ---- Server --------------------------------------------------------------------------------------

FileOpenServer::FileOpenServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(8);
    connect(server_, &QLocalServer::newConnection, this, &FileOpenServer::accept);
}

FileOpenServer::~FileOpenServer() = default;

bool FileOpenServer::listen(const QString& name) {
    if (server_->listen(name)) return true;
    QLocalServer::removeServer(name);
    return server_->listen(name);
}

void FileOpenServer::close() { server_->close(); }

QString FileOpenServer::errorString() const { return server_->errorString(); }

void FileOpenServer::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that says nothing is dropped.
        QTimer::singleShot(kConnectionTimeoutMs, socket, [socket] { socket->abort(); });
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0) {
                if (buffer->size() > kMaxOpenFilesMessageBytes) socket->abort();
                return;
            }
            const std::optional<QStringList> paths = parseOpenFilesMessage(buffer->left(end));
            buffer->clear();
            socket->write(reply(paths.has_value()));
            socket->flush();
            socket->disconnectFromServer();
            if (paths) Q_EMIT openFiles(*paths);
        });
    }
}

// ---- Client --------------------------------------------------------------------------------------

bool forwardOpenFiles(const QString& name, const QStringList& paths, int timeoutMs) {
    const QByteArray message = openFilesMessage(paths);
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        QEventLoop loop;
        QByteArray answer;
        bool finished = false;
        bool connectedOnce = false;
        const auto finish = [&] {
            finished = true;
            loop.quit();
        };
        QObject::connect(&socket, &QLocalSocket::connected, &loop, [&] {
            connectedOnce = true;
            socket.write(message);
        });
        QObject::connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
            answer += socket.readAll();
            if (answer.contains('\n')) finish();
        });
        QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, [&] { finish(); });
        QObject::connect(&socket, &QLocalSocket::disconnected, &loop, [&] { finish(); });
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, finish);
        timer.start(int(std::max<qint64>(1, deadline.remainingTime())));

        socket.connectToServer(name);
        if (!finished) loop.exec();
        if (socket.isOpen()) answer += socket.readAll();
        if (answer.startsWith(QByteArrayLiteral("{\"ok\":true}"))) return true;
        if (answer.contains('\n') || connectedOnce) return false;  // it answered or took the message: no retry
        // Not listening yet (the other program is still loading its data): try again shortly.
        QEventLoop pause;
        QTimer::singleShot(200, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return false;
}

}  // namespace kobarun
