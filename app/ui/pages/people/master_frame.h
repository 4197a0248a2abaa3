#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "ui/shell/page_widget.h"
#include "ui/widgets/tiles.h"

class QHBoxLayout;
class QLabel;
class QLayoutItem;
class QToolButton;

namespace kobarun {

class MasterRowTexts;
class TileList;

// The frame of the master pages (社員, 現場): the add button at the top right ("+" and `addLabel`,
// running `add`), and below it, taking the rest of the height, a card with the rows in a scrolling list.
// The frame takes ownership of the rows.
QWidget* master(const QList<QWidget*>& rows, const std::function<void()>& add, const QString& addLabel);
// The same frame around one item view of rows, for lists that can grow long (it scrolls by itself).
QWidget* master(TileList* list, const std::function<void()>& add, const QString& addLabel);

// A page whose body is a master frame: the body does not scroll by itself, and the list keeps its
// scroll position when the page is rebuilt (after a save, or after a group was opened).
class MasterPage : public PageWidget {
    Q_OBJECT

public:
    explicit MasterPage(AppContext& ctx, QWidget* parent = nullptr);
    void rebuild() override;
};

// One row of a master list: an optional leading icon, the title, a secondary line under it (may hold line
// breaks) and optional widgets at the end. A row is a button: clicking it, or Enter/Space once it has
// the keyboard focus, emits clicked(). Rows that do nothing are made with setInteractive(false) (no hover,
// no focus, no hand cursor).
// The icon and texts are painted by the row itself (no child widgets), as pages hold many rows.
class MasterRow : public TileButton {
    Q_OBJECT

public:
    MasterRow(const QString& title, const QString& subtitle = QString(), const QString& iconName = QString(),
              QWidget* parent = nullptr);

    // Adds a widget at the end of the row (buttons keep their own clicks).
    void addTrailing(QWidget* widget);
    // Adds a widget before the icon (e.g. an expand button).
    void addLeading(QWidget* widget);
    // Left inset of the whole row (members under a group).
    void setIndent(int pixels);
    void setTitleBold(bool on);

    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }

protected:
    void paintContent(QPainter& p) override;
    QPainterPath highlightShape() const override;

private:
    friend class MasterRowTexts;
    QHBoxLayout* row_;
    QString title_;
    QString subtitle_;
    QString iconName_;
    QLayoutItem* iconSlot_ = nullptr;
    MasterRowTexts* texts_;
    bool titleBold_ = false;
    int leadingCount_ = 0;
};

// A small round button that shows only an icon; `text` is its tooltip and accessible name (and the text
// tests find it by).
QToolButton* iconButton(const QString& iconName, const QString& text, QWidget* parent = nullptr);

// The heading of a section inside a list ("自社社員", "参加現場").
QLabel* listHeading(const QString& text);

// A quiet line for an empty list ("まだ登録されていません").
QLabel* emptyListHint(const QString& text);

}  // namespace kobarun
