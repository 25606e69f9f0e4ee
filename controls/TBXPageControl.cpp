/*
 * Keeps a page control and a separate tab strip on the same parent in step, in both directions.
 * Page changes go through SyncTabSet, which rebuilds the strip's tabs and matches the selection; a
 * tab chosen in the strip comes back through TabSetChange. A shared flag marks the first
 * direction, so its own selection changes are not taken for a user's choice. The strip exists from
 * Loaded on and can be freed before the control, hence the repeated null tests.
 */
#include "TBXPageControl.h"

namespace {

// Sets a flag for a scope and restores what it was (the guarded steps nest).
class TFlagScope {
public:
    TFlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
    ~TFlagScope() { flag_ = saved_; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& flag_;
    bool saved_;
};

}  // namespace

TTBXPageControl::TTBXPageControl(TComponent* owner) : TPageControl(owner) {
    SetShowTabs(false);
    SetAlign(alTop);
    SetTabPosition(tpTop);
}

TTBXPageControl::~TTBXPageControl() {
    if (tabSet_) {
        // The handler captures this control, and the strip, owned by the parent, can outlive it.
        tabSet_->OnChange = nullptr;
        RemoveFreeNotification(tabSet_);
        tabSet_ = nullptr;
    }
}

void TTBXPageControl::Loaded() {
    TPageControl::Loaded();
    TWinControl* parent = Parent();
    if (!parent) return;  // nowhere to put a tab row
    if (!tabSet_) {
        tabSet_ = new TTBXImageTabSet(parent);
        FreeNotification(tabSet_);
    }
    tabSet_->SetParent(parent);
    if (ActivePageIndex() < 0 && PageCount() > 0) SetActivePageIndex(0);
    tabSet_->OnChange = [this](TObject* sender, int index) { TabSetChange(sender, index); };
    tabSet_->SetTabPosition(TabPosition());
    tabSet_->SetAlign(Align() == alBottom || tabSet_->TabPosition() == tpBottom ? alBottom : alTop);
    // Just above the control (or just below it), so alignment keeps the
    // strip on that side of it.
    tabSet_->SetTop(TabPosition() == tpTop ? Top() - 3 : Top() + Height());
    SyncTabSet(false);
}

void TTBXPageControl::AdjustClientRect(TRect&) const {}

void TTBXPageControl::SetTabPosition(TTabPosition value) {
    TPageControl::SetTabPosition(value);
    if (tabSet_) tabSet_->SetTabPosition(value);
}

void TTBXPageControl::SetTabIndex(int index) {
    TPageControl::SetTabIndex(index);
    if (tabSet_) SyncTabSet(false);
}

void TTBXPageControl::TabsChanged() {
    TPageControl::TabsChanged();
    if (tabSet_) SyncTabSet(true);
}

void TTBXPageControl::SyncTabSet(bool followStrip) {
    TFlagScope scope(settingTabIndex_, true);
    RebuildTabs();
    // Notification may have cleared the pointer while the tabs were rebuilt.
    if (!tabSet_) return;
    const int active = ActivePageIndex();
    const bool activeShown = active >= 0 && active < PageCount() && Pages(active)->TabVisible();
    // With followStrip, a hidden active page gives way: if page 1 is hidden and the strip has
    // moved on to tab 2, page 2 becomes active. Without it the strip is asked to follow the page,
    // and it refuses a hidden tab.
    if (activeShown || !followStrip) {
        tabSet_->SetTabIndex(active);
    } else if (tabSet_->TabIndex() >= 0 && tabSet_->TabIndex() != active) {
        SetActivePageIndex(tabSet_->TabIndex());
    }
}

void TTBXPageControl::RebuildTabs() {
    if (!tabSet_) return;
    TTabCollection& items = tabSet_->Items();
    items.BeginUpdate();
    // Items are remade only when the counts differ, because Clear also drops the strip's selection
    // to -1; a changed caption or visibility leaves it in place.
    if (items.Count() != PageCount()) {
        items.Clear();
        for (int i = 0; i < PageCount(); ++i) items.Add();
    }
    bool anyShown = false;
    for (int i = 0; i < PageCount(); ++i) {
        TTabItem* item = items.Items(i);
        item->SetCaption(Pages(i)->Caption());
        item->SetVisible(Pages(i)->TabVisible());
        anyShown = anyShown || item->Visible();
    }
    items.EndUpdate();
    if (tabSet_) tabSet_->SetVisible(anyShown);
}

void TTBXPageControl::TabSetChange(TObject*, int index) {
    // Drops the echo of SyncTabSet and the -1 of an empty selection, so OnChange fires only for a
    // choice made in the strip.
    if (settingTabIndex_ || index < 0 || index >= PageCount()) return;
    SetActivePageIndex(index);
    if (OnChange) OnChange(this);
}

void TTBXPageControl::Notification(TComponent* component, TOperation operation) {
    TPageControl::Notification(component, operation);
    if (operation == opRemove && component == tabSet_) tabSet_ = nullptr;
}

bool TTBXPageControl::ScriptSelect(const std::string& text, int index, std::string& why, bool& handled) {
    if (!tabSet_) {
        handled = false;  // not loaded: picked like any page control
        return false;
    }
    // Through the strip, as a click on its tab would.
    if (!tabSet_->ScriptSelect(text, index, why, handled)) return false;
    const int chosen = tabSet_->TabIndex();
    // The strip can accept a tab while the page stays as it was, so success is judged by the
    // active page.
    if (ActivePageIndex() != chosen) {
        why = "page " + std::to_string(chosen) + " did not become active";
        return false;
    }
    return true;
}

bool TTBXPageControl::ScriptProperty(const std::string& prop, std::string& value) const {
    if (prop == "TabIndex" && tabSet_) {
        value = std::to_string(tabSet_->TabIndex());
        return true;
    }
    return false;
}
