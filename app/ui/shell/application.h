#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <functional>

namespace kobarun {

// The program's QApplication. It speaks Japanese: QLocale's default is Japanese (Japan) and Qt's own texts
// (standard buttons, file dialogs) come from Qt's Japanese translation when one is found.
// An exception that escapes an event handler (a save that fails inside a click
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

private:
    QTranslator qtTexts_;
};

// Where Qt's translations are looked for: Qt's own folder, then "translations" beside the executable (the
// Windows build ships them there).
QStringList qtTranslationFolders();
// Loads Qt's Japanese texts from the first folder that has them; false when none has.
bool loadQtJapanese(QTranslator& translator, const QStringList& folders);

}  // namespace kobarun
