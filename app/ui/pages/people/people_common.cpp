/*
 * Shared pieces of the people dialogs: rate parsing and a save-button hook that refuses bad rates,
 * small form widgets, the person management menu, a backup wrapper that shows progress only when
 * the backup is slow, and EntryList. EntryList is a QListView that paints any number of rows
 * through one model and one delegate. Both hold references to the list's own rows_ and are created
 * as the list's children, so all three read the same data and go away together.
 */
#include "ui/pages/people/people_common.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/model/errors.h"
#include "core/model/format.h"
#include "core/storage/store.h"
#include "ui/shell/app_context.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

// ---- Rates ------------------------------------------------------------------------------------------

RateText readRate(const QString& text) {
    // NFKC turns full-width digits and signs into their ASCII forms.
    const QString plain = text.normalized(QString::NormalizationForm_KC).trimmed();
    // An empty field is the default RateText: valid with no rate. For example, "１８０００" normalizes
    // to "18000" and reads as 18000, and "+12" reads as 12.
    if (plain.isEmpty()) return {};
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    // Text such as "1.5", "12a" or a lone "+" has no match and is refused. The field's validator
    // lets a lone sign through, so the refusal happens here.
    if (!whole.match(plain).hasMatch()) return {false, std::nullopt};
    bool ok = false;
    const qlonglong value = plain.toLongLong(&ok, 10);
    // Digits beyond the 64-bit range do not read at all; they are refused like any other amount too large.
    if (!ok || value < 0 || value > kMaxRate) return {false, std::nullopt};
    return {true, std::int64_t(value)};
}

namespace {
// The box layout that holds `widget`, searched through the nested layouts of `layout`.
QBoxLayout* layoutHolding(QLayout* layout, QWidget* widget) {
    // Depth-first search. For widget items, itemAt(i)->layout() is null, and the null check at the
    // top ends that branch.
    if (!layout) return nullptr;
    if (layout->indexOf(widget) >= 0) return qobject_cast<QBoxLayout*>(layout);
    for (int i = 0; i < layout->count(); ++i)
        if (QBoxLayout* found = layoutHolding(layout->itemAt(i)->layout(), widget)) return found;
    return nullptr;
}
}  // namespace

// The error label goes right under the rate field, inside whichever nested box layout holds it.
// When none does, it goes at the end of the body.
void acceptOnlyRates(Dialog* dialog, QPushButton* save, int result, QLineEdit* rateField) {
    QLabel* message =
        makeLabel(QStringLiteral("1人工単価は0〜%1円の整数で入力してください").arg(format::grouped(kMaxRate)),
                  13, false, colors().error, true);
    message->setObjectName(QStringLiteral("rateMessage"));
    message->hide();
    if (QBoxLayout* block = layoutHolding(dialog->body(), rateField))
        block->insertWidget(block->indexOf(rateField) + 1, message);
    else
        dialog->body()->addWidget(message);
    // Typing into the field hides a message that is showing.
    QObject::connect(rateField, &QLineEdit::textEdited, message, &QLabel::hide);
    // The button no longer closes the dialog by itself.
    QObject::disconnect(save, &QPushButton::clicked, dialog, nullptr);
    // The field is read at click time. Empty text is valid, so it saves with no rate.
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, result, rateField, message] {
        if (readRate(rateField->text()).valid) {
            dialog->done(result);
            return;
        }
        message->show();
        rateField->setFocus();
        rateField->selectAll();
    });
}

// For example, 18000 gives "18000" (no grouping, no unit), and no rate gives 単価未設定.
QString standaloneRate(const std::optional<std::int64_t>& rate) {
    return rate ? QString::number(*rate) : QStringLiteral("単価未設定");
}

QLineEdit* rateField(const std::optional<std::int64_t>& rate) {
    auto* field = new QLineEdit(rate ? QString::number(*rate) : QString());
    // The pattern allows surrounding blanks, one ASCII or full-width sign, and ASCII or full-width
    // digits, so IME input is not blocked. Range and sign are checked later by readRate.
    static const QRegularExpression pattern(QStringLiteral("\\s*[+\\-＋－]?[0-9０-９]*\\s*"));
    field->setValidator(new QRegularExpressionValidator(pattern, field));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setPlaceholderText(QStringLiteral("例: 18000"));
    return field;
}

// ---- Form parts -------------------------------------------------------------------------------------

void addField(QVBoxLayout* layout, const QString& label, QWidget* field) {
    auto* block = new QVBoxLayout;
    block->setSpacing(4);
    block->addWidget(makeLabel(label, 13, false, colors().onSurfaceVariant));
    block->addWidget(field);
    layout->addLayout(block);
}

namespace {
// Item data holds the enum as int. The item equal to `current` becomes current. If none matches,
// the first item stays current, because QComboBox selects index 0 when its first item is added.
template <class Status>
QComboBox* statusBox(std::initializer_list<Status> values, Status current) {
    auto* box = new QComboBox;
    for (Status v : values) {
        box->addItem(label(v), int(v));
        if (v == current) box->setCurrentIndex(box->count() - 1);
    }
    return box;
}
}  // namespace

QComboBox* employeeStatusBox(EmployeeStatus current) {
    return statusBox({EmployeeStatus::active, EmployeeStatus::paused, EmployeeStatus::excluded}, current);
}

QComboBox* supportStatusBox(ExternalSupportStatus current) {
    return statusBox({ExternalSupportStatus::active, ExternalSupportStatus::inactive}, current);
}

void managePerson(AppContext& ctx, const QString& name, const std::function<void()>& edit,
                  const std::function<void()>& merge, const std::function<void()>& remove) {
    const auto choice =
        chooseOption(ctx, name + QStringLiteral("さんの管理"),
                     QList<ChoiceOption>{{QStringLiteral("編集・状態変更"), QStringLiteral("edit")},
                                         {QStringLiteral("人物を統合"), QStringLiteral("merge")},
                                         {QStringLiteral("削除"), QStringLiteral("delete")}});
    if (!choice || !ctx.shellAlive()) return;
    // Order matches the three options above. The bounds check and the empty-function test make an
    // unset action, or an unexpected index, do nothing.
    const std::function<void()>* actions[] = {&edit, &merge, &remove};
    if (*choice >= 0 && *choice < 3 && *actions[*choice]) (*actions[*choice])();
}

// The title's slot in the outer layout is replaced by a row: the title with stretch 1, then the
// widgets. The index is taken before removal. If the title is not a direct child, indexOf gives
// -1, and max puts the row at the top. Nothing happens when the layout is not a QVBoxLayout or
// there is no title label.
void addTitleButtons(Dialog* dialog, const QList<QWidget*>& widgets) {
    auto* outer = qobject_cast<QVBoxLayout*>(dialog->layout());
    QLabel* title = dialog->titleLabel();
    if (!outer || !title) return;
    const int at = outer->indexOf(title);
    outer->removeWidget(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(title, 1);
    for (QWidget* w : widgets) row->addWidget(w, 0, Qt::AlignVCenter);
    outer->insertLayout(std::max(0, at), row);
}

QLabel* chip(const QString& text) {
    QLabel* l = makeLabel(text, 13, true, colors().onSecondaryContainer);
    l->setObjectName(QStringLiteral("chip"));
    // The object-name selector limits the rule to this label.
    l->setStyleSheet(QStringLiteral("QLabel#chip { background: %1; border-radius: 15px; padding: 5px 14px; }")
                         .arg(colors().secondaryContainer.name()));
    return l;
}

QLabel* infoLine(const QString& text, bool emphasized) {
    QLabel* l = makeLabel(text, emphasized ? 16 : 14, emphasized, colors().onSurface, true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// ---- Backup with progress ---------------------------------------------------------------------------

void backupWithProgress(AppContext& ctx) {
    // Swaps store.progress for a callback that drives a local progress window, then restores the
    // previous callback on both success and failure. The range 0,0 shows a busy bar until a total
    // is known.
    Store& store = ctx.store;
    QProgressDialog progress(QStringLiteral("バックアップを作成しています…"), QString(), 0, 0,
                             ctx.dialogParent());
    progress.setWindowTitle(QStringLiteral("バックアップ"));
    progress.setCancelButton(nullptr);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(std::numeric_limits<int>::max());  // shown by hand below
    progress.setMinimumWidth(380);

    QElapsedTimer clock;
    clock.start();
    qint64 lastPaint = 0;
    const auto previous = store.progress;
    // The callback captures locals by reference, so it must be removed before they go away; finish
    // does that. Nothing is shown in the first 300 ms, then updates come at most every 50 ms. For
    // example, calls at 320, 350 and 371 ms paint at 320 and 371 only.
    store.progress = [&](qsizetype done, qsizetype total) {
        const qint64 now = clock.elapsed();
        // Quick backups show nothing; longer ones a window that keeps painting (user input stays blocked).
        if (now < 300 || now - lastPaint < 50) return;
        lastPaint = now;
        if (total > 0) {
            // total and done are clamped to int because QProgressDialog takes int values.
            progress.setMaximum(int(std::min<qsizetype>(total, std::numeric_limits<int>::max())));
            progress.setValue(int(std::min<qsizetype>(done, progress.maximum())));
        }
        if (!progress.isVisible()) progress.show();
        // User input is left out so the waiting window can repaint without the user acting on the
        // app mid-backup.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto finish = [&] {
        store.progress = previous;
        QApplication::restoreOverrideCursor();
        progress.hide();
    };
    // Cleanup runs on both paths, and the exception reaches the caller unchanged.
    try {
        store.backup();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// ---- EntryList --------------------------------------------------------------------------------------

namespace {

// Every row of a list uses one height: 56 when any row has a subtitle, 40 otherwise. This matches
// setUniformItemSizes.
constexpr int kTwoLineHeight = 56;
constexpr int kOneLineHeight = 40;

// Read-only view over the EntryList's rows. Display and accessible text join title, subtitle and
// trailing with spaces, for screen readers and the view's keyboard search.
class EntryModel : public QAbstractListModel {
public:
    explicit EntryModel(const QList<EntryRow>& rows, QObject* parent)
        : QAbstractListModel(parent), rows_(rows) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rows_.size()) return {};
        const EntryRow& r = rows_[index.row()];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return r.subtitle.isEmpty()
                       ? r.title + QLatin1Char(' ') + r.trailing
                       : r.title + QLatin1Char(' ') + r.subtitle + QLatin1Char(' ') + r.trailing;
        return {};
    }
    // No bounds check; the caller passes a valid row.
    const EntryRow& row(int i) const { return rows_[i]; }

private:
    const QList<EntryRow>& rows_;
};

// Paints each row itself. Hover and focus backgrounds appear only for clickable lists; the size
// hint is the fixed row height.
class EntryDelegate : public QStyledItemDelegate {
public:
    EntryDelegate(const QList<EntryRow>& rows, int height, bool clickable, QObject* parent)
        : QStyledItemDelegate(parent), rows_(rows), height_(height), clickable_(clickable) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, height_}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.row() >= rows_.size()) return;
        const EntryRow& r = rows_[index.row()];
        const ColorScheme& c = colors();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect box = option.rect.adjusted(2, 1, -2, -1);
        const bool hovered = clickable_ && (option.state & QStyle::State_MouseOver);
        const bool current = clickable_ && (option.state & QStyle::State_HasFocus);
        if (hovered || current) {
            p->setPen(Qt::NoPen);
            p->setBrush(c.surfaceContainer);
            p->drawRoundedRect(box, 8, 8);
        }
        if (current) {
            p->setPen(QPen(c.primary, 1.5));
            p->setBrush(Qt::NoBrush);
            // Inset by half the 1.5 pen width so the focus ring's stroke stays inside the row box.
            p->drawRoundedRect(QRectF(box).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
        }
        const QRect inner = box.adjusted(12, 0, -12, 0);
        const QFont trailingFont = uiFont(14, true);
        // Room for the trailing text plus a 16 px gap is taken from the text area. For example, a
        // 50 px man-days figure narrows the title area by 66 px, and titles are elided to what
        // remains.
        const int trailingWidth =
            r.trailing.isEmpty() ? 0 : QFontMetrics(trailingFont).horizontalAdvance(r.trailing) + 16;
        const QRect texts = inner.adjusted(0, 0, -trailingWidth, 0);
        if (!r.trailing.isEmpty()) {
            p->setFont(trailingFont);
            p->setPen(c.onSurface);
            p->drawText(inner, Qt::AlignRight | Qt::AlignVCenter, r.trailing);
        }
        const QFont titleFont = uiFont(14);
        p->setFont(titleFont);
        p->setPen(c.onSurface);
        const QFontMetrics tm(titleFont);
        if (r.subtitle.isEmpty()) {
            p->drawText(texts, Qt::AlignLeft | Qt::AlignVCenter,
                        tm.elidedText(r.title, Qt::ElideRight, texts.width()));
        } else {
            const QFont subFont = uiFont(12);
            const QFontMetrics sm(subFont);
            // Title and subtitle are stacked with a 2 px gap, and the pair is centred vertically
            // in the row.
            const int total = tm.height() + 2 + sm.height();
            const int top = texts.top() + (texts.height() - total) / 2;
            p->drawText(QRect(texts.left(), top, texts.width(), tm.height()),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        tm.elidedText(r.title, Qt::ElideRight, texts.width()));
            p->setFont(subFont);
            p->setPen(c.onSurfaceVariant);
            p->drawText(QRect(texts.left(), top + tm.height() + 2, texts.width(), sm.height()),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        sm.elidedText(r.subtitle, Qt::ElideRight, texts.width()));
        }
        p->restore();
    }

private:
    const QList<EntryRow>& rows_;
    int height_;
    bool clickable_;
};

}  // namespace

// rows_ is filled from the moved argument before the model and delegate take references to it.
EntryList::EntryList(QList<EntryRow> rows, bool clickable, QWidget* parent)
    : QListView(parent), rows_(std::move(rows)), clickable_(clickable) {
    bool twoLines = false;
    for (const EntryRow& r : rows_) twoLines = twoLines || !r.subtitle.isEmpty();
    const int height = twoLines ? kTwoLineHeight : kOneLineHeight;
    setObjectName(QStringLiteral("entryList"));
    setStyleSheet(QStringLiteral("QListView#entryList { border: none; background: transparent; }"));
    setModel(new EntryModel(rows_, this));
    setItemDelegate(new EntryDelegate(rows_, height, clickable_, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(clickable_);
    // Tab focus only when clickable and non-empty, so display-only lists are skipped by the
    // keyboard.
    setFocusPolicy(clickable_ && !rows_.isEmpty() ? Qt::TabFocus : Qt::NoFocus);
    if (clickable_) viewport()->setCursor(Qt::PointingHandCursor);
    // Its full height: the dialog's scroll area does the scrolling; only the visible rows are painted.
    setFixedHeight(int(rows_.size()) * height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (clickable_)
        connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
            if (index.isValid()) Q_EMIT rowActivated(index.row());
        });
}

int EntryList::rowHeight() const {
    // The current height divided by the row count. An empty list gives 0 rather than dividing by
    // zero.
    return rows_.isEmpty() ? 0 : height() / int(rows_.size());
}

// Return and Enter on the current row emit rowActivated; other keys, such as the arrows that move
// the current row, go to QListView.
void EntryList::keyPressEvent(QKeyEvent* event) {
    if (clickable_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        Q_EMIT rowActivated(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

// The list has its full height and no scroll bars of its own, so its own scrolling cannot reveal a
// row. This finds the nearest QScrollArea ancestor instead, maps the row's centre into that area's
// content widget, and asks for it with a margin of one row height.
void EntryList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // Keyboard moves must bring the row into the dialog's scroll area.
    if (!current.isValid()) return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            const QRect r = visualRect(current);
            const QPoint centre = mapTo(area->widget(), r.center());
            area->ensureVisible(centre.x(), centre.y(), 0, r.height());
            break;
        }
    }
}

}  // namespace kobarun
