#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class QWidget;

namespace kobarun {

// The arguments that name package files, in order: those whose lower-case form ends with ".tavek".
QStringList packageArguments(const QStringList& arguments);

class AppContext;

// What the executable adds around the program on its platform (Windows title bar, foreground hand-off),
// and the seams of the tests.
struct EntryHooks {
    std::function<void(QWidget& window)> windowCreated;   // before the window is first shown
    std::function<void()> beforeForward;                  // before the files go to the running program
    std::function<void(AppContext& ctx)> contextCreated;  // before the window exists (tests: import handler)
    int forwardTimeoutMs = 15000;                         // how long a second start tries to hand over
    // A data file (or interrupted save) above this size shows a small loading window while the store
    // loads.
    std::int64_t loadingWindowBytes = std::int64_t(32) << 20;
    std::function<void(QWidget& window)> loadingWindowShown;  // tests
};

// The program, once the QApplication exists: theme; one program per data root (a second start hands its
// package files to the running one and returns 0, or refuses with a message and returns 1); the store is
// loaded before any window (a failure is shown and returns 1, the data untouched); then the main window
// "ハナモク！ PC管理" at (10, 10), 1280 × 720, the start-up steps after its first frame, and the event loop.
// Returns 0 after a normal close. `arguments` are the command-line arguments without the program.
int runProgram(const QStringList& arguments, const EntryHooks& hooks = {});

// A start that cannot go on: the message goes to the diagnostic output and into a message window; returns
// when the window is closed.
void reportStartFailure(const QString& message);

// Texts of the refused starts.
QString alreadyRunningMessage();
QString dataRootUnusableMessage(const QString& root);

}  // namespace kobarun
