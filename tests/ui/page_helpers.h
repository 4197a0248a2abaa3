#pragma once

// Helpers for the tests of the ledger, status, backup and settings pages: reading and clicking the rows
// of tile lists.

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QList>
#include <QStringList>
#include <QtTest/QTest>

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

// The figures of the home page as "label=value", in order.
inline QStringList homeFigures(ShellFixture& f) {
    QStringList out;
    QWidget* page = pageContent(f);
    const auto labels = page->findChildren<QLabel*>(QStringLiteral("metricLabel"));
    const auto values = page->findChildren<QLabel*>(QStringLiteral("metricValue"));
    for (qsizetype i = 0; i < std::min(labels.size(), values.size()); ++i)
        out.push_back(labels[i]->text() + QLatin1Char('=') + values[i]->text());
    return out;
}

// A shell state that starts on `page`.
inline ShellState onPage(int page) {
    ShellState s;
    s.page = page;
    return s;
}

}  // namespace kobarun::testing
