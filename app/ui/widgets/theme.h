#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

namespace kobarun {

// The program's title, also the main window's.
inline QString appTitle() { return QStringLiteral("ハナモク！ PC管理"); }

// The colours of the program, derived from the seed colour (a calm dark green) in the manner of a
// Material colour scheme. Widgets take their colours from here, never from literals.
struct ColorScheme {
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;  // selected rail item, selections, soft highlights
    QColor onPrimaryContainer;
    QColor secondaryContainer;  // tonal buttons, chips
    QColor onSecondaryContainer;
    QColor background;        // page background
    QColor surface;           // cards, header, rail, dialogs
    QColor surfaceContainer;  // hovered rows, table headers, quiet fills
    QColor onSurface;         // text
    QColor onSurfaceVariant;  // secondary text, icons
    QColor outline;           // field borders
    QColor outlineVariant;    // dividers, card borders
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor warning;  // amber for "needs attention" marks
    QColor info;     // blue: Saturdays in calendars, informational marks
    QColor success;
    QColor inverseSurface;  // snack bar
    QColor inverseOnSurface;
    QColor inversePrimary;  // snack bar action
    QColor dropVeil;        // green at 15 % over the content while files are dragged
};

inline constexpr unsigned kSeedColor = 0xFF087F5B;
inline constexpr unsigned kPageBackground = 0xFFF5F7F6;

ColorScheme schemeFromSeed(const QColor& seed, const QColor& background);
const ColorScheme& colors();

// Colours of chart series in series order (the program's green first), and of a line drawn over bars.
QColor chartSeriesColor(int index);
QColor chartLineColor();

// Noto Sans JP at a pixel size (logical units); the families are loaded by applyTheme.
QFont uiFont(int pixelSize, bool bold = false);

// Loads the fonts, and sets the style, palette, stylesheet and locale of the application. Idempotent.
void applyTheme(QApplication& app);

}  // namespace kobarun
