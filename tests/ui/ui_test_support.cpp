/*
 * Test helpers for widget tests: answering modal questions, finding and clicking widgets by their
 * text, counting pixels, pumping events, fake pickers and a ready main window. withModal and
 * closeNextDialog each put a DialogAnswers on their own stack frame and queue a first handler with
 * then(). answerNextModal adds more handlers to whichever DialogAnswers armed() returns, so it
 * only works while one of those frames is alive. Flows that ask later questions from queued calls
 * are driven by waitUntil, which pumps the event loop.
 */
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest/QTest>

#include "ui/widgets/dialogs.h"
#include "ui/widgets/theme.h"

namespace kobarun::testing {

// When no DialogAnswers is armed, this records a non-fatal failure and the answer is dropped, so
// the question it was meant for shows up as unanswered.
void answerNextModal(std::function<void(QWidget*)> answer) {
    DialogAnswers* answers = DialogAnswers::armed();
    if (!answers) {
        ADD_FAILURE() << "answerNextModal outside withModal or a DialogDriver";
        return;
    }
    answers->then(std::move(answer));
}

void answerNextModal(const QString& title, std::function<void(QWidget*)> answer) {
    // On a title mismatch the dialog is still rejected, so the flow waiting on it can go on and
    // report what follows.
    answerNextModal([title, answer = std::move(answer)](QWidget* dialog) {
        if (dialog->windowTitle() == title) return answer(dialog);
        ADD_FAILURE() << "expected the dialog " << title.toStdString() << ", got "
                      << dialog->windowTitle().toStdString();
        static_cast<QDialog*>(dialog)->reject();
    });
}

// `answered` and `answer` are captured by reference, which holds because this frame outlives the
// action and the wait below.
bool withModal(const std::function<void()>& action, std::function<void(QWidget*)> answer) {
    DialogAnswers answers;
    bool answered = false;
    answers.then([&](QDialog* dialog) {
        answered = true;
        answer(dialog);
    });
    action();
    // A flow may ask its later questions from a queued call, after `action` returned.
    if (!answers.done()) waitUntil([&] { return answers.done(); });
    // When the question was never asked, the first answer is unused; the false return reports that
    // case instead of the check below.
    EXPECT_TRUE(answers.unexpected.isEmpty()) << "unanswered: " << answers.unexpected.join(" | ").toStdString();
    if (answered) {
        EXPECT_TRUE(answers.done()) << "an answer was left unused";
    }
    return answered;
}

// Only the first question is closed; further ones go to `unexpected`. Returns nullopt when none
// came within `timeoutMs`.
std::optional<QString> closeNextDialog(const std::function<void()>& trigger, int timeoutMs) {
    DialogAnswers answers;
    std::optional<QString> title;
    answers.then([&](QDialog* dialog) {
        title = DialogAnswers::titleOf(dialog);
        dialog->reject();
    });
    trigger();
    if (!title) waitUntil([&] { return title.has_value(); }, timeoutMs);
    EXPECT_TRUE(answers.unexpected.isEmpty()) << "unanswered: " << answers.unexpected.join(" | ").toStdString();
    return title;
}

namespace {
// Every '&' is removed, so "&Save" compares as "Save", and a doubled "&&" also disappears.
QString plain(QString text) { return text.remove(QLatin1Char('&')); }
}  // namespace

QAbstractButton* findButton(QWidget* root, const QString& text) {
    if (!root) return nullptr;
    // findChildren searches recursively; the first visible match wins, so a hidden button with the
    // same text never shadows the shown one.
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->isVisible() && plain(b->text()) == text) return b;
    return nullptr;
}

bool clickButton(QWidget* root, const QString& text) {
    QAbstractButton* b = findButton(root, text);
    // A disabled button is not clicked and counts as not found.
    if (!b || !b->isEnabled()) return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

QLabel* findLabel(QWidget* root, const QString& text) {
    if (!root) return nullptr;
    // Unlike findButton, this matches hidden labels too and keeps any '&' in the text.
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->text() == text) return l;
    return nullptr;
}

QStringList labelTexts(QWidget* root) {
    QStringList texts;
    if (!root) return texts;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisible() && !l->text().isEmpty()) texts.push_back(l->text());
    return texts;
}

bool clickListEntry(QWidget* dialog, const QString& text) {
    // Only the first QListWidget inside the dialog is searched.
    auto* list = dialog ? dialog->findChild<QListWidget*>() : nullptr;
    if (!list) return false;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (item->text() != text) continue;
        // The entry is scrolled into view first so that its rect lies inside the viewport and the
        // click lands on it.
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
        return true;
    }
    return false;
}

QStringList listEntries(QWidget* dialog) {
    QStringList texts;
    auto* list = dialog ? dialog->findChild<QListWidget*>() : nullptr;
    if (list)
        for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text());
    return texts;
}

void pressKey(QWidget* dialog, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // With no focus widget the key goes to the dialog itself.
    QWidget* target = dialog ? dialog->focusWidget() : nullptr;
    QTest::keyClick(target ? target : dialog, key, modifiers);
}

bool saveScreenshot(QWidget* widget, const QString& path) {
    if (!widget) return false;
    // Polishing and activating the layout give the widget its final sizes even if it was never
    // shown.
    widget->ensurePolished();
    if (widget->layout()) widget->layout()->activate();
    return widget->grab().save(path, "PNG");
}

ProgramLook::ProgramLook()
    : style_(QApplication::style()->name()),
      palette_(QApplication::palette()),
      font_(QApplication::font()),
      styleSheet_(qApp->styleSheet()) {
    applyTheme(*qApp);
}

ProgramLook::~ProgramLook() {
    qApp->setStyleSheet(styleSheet_);
    // The style is restored by name; if the factory cannot create it, the themed style stays.
    if (QStyle* style = QStyleFactory::create(style_)) QApplication::setStyle(style);
    QApplication::setPalette(palette_);
    QApplication::setFont(font_);
}

int pixelsOfColour(const QImage& image, const QRect& area, const QColor& color, int tolerance) {
    const QRect inside = area.intersected(image.rect());
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Alpha is ignored. With tolerance 20, a pixel (100,150,200) matches the colour
            // (120,150,180), and with tolerance 19 it does not.
            if (std::abs(qRed(p) - color.red()) <= tolerance && std::abs(qGreen(p) - color.green()) <= tolerance &&
                std::abs(qBlue(p) - color.blue()) <= tolerance)
                ++count;
        }
    return count;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        // Each round processes events for at most 20 ms and then sends deferred deletions
        // explicitly, so objects given to deleteLater are really deleted while waiting.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // done() is evaluated once more, so a condition met right at the deadline still counts.
    return done();
}

// ---- FakePickers ---------------------------------------------------------------------------------

namespace {
template <class T>
std::optional<T> next(std::deque<std::optional<T>>& queue) {
    // An empty queue and a queued nullopt both answer "cancelled".
    if (queue.empty()) return std::nullopt;
    std::optional<T> v;
    // Swapping moves the front answer out before it is popped.
    v.swap(queue.front());
    queue.pop_front();
    return v;
}
}  // namespace

std::optional<QStringList> FakePickers::openFiles(const QString& title, const QString& filter) {
    calls.push_back({QStringLiteral("openFiles"), title, filter});
    // The call is recorded before the throw, the failure fires only once, and the answer queue is
    // left untouched.
    if (failOpen) {
        const QString message = *failOpen;
        failOpen.reset();
        throw Error(message);
    }
    return next(openAnswers);
}

std::optional<QString> FakePickers::saveFile(const QString& title, const QString& proposedName, const QString& filter) {
    calls.push_back({QStringLiteral("saveFile"), title, proposedName, filter});
    return next(saveAnswers);
}

std::optional<QString> FakePickers::chooseFolder(const QString& title) {
    calls.push_back({QStringLiteral("chooseFolder"), title, QString()});
    return next(folderAnswers);
}

std::optional<QDate> FakePickers::pickDate(const QDate& first, const QDate& last, const QDate& initial) {
    // The detail is "first..last initial" with every date in ISO form.
    calls.push_back({QStringLiteral("pickDate"), QString(),
                     first.toString(Qt::ISODate) + QStringLiteral("..") + last.toString(Qt::ISODate) +
                         QLatin1Char(' ') + initial.toString(Qt::ISODate)});
    return next(dateAnswers);
}

std::optional<DateRange> FakePickers::pickDateRange(const QDate& first, const QDate& last,
                                                    const std::optional<DateRange>& initial) {
    QString detail = first.toString(Qt::ISODate) + QStringLiteral("..") + last.toString(Qt::ISODate);
    // The initial range is appended only when one is given.
    if (initial)
        detail += QLatin1Char(' ') + initial->start.toString(Qt::ISODate) + QStringLiteral("..") +
                  initial->end.toString(Qt::ISODate);
    calls.push_back({QStringLiteral("pickDateRange"), QString(), detail});
    return next(rangeAnswers);
}

// ---- ShellFixture --------------------------------------------------------------------------------

ShellFixture::ShellFixture(Shell::PageFactory pages, Shell::SearchPanelBuilder search, ShellState state) {
    store.load(root.path());
    // The root as the program leaves it once the day's backup is written.
    if (store.dailyBackupDue()) store.backup();
    // Without a month, the calendar opens on the first day of the current month.
    if (!state.calendarMonth.isValid()) {
        const QDate today = clock::today();
        state.calendarMonth = QDate(today.year(), today.month(), 1);
    }
    ctx = std::make_unique<AppContext>(store, std::move(state));
    auto fake = std::make_unique<FakePickers>();
    // The raw pointer is kept before ownership moves into the context.
    pickers = fake.get();
    ctx->setPickers(std::move(fake));
    // Imports are recorded instead of run; the handler captures `this`, so it writes into this
    // fixture.
    ctx->setImportHandler([this](AppContext&, const QStringList& paths) { imports.push_back(paths); });
    shell = new Shell(*ctx, std::move(pages), std::move(search));
    shell->resize(1280, 720);
    shell->show();
    // Lets the events that follow show() run before a test starts.
    QCoreApplication::processEvents();
}

ShellFixture::~ShellFixture() {
    // The QPointer is null if the shell was already deleted, and deleting null does nothing.
    delete shell.data();
    // Flushes deletions the shell queued while the context and store, which are destroyed after
    // this body, still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace kobarun::testing
