/*
 * Starts the desktop program. It applies the theme, keeps the .tavek paths from the command line
 * and takes a per-data-folder instance lock. When another instance holds the lock, the paths go to
 * it over a named local connection and this process exits. Otherwise it opens that connection for
 * later starts, loads the store, builds the main window and routes forwarded files and action
 * errors to it, then runs the event loop. Any startup failure is logged, shown in a modal box and
 * returns exit code 1.
 */
#include "entry.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app_context.h"
#include "application.h"
#include "dialogs.h"
#include "core/data_root.h"
#include "core/errors.h"
#include "core/store.h"
#include "instance_channel.h"
#include "shell.h"
#include "startup.h"
#include "theme.h"

namespace kobarun {

// The suffix test lowercases first, so "A.TAVEK" counts too. Every other argument is dropped,
// including the program path, and input order is kept.
QStringList packageArguments(const QStringList& arguments) {
    QStringList files;
    for (const QString& a : arguments)
        if (a.toLower().endsWith(QStringLiteral(".tavek"))) files.push_back(a);
    return files;
}

QString alreadyRunningMessage() {
    return QStringLiteral(
        "ハナモク！ PC管理は既に起動しています。\n"
        "起動中の画面にファイルを渡せませんでした。起動中の画面が応答するまで待ってから、もう一度お試しください。");
}

QString dataRootUnusableMessage(const QString& root) {
    return QStringLiteral("データフォルダを使用できません: %1").arg(QDir::toNativeSeparators(root));
}

void reportStartFailure(const QString& message) {
    qCritical().noquote() << message;
    QMessageBox box(QMessageBox::Critical, appTitle(), message);
    box.addButton(QStringLiteral("閉じる"), QMessageBox::AcceptRole);
    box.exec();
}

int runProgram(const QStringList& arguments, const EntryHooks& hooks) {
    applyTheme(*qApp);
    const QStringList startupFiles = packageArguments(arguments);
    const QString root = dataRootFromEnvironment();

    // The lock and the server name both come from the data root, so each data folder admits one
    // running instance.
    InstanceLock lock(root);
    switch (lock.acquire()) {
        case InstanceLock::Status::acquired:
            break;
        case InstanceLock::Status::heldElsewhere: {
            // The running program has another working folder: hand over absolute paths.
            QStringList absolute;
            for (const QString& f : startupFiles) absolute.push_back(QFileInfo(f).absoluteFilePath());
            if (hooks.beforeForward) hooks.beforeForward();
            // Returns 0 only when the running instance took the list within
            // hooks.forwardTimeoutMs. An empty list is still sent, which lets the running window
            // come to the front.
            if (forwardOpenFiles(instanceServerName(root), absolute, hooks.forwardTimeoutMs)) return 0;
            reportStartFailure(alreadyRunningMessage());
            return 1;
        }
        case InstanceLock::Status::failed:
            reportStartFailure(dataRootUnusableMessage(root));
            return 1;
    }

    FileOpenServer server;
    // A listen failure is only logged: this instance runs on, but later starts cannot hand files
    // to it.
    if (!server.listen(instanceServerName(root)))
        qWarning().noquote() << "ファイル受け渡し用の接続を開けません:" << server.errorString();

    Store store;
    try {
        store.load(root);
    } catch (const std::exception& e) {
        // Closed before the blocking error box, so files are not forwarded to an instance that is
        // about to exit.
        server.close();
        reportStartFailure(errorMessage(e));
        return 1;
    } catch (...) {
        server.close();
        reportStartFailure(QStringLiteral("保存データを読み込めません"));
        return 1;
    }

    AppContext ctx(store);
    if (hooks.contextCreated) hooks.contextCreated(ctx);
    Shell shell(ctx);
    shell.move(10, 10);
    shell.resize(1280, 720);
    QObject::connect(&server, &FileOpenServer::openFiles, &shell, [&shell](const QStringList& paths) {
        if (shell.isMinimized()) shell.showNormal();
        shell.raise();
        shell.activateWindow();
        shell.openFiles(paths);
    });
    // A failed action is told over the main window once the failing event has unwound.
    Application::setErrorHandler([&ctx](const QString& message) {
        if (Shell* s = ctx.shell())
            QTimer::singleShot(0, s, [&ctx, message] { showMessage(ctx, QStringLiteral("エラー"), message, QStringLiteral("error")); });
    });
    if (hooks.windowCreated) hooks.windowCreated(shell);
    // startupFiles is copied into the callback, which runs the startup steps only after the
    // window's first frame.
    shell.afterFirstFrame([&ctx, startupFiles] { runStartupSteps(ctx, startupFiles); });
    // Everything is built and laid out before the window appears, so its first frame is complete.
    shell.ensurePolished();
    shell.show();
    QApplication::exec();
    // Must run before return destroys shell and ctx, which the installed handler refers to.
    Application::setErrorHandler({});
    return 0;
}

}  // namespace kobarun
