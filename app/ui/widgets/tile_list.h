#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kobarun {

// One row of a TileList: something at the start (a round badge with a short text, or an icon), a title,
// secondary lines below it, and optionally something at the end (an icon, or a text button).
struct Tile {
    QString badge;     // text in a round badge at the start (e.g. the day of the month)
    QString icon;      // icon name at the start, used when there is no badge
    QColor iconColor;  // invalid: the secondary text colour
    QString title;
    QString subtitle;           // "\n" separates its lines
    QString trailingIcon;       // chevron_right, arrow_forward, edit (decoration) or close (a button)
    QString trailingText;       // a text button at the end (e.g. "日報を開く"); wins over trailingIcon
    QString trailingTip;        // makes the trailing icon a button of its own, with this tooltip
    bool action = true;         // the row itself can be chosen
    bool wrapSubtitle = false;  // wrapped to the row's width without a line limit (not in uniform lists)

    int subtitleLines() const;
    // The end is a button of its own (rather than part of the row).
    bool trailingButton() const {
        return !trailingText.isEmpty() || trailingIcon == QLatin1String("close") ||
               (!trailingIcon.isEmpty() && !trailingTip.isEmpty());
    }
};

// The rows of a TileList, made on demand and kept: a list of thousands builds in no time and only the
// rows shown are ever made.
class TileModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { SubtitleRole = Qt::UserRole + 1, TrailingTextRole };

    TileModel(int count, std::function<Tile(int row)> make, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const Tile& tile(int row) const;

private:
    int count_;
    std::function<Tile(int)> make_;
    mutable std::vector<std::unique_ptr<Tile>> tiles_;
};

// A list of tiles with dividers between them, for lists of any length (an item view, not one widget per
// row). Its height follows its rows up to a limit, beyond which it scrolls; placed in a layout with stretch
// it fills the space and scrolls inside. Mouse: a click on a row chooses it, a click on a trailing button
// presses that button. Keyboard: Up/Down move, Right/Left move between a row and its trailing button,
// Enter chooses the row (or presses its button when the row itself has no action or the button has the
// keyboard), Delete presses a close button.
class TileList : public QListView {
    Q_OBJECT

public:
    // `uniform`: every row has the same number of lines (lets Qt skip measuring each row).
    TileList(int count, std::function<Tile(int row)> make, bool uniform, QWidget* parent = nullptr);

    int count() const { return model_->rowCount(); }
    const Tile& tile(int row) const { return model_->tile(row); }
    TileModel* tileModel() const { return model_; }

    // Height of all rows, or none when the list is too long to measure cheaply (it then just fills).
    std::optional<int> contentHeight() const;
    // Where the row and its trailing button are, in viewport coordinates.
    QRect rowRect(int row) const;
    QRect trailingRect(int row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kMaxHintHeight = 560;

Q_SIGNALS:
    void rowChosen(int row);
    void trailingChosen(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    friend class TileDelegate;
    void updateCursor(const QPoint& pos);
    // The subtitle lines of a row as painted at the current width.
    QStringList subtitleLines(int row) const;

    TileModel* model_;
    bool uniform_;
    int pressedRow_ = -1;
    bool pressedTrailing_ = false;
    int hoveredTrailing_ = -1;
    bool keyboardFocus_ = false;  // the focus ring shows only when the keyboard brought the focus here
    bool trailingFocus_ = false;  // the keyboard is on the current row's trailing button
    mutable bool wraps_ = false;  // some row's height depends on the width
    int laidOutWidth_ = -1;
};

// The look and behaviour shared by the program's own item views: no frame, no background of its own, no
// selection or editing, smooth scrolling by `scrollStep` pixels, hover tracking. Call before setModel.
void setPlainItemView(QListView* view, int scrollStep);

// A card around a TileList whose height follows the list up to its content (it does not stretch past its
// last row). `title` may be empty.
QWidget* tileCard(const QString& title, TileList* list, QWidget* above = nullptr);

}  // namespace kobarun
