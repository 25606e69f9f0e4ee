#pragma once
// The visual-style layer: theme data of a window class, opened for a window
// and drawn onto a canvas in the window system's own look. Only the class
// "TAB" is known. One setting switches visual styles off: then nothing can
// use them and theme data cannot be opened (0).

#include <cstdint>
#include <stdexcept>
#include <string>

#include "VelaGraphics.h"
#include "VelaMessages.h"

using HTHEME = std::uintptr_t;  // 0: none

// Tab parts and states.
constexpr int TABP_TABITEM = 1;
constexpr int TIS_NORMAL = 1;
constexpr int TIS_HOT = 2;
constexpr int TIS_SELECTED = 3;

// Opening theme data for something that is not a window.
class EXPThemeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether the system has a visual-style layer at all (it has; the setting
// below decides whether it is used).
bool XPThemeLayerPresent();
// The setting: visual styles on (the default) or off.
void SetVisualStylesEnabled(bool enabled);
bool VisualStylesEnabled();

// Users of the layer bracket their use with InitXPThemes / FreeXPThemes.
void InitXPThemes();
void FreeXPThemes();
// Visual styles are on and the layer was initialised.
bool CanUseXPThemes();

// Theme data of `classList` for `owner`: 0 while visual styles are off or
// for a class the layer does not know; raises EXPThemeError when `owner` is
// not a live window.
HTHEME OpenThemeData(HWND owner, const std::string& classList);
void CloseThemeData(HTHEME theme);
// Draws `part` in `state` filling `rect`; nothing for theme 0.
void DrawThemeBackground(HTHEME theme, TCanvas& canvas, int part, int state, const TRect& rect);

// How many theme data handles are open, and how many initialisations are
// not yet freed (for checking that users close what they open).
int OpenThemeDataCount();
int XPThemesInitCount();
