#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kobarun {

// A Material icon from the compiled resource ":/icons/<name>.svg" (names as in app/assets/icons.txt),
// painted in one colour at whatever size and pixel ratio it is drawn (crisp on every monitor).
// The disabled mode is drawn faded. Without a colour: the secondary text colour.
QIcon icon(const QString& name, const QColor& color);
QIcon icon(const QString& name);

// The same icon as a pixmap of `logicalSize` × `logicalSize` for a device pixel ratio.
QPixmap iconPixmap(const QString& name, int logicalSize, const QColor& color, qreal devicePixelRatio = 1.0);

}  // namespace kobarun
