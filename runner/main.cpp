/*
 * Starts the program and hands it the command-line arguments without the program path, then
 * returns what runProgram returns. On Windows it first attaches a console and sets up COM for the
 * main thread until main returns. It reads the arguments from the Windows command line as UTF-8
 * and passes hooks that theme each created window's title bar. Another hook lets any process take
 * the foreground before forwarding. Elsewhere the arguments come from Qt.
 */
#include <QApplication>
#include <QStringList>

#include "ui/shell/application.h"
#include "ui/shell/entry.h"

#ifdef _WIN32
#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

#include "windows_args.h"
#include "windows_console.h"
#include "windows_window.h"

namespace {

// Applies the title bar theme again when the Windows colour setting changes.
class ThemeChangeFilter : public QAbstractNativeEventFilter {
public:
    explicit ThemeChangeFilter(QWidget* window) : window_(window) {}
    // Returning false lets Qt go on handling every message, theme changes included.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (window_ && eventType == "windows_generic_MSG" && kobarun::win::isThemeChangeMessage(message))
            kobarun::win::applyTitleBarTheme(reinterpret_cast<void*>(window_->winId()));
        return false;
    }

private:
    // A QPointer becomes null when the window is destroyed, so a late message touches no dead
    // widget.
    QPointer<QWidget> window_;
};

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    kobarun::win::attachConsole();
    kobarun::win::ComApartment com;
#endif
    kobarun::Application app(argc, argv);

    QStringList arguments;
    kobarun::EntryHooks hooks;
#ifdef _WIN32
    for (const std::string& a : kobarun::win::commandLineArguments()) arguments.push_back(QString::fromStdString(a));
    // Declared outside the lambda so the filter outlives the hook call; a later windowCreated
    // replaces it, destroying the earlier filter.
    std::unique_ptr<ThemeChangeFilter> themeFilter;
    hooks.windowCreated = [&](QWidget& window) {
        kobarun::win::applyTitleBarTheme(reinterpret_cast<void*>(window.winId()));
        themeFilter = std::make_unique<ThemeChangeFilter>(&window);
        app.installNativeEventFilter(themeFilter.get());
    };
    hooks.beforeForward = kobarun::win::allowAnyProcessToTakeForeground;
#else
    arguments = QApplication::arguments();
    // Drops the program path so that both branches give the same list.
    if (!arguments.isEmpty()) arguments.removeFirst();
#endif
    return kobarun::runProgram(arguments, hooks);
}
