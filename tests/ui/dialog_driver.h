#pragma once

#include <QApplication>
#include <QDialog>
#include <functional>

#include "ui/widgets/dialogs.h"
#include "ui/widgets/theme.h"
#include "ui_test_support.h"

namespace kobarun::testing {

// Answers the questions of a flow in the order they open, from the answers given with then(), and records
// the title of every question (see DialogAnswers). With KOBARUN_SCREENSHOT_DIR set (e.g. /tmp/shots) it
// also saves a picture of each question, in the program's look.
class DialogDriver : public DialogAnswers {
public:
    using Action = std::function<void(QWidget* dialog)>;

    DialogDriver() {
        if (!screenshotDir().isEmpty()) applyTheme(*qApp);
    }

protected:
    void seen(QDialog* dialog) override {
        const QString dir = screenshotDir();
        if (dir.isEmpty()) return;
        static int counter = 0;
        saveScreenshot(dialog, QStringLiteral("%1/%2.png").arg(dir).arg(++counter, 3, 10, QLatin1Char('0')));
    }

private:
    static QString screenshotDir() { return qEnvironmentVariable("KOBARUN_SCREENSHOT_DIR"); }
};

}  // namespace kobarun::testing
