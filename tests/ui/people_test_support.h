#pragma once

// Records and a shown 社員 page for the tests of the people pages and dialogs.

#include <QComboBox>
#include <QLineEdit>
#include <QtTest/QTest>
#include <memory>
#include <optional>

#include "core/model/models.h"
#include "support/record_builders.h"
#include "support/report_builders.h"
#include "support/store_helpers.h"
#include "ui/pages/people/master_frame.h"
#include "ui/shell/page_widget.h"
#include "ui/shell/shell_state.h"
#include "ui/widgets/entry_list.h"
#include "ui_test_support.h"

namespace kobarun::testing {

// A work block at a named site.
inline Work siteBlock(const QString& site, std::int64_t minutes, std::vector<CompanionDetail> companions = {}) {
    Work w = workBlock(minutes, std::move(companions));
    w.sourceSite = site;
    return w;
}

// A fresh store, the clock fixed at 2025-06-30 10:00, and the 社員 page shown.
struct PeopleFixture {
    FixedClock clock{DateTime::local(2025, 6, 30, 10, 0)};
    ShellFixture f;

    // The start-up's own backup line is not part of what the tests look at.
    PeopleFixture() { f.store.data.audit.clear(); }

    Data& data() { return f.store.data; }
    AppContext& ctx() { return *f.ctx; }
    // Saves the records built by the test and shows the page made from them.
    void show() {
        f.store.save();
        f.ctx->switchPage(employeesPage, true);
        QCoreApplication::processEvents();
    }
    // The page content as the user sees it: a rebuilt page shows its new content once events have run.
    QWidget* page() {
        QCoreApplication::processEvents();
        return f.shell->currentPage() ? f.shell->currentPage()->content() : nullptr;
    }
    std::string file() { return kobarun::testing::storedText(f.root.path()); }
    QStringList auditLines() {
        QStringList lines;
        for (const auto& a : f.store.data.audit)
            lines << a->action + QStringLiteral(" | ") + a->target + QStringLiteral(" | ") + a->note;
        return lines;
    }
};

// The text fields and drop-downs of a dialog, in the order they were made.
inline QList<QLineEdit*> fields(QWidget* dialog) {
    QList<QLineEdit*> all;
    for (QLineEdit* e : dialog->findChildren<QLineEdit*>())
        if (!e->parent() || !qobject_cast<QComboBox*>(e->parent())) all << e;
    return all;
}
inline QComboBox* dropDown(QWidget* dialog) { return dialog->findChild<QComboBox*>(); }

// Clicks row `row` of the first (or `index`-th) entry list inside `root`.
inline bool clickEntryRow(QWidget* root, int row, int index = 0) {
    const auto lists = root->findChildren<EntryList*>();
    if (index >= lists.size()) return false;
    EntryList* list = lists[index];
    const QModelIndex at = list->model()->index(row, 0);
    if (!at.isValid()) return false;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(at).center());
    return true;
}

// The rows of every entry list inside `root` as "title | subtitle | trailing".
inline QStringList entryRows(QWidget* root) {
    QStringList out;
    for (EntryList* list : root->findChildren<EntryList*>())
        for (const EntryRow& r : list->rows())
            out << r.title + QStringLiteral(" | ") + r.subtitle + QStringLiteral(" | ") + r.trailing;
    return out;
}

// The visible master rows inside `root` as "title | subtitle".
inline QStringList rowTexts(QWidget* root) {
    QStringList out;
    for (MasterRow* t : root->findChildren<MasterRow*>())
        if (t->isVisible()) out << t->title() + QStringLiteral(" | ") + t->subtitle();
    return out;
}

// The first master row titled `title` inside `root`.
inline MasterRow* rowTitled(QWidget* root, const QString& title) {
    for (MasterRow* t : root->findChildren<MasterRow*>())
        if (t->title() == title) return t;
    return nullptr;
}

}  // namespace kobarun::testing
