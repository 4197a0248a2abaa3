/*
 * Matches a window's title bar to the user's app theme by reading the AppsUseLightTheme registry
 * value. It then sets the DWM immersive dark mode attribute to its opposite. It also tells which
 * window messages mean the theme should be applied again. A last function lets any process bring a
 * window to the front.
 */
#ifdef _WIN32

#include "windows_window.h"

// windows.h first: the other Windows headers rely on what it declares.
#include <windows.h>

#include <dwmapi.h>

#include <cwchar>

namespace kobarun::win {

namespace {
constexpr DWORD kImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
}

std::optional<bool> appsUseLightTheme() {
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    // A missing value or one that is not a DWORD gives no answer, so applyTitleBarTheme leaves the
    // window as it is.
    if (status != ERROR_SUCCESS) return std::nullopt;
    return value != 0;
}

void applyTitleBarTheme(void* hwnd) {
    if (!hwnd) return;
    const std::optional<bool> light = appsUseLightTheme();
    if (!light) return;
    // Inverted: a light theme (true) turns dark mode off.
    const BOOL dark = *light ? FALSE : TRUE;
    DwmSetWindowAttribute(static_cast<HWND>(hwnd), kImmersiveDarkMode, &dark, sizeof dark);
}

bool isThemeChangeMessage(const void* msg) {
    const MSG* m = static_cast<const MSG*>(msg);
    if (!m) return false;
    switch (m->message) {
        case WM_DWMCOLORIZATIONCOLORCHANGED:
        case WM_THEMECHANGED:
            return true;
        case WM_SETTINGCHANGE: {
            // For WM_SETTINGCHANGE, lParam may point to the name of the changed area or be null,
            // hence the check before comparing.
            const auto* area = reinterpret_cast<const wchar_t*>(m->lParam);
            return area && std::wcscmp(area, L"ImmersiveColorSet") == 0;
        }
        default:
            return false;
    }
}

// ASFW_ANY grants every process the right to set the foreground window.
void allowAnyProcessToTakeForeground() { AllowSetForegroundWindow(ASFW_ANY); }

}  // namespace kobarun::win

#endif  // _WIN32
