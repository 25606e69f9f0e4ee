/*
 * Provides a small visual-style layer that draws tabs itself with canvas calls. Its state sits in
 * one shared record: the on/off setting, the count of initialisations and the open handles. A
 * caller opens theme data, draws with the handle and closes it. Opening depends on the setting but
 * not on the count, which matters to CanUseXPThemes.
 */
#include "TBXUxThemes.h"

#include <map>
#include <string>

#include "VelaText.h"

namespace {

struct TLayerState {
    bool enabled = true;
    int initCount = 0;
    // Handles start at 1 because 0 means none, and the number only grows, so a closed handle does
    // not come to name later theme data.
    HTHEME next = 1;
    std::map<HTHEME, std::string> open;
};

TLayerState& Layer() {
    static TLayerState state;
    return state;
}

bool SameClass(const std::string& a, const char* b) { return SameTextAscii(a, b); }

void Line(TCanvas& canvas, TColor color, int x1, int y1, int x2, int y2) {
    canvas.Pen.Color = color;
    canvas.Pen.Style = psSolid;
    canvas.Pen.Width = 1;
    canvas.MoveTo(x1, y1);
    canvas.LineTo(x2, y2);
}

// A tab with rounded upper corners; the selected one light, with an accent
// along its top.
void DrawTab(TCanvas& canvas, int state, const TRect& r) {
    if (r.IsEmpty()) return;
    const TColor border = RGBColor(145, 155, 156);
    const TColor face = state == TIS_SELECTED ? RGBColor(252, 252, 254) : RGBColor(236, 236, 230);
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = face;
    canvas.FillRect(Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom));
    // For a rectangle 0,0,60,20 the sides run at x 0 and 59 from y 2 down and the top starts at x
    // 2; the single pixels at (1,1) and (58,1) round the corners. The bottom gets no border.
    Line(canvas, border, r.Left, r.Bottom, r.Left, r.Top + 2);
    Line(canvas, border, r.Left + 2, r.Top, r.Right - 2, r.Top);
    Line(canvas, border, r.Right - 1, r.Top + 2, r.Right - 1, r.Bottom);
    canvas.SetPixel(r.Left + 1, r.Top + 1, border);
    canvas.SetPixel(r.Right - 2, r.Top + 1, border);
    if (state == TIS_SELECTED || state == TIS_HOT) {
        const TColor accent = state == TIS_SELECTED ? RGBColor(255, 200, 60) : RGBColor(255, 220, 140);
        Line(canvas, accent, r.Left + 2, r.Top + 1, r.Right - 2, r.Top + 1);
        Line(canvas, accent, r.Left + 1, r.Top + 2, r.Right - 1, r.Top + 2);
    }
}

}  // namespace

bool XPThemeLayerPresent() { return true; }

void SetVisualStylesEnabled(bool enabled) { Layer().enabled = enabled; }
bool VisualStylesEnabled() { return Layer().enabled; }

void InitXPThemes() { ++Layer().initCount; }

// An extra call is ignored, so the count cannot drop below zero and cancel a later InitXPThemes.
void FreeXPThemes() {
    if (Layer().initCount > 0) --Layer().initCount;
}

bool CanUseXPThemes() { return Layer().enabled && Layer().initCount > 0; }

HTHEME OpenThemeData(HWND owner, const std::string& classList) {
    // Checked before the setting, so a dead window raises the error even while visual styles are
    // off.
    if (!IsWindow(owner)) throw EXPThemeError("Invalid window handle");
    TLayerState& layer = Layer();
    if (!layer.enabled || !SameClass(classList, "TAB")) return 0;
    const HTHEME theme = layer.next++;
    layer.open.emplace(theme, classList);
    return theme;
}

void CloseThemeData(HTHEME theme) { Layer().open.erase(theme); }

void DrawThemeBackground(HTHEME theme, TCanvas& canvas, int part, int state, const TRect& rect) {
    if (Layer().open.count(theme) == 0 || part != TABP_TABITEM) return;
    DrawTab(canvas, state, rect);
}

int OpenThemeDataCount() { return static_cast<int>(Layer().open.size()); }
int XPThemesInitCount() { return Layer().initCount; }
