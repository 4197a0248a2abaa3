/*
 * Builds the shared modal dialog frame and the stock dialogs made from it (text input, option
 * list, confirmation, message), plus the hook that lets tests answer dialogs without a user. A
 * Dialog stacks heading, body and button row in one vertical layout, and each button ends exec()
 * with its own result code. On the first program-driven show, and on each later layout request
 * while visible, fitToScreen sizes and places the window inside the screen's free area. It first
 * cuts the body's direct scroll areas, then wraps the whole body in a scroll area, at most once.
 * Each stock function creates its dialog through DialogHandle, runs exec() and reads its widgets
 * only while the handle is still true.
 */
#include "ui/widgets/dialogs.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "ui/shell/app_context.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/theme.h"

namespace kobarun {

Dialog::Dialog(QWidget* parent, const QString& title) : QDialog(parent) {
    // The window title keeps only the first line of a multi-line title, while the heading label
    // below shows every line.
    setWindowTitle(title.section(QLatin1Char('\n'), 0, 0));
    setModal(true);
    setMinimumWidth(380);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 22, 24, 18);
    outer->setSpacing(16);

    title_ = makeLabel(title, 20, true, colors().onSurface, true);
    // DialogAnswers::titleOf finds the heading by this object name, so renaming it breaks how
    // tests identify dialogs.
    title_->setObjectName(QStringLiteral("dialogTitle"));
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(title_);

    bodyHost_ = new QWidget;
    body_ = new QVBoxLayout(bodyHost_);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(12);
    // Stretch factor 1 gives all extra height to the body, which keeps the button row at the
    // bottom edge.
    outer->addWidget(bodyHost_, 1);

    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(8);
    // The stretch sits at index 0, so trailing buttons added after it end up on the right.
    buttons_->addStretch(1);
    outer->addLayout(buttons_);
}

QPushButton* Dialog::addButton(const QString& text, int result, ButtonKind kind, bool leading) {
    QPushButton* b = makeButton(text, kind, QString(), this);
    // Leading buttons are inserted before the stretch at an index that grows by one each time, so
    // they keep their call order at the left end.
    if (leading)
        buttons_->insertWidget(leadingCount_++, b);
    else
        buttons_->addWidget(b);
    if (kind == ButtonKind::filled) b->setDefault(true);
    // Each button closes the dialog with its own code through done(), which ends the running
    // exec().
    connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
    return b;
}

void Dialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The window exists now (its frame is known) but is not on the screen yet.
    if (!e->spontaneous()) {
        fitToScreen(true);
        DialogAnswers::opened(this);
    }
}

bool Dialog::event(QEvent* e) {
    // The base class handles the event first; the fit runs only while visible, so filling a dialog
    // before exec() never moves it.
    const bool handled = QDialog::event(e);
    // A body that grows while the dialog is open (a detail rebuilt for another period) must not push it
    // off the screen.
    if (e->type() == QEvent::LayoutRequest && isVisible()) fitToScreen(false);
    return handled;
}

void Dialog::fitToScreen(bool centre) {
    // Placement follows the main window's screen when there is a parent, else the dialog's own.
    QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = (main ? main : this)->screen();
    if (!screen || !layout()) return;
    const QRect available = screen->availableGeometry();
    // Frame margins are known only once a native window exists; without one, the room is the whole
    // free area.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize room = available.size().shrunkBy(frame);
    // Activating first makes the size hints and minimum sizes read below current.
    layout()->activate();
    // When only keeping the dialog on screen, a frame that already lies inside the free area at a
    // size within the room stays exactly where the user left it.
    if (!centre && available.contains(frameGeometry()) && size().boundedTo(room) == size()) return;
    // The size before any scroll changes, so that a dialog the user enlarged keeps that size when
    // it still fits.
    const QSize wanted = size();
    // The layout's own minimum: an explicit minimum width (see the constructor) hides it from minimumSize().
    const auto least = [this] { return layout()->totalMinimumSize().expandedTo(minimumSize()); };
    if (!bodyScroll_ && least().height() > room.height()) {
        // For example, a layout minimum height of 900 against a room height of 800 hands an
        // overflow of 100 to the body's scroll areas.
        shrinkScrollingParts(least().height() - room.height());
        bodyHost_->updateGeometry();  // the body's new minimum reaches the dialog's layout now, not later
        layout()->activate();
    }
    // Once the body is wrapped, bodyScroll_ stays set, so this rewrap happens at most once per
    // dialog.
    if (!bodyScroll_ && (least().height() > room.height() || least().width() > room.width())) {
        scrollBody(room);
        layout()->activate();
    }
    // Example: wanted 400×700, least 380×500, room 1000×600 gives 400×600; the final expandedTo
    // keeps the explicit minimum width even past the room.
    const QSize fitted = wanted.expandedTo(least()).boundedTo(room).expandedTo(minimumSize());
    if (fitted != size()) resize(fitted);
    const QSize outside = fitted.grownBy(frame);
    // When not centring, the anchor is the dialog's own current frame, so dialogFrame only pulls
    // it back into the free area; without a parent, it centres on the free area.
    const QRect anchor = !centre ? QRect(pos(), outside) : main ? main->frameGeometry() : available;
    // move() places the frame's top-left corner, which is why the frame-inclusive size is passed.
    move(dialogFrame(outside, anchor, available).topLeft());
}

void Dialog::shrinkScrollingParts(int overflow) {
    // Parts of the body that scroll already give up height first, down to a few rows each.
    constexpr int kLeast = 160;
    // Only direct children of the body host are cut, in the order findChildren returns them;
    // nested scroll areas keep their minimums.
    for (QScrollArea* area : bodyHost_->findChildren<QScrollArea*>(Qt::FindDirectChildrenOnly)) {
        // Example: overflow 100 and an area minimum of 220 give a cut of 60, leaving 40 for the
        // next area; an area already at or below 160 gives nothing.
        const int cut = std::min(overflow, area->minimumHeight() - kLeast);
        if (cut <= 0) continue;
        area->setMinimumHeight(area->minimumHeight() - cut);
        overflow -= cut;
        if (overflow <= 0) return;
    }
}

void Dialog::scrollBody(const QSize& room) {
    auto* outer = static_cast<QVBoxLayout*>(layout());
    // The body's index is remembered so the scroll area takes its exact place between heading and
    // buttons.
    const int at = outer->indexOf(bodyHost_);
    // The width is measured before the body moves into the scroll area.
    const int contentWidth = bodyHost_->minimumSizeHint().width();
    outer->removeWidget(bodyHost_);
    bodyScroll_ = scrollArea(bodyHost_);
    bodyScroll_->setObjectName(QStringLiteral("dialogBodyScroll"));
    bodyScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // As wide as the body needs beside the scroll bar, unless even that is wider than the screen.
    const QMargins margins = outer->contentsMargins();
    // Example: content 500, scroll bar 15, room width 600 and side margins 24 each give min(515,
    // 552) = 515.
    bodyScroll_->setMinimumWidth(std::min(contentWidth + bodyScroll_->verticalScrollBar()->sizeHint().width(),
                                          room.width() - margins.left() - margins.right()));
    outer->insertWidget(at, bodyScroll_, 1);
}

QRect dialogFrame(QSize size, const QRect& anchor, const QRect& available) {
    // Cutting the size to the free area first keeps each clamp's upper bound at or above its lower
    // bound, which std::clamp requires.
    QRect frame(QPoint(), size.boundedTo(available.size()));
    frame.moveCenter(anchor.center());
    // Example: free area 1920 wide from 0, frame 600 wide centred over an anchor centred at x 1800
    // starts at 1500 and is clamped back to 1320.
    frame.moveLeft(std::clamp(frame.left(), available.left(), available.left() + available.width() - frame.width()));
    frame.moveTop(std::clamp(frame.top(), available.top(), available.top() + available.height() - frame.height()));
    return frame;
}

std::optional<QString> input(AppContext& ctx, const QString& title, const QString& label, const QString& initial) {
    enum { cancel = 1, save = 2 };
    DialogHandle<Dialog> d(ctx.dialogParent(), title);
    d->body()->addWidget(makeLabel(label, 13, false, colors().onSurfaceVariant));
    auto* field = new QLineEdit(initial);
    field->setMinimumWidth(320);
    d->body()->addWidget(field);
    d->addButton(QStringLiteral("キャンセル"), cancel);
    d->addButton(QStringLiteral("保存"), save, ButtonKind::filled);
    // Focus and selection are set before exec() so that typing at once replaces the initial text.
    field->setFocus();
    field->selectAll();
    const int result = d.exec();
    // When the main window went away during exec(), the line edit went with the dialog, so the
    // text is read only while the handle holds it.
    if (result == save && d) return field->text();
    return std::nullopt;
}

QListWidget* addChoiceList(Dialog& dialog, const QList<ChoiceOption>& options, int initial) {
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("choiceList"));
    list->setIconSize(QSize(20, 20));
    list->setUniformItemSizes(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    for (const ChoiceOption& option : options) {
        auto* item = new QListWidgetItem(option.text, list);
        if (!option.icon.isEmpty()) item->setIcon(icon(option.icon, colors().onSurfaceVariant));
    }
    // Sizing waits until all items exist, since it measures the first row and the widest entry.
    fitChoiceList(list);
    dialog.body()->addWidget(list);
    // Entries start at 1: 0 stays "dismissed".
    QObject::connect(list, &QListWidget::itemClicked, &dialog,
                     [&dialog, list](QListWidgetItem* item) { dialog.done(list->row(item) + 1); });
    // Activation covers Enter on the current entry, so the keyboard closes the dialog the same way
    // a click does.
    QObject::connect(list, &QListWidget::itemActivated, &dialog,
                     [&dialog, list](QListWidgetItem* item) { dialog.done(list->row(item) + 1); });
    if (list->count() > 0) {
        // Example with 3 entries: initial -5 becomes row 0 and 99 becomes row 2.
        const int row = std::clamp(initial, 0, list->count() - 1);
        // NoUpdate moves the current row without selecting it, so the entry has the keyboard and
        // Enter activates it.
        list->setCurrentRow(row, QItemSelectionModel::NoUpdate);
        list->scrollToItem(list->item(row));
    }
    list->setFocus();
    return list;
}

void fitChoiceList(QListWidget* list) {
    // Tall enough for the options, up to a height that still fits on a small screen.
    list->ensurePolished();
    const int count = list->count();
    // Rows shorter than 40 px count as 40, and an empty list is sized as one row.
    const int rowHeight = count == 0 ? 40 : std::max(40, list->sizeHintForRow(0));
    // Example: 5 rows of 40 with a 1 px frame give 200 + 2 + 8 = 210, so minimum and maximum are
    // both 210; 20 rows give 810, so the minimum is 480 and the maximum is unbounded.
    const int wanted = rowHeight * std::max(1, count) + 2 * list->frameWidth() + 8;
    list->setMinimumHeight(std::min<int>(480, wanted));
    // A short list is exactly as tall as its entries, without an empty area below them.
    list->setMaximumHeight(wanted <= 480 ? wanted : QWIDGETSIZE_MAX);
    // Wide enough for the longest entry (site names with their addresses), within reason.
    list->setMinimumWidth(std::clamp(list->sizeHintForColumn(0) + 2 * list->frameWidth() + 28, 360, 720));
}

std::optional<int> chooseOption(AppContext& ctx, const QString& title, const QList<ChoiceOption>& options,
                                int initial) {
    DialogHandle<Dialog> d(ctx.dialogParent(), title);
    addChoiceList(*d.get(), options, initial);
    const int result = d.exec();
    // Zero (dismissed, or the dialog destroyed) and any code beyond the options give no result;
    // entry codes are row + 1.
    if (result <= 0 || result > options.size()) return std::nullopt;
    return result - 1;
}

std::optional<int> chooseOption(AppContext& ctx, const QString& title, const QStringList& options, int initial) {
    QList<ChoiceOption> list;
    // Plain strings become options without an icon.
    for (const QString& o : options) list.push_back({o, QString()});
    return chooseOption(ctx, title, list, initial);
}

bool confirm(AppContext& ctx, const QString& title, const QString& text, const QString& cancelLabel,
             const QString& acceptLabel, bool danger) {
    enum { cancel = 1, accept = 2 };
    DialogHandle<Dialog> d(ctx.dialogParent(), title);
    QLabel* message = makeLabel(text, 14, false, colors().onSurfaceVariant, true);
    message->setMinimumWidth(320);
    d->body()->addWidget(message);
    QPushButton* no = d->addButton(cancelLabel, cancel);
    QPushButton* yes = d->addButton(acceptLabel, accept, danger ? ButtonKind::danger : ButtonKind::filled);
    yes->setDefault(!danger);  // Enter must not delete anything
    (danger ? no : yes)->setFocus();
    // Escape and the window's close button give 0, which counts as no.
    return d.exec() == accept;
}

void showMessage(AppContext& ctx, const QString& title, const QString& text, MessageKind kind) {
    DialogHandle<Dialog> d(ctx.dialogParent(), title);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // Plain messages get no mark; only failure and done carry one.
    const QString iconName = kind == MessageKind::failure ? QStringLiteral("error")
                             : kind == MessageKind::done  ? QStringLiteral("check_circle")
                                                          : QString();
    if (!iconName.isEmpty()) {
        auto* mark = new QLabel;
        // The pixmap is drawn for the dialog's device pixel ratio, so the mark stays sharp on
        // scaled screens.
        mark->setPixmap(iconPixmap(iconName, 24, colors().primary, d->devicePixelRatioF()));
        mark->setAlignment(Qt::AlignTop);
        row->addWidget(mark);
    }
    QLabel* message = makeLabel(text, 14, false, colors().onSurfaceVariant, true);
    message->setMinimumWidth(320);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(message, 1);
    d->body()->addLayout(row);
    d->addButton(QStringLiteral("閉じる"), 1, ButtonKind::filled);
    d.exec();
}

// Objects form a stack linked through outer_: each new one remembers the previously armed object
// and becomes the armed one.
DialogAnswers::DialogAnswers() : outer_(armed_) { armed_ = this; }

DialogAnswers::~DialogAnswers() {
    // Only the armed object hands the role back to the object it replaced; any other leaves armed_
    // as it is.
    if (armed_ == this) armed_ = outer_;
}

DialogAnswers& DialogAnswers::then(Answer answer) {
    // Answers are used in the order they were added.
    answers_.push_back(std::move(answer));
    return *this;
}

QString DialogAnswers::titleOf(const QWidget* dialog) {
    const auto* label = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    // The title label keeps all heading lines, while the window title has only the first line.
    return label ? label->text() : dialog->windowTitle();
}

void DialogAnswers::opened(QDialog* dialog) {
    // With no armed object, opening a dialog costs only this check.
    if (!armed_) return;
    // Queued: the answer runs inside the dialog's own wait, as a user's click would.
    QMetaObject::invokeMethod(
        dialog,
        [dialog] {
            // armed_ is read again when the call runs, so the object armed at that moment answers.
            // Bound to the dialog, the call does not run if the dialog is destroyed first.
            if (armed_) armed_->answer(dialog);
        },
        Qt::QueuedConnection);
}

void DialogAnswers::answer(QDialog* dialog) {
    static const char* const kAnswered = "kobarunAnswered";
    // Dialogs already closed or already answered are skipped, as are the two progress windows
    // named here, which are not questions.
    if (!dialog->isVisible() || dialog->property(kAnswered).toBool() ||
        dialog->objectName() == QStringLiteral("importProgress") ||
        dialog->objectName() == QStringLiteral("busyDialog"))
        return;
    // The mark stops a later show of the same dialog from taking another answer.
    dialog->setProperty(kAnswered, true);
    const QString title = titleOf(dialog);
    titles.push_back(title);
    seen(dialog);
    if (answers_.empty()) {
        unexpected.push_back(title);
        // Dismissing makes exec() return 0, so the flow goes on and the test can check unexpected
        // instead of waiting forever.
        dialog->done(Dialog::dismissed);
        return;
    }
    Answer next = std::move(answers_.front());
    // The answer is taken off the queue before it runs, so a dialog it opens in turn receives the
    // following answer.
    answers_.pop_front();
    next(dialog);
}

}  // namespace kobarun
