#pragma once

#include <QAbstractButton>
#include <QListView>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QFont;
class QPainter;

namespace kobarun {

// List rows of the record lists (sites, search results): an icon, a title, a secondary line and a
// trailing chevron or action icon. The same painting serves a single row widget (TileButton, for short
// lists such as the search panel) and a list view (TileList, for lists that can grow long).

struct TileContent {
    QString icon;  // icon name
    QString title;
    QString subtitle;  // may be empty; "\n" breaks it
};

struct TileLook {
    int subtitleLines = 1;     // 0 = as many lines as the text needs
    int verticalPadding = 10;
    QString trailingIcon = QStringLiteral("chevron_right");  // empty = none
    bool trailingIsAction = false;  // the trailing icon is a button of its own (TileList::actionTriggered)
};

struct TileState {
    bool hovered = false;
    bool focused = false;
    bool actionHovered = false;
};

// `text` broken into lines of `width` in `font` ("\n" breaks too); with a limit (> 0), the last line shown
// ends in an ellipsis when text is left over.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines);

void paintTile(QPainter& p, const QRect& rect, const TileContent& c, const TileLook& look, const TileState& state);
int tileHeight(const TileContent& c, const TileLook& look, int width);
// Where the trailing action sits in a row painted into `rect`.
QRect tileActionRect(const QRect& rect);

// One row as a focusable button: click, Enter or Space opens it; Up and Down move between the rows of the
// same parent. `text()` is the title.
class TileButton : public QAbstractButton {
    Q_OBJECT

public:
    TileButton(TileContent content, TileLook look, QWidget* parent = nullptr);
    const TileContent& content() const { return content_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    TileContent content_;
    TileLook look_;
};

// Many rows in a list view: only the rows in sight are painted. A click or Enter opens a row; with an
// action look, the trailing icon (or the context menu) triggers the action.
class TileList : public QListView {
    Q_OBJECT

public:
    explicit TileList(TileLook look, QWidget* parent = nullptr);

    void setTiles(std::vector<TileContent> tiles);
    const std::vector<TileContent>& tiles() const;
    const TileLook& look() const { return look_; }
    // Tooltip and context-menu text of the trailing action.
    void setActionText(const QString& text) { actionText_ = text; }
    QString actionText() const { return actionText_; }
    int hoveredActionRow() const { return hoveredAction_; }
    // Where row `row`'s action icon is, in viewport coordinates.
    QRect actionRect(int row) const;

Q_SIGNALS:
    void opened(int row);
    void actionTriggered(int row);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    bool onAction(const QModelIndex& index, const QPoint& pos) const;
    void setHoveredAction(int row);

    TileLook look_;
    QString actionText_;
    int pressedRow_ = -1;
    int hoveredAction_ = -1;
    int lastWidth_ = -1;
};

// Runs `action` once the current event has been handled, while `guard` lives. Rows and cells open their
// dialogs this way: a dialog that saves rebuilds the list it was opened from, and the row must not be
// deleted under its own event handler.
void openLater(QObject* guard, std::function<void()> action);

}  // namespace kobarun
