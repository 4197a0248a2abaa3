#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "ui/widgets/widgets.h"

class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kobarun {

class AppContext;

// The frame of every modal dialog: a heading (the title; "\n" breaks it into lines), a body the caller
// fills, and a row of buttons at the bottom right. A button closes the dialog with its result code;
// Escape and the window's close button give `Dialog::dismissed` (0), so codes of buttons start at 1.
// The dialog opens centred over the main window and stays within the screen's free area (without the task
// bar): scroll areas in the body give up height first, and a body still too tall (or wide) scrolls as a
// whole, while the heading and the buttons stay in view.
//
// Writing a dialog:
//     DialogHandle<Dialog> d(ctx.dialogParent(), QStringLiteral("社員を編集"));
//     auto* name = new QLineEdit(employee->name);
//     d->body()->addWidget(name);
//     d->addButton(QStringLiteral("キャンセル"), 1);
//     d->addButton(QStringLiteral("保存"), 2, ButtonKind::filled);   // filled = default button (Enter)
//     const int result = d.exec();          // 0 also when the dialog was destroyed while waiting
//     if (result != 2 || !d || !ctx.shellAlive()) return;
//     employee->name = name->text();  ...
class Dialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int dismissed = 0;

    // `parent`: the main window (AppContext::dialogParent()), or none.
    Dialog(QWidget* parent, const QString& title);

    QVBoxLayout* body() const { return body_; }
    QLabel* titleLabel() const { return title_; }
    // Adds a button that closes the dialog with `result` (≥ 1). Buttons stand in call order at the right;
    // `leading` puts one at the left end instead (e.g. "管理"). A filled button is the default (Enter).
    QPushButton* addButton(const QString& text, int result, ButtonKind kind = ButtonKind::text, bool leading = false);
    QHBoxLayout* buttonRow() const { return buttons_; }
    // The scroll area around the body once the body did not fit on the screen, else none.
    QScrollArea* bodyScrollArea() const { return bodyScroll_; }

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;

private:
    // Shrinks the dialog into the screen's free area and moves it there: centred over the main window
    // when it opens (`centre`), else only as far as needed.
    void fitToScreen(bool centre);
    void shrinkScrollingParts(int overflow);
    void scrollBody(const QSize& room);

    QLabel* title_;
    QWidget* bodyHost_;
    QScrollArea* bodyScroll_ = nullptr;
    QVBoxLayout* body_;
    QHBoxLayout* buttons_;
    int leadingCount_ = 0;
};

// The window frame of a dialog whose frame is `size`: centred over `anchor` (the main window), then moved
// into `available` (the screen's free area). A size larger than `available` is cut to it.
QRect dialogFrame(QSize size, const QRect& anchor, const QRect& available);

// Owns a dialog created on the heap over the main window. If the main window is destroyed while the
// dialog waits, Qt destroys the dialog with it; the handle notices (it turns false) instead of deleting
// it twice. Create, fill, exec(), then read the widgets only while the handle is true.
template <class D>
class DialogHandle {
public:
    template <class... Args>
    explicit DialogHandle(Args&&... args) : dialog_(new D(std::forward<Args>(args)...)) {}
    ~DialogHandle() { delete dialog_.data(); }
    DialogHandle(const DialogHandle&) = delete;
    DialogHandle& operator=(const DialogHandle&) = delete;

    D* operator->() const { return dialog_.data(); }
    D* get() const { return dialog_.data(); }
    explicit operator bool() const { return !dialog_.isNull(); }

    // Waits for the user; Dialog::dismissed (0) when the dialog is gone.
    int exec() {
        if (!dialog_) return Dialog::dismissed;
        const int result = dialog_->exec();
        return dialog_ ? result : Dialog::dismissed;
    }

private:
    QPointer<D> dialog_;
};

// One text field labelled `label`, filled with `initial`, with "キャンセル" and "保存". The text as it
// stands on "保存"; none on キャンセル, Escape or closing the window.
std::optional<QString> input(AppContext& ctx, const QString& title, const QString& label,
                             const QString& initial = QString());

// The list dialog ("simple dialog"): a title and one entry per option; clicking an entry (or Enter on it)
// returns its index. Escape or closing the window gives no result. The entry `initial` has the keyboard
// when the dialog opens: it is what Enter alone chooses, so make it the safe answer.
struct ChoiceOption {
    QString text;
    QString icon;  // icon name, or empty
};
std::optional<int> chooseOption(AppContext& ctx, const QString& title, const QList<ChoiceOption>& options,
                                int initial = 0);
std::optional<int> chooseOption(AppContext& ctx, const QString& title, const QStringList& options, int initial = 0);
// The list of chooseOption in a dialog of one's own: clicking an entry (or Enter on it) closes `dialog` with
// its row + 1. Entries added later keep their rows; call fitChoiceList afterwards.
QListWidget* addChoiceList(Dialog& dialog, const QList<ChoiceOption>& options, int initial = 0);
// Sizes the list for its entries.
void fitChoiceList(QListWidget* list);

// A question with two buttons; true only for `acceptLabel` (closing the window counts as no).
// `danger` shows the accepting button in the error colour (deletions).
bool confirm(AppContext& ctx, const QString& title, const QString& text, const QString& cancelLabel,
             const QString& acceptLabel, bool danger = false);

// What a message tells; a failure and a finished task carry their mark before the text.
enum class MessageKind { plain, done, failure };

// A message with one button "閉じる".
void showMessage(AppContext& ctx, const QString& title, const QString& text, MessageKind kind = MessageKind::plain);

// Answers to questions given before they are asked, so that tests run whole flows without a user. While an
// object of this class lives, every question that opens is handed to its next answer from the event loop
// the question waits in, once it is on the screen; one that opens when no answer is left is recorded as
// unexpected and dismissed, so that a wrong flow fails instead of waiting forever. Windows that only show
// progress are no questions. Objects nest: the newest one answers. The program never creates one, and
// opening a dialog then costs a test of one pointer.
class DialogAnswers {
public:
    using Answer = std::function<void(QDialog* dialog)>;

    DialogAnswers();
    virtual ~DialogAnswers();
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    DialogAnswers& then(Answer answer);
    // The newest living object, or none.
    static DialogAnswers* armed() { return armed_; }

    // Headings (with their "\n") of the questions seen, in the order they opened.
    QStringList titles;
    // Those of them that found no answer.
    QStringList unexpected;
    bool done() const { return answers_.empty(); }

    // A dialog's heading: its title label, else its window title.
    static QString titleOf(const QWidget* dialog);

    // Every dialog of the program calls this as it opens (before or while it is shown).
    static void opened(QDialog* dialog);

protected:
    // Sees each question before it is answered.
    virtual void seen(QDialog*) {}

private:
    void answer(QDialog* dialog);

    static inline DialogAnswers* armed_ = nullptr;
    DialogAnswers* outer_;
    std::deque<Answer> answers_;
};

}  // namespace kobarun
