/*
 * Builds the figure cells of the site summary on TileButton. The constructor sets the fill, border
 * and radius, then stacks the label, the value and, for a clickable cell, the action line.
 * siteSummaryCell makes a cell clickable exactly when a tap handler is given and connects the
 * handler to its clicked signal.
 */
#include "ui/pages/sites/summary_cell.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

SummaryCell::SummaryCell(const QString& label, const QString& value, const QString& actionLabel, bool emphasized,
                         bool clickable, bool warning) {
    setText(label);
    const ColorScheme& cs = colors();
    const QColor fill = emphasized ? cs.primaryContainer : cs.surface;
    // An emphasized cell gets the primary-container fill and no border; the others get the surface
    // fill with a 1-pixel outline.
    setColors(fill, emphasized ? QColor() : cs.outlineVariant, emphasized ? 0 : 1);
    setRadius(12);
    setHighlightColors(fill.darker(104), fill.darker(104));
    setInteractive(clickable);
    // Clicks take the focus as well, so the ring marks the cell last opened.
    if (clickable) setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(2);
    column->addWidget(makeLabel(label, 12, false, emphasized ? cs.onPrimaryContainer : cs.onSurfaceVariant));
    // A warning overrides emphasis for both size and colour: 15 points in the error colour,
    // against 22 or 18.
    const int size = warning ? 15 : (emphasized ? 22 : 18);
    value_ =
        makeLabel(value, size, true, warning ? cs.error : (emphasized ? cs.onPrimaryContainer : cs.onSurface), true);
    column->addWidget(value_);
    if (clickable) column->addWidget(makeLabel(actionLabel, 12, false, cs.primary, true));
    column->addStretch(1);
}

SummaryCell* siteSummaryCell(const QString& label, const QString& value, const QString& actionLabel, bool emphasized,
                             std::function<void()> onTap, bool warning) {
    // bool(onTap) ties clickability to the handler: an empty function gives a plain cell with no
    // action line and no focus.
    auto* cell = new SummaryCell(label, value, actionLabel, emphasized, bool(onTap), warning);
    if (onTap) QObject::connect(cell, &QAbstractButton::clicked, cell, std::move(onTap));
    return cell;
}

}  // namespace kobarun
