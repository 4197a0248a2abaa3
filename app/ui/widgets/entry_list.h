#pragma once

#include <QList>
#include <QListView>
#include <QString>

namespace kobarun {

// One row of an EntryList.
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
