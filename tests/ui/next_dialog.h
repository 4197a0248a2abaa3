#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "ui/widgets/dialogs.h"
#include "ui_test_support.h"

namespace kobarun::testing {

// Runs `trigger` and closes the next modal dialog that opens (now or later, also from inside another
// dialog's wait); its heading, or nothing when none opened within `timeoutMs`.
inline std::optional<QString> closeNextDialog(const std::function<void()>& trigger, int timeoutMs = 3000) {
    QPointer<QWidget> before = QApplication::activeModalWidget();
    auto title = std::make_shared<std::optional<QString>>();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [before, title] {
        QWidget* m = QApplication::activeModalWidget();
        if (title->has_value() || !m || m == before || !m->isVisible()) return;
        auto* dialog = qobject_cast<Dialog*>(m);
        *title = dialog ? dialog->titleLabel()->text() : m->windowTitle();
        static_cast<QDialog*>(m)->reject();
    });
    poll.start(10);
    trigger();
    waitUntil([&] { return title->has_value(); }, timeoutMs);
    return *title;
}

}  // namespace kobarun::testing
