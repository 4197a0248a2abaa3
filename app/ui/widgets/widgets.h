#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QString>

namespace kobarun {

// Small building blocks shared by the pages and dialogs, so that they all look alike.

// Button looks (set as the "kind" property that the stylesheet styles):
//   filled   — the main action of a dialog or page (one per place)
//   tonal    — secondary actions that should still stand out
//   outlined — ordinary actions
//   text     — quiet actions (キャンセル, links)
//   danger   — destructive confirmations (削除)
enum class ButtonKind { filled, tonal, outlined, text, danger };

QPushButton* makeButton(const QString& text, ButtonKind kind = ButtonKind::outlined,
                        const QString& iconName = QString(), QWidget* parent = nullptr);
void setButtonKind(QPushButton* button, ButtonKind kind);

// A label in the UI font. An invalid colour keeps the palette's text colour. Word-wrapped when asked.
QLabel* makeLabel(const QString& text, int pixelSize = 14, bool bold = false, const QColor& color = QColor(),
                  bool wrap = false);

// The framed block of the pages: a white card with rounded corners whose content, padded by 18, is
// `title` (size 18; none when empty), a gap of 10 and `child`, all stretched to the card's width.
// The card takes ownership of `child`.
QFrame* card(const QString& title, QWidget* child);

// A frameless, transparent vertical scroll area around `content` (which it owns).
QScrollArea* scrollArea(QWidget* content);

// A thin horizontal or vertical line in the divider colour.
QFrame* divider(bool vertical = false);

}  // namespace kobarun
