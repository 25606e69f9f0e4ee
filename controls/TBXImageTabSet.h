#pragma once
// A row of tabs, each with an optional image and a caption, painted in the
// colours of the current theme; the selected tab is drawn in the visual
// style of the class "TAB" when that is open. When the tabs do not fit, an
// up-down scroller shows at the right end. The user selects a tab with the
// mouse or with the accelerator of its caption.
//
// The layout is a plain computation over the tabs' widths, rerun whenever
// the items, options, size, font or first shown tab change, so hit tests
// never wait for a paint. Caption widths come from a measurer that can be
// replaced (tests use a fixed one).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VelaComCtrls.h"
#include "VelaControls.h"
#include "VelaScript.h"

class TTBXImageTabSet;
class TTabCollection;

// One tab.
class TTabItem {
public:
    explicit TTabItem(TTabCollection* collection);
    virtual ~TTabItem() = default;
    TTabItem(const TTabItem&) = delete;
    TTabItem& operator=(const TTabItem&) = delete;

    // Copies the published values and resets the layout, in one update of the collection.
    virtual void Assign(const TTabItem& source);
    // The caption, or the class name when it is empty.
    virtual std::string GetDisplayName() const;

    TTabCollection* Collection() const { return collection_; }
    int Index() const;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& v);
    TColor Color() const { return color_; }
    void SetColor(TColor v);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& v);
    int ImageIndex() const { return imageIndex_; }
    // Reported as a change only while the strip has an image list.
    void SetImageIndex(int v);
    int Tag() const { return tag_; }
    void SetTag(int v) { tag_ = v; }
    bool Visible() const { return visible_; }
    void SetVisible(bool v);

    // Where the strip placed the tab's content; -1 while it is not placed.
    int TabLeft() const { return tabLeft_; }
    int TabWidth() const { return tabWidth_; }

private:
    friend class TTBXImageTabSet;
    void ResetLayout() { tabLeft_ = tabWidth_ = -1; }
    void Changed();

    TTabCollection* collection_;
    std::string caption_;
    TColor color_ = clNone;
    bool enabled_ = true;
    std::string hint_;
    int imageIndex_ = -1;
    int tag_ = 0;
    bool visible_ = true;
    int tabLeft_ = -1;
    int tabWidth_ = -1;
};

// The strip's tabs. Every change reaches Update (once per outermost
// BeginUpdate/EndUpdate bracket).
class TTabCollection {
public:
    explicit TTabCollection(TTBXImageTabSet* owner) : owner_(owner) {}
    virtual ~TTabCollection() = default;
    TTabCollection(const TTabCollection&) = delete;
    TTabCollection& operator=(const TTabCollection&) = delete;

    TTBXImageTabSet* Owner() const { return owner_; }
    int Count() const { return static_cast<int>(items_.size()); }
    // Throws std::out_of_range outside the items.
    TTabItem* Items(int index) const;
    TTabItem* operator[](int index) const { return Items(index); }
    TTabItem* Add();
    TTabItem* Add(const std::string& caption);
    TTabItem* Insert(int index);
    void Delete(int index);
    // Empties the collection and sets the strip's TabIndex to -1.
    void Clear();
    int IndexOf(const TTabItem* item) const;

    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    // Copies every item of `source`, inside one update.
    virtual void Assign(const TTabCollection& source);
    // The items changed: selects a first tab, moves the selection off a tab
    // that can no longer be selected, and lays the strip out again.
    virtual void Update(TTabItem* item);

private:
    friend class TTabItem;
    void Changed(TTabItem* item);

    TTBXImageTabSet* owner_;
    std::vector<std::unique_ptr<TTabItem>> items_;
    int updateCount_ = 0;
};

// The border colours of the tabs drawn without visual styles.
class TTabColors {
public:
    TColor Highlight() const { return highlight_; }
    TColor HighlightDark() const { return highlightDark_; }
    TColor Shadow() const { return shadow_; }
    TColor ShadowDark() const { return shadowDark_; }
    void SetHighlight(TColor v) { Set(highlight_, v); }
    void SetHighlightDark(TColor v) { Set(highlightDark_, v); }
    void SetShadow(TColor v) { Set(shadow_, v); }
    void SetShadowDark(TColor v) { Set(shadowDark_, v); }
    // Copies the four colours, then reports a change.
    void Assign(const TTabColors& source);
    void Changed();
    std::function<void()> OnChange;

private:
    void Set(TColor& field, TColor v) {
        if (field == v) return;
        field = v;
        Changed();
    }
    TColor highlight_ = clBtnHighlight;
    TColor highlightDark_ = cl3DLight;
    TColor shadow_ = clBtnShadow;
    TColor shadowDark_ = cl3DDkShadow;
};

class TTabOptions {
public:
    TTabOptions();
    TTabOptions(const TTabOptions&) = delete;
    TTabOptions& operator=(const TTabOptions&) = delete;

    // Owned; its changes are the options' changes.
    TTabColors& BorderColors() { return *borderColors_; }
    const TTabColors& BorderColors() const { return *borderColors_; }
    bool ChangeOnScroll() const { return changeOnScroll_; }
    bool EnableXPStyles() const { return enableXPStyles_; }
    int LeftMargin() const { return leftMargin_; }
    int RightMargin() const { return rightMargin_; }
    int TabMargin() const { return tabMargin_; }
    void SetChangeOnScroll(bool v) { Set(changeOnScroll_, v); }
    void SetEnableXPStyles(bool v) { Set(enableXPStyles_, v); }
    void SetLeftMargin(int v) { Set(leftMargin_, v); }
    void SetRightMargin(int v) { Set(rightMargin_, v); }
    void SetTabMargin(int v) { Set(tabMargin_, v); }
    // Copies the values and the colours into this object's own colours.
    void Assign(const TTabOptions& source);
    void Changed();
    std::function<void()> OnChange;

private:
    template <class T>
    void Set(T& field, T v) {
        if (field == v) return;
        field = v;
        Changed();
    }
    std::unique_ptr<TTabColors> borderColors_;
    bool changeOnScroll_ = false;
    bool enableXPStyles_ = true;
    int leftMargin_ = 0;
    int rightMargin_ = 1;
    int tabMargin_ = 9;
};

// The strip's up-down scroller.
class TTabScroller : public TUpDown {
public:
    explicit TTabScroller(TComponent* owner) : TUpDown(owner) {}
    std::string ClassName() const override { return "TTabScroller"; }
};

using TTabChangingEvent = std::function<void(TObject* sender, int index, bool& allowChange)>;
using TTabChangeEvent = std::function<void(TObject* sender, int index)>;
using TTabGetImageIndexEvent = std::function<void(TObject* sender, int index, int& imageIndex)>;
using TTabMeasureEvent = std::function<void(TObject* sender, int index, int& tabWidth)>;
using TTabScrollerClickEvent = std::function<void(TObject* sender, TUDBtnType button)>;
// The width of a caption as it shows ("&" prefixes not counted).
using TTabTextMeasurer = std::function<int(const std::string& caption)>;

class TTBXImageTabSet : public TCustomControl, public IVelaScriptTarget {
public:
    static constexpr int kScrollerWidth = 34;
    static constexpr int kScrollerHeight = 17;
    static constexpr int kMinHeight = 12;

    explicit TTBXImageTabSet(TComponent* owner);
    ~TTBXImageTabSet() override;
    std::string ClassName() const override { return "TTBXImageTabSet"; }

    TImageList* Images() const { return images_; }
    void SetImages(TImageList* images);
    TTabCollection& Items() { return *items_; }
    const TTabCollection& Items() const { return *items_; }
    void SetItems(const TTabCollection& items) { items_->Assign(items); }
    TTabOptions& Options() { return *options_; }
    const TTabOptions& Options() const { return *options_; }
    void SetOptions(const TTabOptions& options) { options_->Assign(options); }
    int TabHeight() const { return tabHeight_; }
    // Kept at least 12 and at most the control's height.
    void SetTabHeight(int value);
    int TabIndex() const { return tabIndex_; }
    // Selects a tab (-1: none). Nothing happens for the current index or for
    // an index CanChange refuses; otherwise the tab is scrolled into view and
    // OnChange fires.
    void SetTabIndex(int value);
    TTabPosition TabPosition() const { return tabPosition_; }
    void SetTabPosition(TTabPosition value);
    void SetColor(TColor color) override;

    // An item that is enabled and visible, and that OnChanging lets through.
    bool CanChange(int index);
    // The first selectable item at n or after it; else the first from 0 to
    // n; else -1.
    int NextSelectable(int n) const;

    TColor ViewColor() const { return viewColor_; }
    int FirstIndex() const { return firstIndex_; }
    // Shows the strip from tab `index` on (clamped so that the strip stays full).
    void SetFirstIndex(int index);
    int PaintFirst() const { return paintFirst_; }
    int FitCount() const { return fitCount_; }
    int HintIndex() const { return hintIndex_; }
    TTabScroller& Scroller() const { return *scroller_; }
    // The item under client point (x, y) that a click would select; -1 if none.
    int ItemAtPos(int x, int y) const;
    // The tab row as painted: the bottom TabHeight rows for tpTop, the top ones for tpBottom.
    TRect TabRowRect() const;

    void SetTextMeasurer(TTabTextMeasurer measurer);
    // Lays the tabs out again (runs by itself on every change that moves them).
    void LayoutNow();
    // Recomputes ViewColor from Color and the current theme.
    void UpdateViewColor();

    TTabChangingEvent OnChanging;
    TTabChangeEvent OnChange;
    TTabGetImageIndexEvent OnGetImageIndex;
    TTabMeasureEvent OnMeasureTab;
    TTabScrollerClickEvent OnScrollerClick;

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    bool DialogChar(char32_t key) override;

    bool ScriptSelect(const std::string& text, int index, std::string& why, bool& handled) override;
    bool ScriptProperty(const std::string& prop, std::string& value) const override;

protected:
    virtual int GetImageIndex(int index);
    virtual void MeasureTab(int index, int& width);
    virtual void DoChange();
    void Notification(TComponent* component, TOperation operation) override;
    void Paint() override;
    void Resize() override;
    void FontChanged() override;

private:
    friend class TTabCollection;
    // The content width of tab `index`: caption + 2, then MeasureTab, then image + 4.
    int TabContentWidth(int index);
    // Places the visible tabs from PaintFirst on between x and right; the number placed.
    int LayoutTabs(int x, int right);
    // The smallest first index from which every later visible tab fits.
    int LastFirstIndex(int x, int right);
    // Scrolls so that the selected tab is placed.
    void ScrollToActive();
    int VisibleCount() const;
    int TabsLeft() const { return options_->TabMargin() + options_->LeftMargin(); }
    int TabsRight(bool withScroller) const;
    bool IsPlaced(int index) const;
    void ScrollerClick(TUDBtnType button);
    void ItemsChanged();
    void PaintTab(TCanvas& canvas, int index, bool visualStyles);

    TImageList* images_ = nullptr;
    std::unique_ptr<TChangeLink> imageLink_;
    std::unique_ptr<TTabCollection> items_;
    std::unique_ptr<TTabOptions> options_;
    TTabScroller* scroller_ = nullptr;  // a child control, owned by the strip
    TTabTextMeasurer measurer_;
    int tabHeight_ = 22;
    int tabIndex_ = -1;
    TTabPosition tabPosition_ = tpTop;
    TColor viewColor_ = clNone;
    int firstIndex_ = 0;
    int paintFirst_ = 0;
    int fitCount_ = 0;
    int lastPlaced_ = -1;
    int hintIndex_ = -1;
    bool resizing_ = false;
};
