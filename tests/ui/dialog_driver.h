#pragma once

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

#include "ui/widgets/theme.h"
#include "ui_test_support.h"

namespace kobarun::testing {

// Answers the modal dialogs of a flow in the order they appear, from a queue of actions, and records the
// title of every dialog it saw. A dialog that appears when the queue is empty is recorded as unexpected
// and closed (as the user closing the window would), so that a wrong flow fails instead of hanging.
// Progress windows (of an import, a backup or a restore) are not questions and are left alone.
class DialogDriver {
public:
    using Action = std::function<void(QWidget* dialog)>;

    DialogDriver() {
        // Screenshots look like the program.
        if (!qEnvironmentVariable("KOBARUN_SCREENSHOT_DIR").isEmpty()) applyTheme(*qApp);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    DialogDriver& then(Action action) {
        actions_.push_back(std::move(action));
        return *this;
    }

    // Full titles (with their "\n"), in order of appearance.
    QStringList titles;
    QStringList unexpected;
    bool done() const { return actions_.empty(); }

    static QString titleOf(QWidget* dialog) {
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"));
        return label ? label->text() : dialog->windowTitle();
    }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal->objectName() == QStringLiteral("importProgress") ||
            modal->objectName() == QStringLiteral("busyDialog"))
            return;
        std::erase_if(seen_, [](const QPointer<QWidget>& p) { return p.isNull(); });
        for (const auto& p : seen_)
            if (p == modal) return;
        seen_.emplace_back(modal);
        titles.push_back(titleOf(modal));
        // For looking at the dialogs: KOBARUN_SCREENSHOT_DIR=/tmp/shots.
        const QString dir = qEnvironmentVariable("KOBARUN_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            static int counter = 0;
            saveScreenshot(modal, QStringLiteral("%1/%2.png").arg(dir).arg(++counter, 3, 10, QLatin1Char('0')));
        }
        if (actions_.empty()) {
            unexpected.push_back(titleOf(modal));
            if (auto* d = qobject_cast<QDialog*>(modal)) d->done(0);
            return;
        }
        Action action = std::move(actions_.front());
        actions_.pop_front();
        action(modal);
    }

    QTimer timer_;
    std::deque<Action> actions_;
    std::vector<QPointer<QWidget>> seen_;
};

}  // namespace kobarun::testing
