#include "TBXThemeManagerEx.h"

#include <exception>

TTBXThemeManagerEx::TTBXThemeManagerEx() {
    window_ = AllocateHWnd([this](TMessage& message) { WndProc(message); });
    Reopen();
}

TTBXThemeManagerEx::~TTBXThemeManagerEx() {
    CloseThemes();
    DeallocateHWnd(window_);
}

void TTBXThemeManagerEx::Reopen() {
    CloseThemes();
    OpenThemes();
}

void TTBXThemeManagerEx::OpenThemes() {
    themesOpen_ = false;
    if (!XPThemeLayerPresent() || !enabled_) return;
    InitXPThemes();
    xpThemesUsed_ = true;
    themesOpen_ = CanUseXPThemes();
    try {
        tabTheme_ = OpenThemeData(window_, "TAB");
    } catch (const std::exception&) {
        // Without the data the strip draws its selected tab in the plain way.
        CloseThemes();
    }
}

void TTBXThemeManagerEx::CloseThemes() {
    if (tabTheme_ != 0) {
        CloseThemeData(tabTheme_);
        tabTheme_ = 0;
    }
    themesOpen_ = false;
    if (xpThemesUsed_) {
        FreeXPThemes();
        xpThemesUsed_ = false;
    }
}

void TTBXThemeManagerEx::WndProc(TMessage& message) {
    switch (message.Msg) {
        case WM_SYSCOLORCHANGE:
        case WM_DISPLAYCHANGE:
        case WM_THEMECHANGED: Reopen(); break;
        default: break;
    }
    message.Result = DefWindowProc(window_, message.Msg, message.WParam, message.LParam);
}

// The module's one theme manager, used on the host's one UI thread only
// (no lock).
TTBXThemeManagerEx& ThemeManager() {
    // Freed with the module's statics; its window is freed through the UI
    // layer, which is safe once the window system is gone.
    static const std::unique_ptr<TTBXThemeManagerEx> manager = std::make_unique<TTBXThemeManagerEx>();
    return *manager;
}

HTHEME TabTheme() { return ThemeManager().TabTheme(); }
bool ThemesOpen() { return ThemeManager().ThemesOpen(); }
