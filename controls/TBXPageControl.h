#pragma once
// A page control whose tab row is a separate image tab strip placed next to
// it on the same parent: the control shows no tabs of its own, its pages
// fill its whole area, the strip has one tab per page captioned like the
// page, choosing a tab activates its page and activating a page selects its
// tab.

#include <string>

#include "TBXImageTabSet.h"
#include "VelaControls.h"
#include "VelaScript.h"

class TTBXPageControl : public TPageControl, public IVelaScriptTarget {
public:
    explicit TTBXPageControl(TComponent* owner);
    // Leaves the strip (owned by the parent) without ties to this control.
    ~TTBXPageControl() override;
    std::string ClassName() const override { return "TTBXPageControl"; }

    // The tab row; nullptr until the form is loaded, and after it was freed.
    TTBXImageTabSet* TabSet() const { return tabSet_; }
    // True while the control itself moves the strip's selection.
    bool SettingTabIndex() const { return settingTabIndex_; }

    // Attaches the strip: made on the parent (which owns it) when there is
    // none, aligned and placed beside the control, its tabs built from the
    // pages, the active page's tab selected.
    void Loaded() override;
    // The pages take the whole area.
    void AdjustClientRect(TRect& rect) const override;
    void SetTabPosition(TTabPosition value) override;
    // Gives the strip one tab per page, captioned like the page, visible as
    // the page's tab is; the strip shows while any tab does.
    void RebuildTabs();
    // The strip's OnChange: the user chose tab `index`.
    void TabSetChange(TObject* sender, int index);

    bool ScriptSelect(const std::string& text, int index, std::string& why, bool& handled) override;
    bool ScriptProperty(const std::string& prop, std::string& value) const override;

protected:
    void SetTabIndex(int index) override;
    void TabsChanged() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    // Rebuilds the strip and selects the active page's tab, without echo.
    // When the active page's tab is hidden, the page of the strip's new
    // selection becomes active (OnChange does not fire: the user chose nothing).
    void SyncTabSet(bool followStrip);

    TTBXImageTabSet* tabSet_ = nullptr;
    bool settingTabIndex_ = false;
};
