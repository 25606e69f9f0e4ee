/*
 * Keeps a row of tabs, lays it out from measured caption widths, and paints and scrolls it. An
 * item setter reports to its collection, which holds the report back while an update is open and
 * otherwise calls the strip's ItemsChanged; that repairs the selected index, lays the row out
 * again and repaints. LayoutNow decides which tabs have a place and whether the scroller shows,
 * and hit testing and painting read its results from paintFirst_, lastPlaced_ and the items'
 * tabLeft_ and tabWidth_. Clicks, accelerator keys, scripts and the scroller choose a tab through
 * SetTabIndex, where OnChanging can refuse.
 */
#include "TBXImageTabSet.h"

#include <algorithm>
#include <stdexcept>

#include "ListIndexError.h"
#include "TBXThemeManagerEx.h"
#include "TBXThemes.h"
#include "VelaApplication.h"

// ---------------------------------------------------------------- TTabItem

TTabItem::TTabItem(TTabCollection* collection) : collection_(collection) {}

int TTabItem::Index() const { return collection_ ? collection_->IndexOf(this) : -1; }

void TTabItem::Changed() {
    if (collection_) collection_->Changed(this);
}

// Writes the fields directly instead of through the setters, so the strip hears of one change,
// from EndUpdate, and not of one per field.
void TTabItem::Assign(const TTabItem& source) {
    if (&source == this) return;
    if (collection_) collection_->BeginUpdate();
    caption_ = source.caption_;
    color_ = source.color_;
    enabled_ = source.enabled_;
    hint_ = source.hint_;
    imageIndex_ = source.imageIndex_;
    tag_ = source.tag_;
    visible_ = source.visible_;
    // The place in the row is not copied: it belongs to the strip that laid out the source item.
    ResetLayout();
    Changed();
    if (collection_) collection_->EndUpdate();
}

std::string TTabItem::GetDisplayName() const { return caption_.empty() ? std::string("TTabItem") : caption_; }

void TTabItem::SetCaption(const std::string& v) {
    if (v == caption_) return;
    caption_ = v;
    Changed();
}

void TTabItem::SetColor(TColor v) {
    if (v == color_) return;
    color_ = v;
    Changed();
}

void TTabItem::SetEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    Changed();
}

void TTabItem::SetHint(const std::string& v) {
    if (v == hint_) return;
    hint_ = v;
    Changed();
}

void TTabItem::SetImageIndex(int v) {
    if (v == imageIndex_) return;
    imageIndex_ = v;
    // Without an image list the index has no effect on widths or painting, so it is stored and the
    // strip is not told.
    if (collection_ && collection_->Owner() && collection_->Owner()->Images()) Changed();
}

void TTabItem::SetVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    Changed();
}

// ---------------------------------------------------------------- TTabCollection

TTabItem* TTabCollection::Items(int index) const {
    // Count() itself is out of range here; callers that want to append go through Insert.
    if (index < 0 || index >= Count())
        throw EListIndexError(index);
    return items_[static_cast<std::size_t>(index)].get();
}

TTabItem* TTabCollection::Add() { return Insert(Count()); }

// The open update makes the strip see the new item once, already with its caption, instead of
// first measuring an empty tab.
TTabItem* TTabCollection::Add(const std::string& caption) {
    BeginUpdate();
    TTabItem* item = Add();
    item->SetCaption(caption);
    EndUpdate();
    return item;
}

// An index outside the list is moved to the nearest end: with 3 items, 10 appends at 3 and -2
// inserts at 0. The returned pointer stays good when later inserts shift the list, because the
// list holds the items by unique_ptr.
TTabItem* TTabCollection::Insert(int index) {
    index = std::clamp(index, 0, Count());
    items_.insert(items_.begin() + index, std::make_unique<TTabItem>(this));
    TTabItem* item = items_[static_cast<std::size_t>(index)].get();
    Changed(nullptr);
    return item;
}

void TTabCollection::Delete(int index) {
    // Called for its range check: it throws before erase could be given an iterator outside the
    // list.
    Items(index);
    items_.erase(items_.begin() + index);
    Changed(nullptr);
}

void TTabCollection::Clear() {
    // The selection goes first, while the items still exist, because SetTabIndex lays out the row.
    // Passing -1 skips OnChanging, so clearing cannot be refused, but OnChange still fires if a
    // tab was selected. An open update does not delay this call.
    if (owner_) owner_->SetTabIndex(-1);
    if (items_.empty()) return;
    items_.clear();
    Changed(nullptr);
}

int TTabCollection::IndexOf(const TTabItem* item) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<std::size_t>(i)].get() == item) return i;
    return -1;
}

void TTabCollection::EndUpdate() {
    // The first test lets a surplus EndUpdate pass without driving the count below zero, which
    // would block later notifications. Closing the outermost update notifies even if nothing was
    // changed in between.
    if (updateCount_ > 0 && --updateCount_ == 0) Update(nullptr);
}

void TTabCollection::Changed(TTabItem* item) {
    if (updateCount_ == 0) Update(item);
}

// Makes new items and copies the values into them, so the two collections share none. The strip
// lays out once at the end, and ItemsChanged then selects the first tab that can be selected,
// since Clear left the index at -1.
void TTabCollection::Assign(const TTabCollection& source) {
    if (&source == this) return;
    BeginUpdate();
    Clear();
    for (const auto& item : source.items_) Add()->Assign(*item);
    EndUpdate();
}

// Which item changed makes no difference: one new width can move the tabs after it, so the strip
// redoes the whole row.
void TTabCollection::Update(TTabItem*) {
    if (owner_) owner_->ItemsChanged();
}

// ---------------------------------------------------------------- colours and options

void TTabColors::Assign(const TTabColors& source) {
    highlight_ = source.highlight_;
    highlightDark_ = source.highlightDark_;
    shadow_ = source.shadow_;
    shadowDark_ = source.shadowDark_;
    Changed();
}

void TTabColors::Changed() {
    if (OnChange) OnChange();
}

TTabOptions::TTabOptions() : borderColors_(std::make_unique<TTabColors>()) {
    // A colour change is passed on as an options change. The callback holds this object's address,
    // so the object must stay where it was built.
    borderColors_->OnChange = [this] { Changed(); };
}

void TTabOptions::Assign(const TTabOptions& source) {
    if (&source == this) return;
    // The colours are copied into this object's own colours; a change of
    // one strip's colours never reaches another strip.
    const auto notify = std::move(borderColors_->OnChange);
    // With the callback off, copying the colours stays silent; otherwise the strip would lay out
    // and repaint while the margins still had their old values.
    borderColors_->OnChange = nullptr;
    borderColors_->Assign(*source.borderColors_);
    borderColors_->OnChange = notify;
    changeOnScroll_ = source.changeOnScroll_;
    enableXPStyles_ = source.enableXPStyles_;
    leftMargin_ = source.leftMargin_;
    rightMargin_ = source.rightMargin_;
    tabMargin_ = source.tabMargin_;
    Changed();
}

void TTabOptions::Changed() {
    if (OnChange) OnChange();
}

// ---------------------------------------------------------------- TTBXImageTabSet

TTBXImageTabSet::TTBXImageTabSet(TComponent* owner)
    : TCustomControl(owner),
      imageLink_(std::make_unique<TChangeLink>()),
      items_(std::make_unique<TTabCollection>(this)),
      options_(std::make_unique<TTabOptions>()) {
    SetBounds(Left(), Top(), 300, 23);
    // The base setter is named outright to pass by this class's own SetColor, which also looks up
    // the theme colour and repaints; the constructor does the lookup further down, once the parts
    // are in place.
    TCustomControl::SetColor(clNone);
    // The width of the image list is part of each tab's width, so a change in the list needs a new
    // layout and not just a repaint.
    imageLink_->OnChange = [this](TObject*) {
        LayoutNow();
        Invalidate();
    };
    options_->OnChange = [this] {
        LayoutNow();
        ScrollToActive();
        Invalidate();
    };
    // The strip passes itself as the owner, and its destructor only detaches the click handler.
    scroller_ = new TTabScroller(this);
    scroller_->SetOrientation(udHorizontal);
    scroller_->SetVisible(false);
    scroller_->SetBounds(Width() - kScrollerWidth, 0, kScrollerWidth, kScrollerHeight);
    scroller_->SetMin(0);
    scroller_->SetMax(0);
    scroller_->SetPosition(0);
    scroller_->SetParent(this);
    scroller_->OnClick = [this](TObject*, TUDBtnType button) { ScrollerClick(button); };
    // The default measurer uses the strip's font. DT_CALCRECT makes DrawText compute the rectangle
    // without drawing, and DT_PREFIX keeps the ampersand of an accelerator out of the width,
    // matching the flags PaintTab draws with.
    measurer_ = [this](const std::string& caption) {
        TCanvas& canvas = Canvas();
        canvas.Font = Font();
        TRect r = Rect(0, 0, 0, 0);
        canvas.DrawText(caption, r, DT_CALCRECT | DT_SINGLELINE | DT_PREFIX);
        return r.Width();
    };
    UpdateViewColor();
    AddThemeNotification(this, [this](TMessage& message) {
        // viewColor_ is a stored copy of a theme colour, so it has to be fetched again when the
        // theme's view changes; other theme messages are ignored.
        if (message.WParam != static_cast<std::uintptr_t>(TSC_VIEWCHANGE)) return;
        UpdateViewColor();
        Invalidate();
    });
}

// Outside links are cut first: the image list must drop imageLink_ before that object dies with
// the strip. The handlers are emptied next, so that nothing in the teardown calls user code.
TTBXImageTabSet::~TTBXImageTabSet() {
    RemoveThemeNotification(this);
    if (images_) {
        images_->UnRegisterChanges(imageLink_.get());
        RemoveFreeNotification(images_);
        images_ = nullptr;
    }
    OnChange = nullptr;
    OnChanging = nullptr;
    // The items go without asking the (half-destroyed) strip anything.
    items_ = std::make_unique<TTabCollection>(nullptr);
    scroller_->OnClick = nullptr;
}

// Registers for two different things: RegisterChanges reports edits to the list, FreeNotification
// reports its destruction, which Notification answers by setting the list to null. Both are undone
// on the old list before the pointer is replaced.
void TTBXImageTabSet::SetImages(TImageList* images) {
    if (images == images_) return;
    if (images_) {
        images_->UnRegisterChanges(imageLink_.get());
        RemoveFreeNotification(images_);
    }
    images_ = images;
    if (images_) {
        images_->RegisterChanges(imageLink_.get());
        FreeNotification(images_);
    }
    LayoutNow();
    Invalidate();
}

void TTBXImageTabSet::Notification(TComponent* component, TOperation operation) {
    TCustomControl::Notification(component, operation);
    if (operation == opRemove && component == images_) SetImages(nullptr);
}

void TTBXImageTabSet::SetTabHeight(int value) {
    if (value == tabHeight_) return;
    // A value above the strip's height is cut to that height, as 40 becomes 23 in a strip 23 high;
    // other values are raised to at least kMinHeight. Tab widths do not depend on the height, so a
    // repaint is enough.
    tabHeight_ = Height() < value ? Height() : std::max(value, kMinHeight);
    Invalidate();
}

void TTBXImageTabSet::SetTabPosition(TTabPosition value) {
    if (value == tabPosition_) return;
    tabPosition_ = value;
    Invalidate();
}

void TTBXImageTabSet::SetColor(TColor color) {
    TCustomControl::SetColor(color);
    UpdateViewColor();
    Invalidate();
}

void TTBXImageTabSet::UpdateViewColor() {
    const TColor color = Color();
    // clNone and clDefault stand for "no colour of its own", and the theme's toolbar colour is
    // used.
    viewColor_ = color != clNone && color != clDefault ? color : CurrentTheme().GetViewColor(VT_TOOLBAR);
}

// Range, enabled and visible are tested before the handler, so OnChanging is asked only about tabs
// that could be selected. With no handler the answer is yes.
bool TTBXImageTabSet::CanChange(int index) {
    if (index < 0 || index >= items_->Count()) return false;
    const TTabItem* item = items_->Items(index);
    if (!item->Enabled() || !item->Visible()) return false;
    bool allow = true;
    if (OnChanging) OnChanging(this, index, allow);
    return allow;
}

// Looks from n to the end and then wraps to the start. With 4 tabs, n = 2 and tabs 2 and 3
// disabled, it tries 2, 3, 0 and so returns 0 if that one is free. The result is -1 when no tab
// qualifies.
int TTBXImageTabSet::NextSelectable(int n) const {
    auto selectable = [this](int i) {
        const TTabItem* item = items_->Items(i);
        return item->Enabled() && item->Visible();
    };
    for (int i = std::max(n, 0); i < items_->Count(); ++i)
        if (selectable(i)) return i;
    for (int i = 0; i <= n && i < items_->Count(); ++i)
        if (selectable(i)) return i;
    return -1;
}

// Setting the current index again raises no events. -1 means no selection and skips CanChange, so
// it cannot be refused. OnChange comes after the scrolling, so its handler finds the row laid out
// with the new tab in view where it fits.
void TTBXImageTabSet::SetTabIndex(int value) {
    if (value == tabIndex_) return;
    if (value != -1 && !CanChange(value)) return;
    tabIndex_ = value;
    // When the row overflows, the layout inside ScrollToActive sets this position again, to the
    // first shown tab unless ChangeOnScroll is on.
    scroller_->SetPosition(value);
    ScrollToActive();
    DoChange();
    Invalidate();
}

void TTBXImageTabSet::DoChange() {
    if (OnChange) OnChange(this, tabIndex_);
}

int TTBXImageTabSet::GetImageIndex(int index) {
    int image = index >= 0 && index < items_->Count() ? items_->Items(index)->ImageIndex() : -1;
    // The handler is also called when the item has no image, and may supply one.
    if (OnGetImageIndex) OnGetImageIndex(this, index, image);
    return image;
}

void TTBXImageTabSet::MeasureTab(int index, int& width) {
    if (OnMeasureTab) OnMeasureTab(this, index, width);
}

void TTBXImageTabSet::SetTextMeasurer(TTabTextMeasurer measurer) {
    // TabContentWidth calls measurer_ without a test, so an empty function must not replace the
    // working one.
    if (!measurer) return;
    measurer_ = std::move(measurer);
    LayoutNow();
    ScrollToActive();
}

void TTBXImageTabSet::ItemsChanged() {
    const int count = items_->Count();
    // If no tab can be selected, NextSelectable returns -1, which equals the current index, and
    // SetTabIndex does nothing.
    if (count > 0 && tabIndex_ == -1) {
        SetTabIndex(NextSelectable(0));
    } else if (tabIndex_ >= count ||
               (tabIndex_ >= 0 && !(items_->Items(tabIndex_)->Enabled() && items_->Items(tabIndex_)->Visible()))) {
        // The selected tab went away or can no longer be selected.
        SetTabIndex(NextSelectable(tabIndex_));
        // Example: of 4 tabs the selected tab 3 is deleted. The search wraps to tab 0; if
        // OnChanging refuses that, tabIndex_ is still 3 with 3 tabs left, and -1 is the one value
        // that needs no consent.
        if (tabIndex_ >= count) SetTabIndex(-1);  // the move was refused and the old index is gone
    }
    LayoutNow();
    ScrollToActive();
    Invalidate();
}

// ---------------------------------------------------------------- layout

int TTBXImageTabSet::TabContentWidth(int index) {
    // A caption 40 wide gives 42, which OnMeasureTab may change; with 16-pixel images the tab
    // becomes 16 + 42 + 4 = 62. The handler's width therefore leaves out the image.
    int width = measurer_(items_->Items(index)->Caption()) + 2;
    MeasureTab(index, width);
    if (images_) width = images_->Width() + width + 4;
    return width;
}

int TTBXImageTabSet::VisibleCount() const {
    int n = 0;
    for (int i = 0; i < items_->Count(); ++i)
        if (items_->Items(i)->Visible()) ++n;
    return n;
}

int TTBXImageTabSet::TabsRight(bool withScroller) const {
    const int right = Width() - options_->RightMargin();
    return withScroller ? right - (scroller_->Width() + 2) : right;
}

// Places tabs from paintFirst_, which the caller must have set, and returns how many fit. Each tab
// uses its width plus one margin. With x = 4, right = 130, margin 10 and widths of 50, tabs land
// at 4 and 64; the third would end at 184, so the result is 2 and lastPlaced_ is 1.
int TTBXImageTabSet::LayoutTabs(int x, int right) {
    // Tabs that get no place in this pass must not keep coordinates from an earlier one.
    for (int i = 0; i < items_->Count(); ++i) items_->Items(i)->ResetLayout();
    const int margin = options_->TabMargin();
    int placed = 0;
    lastPlaced_ = -1;
    const TTabItem* lastVisible = nullptr;
    for (int i = std::max(paintFirst_, 0); i < items_->Count() && x < right; ++i) {
        TTabItem* item = items_->Items(i);
        if (!item->Visible()) {
            // A hidden tab takes the place of the visible tab before it and uses no room; IsPlaced
            // still leaves it out of painting and hit testing.
            if (lastVisible) {
                item->tabLeft_ = lastVisible->tabLeft_;
                item->tabWidth_ = lastVisible->tabWidth_;
            }
            continue;
        }
        const int width = TabContentWidth(i);
        // A tab that does not fit ends the row, unplaced and uncounted.
        if (x + margin + width > right) break;
        item->tabLeft_ = x;
        item->tabWidth_ = width;
        x += margin + width;
        ++placed;
        lastPlaced_ = i;
        lastVisible = item;
    }
    return placed;
}

// Finds the furthest useful scroll position by filling the row from the last tab backwards. With 5
// tabs that need 60 each and room for 130, tabs 4 and 3 fit, so the answer is 3. If even the last
// tab is too wide, its own index is returned.
int TTBXImageTabSet::LastFirstIndex(int x, int right) {
    const int margin = options_->TabMargin();
    int first = items_->Count() - 1;
    for (int i = items_->Count() - 1; i >= 0; --i) {
        if (!items_->Items(i)->Visible()) {
            first = i;
            continue;
        }
        const int need = margin + TabContentWidth(i);
        if (x + need > right) break;
        x += need;
        first = i;
    }
    // Hidden tabs at the start of the run are not worth showing first.
    while (first < items_->Count() - 1 && !items_->Items(first)->Visible()) ++first;
    // An empty strip arrives here with -1. Returning 0 keeps the upper bound of the clamp in
    // LayoutNow from falling below its lower bound, which std::clamp does not permit.
    return std::max(first, 0);
}

bool TTBXImageTabSet::IsPlaced(int index) const {
    return index >= paintFirst_ && index <= lastPlaced_ && items_->Items(index)->Visible();
}

// Tries the whole row from tab 0 without the scroller, and makes a second pass from firstIndex_ in
// the narrower space only if some visible tab found no place. When all fit, firstIndex_ is left
// alone, so the row returns to that position if it overflows again.
void TTBXImageTabSet::LayoutNow() {
    // The constructor sets the bounds before it creates the scroller; a resize raised at that
    // point must leave here.
    if (!items_ || !scroller_) return;
    // The scroller is 5 lower than the strip but at least 10 high, up to kScrollerHeight: a strip
    // 23 high asks for 18, one 12 high for 10.
    scroller_->SetBounds(Width() - scroller_->Width(), 0, scroller_->Width(),
                         std::min(std::max(Height() - 5, 10), kScrollerHeight));
    const int x0 = TabsLeft();
    paintFirst_ = 0;
    fitCount_ = LayoutTabs(x0, TabsRight(false));
    if (fitCount_ >= VisibleCount()) {
        scroller_->SetVisible(false);
        return;
    }
    // The scroller takes the right end; the tabs never lie under it.
    const int right = TabsRight(true);
    const int lastFirst = LastFirstIndex(x0, right);
    firstIndex_ = std::clamp(firstIndex_, 0, lastFirst);
    paintFirst_ = firstIndex_;
    fitCount_ = LayoutTabs(x0, right);
    scroller_->SetMin(0);
    // The scroller's position has two meanings: the selected tab with ChangeOnScroll, the first
    // shown tab without it. ScrollerClick reads it back under the same rule.
    if (options_->ChangeOnScroll()) {
        // The scroller steps the selection.
        scroller_->SetMax(std::max(items_->Count() - 1, 0));
        scroller_->SetPosition(std::max(tabIndex_, 0));
    } else {
        scroller_->SetMax(lastFirst);
        scroller_->SetPosition(firstIndex_);
    }
    scroller_->SetVisible(true);
}

// Moves firstIndex_ no further than needed to bring the selected tab into the row. It lays out
// first because IsPlaced and the scroller's visibility are results of the last layout.
void TTBXImageTabSet::ScrollToActive() {
    LayoutNow();
    if (tabIndex_ < 0 || tabIndex_ >= items_->Count() || !items_->Items(tabIndex_)->Visible()) return;
    if (IsPlaced(tabIndex_) || !scroller_->Visible()) return;
    if (tabIndex_ < firstIndex_) {
        firstIndex_ = tabIndex_;
    } else {
        // The smallest first tab with which the selected one still fits.
        const int margin = options_->TabMargin();
        int x = TabsLeft();
        const int right = TabsRight(true);
        // Starting with the selected tab itself means that one too wide for the row still becomes
        // the first. Otherwise earlier tabs are added while they fit: with 60 needed per tab and
        // room for 130, selecting tab 3 gives a first tab of 2.
        int first = tabIndex_;
        for (int i = tabIndex_; i >= 0; --i) {
            if (!items_->Items(i)->Visible()) continue;
            const int need = margin + TabContentWidth(i);
            if (x + need > right) break;
            x += need;
            first = i;
        }
        firstIndex_ = first;
    }
    LayoutNow();
}

void TTBXImageTabSet::SetFirstIndex(int index) {
    // Only the lower bound is checked here; LayoutNow applies the upper one when the row
    // overflows. The selected tab may end up out of view, as no ScrollToActive follows.
    firstIndex_ = std::max(index, 0);
    LayoutNow();
    Invalidate();
}

void TTBXImageTabSet::Resize() {
    if (resizing_) return;
    if (Height() < kMinHeight) {
        // SetHeight can call Resize again; the flag ends that inner call at once, and the outer
        // call goes on with the corrected height.
        resizing_ = true;
        SetHeight(kMinHeight);
        resizing_ = false;
    }
    TCustomControl::Resize();
    // The tab row shrinks with the strip but does not grow back when the strip becomes taller.
    tabHeight_ = std::min(tabHeight_, Height());
    LayoutNow();
    ScrollToActive();
    Invalidate();
}

void TTBXImageTabSet::FontChanged() {
    LayoutNow();
    ScrollToActive();
    Invalidate();
}

// ---------------------------------------------------------------- input

TRect TTBXImageTabSet::TabRowRect() const {
    const int height = Height();
    // In a strip 30 high with tabs 23 high, the row covers 7 to 30 for tpTop and 0 to 23
    // otherwise.
    return tabPosition_ == tpTop ? Rect(0, height - tabHeight_, Width(), height) : Rect(0, 0, Width(), tabHeight_);
}

int TTBXImageTabSet::ItemAtPos(int x, int y) const {
    const TRect row = TabRowRect();
    if (y < row.Top || y >= row.Bottom) return -1;
    const bool upperHalf = y - row.Top < tabHeight_ / 2;
    // The space between tabs counts as part of them, less so in the upper half: a margin of 12
    // gives 4 on each side there and 6 below. At 6 two neighbours meet in one column, and the left
    // one wins because it is tested first.
    const int slack = upperHalf ? options_->TabMargin() / 3 : options_->TabMargin() / 2;
    for (int i = std::max(paintFirst_, 0); i < items_->Count(); ++i) {
        const TTabItem* item = items_->Items(i);
        if (!IsPlaced(i) || !item->Enabled()) continue;
        if (item->TabLeft() - slack <= x && x <= item->TabLeft() + item->TabWidth() + slack) return i;
    }
    return -1;
}

void TTBXImageTabSet::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TCustomControl::MouseDown(button, shift, x, y);
    if (button != mbLeft) return;
    const int index = ItemAtPos(x, y);
    if (index >= 0) SetTabIndex(index);
}

void TTBXImageTabSet::MouseMove(TShiftState shift, int x, int y) {
    TCustomControl::MouseMove(shift, x, y);
    if (!ShowHint()) return;
    int hovered = -1;
    const TRect row = TabRowRect();
    if (y >= row.Top && y < row.Bottom)
        for (int i = std::max(paintFirst_, 0); i < items_->Count() && hovered < 0; ++i) {
            const TTabItem* item = items_->Items(i);
            if (IsPlaced(i) && item->Enabled() && item->TabLeft() <= x && x <= item->TabLeft() + item->TabWidth())
                hovered = i;
        }
    // Forgetting the tab when the pointer leaves lets its hint be set again on return, while moves
    // within one tab stop at the comparison below.
    if (hovered < 0) {
        hintIndex_ = -1;
        return;
    }
    if (hovered == hintIndex_) return;
    hintIndex_ = hovered;
    const std::string& hint = items_->Items(hovered)->Hint();
    if (!hint.empty()) {
        Application().CancelHint();
        SetHint(hint);
    }
}

// The first caption with a matching accelerator takes the key, and the key counts as used even if
// the selection stays as it was.
bool TTBXImageTabSet::DialogChar(char32_t key) {
    for (int i = 0; i < items_->Count(); ++i) {
        if (!IsAccel(key, items_->Items(i)->Caption())) continue;
        SetTabIndex(i);
        return true;
    }
    return false;
}

void TTBXImageTabSet::ScrollerClick(TUDBtnType button) {
    if (!options_->ChangeOnScroll()) {
        // The position read here is taken as the new first tab; nothing in this method steps it.
        const int position = scroller_->Position();
        if (position >= 0 && position < items_->Count()) {
            firstIndex_ = position;
            LayoutNow();
            Invalidate();
        }
    }
    // What the handler sees depends on the mode: without ChangeOnScroll the row has already moved,
    // with it the selection is still the old one.
    if (OnScrollerClick) OnScrollerClick(this, button);
    if (options_->ChangeOnScroll()) {
        SetTabIndex(button == btPrev ? tabIndex_ - 1 : tabIndex_ + 1);
        LayoutNow();  // the position follows the selection, also when it stayed
    }
}

// ---------------------------------------------------------------- scripts

bool TTBXImageTabSet::ScriptSelect(const std::string& text, int index, std::string& why, bool&) {
    // An index of 0 or more takes precedence and the text is then ignored. A search by text needs
    // the exact caption, including any accelerator mark, and takes the first match.
    int found = index;
    if (index < 0)
        for (int i = 0; i < items_->Count() && found < 0; ++i)
            if (items_->Items(i)->Caption() == text) found = i;
    const std::string name = index >= 0 ? "#" + std::to_string(index) : "\"" + text + "\"";
    if (found < 0 || found >= items_->Count() || !items_->Items(found)->Visible()) {
        why = "no tab " + name;
        return false;
    }
    if (!items_->Items(found)->Enabled()) {
        why = "tab " + name + " is disabled";
        return false;
    }
    // As a click on the tab: scrolled into view, then chosen.
    ScrollToActive();
    SetTabIndex(found);
    // SetTabIndex returns nothing, so a refusal by OnChanging shows only in the unchanged index. A
    // tab that was already selected passes this test.
    if (tabIndex_ != found) {
        why = "tab " + name + " was refused";
        return false;
    }
    return true;
}

bool TTBXImageTabSet::ScriptProperty(const std::string& prop, std::string& value) const {
    auto join = [this](bool visibleOnly) {
        std::string s;
        bool first = true;
        for (int i = 0; i < items_->Count(); ++i) {
            // Visible means the item's own flag here; tabs scrolled out of the row are still
            // listed.
            if (visibleOnly && !items_->Items(i)->Visible()) continue;
            s += (first ? "" : "|") + items_->Items(i)->Caption();
            first = false;
        }
        return s;
    };
    if (prop == "TabIndex") value = std::to_string(tabIndex_);
    else if (prop == "Count") value = std::to_string(items_->Count());
    else if (prop == "Items") value = join(false);
    else if (prop == "VisibleItems") value = join(true);
    else if (prop == "FirstIndex") value = std::to_string(firstIndex_);
    else return false;
    return true;
}

// ---------------------------------------------------------------- painting

void TTBXImageTabSet::Paint() {
    const int width = Width(), height = Height();
    if (width <= 0 || height <= 0) return;
    // Everything is drawn off screen and copied in one go, which avoids flicker. PaintTab also
    // reads pixels back from this bitmap, so the background must be in it before any tab.
    TBitmap bitmap;
    bitmap.SetSize(width, height);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Font = Font();
    CurrentTheme().PaintBackgnd(canvas, Rect(0, 0, width, height), viewColor_, VT_TOOLBAR_BACK);
    const TTabColors& colors = options_->BorderColors();
    canvas.Pen.Style = psSolid;
    canvas.Pen.Width = 1;
    // The border line is drawn before the tabs so that the selected tab can cover its part of it
    // and appear open on that side.
    if (tabPosition_ == tpTop) {
        canvas.Pen.Color = colors.Highlight();
        canvas.MoveTo(0, height - 1);
        canvas.LineTo(width, height - 1);
    } else {
        canvas.Pen.Color = colors.ShadowDark();
        canvas.MoveTo(0, 0);
        canvas.LineTo(width, 0);
    }
    const bool visualStyles = ThemesOpen() && options_->EnableXPStyles();
    // Ascending order matters: a tab's right separator lies in the margin that the selected tab
    // after it fills, and is painted over.
    for (int i = std::max(paintFirst_, 0); i < items_->Count(); ++i)
        if (IsPlaced(i)) PaintTab(canvas, i, visualStyles);
    Canvas().Draw(0, 0, bitmap);
}

namespace {

void Line(TCanvas& canvas, TColor color, int x1, int y1, int x2, int y2) {
    canvas.Pen.Color = color;
    canvas.MoveTo(x1, y1);
    // LineTo leaves out the end point, so callers pass the exclusive right or bottom edge.
    canvas.LineTo(x2, y2);
}

}  // namespace

void TTBXImageTabSet::PaintTab(TCanvas& canvas, int index, bool visualStyles) {
    const TTabItem* item = items_->Items(index);
    const int left = item->TabLeft(), width = item->TabWidth();
    const int height = Height(), tabHeight = tabHeight_;
    const int half = options_->TabMargin() / 2;
    const bool top = tabPosition_ == tpTop;
    const bool selected = index == tabIndex_;
    const TTabColors& colors = options_->BorderColors();
    TTBXTheme& theme = CurrentTheme();
    TTBXItemInfo info;
    info.Enabled = item->Enabled();
    info.Selected = selected;

    TRect imageArea, captionArea;
    if (selected) {
        // The selected tab spreads over half the margin on both sides: left 20, width 50 and
        // margin 12 give 14 to 77. For tpTop the bottom lies one past the strip, which covers the
        // border line in the last row.
        TRect r = top ? Rect(left - half, height - tabHeight, left + half + width + 1, height + 1)
                      : Rect(left - half, 0, left + half + width + 1, tabHeight);
        if (!visualStyles) {
            if (top) r.Top += 1;
            else r.Top = -1;
        }
        const HTHEME tabTheme = TabTheme();
        // If no theme handle is available, the tab is filled with the plain view colour even
        // though visual styles are on.
        if (visualStyles && tabTheme != 0) {
            DrawThemeBackground(tabTheme, canvas, TABP_TABITEM, TIS_SELECTED, r);
        } else {
            canvas.Brush.Style = bsSolid;
            canvas.Brush.Color = viewColor_;
            canvas.FillRect(r);
        }
        // The corners take the colour of what lies beside them.
        const int cornerRow = top ? r.Top : std::max(r.Top, 0);
        const int bottomRow = r.Bottom - 1;
        if (visualStyles) {
            canvas.SetPixel(r.Left, cornerRow, canvas.GetPixel(r.Left - 1, cornerRow));
            canvas.SetPixel(r.Right - 1, cornerRow, canvas.GetPixel(r.Right, cornerRow));
        } else {
            Line(canvas, colors.Highlight(), r.Left, r.Top, r.Left, r.Bottom);
            Line(canvas, colors.ShadowDark(), r.Right - 1, r.Top, r.Right - 1, r.Bottom);
            // The closing line goes on the edge away from the border line: the top row for tpTop,
            // the bottom row otherwise.
            const int row = top ? r.Top : bottomRow;
            Line(canvas, top ? colors.Highlight() : colors.ShadowDark(), r.Left, row, r.Right, row);
            canvas.SetPixel(r.Left, row, canvas.GetPixel(r.Left - 1, row));
            canvas.SetPixel(r.Right - 1, row, canvas.GetPixel(r.Right, row));
        }
        imageArea = top ? Rect(left, height - tabHeight + 2, left + width, height) : Rect(left, 2, left + width, tabHeight);
        captionArea = top ? Rect(left, height - tabHeight, left + width, height - 1) : Rect(left, 1, left + width, tabHeight);
    } else {
        // For tpTop the image starts at 3 here and at 2 in the selected tab, which makes the
        // selected one look raised.
        imageArea = top ? Rect(left, height - tabHeight + 3, left + width, height) : Rect(left, 1, left + width, tabHeight);
        captionArea = top ? Rect(left, height - tabHeight + 2, left + width, height) : Rect(left, 2, left + width, tabHeight);
    }

    const int image = images_ ? GetImageIndex(index) : -1;
    // OnGetImageIndex can return any number, so it is checked against the list. Without a valid
    // image the caption is centred over the whole tab, including the room TabContentWidth kept for
    // the image.
    if (images_ && image >= 0 && image < images_->Count()) {
        theme.PaintImage(canvas, Rect(imageArea.Left, imageArea.Top, imageArea.Left + images_->Width(), imageArea.Bottom),
                         info, *images_, image);
        captionArea.Left += images_->Width();
    }
    canvas.Font = Font();
    theme.PaintCaption(canvas, captionArea, info, item->Caption(), DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_PREFIX);

    if (!selected) {
        const TRect row = TabRowRect();
        auto separator = [&](int x) {
            theme.PaintSeparator(canvas, Rect(x, row.Top + 3, x + 4, row.Bottom - 3), info, false);
        };
        separator(left + width + half);
        // Separators stand to the right of a tab, so the first tab needs one more at its left to
        // close the row.
        if (index == 0) separator(left - half - 1);
    }
}
