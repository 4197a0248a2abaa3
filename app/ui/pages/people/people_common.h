#pragma once

#include <QList>
#include <QListView>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/model/models.h"
#include "core/labour/rate_backfill.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kobarun {

class AppContext;
class Dialog;
class Store;

// Parts shared by the people dialogs (employees, external supports, companies, merges, deletions).

// ---- Rates ----
// The largest rate the dialogs take, in whole yen per man-day.
constexpr std::int64_t kMaxRate = 9'999'999;
// What the rate field holds: nothing (no rate), a whole number from 0 to kMaxRate, or text that is refused.
struct RateText {
    bool valid = true;
    std::optional<std::int64_t> rate;
};
// The rate field's text read as a whole decimal number (surrounding blanks ignored, optional sign;
// full-width digits and signs as typed with the Japanese input method count as their ASCII forms).
RateText readRate(const QString& text);
// Lets `save` close `dialog` with `result` only while the rate field holds a rate or nothing; otherwise a
// message under the field says what it takes, and the dialog stays open with the text selected.
void acceptOnlyRates(Dialog* dialog, QPushButton* save, int result, QLineEdit* rateField);
// The rate standing alone in a history note, without a label: a plain decimal number, or "単価未設定".
QString standaloneRate(const std::optional<std::int64_t>& rate);
// A field for 1人工単価 that takes digits only (and a sign), prefilled with the rate.
QLineEdit* rateField(const std::optional<std::int64_t>& rate);

// ---- Form parts ----
// A small label over a field, and the field, added to `layout`.
void addField(QVBoxLayout* layout, const QString& label, QWidget* field);
// The employee status drop-down (在籍, 休止, 対象外) and the support status one (利用中, 利用終了).
QComboBox* employeeStatusBox(EmployeeStatus current);
QComboBox* supportStatusBox(ExternalSupportStatus current);
// Puts `widgets` (icon buttons such as 管理) at the right end of the dialog's title.
void addTitleButtons(Dialog* dialog, const QList<QWidget*>& widgets);
// The 管理 menu of a person ("<name>さんの管理": 編集・状態変更, 人物を統合, 削除); runs the chosen action.
void managePerson(AppContext& ctx, const QString& name, const std::function<void()>& edit,
                  const std::function<void()>& merge, const std::function<void()>& remove);
// A rounded figure chip ("所属応援者 3人").
QLabel* chip(const QString& text);
// "label　value" info line of the detail dialogs.
QLabel* infoLine(const QString& text, bool emphasized = false);

// Takes a backup with the default name prefix before a merge or a permanent deletion, with a progress
// window when it takes a while. Raises the backup's failure.
void backupWithProgress(AppContext& ctx);

// ---- Long lists in dialogs ----
struct EntryRow {
    QString title;
    QString subtitle;  // second line; empty for one-line rows
    QString trailing;  // at the right end (man-days)
};

// Rows painted on demand, however many there are (one widget), at their full height so that the
// dialog's scroll area scrolls them with the rest. Clicking a row, or Enter on the current one, emits
// rowActivated when the list is clickable.
class EntryList : public QListView {
    Q_OBJECT

public:
    EntryList(QList<EntryRow> rows, bool clickable, QWidget* parent = nullptr);
    const QList<EntryRow>& rows() const { return rows_; }
    int rowHeight() const;

Q_SIGNALS:
    void rowActivated(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    QList<EntryRow> rows_;
    bool clickable_;
};

}  // namespace kobarun
