#pragma once
// The current theme: what paints toolbar-like controls (backgrounds,
// images, captions, separators) and the colours they show. Controls that
// follow the theme subscribe to its change notification.

#include <functional>
#include <string>

#include "VelaComCtrls.h"
#include "VelaGraphics.h"
#include "VelaMessages.h"

// View types: what kind of surface is painted.
constexpr int VT_TOOLBAR = 0x1000;       // a toolbar's own surface (its view colour)
constexpr int VT_TOOLBAR_BACK = 0x1001;  // the background behind a toolbar's items

// The theme-change notification: Msg TBM_THEMECHANGE, WParam one of the TSC_ codes.
constexpr unsigned TBM_THEMECHANGE = 0x053A;
constexpr int TSC_BEFOREVIEWCHANGE = 1;  // the theme is about to change
constexpr int TSC_VIEWCHANGE = 3;        // the theme changed: colours and looks are new

// How an item is to be painted.
struct TTBXItemInfo {
    int ViewType = VT_TOOLBAR;
    bool Enabled = true;
    bool Selected = false;
};

class TTBXTheme {
public:
    TTBXTheme() = default;
    virtual ~TTBXTheme() = default;
    TTBXTheme(const TTBXTheme&) = delete;
    TTBXTheme& operator=(const TTBXTheme&) = delete;

    virtual std::string Name() const { return "Default"; }
    // Fills `rect` as the background of `viewType`; clNone: the view colour.
    virtual void PaintBackgnd(TCanvas& canvas, const TRect& rect, TColor color, int viewType);
    // Draws image `index` of `images` centred in `rect`, greyed when the item is disabled.
    virtual void PaintImage(TCanvas& canvas, const TRect& rect, const TTBXItemInfo& item, const TImageList& images,
                            int index);
    // Draws a caption into `rect` with the DrawText `format`, in the colour of the item's state.
    virtual void PaintCaption(TCanvas& canvas, const TRect& rect, const TTBXItemInfo& item,
                              const std::string& caption, unsigned format);
    // A separator line through the middle of `rect`, across when `horizontal`.
    virtual void PaintSeparator(TCanvas& canvas, const TRect& rect, const TTBXItemInfo& item, bool horizontal);
    virtual TColor GetViewColor(int viewType) const;
};

// The theme in use; the built-in default unless another was set.
TTBXTheme& CurrentTheme();
// Makes `theme` current (nullptr: the default); the caller keeps it alive
// while it is current. Subscribers hear TSC_BEFOREVIEWCHANGE, then TSC_VIEWCHANGE.
void SetCurrentTheme(TTBXTheme* theme);

using TThemeNotifyEvent = std::function<void(TMessage& message)>;
// Subscribes `listener` (one subscription per listener; a second replaces the first).
void AddThemeNotification(const TObject* listener, TThemeNotifyEvent handler);
void RemoveThemeNotification(const TObject* listener);
