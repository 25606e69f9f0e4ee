/*
 * Holds the current theme, paints the default look and tells subscribers when the theme changes. A
 * null current pointer stands for the built-in default, so CurrentTheme has an object to return
 * from the start. SetCurrentTheme notifies around the switch: handlers of the first message still
 * see the old theme, those of the second the new one.
 */
#include "TBXThemes.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

TTBXTheme& DefaultTheme() {
    static TTBXTheme theme;
    return theme;
}

TTBXTheme* current = nullptr;

struct TSubscription {
    const TObject* listener;
    TThemeNotifyEvent handler;
};

std::vector<TSubscription>& Subscriptions() {
    static std::vector<TSubscription> subscriptions;
    return subscriptions;
}

// Works from a copy of the listeners and looks each one up again before its call: one removed
// meanwhile is skipped, and one newly added waits for the next notification.
void Notify(int code) {
    // A handler may unsubscribe (or free another subscriber) while it runs.
    std::vector<const TObject*> listeners;
    for (const TSubscription& s : Subscriptions()) listeners.push_back(s.listener);
    for (const TObject* listener : listeners) {
        auto& list = Subscriptions();
        auto it = std::find_if(list.begin(), list.end(), [&](const TSubscription& s) { return s.listener == listener; });
        if (it == list.end() || !it->handler) continue;
        // The handler is copied because unsubscribing from inside it would destroy the stored
        // function while it runs.
        TThemeNotifyEvent handler = it->handler;
        TMessage message{TBM_THEMECHANGE, static_cast<std::uintptr_t>(code), 0, 0};
        handler(message);
    }
}

}  // namespace

void TTBXTheme::PaintBackgnd(TCanvas& canvas, const TRect& rect, TColor color, int viewType) {
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = color == clNone || color == clDefault ? GetViewColor(viewType) : color;
    canvas.FillRect(rect);
}

void TTBXTheme::PaintImage(TCanvas& canvas, const TRect& rect, const TTBXItemInfo& item, const TImageList& images,
                           int index) {
    // An image 16 wide in a rectangle 24 wide starts 4 in from the left; a larger image gets a
    // negative offset and overhangs both sides.
    const int x = rect.Left + (rect.Width() - images.Width()) / 2;
    const int y = rect.Top + (rect.Height() - images.Height()) / 2;
    images.Draw(canvas, x, y, index, item.Enabled);
}

void TTBXTheme::PaintCaption(TCanvas& canvas, const TRect& rect, const TTBXItemInfo& item,
                             const std::string& caption, unsigned format) {
    canvas.Brush.Style = bsClear;
    canvas.Font.Color = item.Enabled ? clBtnText : clGrayText;
    TRect r = rect;
    canvas.DrawText(caption, r, format);
}

// A shadow line with a highlight line beside it looks engraved. For Top 0 and Bottom 28, y is 13,
// so the pair takes rows 13 and 14 around the middle.
void TTBXTheme::PaintSeparator(TCanvas& canvas, const TRect& rect, const TTBXItemInfo&, bool horizontal) {
    canvas.Pen.Style = psSolid;
    canvas.Pen.Width = 1;
    if (horizontal) {
        const int y = (rect.Top + rect.Bottom) / 2 - 1;
        canvas.Pen.Color = clBtnShadow;
        canvas.MoveTo(rect.Left, y);
        canvas.LineTo(rect.Right, y);
        canvas.Pen.Color = clBtnHighlight;
        canvas.MoveTo(rect.Left, y + 1);
        canvas.LineTo(rect.Right, y + 1);
    } else {
        const int x = (rect.Left + rect.Right) / 2 - 1;
        canvas.Pen.Color = clBtnShadow;
        canvas.MoveTo(x, rect.Top);
        canvas.LineTo(x, rect.Bottom);
        canvas.Pen.Color = clBtnHighlight;
        canvas.MoveTo(x + 1, rect.Top);
        canvas.LineTo(x + 1, rect.Bottom);
    }
}

TColor TTBXTheme::GetViewColor(int) const { return clBtnFace; }

TTBXTheme& CurrentTheme() { return current ? *current : DefaultTheme(); }

void SetCurrentTheme(TTBXTheme* theme) {
    // The default is stored as null, so passing it by address while it is already current counts
    // as no change and notifies nobody.
    if (theme == &DefaultTheme()) theme = nullptr;
    if (theme == current) return;
    Notify(TSC_BEFOREVIEWCHANGE);
    current = theme;
    Notify(TSC_VIEWCHANGE);
}

void AddThemeNotification(const TObject* listener, TThemeNotifyEvent handler) {
    if (!listener) return;
    RemoveThemeNotification(listener);
    Subscriptions().push_back({listener, std::move(handler)});
}

void RemoveThemeNotification(const TObject* listener) {
    std::erase_if(Subscriptions(), [&](const TSubscription& s) { return s.listener == listener; });
}
