#include "ui/shell/whole_data_work.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "core/storage/store.h"
#include "ui/shell/app_context.h"
#include "ui/widgets/theme.h"

namespace kobarun {

namespace {

// How often the window paints while the work goes on.
constexpr int kPaintIntervalMs = 40;

// Shown while the work runs; it cannot be dismissed, the work cannot be stopped half-way.
class BusyDialog : public QProgressDialog {
public:
    BusyDialog(QWidget* parent, const QString& text) : QProgressDialog(text, QString(), 0, 0, parent) {
        setObjectName(QStringLiteral("busyDialog"));
        setWindowTitle(appTitle());
        setWindowModality(Qt::ApplicationModal);
        setCancelButton(nullptr);
        setAutoClose(false);
        setAutoReset(false);
        setMinimumDuration(0);
        setMinimumWidth(420);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) return;
        QProgressDialog::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// The window of one piece of work, shown from start to end. Input goes nowhere but the window, which
// ignores it.
class Progress {
public:
    Progress(AppContext& ctx, const QString& text) : dialog_(new BusyDialog(ctx.dialogParent(), text)) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        dialog_->show();
        QCoreApplication::processEvents();
        sincePaint_.start();
    }
    ~Progress() {
        delete dialog_.data();
        QApplication::restoreOverrideCursor();
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Steps done of `total` (-1 while not known).
    void show(qsizetype done, qsizetype total) {
        if (!dialog_) return;
        if (total > 0) {
            dialog_->setMaximum(int(std::min<qsizetype>(total, INT_MAX)));
            dialog_->setValue(int(std::min<qsizetype>(done, total)));
        } else if (dialog_->maximum() != 0) {
            dialog_->setMaximum(0);
        }
    }

    // From work on the window's thread: shows the step and lets the window paint now and then.
    void step(qsizetype done, qsizetype total) {
        if (sincePaint_.elapsed() < kPaintIntervalMs) return;
        sincePaint_.restart();
        show(done, total);
        QCoreApplication::processEvents();
    }

private:
    QPointer<BusyDialog> dialog_;
    QElapsedTimer sincePaint_;
};

// The one path of work on the whole data root: the guard that holds back imports, the window, and the
// store's progress hook feeding it.
void run(AppContext& ctx, const QString& text, const std::function<void(Progress&)>& work) {
    const AppContext::WholeDataWork whole(ctx);
    Progress progress(ctx, text);
    auto previous =
        std::exchange(ctx.store.progress, [&progress](qsizetype done, qsizetype total) { progress.step(done, total); });
    const auto restore = qScopeGuard([&] { ctx.store.progress = std::move(previous); });
    work(progress);
}

// Steps of work on a worker thread, for the window to show.
struct WorkerSteps {
    std::atomic<qsizetype> done{0};
    std::atomic<qsizetype> total{-1};
    void operator()(qsizetype d, qsizetype t) {
        done = d;
        total = t;
    }
};

// Runs `work` on a worker thread while the window paints and shows `steps`.
template <class Work>
auto onWorker(Progress& progress, const WorkerSteps& steps, Work work) -> decltype(work()) {
    decltype(work()) result{};
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            result = work();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer paint;
    paint.setInterval(kPaintIntervalMs);
    QObject::connect(&paint, &QTimer::timeout, [&] { progress.show(steps.done, steps.total); });
    paint.start();
    loop.exec();
    worker.join();
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace

void runWholeDataWork(AppContext& ctx, const QString& text, const std::function<void()>& work) {
    run(ctx, text, [&](Progress&) { work(); });
}

QString backupWithProgress(AppContext& ctx, const QString& text) {
    const QString prefix = QStringLiteral("backup");
    QString archive;
    run(ctx, text, [&](Progress& progress) {
        Store& store = ctx.store;
        archive = store.prepareBackup(prefix);
        // The archive holds the data as it is now; the worker reads nothing of the live data.
        WorkerSteps steps;
        const std::unique_ptr<const Store> copy = store.readOnlyCopy(store.data.clone(), std::ref(steps));
        const std::size_t photoEntries =
            onWorker(progress, steps, [&] { return copy->writeBackupArchive(copy->data, archive); });
        store.recordBackup(prefix, archive, photoEntries);
    });
    return archive;
}

}  // namespace kobarun
