/*
 * Wraps and elides label text, and provides a painted clickable tile, a list row built on it, a
 * chip label and colour mixing. wrappedLines is the one line breaker: ElidedLabel calls it in
 * heightForWidth to size itself and again in paintEvent to draw, so for the same width the
 * reserved height and the drawn lines agree. TileButton paints in a fixed order: background, hover
 * or press tint, border, subclass content through paintContent, then the focus ring. Its focus-in
 * handler records whether Tab brought the focus, so the ring can be limited to keyboard focus.
 * ListTile places its icons and labels as child widgets over the tile and makes them transparent
 * for mouse events, so clicks reach the button; setSubtitleLines can later swap the subtitle label
 * for an ElidedLabel.
 */
#include "ui/widgets/tiles.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include "ui/widgets/icons.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

// ---- ElidedLabel -----------------------------------------------------------------------------------

QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines) {
    // Empty text gives no lines; heightForWidth still reserves one line through its max with 1.
    if (text.isEmpty()) return {};
    QString laid = text;
    // Newlines become Unicode line separators so QTextLayout breaks there inside one paragraph;
    // the separators are stripped from each line's text below so they are never drawn.
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less is clamped to 1, so every line still takes some text and the
        // loop ends.
        line.setLineWidth(std::max(1, width));
        // Once maxLines - 1 lines are taken, all remaining text, its separators turned into
        // spaces, is elided into the last line. With maxLines 2, line one is laid out normally and
        // line two is the rest elided; with maxLines 1 the whole text is elided at once.
        // elidedText leaves text that fits unchanged, so the last line only gains "…" when
        // something is cut.
        if (maxLines > 0 && lines.size() == maxLines - 1) {
            const QString rest = laid.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << laid.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
    }
    // Reached after the break as well, so every beginLayout is matched.
    layout.endLayout();
    return lines;
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Plain text, so text() is drawn literally; the horizontal Ignored policy lets layouts shrink
    // the label below its text width, which is what makes eliding happen.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setMaxLines(int lines) {
    maxLines_ = std::max(1, lines);
    // With several lines the height becomes height-for-width, so layouts ask heightForWidth for
    // the width they give; a single line keeps one fixed line height.
    QSizePolicy policy(QSizePolicy::Ignored, maxLines_ > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(maxLines_ > 1);
    setSizePolicy(policy);
    updateGeometry();
}

int ElidedLabel::heightForWidth(int width) const {
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    // Wraps at the width left inside the margins. For example, 3 lines with a line spacing of 17
    // and zero margins give 51.
    const qsizetype lines = wrappedLines(text(), font(), width - m.left() - m.right(), maxLines_).size();
    return int(std::max<qsizetype>(1, lines)) * fm.lineSpacing() + m.top() + m.bottom();
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics fm(font());
    // The label may shrink to about two ellipsis widths, enough to still show that text was cut.
    return {fm.horizontalAdvance(QStringLiteral("…")) * 2, fm.height()};
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm(font());
    // The preferred width is the whole text on one line.
    return {fm.horizontalAdvance(text()), fm.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm(font());
    const QRect r = contentsRect();
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    if (maxLines_ > 1) {
        const QStringList lines = wrappedLines(text(), font(), r.width(), maxLines_);
        // The whole text as tooltip only when it is cut.
        const bool cut = !lines.isEmpty() && lines.back().endsWith(QChar(0x2026)) && !text().endsWith(QChar(0x2026));
        const QString tip = cut ? text() : QString();
        // Written only when it differs, so repeated paints do not keep setting the same tooltip.
        if (toolTip() != tip) setToolTip(tip);
        // Lines are stacked from the top, each in a box one line spacing tall and left-aligned
        // whatever alignment() says.
        int y = r.top();
        for (const QString& line : lines) {
            p.drawText(QRect(r.left(), y, r.width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += fm.lineSpacing();
        }
        return;
    }
    // Single line: elided to the content width; the tooltip holds the full text only when the
    // shown text differs from it.
    const QString shown = fm.elidedText(text(), Qt::ElideRight, r.width());
    const QString tip = shown == text() ? QString() : text();
    if (toolTip() != tip) setToolTip(tip);
    // TextSingleLine draws any newline in the text as a space instead of breaking.
    p.drawText(r, int(alignment()) | Qt::TextSingleLine, shown);
}

// ---- TileButton ------------------------------------------------------------------------------------

TileButton::TileButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // Clicks do not take the focus (no ring after a click); Tab does.
    setFocusPolicy(Qt::TabFocus);
    // Hover enter and leave events repaint the widget, which the underMouse tint in paintEvent
    // depends on.
    setAttribute(Qt::WA_Hover);
    // A button's Button role would make its child labels paint in ButtonText instead of their own colours.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TileButton::setColors(const QColor& background, const QColor& border, int borderWidth) {
    background_ = background;
    border_ = border;
    borderWidth_ = borderWidth;
    update();
}

void TileButton::setHighlightColors(const QColor& hover, const QColor& pressed) {
    hoverFill_ = hover;
    pressedFill_ = pressed;
    update();
}

void TileButton::setInteractive(bool on) {
    interactive_ = on;
    // A non-interactive tile also leaves the Tab chain, and hitButton refuses its clicks.
    setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QPainterPath TileButton::tileShape() const {
    // Inset by half the border width so the stroke, which is centred on the path, stays inside the
    // widget; a border width of 2 gives a 1 px inset on each side.
    const qreal inset = borderWidth_ > 0 ? borderWidth_ / 2.0 : 0.0;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_, radius_);
    return path;
}

QPainterPath TileButton::highlightShape() const { return tileShape(); }

void TileButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = tileShape();
    // An invalid background fills nothing, so the parent shows through.
    if (background_.isValid()) p.fillPath(path, background_);
    // Only an enabled, interactive tile that is pressed or hovered gets a tint, and pressed takes
    // precedence over hover.
    if (isEnabled() && interactive_ && (isDown() || underMouse())) {
        if (hoverFill_.isValid()) {
            p.fillPath(highlightShape(), isDown() ? pressedFill_ : hoverFill_);
        } else {
            // Without highlight colours, the primary colour is laid over at 12 % alpha when
            // pressed and 6 % when hovered.
            QColor overlay = colors().primary;
            overlay.setAlphaF(isDown() ? 0.12 : 0.06);
            p.fillPath(highlightShape(), overlay);
        }
    }
    // Drawn after the tint, so the highlight never covers the border.
    if (borderWidth_ > 0 && border_.isValid()) {
        p.setPen(QPen(border_, borderWidth_));
        p.drawPath(path);
    }
    paintContent(p);
    // In whenFocused mode any focus shows the ring; in fromKeyboard mode only focus from Tab or
    // Backtab does.
    const bool ring = focusRing_ == FocusRing::whenFocused || keyboardFocus_;
    if (interactive_ && hasFocus() && ring) {
        p.setPen(QPen(colors().primary, 2));
        p.setBrush(Qt::NoBrush);
        // The ring is the widget rectangle minus ringMargins_ (1 on each side by default), with
        // the tile's corner radius.
        p.drawRoundedRect(QRectF(rect()).marginsRemoved(QMarginsF(ringMargins_)), radius_, radius_);
    }
}

void TileButton::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter comes with the keypad modifier.
    if (interactive_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TileButton::focusInEvent(QFocusEvent* event) {
    // Focus from Tab or Backtab sets the flag; a mouse or programmatic focus clears it.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void TileButton::focusOutEvent(QFocusEvent* event) {
    // Cleared so the next focus-in starts from its own reason.
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

// ---- ListTile --------------------------------------------------------------------------------------

namespace {
QLabel* iconLabel(const QString& name, int size, const QColor& color) {
    // Builds a fixed-size icon label whose pixmap follows the label's device pixel ratio; it
    // ignores the mouse so clicks reach the tile.
    auto* l = new QLabel;
    l->setPixmap(iconPixmap(name, size, color, l->devicePixelRatioF()));
    l->setFixedSize(size, size);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}
}  // namespace

ListTile::ListTile(const QString& title, const QString& subtitle, const QString& leadingIcon,
                   const QString& trailingIcon, QWidget* parent)
    : TileButton(parent) {
    // The title becomes the button's own text as well as the title label's text.
    setText(title);
    // The accessible name joins the title and subtitle with a space, or is just the title when
    // there is no subtitle.
    setAccessibleName(subtitle.isEmpty() ? title : title + QLatin1Char(' ') + subtitle);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(14);
    if (!leadingIcon.isEmpty()) row->addWidget(iconLabel(leadingIcon, 22, colors().primary), 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    title_ = makeLabel(title, 14, true, colors().onSurface, true);
    subtitle_ = makeLabel(subtitle, 13, false, colors().onSurfaceVariant, true);
    for (QLabel* l : {title_, subtitle_}) {
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(l);
    }
    // An empty subtitle is hidden, so it takes no room in the column.
    subtitle_->setVisible(!subtitle.isEmpty());
    // Stretch 1 gives the text column all spare width, leaving the icons at their fixed sizes.
    row->addLayout(column, 1);

    if (!trailingIcon.isEmpty())
        row->addWidget(iconLabel(trailingIcon, 20, colors().onSurfaceVariant), 0, Qt::AlignVCenter);
}

void ListTile::setTitle(const QString& title) {
    // Keeps text() and the visible title in step.
    setText(title);
    title_->setText(title);
}

void ListTile::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

void ListTile::setSubtitleLines(int lines) {
    // Copies the current label's text, font, palette and visibility into an ElidedLabel. Each call
    // replaces whichever label is current.
    auto* limited = new ElidedLabel(subtitle_->text());
    limited->setMaxLines(lines);
    limited->setFont(subtitle_->font());
    limited->setPalette(subtitle_->palette());
    limited->setAttribute(Qt::WA_TransparentForMouseEvents);
    limited->setVisible(!subtitle_->text().isEmpty());
    // replaceWidget searches nested layouts by default and so finds the label inside the column;
    // it returns the layout item it took out, which the caller must delete, and the old label is
    // deleted after it.
    delete layout()->replaceWidget(subtitle_, limited);
    delete subtitle_;
    // From here on, subtitleLabel() and setSubtitle work on the new label.
    subtitle_ = limited;
}

// ---- Chips and colours -----------------------------------------------------------------------------

QLabel* makeChip(const QString& text) {
    QLabel* chip = makeLabel(text, 13, true, colors().onSecondaryContainer);
    // The object-name selector confines the style sheet to this label.
    chip->setObjectName(QStringLiteral("chip"));
    chip->setStyleSheet(QStringLiteral("QLabel#chip { background: %1; border: 1px solid %2; border-radius: 12px;"
                                       " padding: 4px 14px; }")
                            .arg(colors().secondaryContainer.name(), colors().outlineVariant.name()));
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

QColor mixColors(const QColor& color, const QColor& toward, double amount) {
    // Linear interpolation on each channel, alpha included; mixing a red of 0.2 toward 1.0 by 0.25
    // gives 0.2 + 0.8 × 0.25 = 0.4.
    const auto mix = [amount](double a, double b) { return a + (b - a) * amount; };
    return QColor::fromRgbF(float(mix(color.redF(), toward.redF())), float(mix(color.greenF(), toward.greenF())),
                            float(mix(color.blueF(), toward.blueF())), float(mix(color.alphaF(), toward.alphaF())));
}

}  // namespace kobarun
