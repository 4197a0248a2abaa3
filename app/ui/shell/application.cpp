#include "ui/shell/application.h"

#include <QDebug>

#include "core/model/errors.h"

namespace kobarun {

namespace {
Application::ErrorHandler& handler() {
    static Application::ErrorHandler h;
    return h;
}
}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

Application::~Application() { handler() = nullptr; }

void Application::setErrorHandler(ErrorHandler h) { handler() = std::move(h); }

void Application::reportError(const std::exception& e) {
    const QString message = errorMessage(e);
    qCritical().noquote() << message;
    if (handler()) handler()(message);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        reportError(e);
    } catch (...) {
        qCritical().noquote() << "不明なエラーで操作を中断しました";
        if (handler()) handler()(QStringLiteral("不明なエラーで操作を中断しました"));
    }
    return false;
}

}  // namespace kobarun
