#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <mutex>

namespace kobarun::testing {

// Collects the program's diagnostic output (qWarning and the like, from any thread) while it lives, so that a
// test can check what a worker reported.
class CapturedMessages {
public:
    CapturedMessages() {
        {
            const std::lock_guard<std::mutex> lock(mutex());
            messages().clear();
        }
        previous_ = qInstallMessageHandler(&CapturedMessages::handle);
    }
    ~CapturedMessages() { qInstallMessageHandler(previous_); }
    CapturedMessages(const CapturedMessages&) = delete;
    CapturedMessages& operator=(const CapturedMessages&) = delete;

    static QStringList all() {
        const std::lock_guard<std::mutex> lock(mutex());
        return messages();
    }
    static bool any(const QString& part) {
        const std::lock_guard<std::mutex> lock(mutex());
        for (const QString& m : messages())
            if (m.contains(part)) return true;
        return false;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        const std::lock_guard<std::mutex> lock(mutex());
        messages().push_back(message);
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static QStringList& messages() {
        static QStringList m;
        return m;
    }

    QtMessageHandler previous_ = nullptr;
};

}  // namespace kobarun::testing
