#pragma once

// Helpers for widget tests: answering modal dialogs, clicking by text, a fake for the pickers and a
// ready main window over a fresh data root.

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QListWidget>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "core/storage/store.h"
#include "support/temp_root.h"
#include "ui/shell/app_context.h"
#include "ui/shell/shell.h"
#include "ui/widgets/pickers.h"

namespace kobarun::testing {

// Adds `answer` for the next question to the answers in force (an answer given inside another answer, or
// inside a DialogDriver's flow). Give it before the call that opens the question.
void answerNextModal(std::function<void(QWidget* dialog)> answer);
// The same for a question whose window title must be `title`; another one fails the test and is dismissed.
void answerNextModal(const QString& title, std::function<void(QWidget* dialog)> answer);

// Runs `action` (which opens a question and waits) with `answer` as the answer to that question; answers
// that `answer` adds with answerNextModal are used by the same flow. A question without an answer, or an
// answer left unused, fails the test. Returns false when the question was not asked.
bool withModal(const std::function<void()>& action, std::function<void(QWidget* dialog)> answer);

// Runs `trigger` and closes the next question it asks, now or from a queued call within `timeoutMs`; its
// heading, or none when it asked none.
std::optional<QString> closeNextDialog(const std::function<void()>& trigger, int timeoutMs = 3000);

// The visible button whose text (without '&' mnemonics) is `text`, inside `root`; nullptr when none.
QAbstractButton* findButton(QWidget* root, const QString& text);
// Clicks it like a user (press and release on it). False when there is no such enabled button.
bool clickButton(QWidget* root, const QString& text);

// The label whose whole text is `text`; nullptr when none.
QLabel* findLabel(QWidget* root, const QString& text);
// All visible texts of labels inside `root`, in widget order.
QStringList labelTexts(QWidget* root);

// Clicks the entry `text` of the list dialog (chooseOption). False when there is none.
bool clickListEntry(QWidget* dialog, const QString& text);
// The entries of the list dialog, in order.
QStringList listEntries(QWidget* dialog);

// Presses a key on the widget that has the focus inside `dialog` (or on `dialog`).
void pressKey(QWidget* dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Lays out and paints `widget` into a PNG file (for looking at a page while writing it).
bool saveScreenshot(QWidget* widget, const QString& path);

// The program's look (style, palette, font, style sheet) while the object lives; the tests otherwise run
// with Qt's defaults. Sizes and colours that the style sheet decides need it.
class ProgramLook {
public:
    ProgramLook();
    ~ProgramLook();
    ProgramLook(const ProgramLook&) = delete;
    ProgramLook& operator=(const ProgramLook&) = delete;

private:
    QString style_;
    QPalette palette_;
    QFont font_;
    QString styleSheet_;
};

// How many pixels of `image` inside `area` have the colour `color`, each channel within `tolerance`
// (antialiased small text has few pixels of its exact colour).
int pixelsOfColour(const QImage& image, const QRect& area, const QColor& color, int tolerance = 0);

// Pumps the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Pickers that answer from queues set by the test and record what was asked. An empty queue answers
// "cancelled". `fail` makes the next openFiles throw a kobarun::Error with that message.
class FakePickers : public Pickers {
public:
    struct Call {
        QString kind;      // openFiles, saveFile, chooseFolder, pickDate, pickDateRange
        QString title;     // or empty for the date pickers
        QString detail;    // filter / proposed name / "first..last initial"
        QString filter{};  // of a save dialog
    };

    std::deque<std::optional<QStringList>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    std::deque<std::optional<QString>> folderAnswers;
    std::deque<std::optional<QDate>> dateAnswers;
    std::deque<std::optional<DateRange>> rangeAnswers;
    std::optional<QString> failOpen;
    QList<Call> calls;

    std::optional<QStringList> openFiles(const QString& title, const QString& filter) override;
    std::optional<QString> saveFile(const QString& title, const QString& proposedName, const QString& filter) override;
    std::optional<QString> chooseFolder(const QString& title) override;
    std::optional<QDate> pickDate(const QDate& first, const QDate& last, const QDate& initial) override;
    std::optional<DateRange> pickDateRange(const QDate& first, const QDate& last,
                                           const std::optional<DateRange>& initial) override;
};

// A loaded store on a fresh data root, a context with FakePickers whose imports are recorded, and a
// shown main window (optionally with test pages and search panel).
struct ShellFixture {
    explicit ShellFixture(Shell::PageFactory pages = {}, Shell::SearchPanelBuilder search = {},
                          ShellState state = ShellState());
    ~ShellFixture();

    TempRoot root;
    Store store;
    std::unique_ptr<AppContext> ctx;
    FakePickers* pickers = nullptr;  // owned by ctx
    QList<QStringList> imports;      // every importFiles call, in order
    QPointer<Shell> shell;
};

}  // namespace kobarun::testing
