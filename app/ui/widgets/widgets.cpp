/*
 * Factories for the shared widgets, each returned new and unparented unless a parent is passed.
 * Buttons get their look from a "kind" string property that the style sheet matches on, and their
 * icon colour from the same kind. Labels use the UI font and can carry their own text colour.
 * Cards, scroll areas and dividers fix their margins, frames and background behaviour here, so
 * every page that uses them looks alike.
 */
#include "ui/widgets/widgets.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/widgets/icons.h"
#include "ui/widgets/theme.h"

namespace kobarun {

namespace {

QString kindName(ButtonKind kind) {
    switch (kind) {
        case ButtonKind::filled:
            return QStringLiteral("filled");
        case ButtonKind::tonal:
            return QStringLiteral("tonal");
        case ButtonKind::outlined:
            return QStringLiteral("outlined");
        case ButtonKind::text:
            return QStringLiteral("text");
        case ButtonKind::danger:
            return QStringLiteral("danger");
    }
    // Reached only for a value outside the listed enumerators; it falls back to the ordinary look.
    return QStringLiteral("outlined");
}

QColor iconColor(ButtonKind kind) {
    switch (kind) {
        case ButtonKind::filled:
            return colors().onPrimary;
        case ButtonKind::danger:
            return colors().onError;
        case ButtonKind::tonal:
            return colors().onSecondaryContainer;
        // Outlined and text buttons, and any other kind, draw their icon in the primary colour.
        default:
            return colors().primary;
    }
}

}  // namespace

void setButtonKind(QPushButton* button, ButtonKind kind) {
    button->setProperty("kind", kindName(kind));
    // With autoDefault off, a focused button in a dialog does not become the dialog's default
    // button for Enter.
    button->setAutoDefault(false);
    // The stylesheet matches on the property: make it look again.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

QPushButton* makeButton(const QString& text, ButtonKind kind, const QString& iconName, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    if (!iconName.isEmpty()) {
        b->setIcon(icon(iconName, iconColor(kind)));
        b->setIconSize(QSize(18, 18));
    }
    b->setCursor(Qt::PointingHandCursor);
    setButtonKind(b, kind);
    return b;
}

QLabel* makeLabel(const QString& text, int pixelSize, bool bold, const QColor& color, bool wrap) {
    auto* l = new QLabel(text);
    l->setFont(uiFont(pixelSize, bold));
    l->setTextFormat(Qt::PlainText);
    if (color.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, color);
        l->setPalette(p);
        // Inside a button a label would otherwise paint in the button's text colour.
        l->setForegroundRole(QPalette::WindowText);
    }
    l->setWordWrap(wrap);
    return l;
}

QFrame* card(const QString& title, QWidget* child) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("card"));
    // Lets the style sheet's background for the "card" object name be drawn on the frame.
    frame->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);
    if (!title.isEmpty()) {
        QLabel* heading = makeLabel(title, 18, true, colors().onSurface, true);
        heading->setObjectName(QStringLiteral("cardTitle"));
        layout->addWidget(heading);
    }
    // A null child gives a card with only its title, or an empty one.
    if (child) layout->addWidget(child);
    return frame;
}

QScrollArea* scrollArea(QWidget* content) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // The content is stretched to the viewport width and scrolls only vertically.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    if (content) {
        // A name is given only when the content has none, so style sheets can target it without
        // overriding a caller's name.
        if (content->objectName().isEmpty()) content->setObjectName(QStringLiteral("scrollContent"));
        area->setWidget(content);
        content->setAutoFillBackground(false);  // after setWidget, which turns it on
    }
    return area;
}

QFrame* divider(bool vertical) {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::NoFrame);
    // The line is drawn by filling the background in the Window role, recoloured to
    // outlineVariant, at a fixed thickness of 1 px.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, colors().outlineVariant);
    line->setPalette(p);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

}  // namespace kobarun
