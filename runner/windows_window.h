#pragma once

#include <optional>

// Windows only (the functions exist only in Windows builds). Free of Qt.
namespace kobarun::win {

// "AppsUseLightTheme" under HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize:
// true = light, false = dark; none when it cannot be read.
std::optional<bool> appsUseLightTheme();

// Sets the immersive dark mode attribute (20) of the window from the setting above: dark title bar when
// the apps use the dark theme. Changes nothing when the setting cannot be read.
void applyTitleBarTheme(void* hwnd);

// True for the messages after which the theme must be applied again: WM_SETTINGCHANGE for
// "ImmersiveColorSet", WM_DWMCOLORIZATIONCOLORCHANGED, WM_THEMECHANGED. `msg` is a MSG*.
bool isThemeChangeMessage(const void* msg);

// Lets the running program bring its window to the front when a second start hands it files.
void allowAnyProcessToTakeForeground();

}  // namespace kobarun::win
