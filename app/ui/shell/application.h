#pragma once

#include <QApplication>
#include <QString>
#include <functional>

namespace kobarun {

// The program's QApplication. An exception that escapes an event handler (a save that fails inside a click
// handler, …) ends that action instead of the program: its message goes to the diagnostic output and to
// the error handler, which the entry points at a message dialog over the main window.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;

    using ErrorHandler = std::function<void(const QString& message)>;
    static void setErrorHandler(ErrorHandler handler);
    // What notify does with a caught exception (also for code that catches its own at a boundary).
    static void reportError(const std::exception& e);
};

}  // namespace kobarun
