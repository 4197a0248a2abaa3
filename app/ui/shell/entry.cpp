#include "ui/shell/entry.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>
#include <optional>
#include <utility>

#include "core/model/errors.h"
#include "core/storage/background_backup.h"
#include "core/storage/data_root.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "ui/shell/app_context.h"
#include "ui/shell/application.h"
#include "ui/shell/instance_channel.h"
#include "ui/shell/shell.h"
#include "ui/shell/startup.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/theme.h"

namespace kobarun {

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

namespace {

// Years of reports make a data file of gigabytes that takes seconds to read: a small window tells the user
// the program is on its way instead of a blank pause.
class LoadingWindow : public QWidget {
public:
    LoadingWindow() : QWidget(nullptr, Qt::SplashScreen | Qt::WindowStaysOnTopHint) {
        setWindowTitle(appTitle());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(28, 24, 28, 24);
        layout->setSpacing(12);
        auto* title = new QLabel(appTitle());
        title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
        text_ = new QLabel(QStringLiteral("データを読み込んでいます…"));
        bar_ = new QProgressBar;
        bar_->setRange(0, 0);
        bar_->setTextVisible(false);
        layout->addWidget(title);
        layout->addWidget(text_);
        layout->addWidget(bar_);
        setFixedWidth(380);
    }

    // Shows the window and lets it paint before the work blocks the thread.
    void showNow(const std::function<void(QWidget&)>& shown) {
        if (isVisible()) return;
        show();
        raise();
        if (shown) shown(*this);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    void step(qsizetype done, qsizetype total) {
        // Steps with a total are the photo check; others do not know their total ahead.
        if (total > 0) {
            text_->setText(QStringLiteral("写真を確認しています…"));
            bar_->setRange(0, int(std::min<qsizetype>(total, std::numeric_limits<int>::max())));
            bar_->setValue(int(std::min<qsizetype>(done, bar_->maximum())));
        } else {
            text_->setText(QStringLiteral("データを読み込んでいます…"));
            bar_->setRange(0, 0);
        }
    }

private:
    QLabel* text_;
    QProgressBar* bar_;
};

bool largeDataFile(const QString& root, std::int64_t limit) {
    const QString file = root + QStringLiteral("/data.json");
    return fileio::fileSize(file) > limit || fileio::fileSize(file + QStringLiteral(".tmp")) > limit;
}

// Files a later start handed over that a failed start cannot import: their senders were told they were
// taken, so the user learns it here.
QString notImportedNote(const QStringList& files) {
    if (files.isEmpty()) return QString();
    constexpr qsizetype kListed = 10;
    QString note = QStringLiteral("\n\n次のファイルは取り込まれていません:");
    for (qsizetype i = 0; i < std::min(files.size(), kListed); ++i)
        note += QStringLiteral("\n") + QDir::toNativeSeparators(files[i]);
    if (files.size() > kListed) note += QStringLiteral("\nほか%1件").arg(files.size() - kListed);
    return note;
}

}  // namespace

void reportStartFailure(const QString& message) {
    qCritical().noquote() << message;
    QMessageBox box(QMessageBox::Critical, appTitle(), message);
    box.addButton(QStringLiteral("閉じる"), QMessageBox::AcceptRole);
    DialogAnswers::opened(&box);
    box.exec();
}

int runProgram(const QStringList& arguments, const EntryHooks& hooks) {
    applyTheme(*qApp);
    const QStringList startupFiles = packageArguments(arguments);
    const QString root = dataRootFromEnvironment();

    InstanceLock lock(root);
    switch (lock.acquire()) {
        case InstanceLock::Status::acquired:
            break;
        case InstanceLock::Status::heldElsewhere: {
            // The running program has another working folder: hand over absolute paths.
            QStringList absolute;
            for (const QString& f : startupFiles) absolute.push_back(QFileInfo(f).absoluteFilePath());
            if (hooks.beforeForward) hooks.beforeForward();
            if (forwardOpenFiles(instanceServerName(root), absolute, hooks.forwardTimeoutMs)) return 0;
            reportStartFailure(alreadyRunningMessage());
            return 1;
        }
        case InstanceLock::Status::failed:
            reportStartFailure(dataRootUnusableMessage(root));
            return 1;
    }

    // A later start is told its files were taken as soon as they arrive, also while this one is still
    // loading (the loading window lets events through): until the start-up import begins they wait here,
    // and go with it, after the command line's files, in the order they came.
    QStringList handedOver;
    QPointer<Shell> ready;
    FileOpenServer server;
    const auto takeFiles = [&handedOver, &ready](const QStringList& paths) {
        if (!ready) {
            handedOver += paths;
            return;
        }
        if (ready->isMinimized()) ready->showNormal();
        ready->raise();
        ready->activateWindow();
        ready->openFiles(paths);
    };
    QObject::connect(&server, &FileOpenServer::openFiles, &server, takeFiles);
    if (!server.listen(instanceServerName(root)))
        qWarning().noquote() << "ファイル受け渡し用の接続を開けません:" << server.errorString();

    Store store;
    {
        LoadingWindow loading;
        if (largeDataFile(root, hooks.loadingWindowBytes)) loading.showNow(hooks.loadingWindowShown);
        QElapsedTimer elapsed;
        elapsed.start();
        qint64 lastPaint = 0;
        // Called between the steps of long work (the photo migration): keeps the window painting.
        store.progress = [&](qsizetype done, qsizetype total) {
            const qint64 now = elapsed.elapsed();
            if (now < 300 || now - lastPaint < 50) return;
            lastPaint = now;
            loading.showNow(hooks.loadingWindowShown);
            loading.step(done, total);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
        const auto done = qScopeGuard([&] { store.progress = {}; });
        std::optional<QString> failure;
        try {
            store.load(root);
        } catch (const std::exception& e) {
            failure = errorMessage(e);
        } catch (...) {
            failure = QStringLiteral("保存データを読み込めません");
        }
        if (failure) {
            loading.hide();
            server.close();
            reportStartFailure(*failure + notImportedNote(handedOver));
            return 1;
        }
    }

    AppContext ctx(store);
    if (hooks.contextCreated) hooks.contextCreated(ctx);
    Shell shell(ctx);
    shell.move(10, 10);
    shell.resize(1280, 720);
    // A failed action is told over the main window once the failing event has unwound.
    Application::setErrorHandler([&ctx](const QString& message) {
        if (Shell* s = ctx.shell())
            QTimer::singleShot(
                0, s, [&ctx, message] { showMessage(ctx, QStringLiteral("エラー"), message, MessageKind::failure); });
    });
    if (hooks.windowCreated) hooks.windowCreated(shell);
    shell.afterFirstFrame([&] {
        ready = &shell;
        runStartupSteps(ctx, startupFiles + std::exchange(handedOver, {}));
    });
    // Everything is built and laid out before the window appears, so its first frame is complete.
    shell.ensurePolished();
    shell.show();
    QApplication::exec();
    Application::setErrorHandler({});
    // A backup still being written is stopped (it leaves nothing behind) and made at the next start.
    ctx.dailyBackup().cancel();
    // The journal is folded into the data file, so that "data.json" alone holds everything at rest. When
    // that fails the journal stays and the next start reads it.
    try {
        store.compact();
    } catch (const std::exception& e) {
        qWarning().noquote() << "データファイルを書き直せませんでした:" << errorMessage(e);
    }
    return 0;
}

}  // namespace kobarun
