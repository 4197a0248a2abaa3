#include "ui/shell/instance_channel.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>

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
    if (method == message.end() || !method->is_string() || method->get<std::string>() != kMethod)
        return std::nullopt;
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

InstanceLock::Status InstanceLock::acquire() {
    if (lock_ && lock_->isLocked()) return Status::acquired;
    if (!QDir().mkpath(root_)) return Status::failed;
    lock_ = std::make_unique<QLockFile>(path());
    // Only a lock whose process has ended is stale; a long-running program keeps its lock however old.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) return Status::acquired;
    return lock_->error() == QLockFile::LockFailedError ? Status::heldElsewhere : Status::failed;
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
