#pragma once
// Keeps the visual-style data of the window class "TAB" open for the image
// tab strip, which draws its selected tab with it, and reopens it whenever
// the system reports a change of the visual style, the system colours or
// the display.

#include <memory>
#include <vector>

#include "TBXUxThemes.h"
#include "VelaMessages.h"

class TTBXThemeManagerEx {
public:
    TTBXThemeManagerEx();
    // Closes the theme data and frees the hidden window.
    ~TTBXThemeManagerEx();
    TTBXThemeManagerEx(const TTBXThemeManagerEx&) = delete;
    TTBXThemeManagerEx& operator=(const TTBXThemeManagerEx&) = delete;

    bool Enabled() const { return enabled_; }
    // Whether this manager initialised the visual-style layer when it last
    // opened the data (each initialisation is freed by CloseThemes).
    bool XPThemesUsed() const { return xpThemesUsed_; }
    HWND Window() const { return window_; }
    // The "TAB" theme data; 0 when none is open.
    HTHEME TabTheme() const { return tabTheme_; }
    // True while TabTheme was opened through the visual-style layer.
    bool ThemesOpen() const { return themesOpen_; }

    void Reopen();
    void OpenThemes();
    void CloseThemes();
    // The hidden window's procedure.
    void WndProc(TMessage& message);

private:
    bool enabled_ = true;
    bool xpThemesUsed_ = false;
    bool themesOpen_ = false;
    HTHEME tabTheme_ = 0;
    std::vector<void*> listeners_;  // nothing registers in it yet
    HWND window_ = 0;
};

// The module's one manager, made on first use and freed when the module is
// unloaded.
TTBXThemeManagerEx& ThemeManager();
HTHEME TabTheme();
bool ThemesOpen();
