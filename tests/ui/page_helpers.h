#pragma once

// Helpers for the tests of the ledger, status, backup and settings pages: reading and clicking the rows
// of tile lists, and answering a dialog picked by its title.

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <memory>

#include "ui/shell/page_widget.h"
#include "ui/shell/shell.h"
#include "ui/widgets/tile_list.h"
#include "ui_test_support.h"

namespace kobarun::testing {

// The content of the page shown.
inline QWidget* pageContent(ShellFixture& f) {
    QCoreApplication::processEvents();
    return f.shell && f.shell->currentPage() ? f.shell->currentPage()->content() : nullptr;
}

// The visible tile lists inside `root`, in widget order.
inline QList<TileList*> tileLists(QWidget* root) {
    QList<TileList*> out;
    if (!root) return out;
    for (TileList* t : root->findChildren<TileList*>())
        if (t->isVisible()) out.push_back(t);
    return out;
}

inline QStringList titles(const TileList* list) {
    QStringList out;
    for (int i = 0; list && i < list->count(); ++i) out.push_back(list->tile(i).title);
    return out;
}

inline QStringList subtitles(const TileList* list) {
    QStringList out;
    for (int i = 0; list && i < list->count(); ++i) out.push_back(list->tile(i).subtitle);
    return out;
}

// Clicks a row (or its trailing button) like a user.
inline void clickRow(TileList* list, int row, bool trailing = false) {
    list->scrollTo(list->model()->index(row, 0));
    QCoreApplication::processEvents();
    const QPoint at = trailing ? list->trailingRect(row).center() : list->rowRect(row).topLeft() + QPoint(30, 12);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Polls for a visible modal dialog that `matches`, and hands it to `answer`; after `timeoutMs` it gives up,
// failing the test when `required`.
inline void whenModal(std::function<bool(QWidget*)> matches, std::function<void(QWidget*)> answer, int timeoutMs,
                      bool required, const QString& what) {
    auto* timer = new QTimer(qApp);  // a poll still waiting when the tests end goes with the application
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool found = modal && modal->isVisible() && matches(modal);
        if (!found && clock->elapsed() <= timeoutMs) return;
        timer->stop();
        timer->deleteLater();
        if (found)
            answer(modal);
        else if (required)
            ADD_FAILURE() << "no dialog " << what.toStdString();
    });
    timer->start(10);
}

// Calls `answer` with the next modal dialog whose window title is `title` (other modal windows, such as a
// progress dialog, are passed over). The test fails when none opens within `timeoutMs`.
inline void answerDialogTitled(const QString& title, std::function<void(QWidget*)> answer, int timeoutMs = 8000) {
    whenModal([title](QWidget* d) { return d->windowTitle() == title; }, std::move(answer), timeoutMs, true, title);
}

// Closes whatever modal dialog opens next within `timeoutMs`, and tells its title (empty while none opened).
inline std::shared_ptr<QString> closeNextModal(int timeoutMs = 3000) {
    auto seen = std::make_shared<QString>();
    QPointer<QWidget> before = QApplication::activeModalWidget();
    whenModal([before](QWidget* d) { return d != before; },
              [seen](QWidget* d) {
                  *seen = d->windowTitle().isEmpty() ? QStringLiteral("(untitled)") : d->windowTitle();
                  d->close();
              },
              timeoutMs, false, QString());
    return seen;
}

// A shell state that starts on `page`.
inline ShellState onPage(int page) {
    ShellState s;
    s.page = page;
    return s;
}

}  // namespace kobarun::testing
