/*
 * Builds the application's look from one seed colour. schemeFromSeed derives every role from tones
 * of the seed's hue plus a few fixed colours. colors() creates that scheme once. applyTheme loads
 * the bundled fonts on its first call, then sets the Fusion style, the palette, the 14-pixel
 * default font, and a style sheet whose %names are replaced by scheme colours.
 */
#include "ui/widgets/theme.h"

#include <QApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

#include "core/output/assets.h"

namespace kobarun {

namespace {

// Same hue as the seed, chosen lightness; saturation scaled so that light tints stay calm.
QColor tone(const QColor& seed, double lightness, double saturationScale) {
    // Saturation is capped at 1. For a seed saturation of 0.6 and scale 0.55, the tone has
    // saturation 0.33 at the requested lightness.
    const QColor hsl = seed.toHsl();
    return QColor::fromHslF(hsl.hslHueF(), std::min(1.0, hsl.hslSaturationF() * saturationScale), lightness);
}

QString rgba(const QColor& c) {
    // QColor::name() drops alpha, so translucent colours are written out as rgba() with alpha to
    // three decimals.
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

QString fontFamily() {
    static QString family = QStringLiteral("Noto Sans JP");
    return family;
}

// Both files are attempted even if the first fails. A failure is only warned about and makes the
// result false.
bool loadFonts() {
    bool ok = true;
    for (const char* file : {"fonts/NotoSansJP-Regular.ttf", "fonts/NotoSansJP-Bold.ttf"}) {
        const QString path = assetFile(QString::fromLatin1(file));
        if (QFontDatabase::addApplicationFont(path) < 0) {
            qWarning().noquote() << "フォントを読み込めません:" << path;
            ok = false;
        }
    }
    return ok;
}

QString styleSheet(const ColorScheme& c) {
    QString s = QStringLiteral(R"(
QToolTip { color: %onSurface; background: %surface; border: 1px solid %outlineVariant; padding: 4px 8px; }
QDialog { background: %surface; }
QFrame#card { background: %surface; border: 1px solid %outlineVariant; border-radius: 16px; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget#scrollContent { background: transparent; }

QPushButton { min-height: 36px; padding: 0 18px; border-radius: 18px; border: 1px solid %outline;
              background: %surface; color: %primary; font-weight: bold; }
QPushButton:hover { background: %hoverPrimary; }
QPushButton:pressed { background: %pressedPrimary; }
QPushButton:focus { border: 2px solid %primary; }
QPushButton:disabled { color: %disabledText; border-color: %disabledFill; background: transparent; }
QPushButton[kind="filled"] { background: %primary; color: %onPrimary; border: none; }
QPushButton[kind="filled"]:hover { background: %primaryHover; }
QPushButton[kind="filled"]:pressed { background: %primaryPressed; }
QPushButton[kind="filled"]:focus { border: 2px solid %onPrimaryContainer; }
QPushButton[kind="filled"]:disabled { background: %disabledFill; color: %disabledText; }
QPushButton[kind="tonal"] { background: %secondaryContainer; color: %onSecondaryContainer; border: none; }
QPushButton[kind="tonal"]:hover { background: %tonalHover; }
QPushButton[kind="tonal"]:focus { border: 2px solid %primary; }
QPushButton[kind="text"] { background: transparent; border: none; padding: 0 12px; }
QPushButton[kind="text"]:hover { background: %hoverPrimary; }
QPushButton[kind="text"]:focus { background: %hoverPrimary; }
QPushButton[kind="danger"] { background: %error; color: %onError; border: none; }
QPushButton[kind="danger"]:hover { background: %errorHover; }

QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox {
    background: %surface; color: %onSurface; border: 1px solid %outline; border-radius: 8px;
    padding: 6px 10px; selection-background-color: %primaryContainer; selection-color: %onSurface; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QSpinBox:focus { border: 2px solid %primary; padding: 5px 9px; }
QLineEdit:disabled, QComboBox:disabled { color: %disabledText; border-color: %disabledFill; }
/* The list drops below the field as on Windows; Fusion's list laid over the field came out one row short. */
QComboBox { combobox-popup: 0; }
QComboBox::drop-down { border: none; width: 28px; }
QComboBox::down-arrow { image: url(:/icons/expand_more.svg); width: 18px; height: 18px; }
QComboBox QAbstractItemView { background: %surface; border: 1px solid %outlineVariant;
    selection-background-color: %primaryContainer; selection-color: %onPrimaryContainer; outline: none; }

QListWidget, QListView, QTableView, QTreeView, QTableWidget, QTreeWidget {
    background: %surface; border: 1px solid %outlineVariant; border-radius: 8px; outline: none;
    alternate-background-color: %surfaceContainer;
    selection-background-color: %primaryContainer; selection-color: %onPrimaryContainer; }
QListWidget::item, QListView::item { padding: 8px 10px; border-radius: 6px; }
QListWidget::item:hover, QListView::item:hover { background: %surfaceContainer; }
QListWidget::item:selected, QListView::item:selected { background: %primaryContainer; color: %onPrimaryContainer; }
QHeaderView::section { background: %surfaceContainer; color: %onSurfaceVariant; border: none;
    border-bottom: 1px solid %outlineVariant; padding: 6px 8px; font-weight: bold; }

QMenu { background: %surface; border: 1px solid %outlineVariant; padding: 4px; }
QMenu::item { padding: 6px 24px 6px 12px; border-radius: 4px; }
QMenu::item:selected { background: %primaryContainer; color: %onPrimaryContainer; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: %scrollHandle; border-radius: 3px; min-height: 28px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: %scrollHandle; border-radius: 3px; min-width: 28px; }
QScrollBar::handle:hover { background: %scrollHandleHover; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)");
    const QColor primaryHover = c.primary.lighter(112);
    // Replacement is plain substring replacement in this order, so each longer name must come
    // before any shorter name that is its prefix. If %surface came first, it would turn
    // "%surfaceContainer" into "#ffffffContainer".
    const QList<std::pair<QString, QString>> values = {
        {QStringLiteral("%onSurfaceVariant"), c.onSurfaceVariant.name()},
        {QStringLiteral("%onSurface"), c.onSurface.name()},
        {QStringLiteral("%surfaceContainer"), c.surfaceContainer.name()},
        {QStringLiteral("%surface"), c.surface.name()},
        {QStringLiteral("%outlineVariant"), c.outlineVariant.name()},
        {QStringLiteral("%outline"), c.outline.name()},
        {QStringLiteral("%onPrimaryContainer"), c.onPrimaryContainer.name()},
        {QStringLiteral("%primaryContainer"), c.primaryContainer.name()},
        {QStringLiteral("%primaryHover"), primaryHover.name()},
        {QStringLiteral("%primaryPressed"), c.primary.darker(115).name()},
        {QStringLiteral("%hoverPrimary"), rgba(withAlpha(c.primary, 0.08))},
        {QStringLiteral("%pressedPrimary"), rgba(withAlpha(c.primary, 0.14))},
        {QStringLiteral("%onPrimary"), c.onPrimary.name()},
        {QStringLiteral("%primary"), c.primary.name()},
        {QStringLiteral("%onSecondaryContainer"), c.onSecondaryContainer.name()},
        {QStringLiteral("%secondaryContainer"), c.secondaryContainer.name()},
        {QStringLiteral("%tonalHover"), c.secondaryContainer.darker(106).name()},
        {QStringLiteral("%disabledFill"), rgba(withAlpha(c.onSurface, 0.12))},
        {QStringLiteral("%disabledText"), rgba(withAlpha(c.onSurface, 0.38))},
        {QStringLiteral("%onError"), c.onError.name()},
        {QStringLiteral("%errorHover"), c.error.lighter(112).name()},
        {QStringLiteral("%error"), c.error.name()},
        {QStringLiteral("%scrollHandleHover"), rgba(withAlpha(c.onSurface, 0.40))},
        {QStringLiteral("%scrollHandle"), rgba(withAlpha(c.onSurface, 0.22))},
    };
    for (const auto& [key, value] : values) s.replace(key, value);
    return s;
}

// Gives the palette roles the scheme colours for whatever the style sheet does not paint. Disabled
// text in windows, fields and buttons uses the primary text colour at 38% opacity.
QPalette palette(const ColorScheme& c) {
    QPalette p;
    p.setColor(QPalette::Window, c.background);
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Base, c.surface);
    p.setColor(QPalette::AlternateBase, c.surfaceContainer);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
    p.setColor(QPalette::Button, c.surface);
    p.setColor(QPalette::ButtonText, c.onSurface);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::ToolTipBase, c.surface);
    p.setColor(QPalette::ToolTipText, c.onSurface);
    p.setColor(QPalette::Link, c.primary);
    p.setColor(QPalette::Light, c.surface);
    p.setColor(QPalette::Midlight, c.surfaceContainer);
    p.setColor(QPalette::Mid, c.outlineVariant);
    p.setColor(QPalette::Dark, c.outline);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, withAlpha(c.onSurface, 0.38));
    return p;
}

}  // namespace

// Surface and onPrimary are fixed white. The error and warning colours, plus info and dropVeil,
// are fixed too, and most other roles are tones of the seed.
ColorScheme schemeFromSeed(const QColor& seed, const QColor& background) {
    ColorScheme c;
    c.primary = seed;
    c.onPrimary = Qt::white;
    c.primaryContainer = tone(seed, 0.89, 0.55);
    c.onPrimaryContainer = tone(seed, 0.13, 1.0);
    c.secondaryContainer = tone(seed, 0.91, 0.22);
    c.onSecondaryContainer = tone(seed, 0.15, 0.35);
    c.background = background;
    c.surface = Qt::white;
    c.surfaceContainer = tone(seed, 0.955, 0.18);
    c.onSurface = tone(seed, 0.10, 0.08);
    c.onSurfaceVariant = tone(seed, 0.30, 0.08);
    c.outline = tone(seed, 0.58, 0.06);
    c.outlineVariant = tone(seed, 0.88, 0.08);
    c.error = QColor(0xBA, 0x1A, 0x1A);
    c.onError = Qt::white;
    c.errorContainer = QColor(0xFF, 0xDA, 0xD6);
    c.onErrorContainer = QColor(0x41, 0x00, 0x02);
    c.warning = QColor(0xB2, 0x6A, 0x00);
    c.info = QColor(0x15, 0x65, 0xC0);
    c.success = tone(seed, 0.32, 1.0);
    c.inverseSurface = tone(seed, 0.18, 0.06);
    c.inverseOnSurface = tone(seed, 0.95, 0.10);
    c.inversePrimary = tone(seed, 0.75, 0.60);
    c.dropVeil = QColor(0x4C, 0xAF, 0x50);
    // A 15% veil, so content shows through the drop highlight.
    c.dropVeil.setAlphaF(0.15f);
    return c;
}

const ColorScheme& colors() {
    // Created on first call, after which every caller gets the same object.
    static const ColorScheme scheme = schemeFromSeed(QColor::fromRgba(kSeedColor), QColor::fromRgba(kPageBackground));
    return scheme;
}

QColor chartSeriesColor(int index) {
    // Green, a calm blue and grey: told apart also by people who confuse red and green.
    const ColorScheme& c = colors();
    // Index 0 is the primary, 1 is the fixed blue, and every higher index shares the outline grey.
    switch (index) {
        case 0:
            return c.primary;
        case 1:
            return QColor(0x4A, 0x7F, 0xC1);
        default:
            return c.outline;
    }
}

QColor chartLineColor() { return colors().warning; }

QFont uiFont(int pixelSize, bool bold) {
    QFont f(fontFamily());
    // A pixel size, not a point size, so text keeps the pixel measures used by the layouts.
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

void applyTheme(QApplication& app) {
    // Fonts are added once per process even if applyTheme runs again. A failed load leaves Qt to
    // fall back to another family.
    static bool fontsLoaded = false;
    if (!fontsLoaded) {
        loadFonts();
        fontsLoaded = true;
    }
    // If Fusion is unavailable, the current style stays.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(style);
    app.setPalette(palette(colors()));
    app.setFont(uiFont(14));
    // Set last, on top of the palette and font set just above, so its rules take precedence.
    app.setStyleSheet(styleSheet(colors()));
}

}  // namespace kobarun
