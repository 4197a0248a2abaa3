#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QMargins>
#include <QPainterPath>
#include <QString>
#include <QStringList>

class QFont;
class QHBoxLayout;
class QVBoxLayout;

namespace kobarun {

// `text` broken into lines of `width` in `font` ("\n" breaks too); with a limit (> 0), the last line shown
// ends in "…" when text is left over.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines);

// A label that shows its text on one line (or wrapped on up to setMaxLines lines) and cuts it with "…"
// when the room runs out. text() keeps the whole text (also shown as the tooltip when cut).
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
    void setMaxLines(int lines);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int maxLines_ = 1;
};

// A flat clickable surface with child widgets: a hover and pressed tint, a focus ring when reached with
// the keyboard, Enter and Space click it. Rows and cells that open something are built on it, so they are
// buttons for the keyboard, for accessibility and for tests (text() names it). Buttons that paint their
// own content do so in paintContent, between the tile's highlight and its focus ring.
class TileButton : public QAbstractButton {
    Q_OBJECT

public:
    // When the focus ring shows: whenever the tile has the focus, or only when Tab brought it there.
    enum class FocusRing { whenFocused, fromKeyboard };

    explicit TileButton(QWidget* parent = nullptr);

    void setColors(const QColor& background, const QColor& border, int borderWidth = 1);
    void setRadius(int radius) {
        radius_ = radius;
        update();
    }
    // Hover and press fill the highlight shape with these colours instead of tinting the tile.
    void setHighlightColors(const QColor& hover, const QColor& pressed);
    void setFocusRing(FocusRing when) {
        focusRing_ = when;
        update();
    }
    // The ring's distance from each edge (1 on every side unless set).
    void setFocusRingMargins(const QMargins& margins) {
        ringMargins_ = margins;
        update();
    }
    // Not clickable: no hover, no focus, no hand cursor.
    void setInteractive(bool on);
    bool isInteractive() const { return interactive_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void paintContent(QPainter&) {}
    // Where hover and press show: the tile unless a subclass narrows it (an empty path shows none).
    virtual QPainterPath highlightShape() const;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return interactive_ && rect().contains(pos); }

private:
    QPainterPath tileShape() const;

    QColor background_;
    QColor border_;
    int borderWidth_ = 0;
    int radius_ = 10;
    QColor hoverFill_;
    QColor pressedFill_;
    FocusRing focusRing_ = FocusRing::whenFocused;
    QMargins ringMargins_{1, 1, 1, 1};
    bool interactive_ = true;
    bool keyboardFocus_ = false;
};

// The list row ("list tile"): an optional leading icon, a title with an optional second line under it,
// and an optional trailing icon (a chevron for rows that open something). Clicking it emits clicked().
class ListTile : public TileButton {
    Q_OBJECT

public:
    ListTile(const QString& title, const QString& subtitle = QString(), const QString& leadingIcon = QString(),
             const QString& trailingIcon = QString(), QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    // Shows the subtitle on at most `lines` lines, the last cut with "…" (instead of wrapping freely).
    void setSubtitleLines(int lines);

private:
    QLabel* title_;
    QLabel* subtitle_;
};

// A small rounded label for counts and states ("chip").
QLabel* makeChip(const QString& text);

// `color` mixed towards `toward` by `amount` (0 = color, 1 = toward): fading without transparency.
QColor mixColors(const QColor& color, const QColor& toward, double amount);

}  // namespace kobarun
