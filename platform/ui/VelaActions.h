#pragma once
// Actions with an idle update, action lists, popup menus and toolbars.

#include <functional>
#include <string>
#include <vector>

#include "VelaControls.h"

class TActionList;

// The state an action, a menu item and a tool item share, as the user (and
// a script's expect step) sees it.
class IVelaCommandItem {
public:
    virtual ~IVelaCommandItem() = default;
    virtual const std::string& Caption() const = 0;
    virtual bool Enabled() const = 0;
    virtual bool Checked() const = 0;
    virtual bool Visible() const = 0;
};

// A command that buttons, menu items and toolbar items share. While a form
// is shown, the application runs Update() of its actions whenever it is
// idle; OnUpdate typically sets Enabled.
class TAction : public TComponent, public IVelaCommandItem {
public:
    explicit TAction(TComponent* owner);
    ~TAction() override;
    std::string ClassName() const override { return "TAction"; }

    const std::string& Caption() const override { return caption_; }
    void SetCaption(const std::string& caption);
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool enabled);
    bool Checked() const override { return checked_; }
    void SetChecked(bool checked);
    bool Visible() const override { return visible_; }
    void SetVisible(bool visible);
    bool AutoCheck() const { return autoCheck_; }
    void SetAutoCheck(bool v) { autoCheck_ = v; }
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint);
    const std::string& Category() const { return category_; }
    void SetCategory(const std::string& category) { category_ = category; }
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int v) { imageIndex_ = v; }
    TActionList* ActionList() const { return list_; }
    void SetActionList(TActionList* list);

    TNotifyEvent OnExecute;
    TNotifyEvent OnUpdate;

    // Runs the update, then, when enabled, OnExecute. False when disabled or
    // without a handler.
    bool Execute();
    // The list's OnUpdate, then (unless it handled the action) OnUpdate.
    void Update();

    void AddClient(TActionClient* client);
    void RemoveClient(TActionClient* client);

private:
    friend class TActionList;
    void Changed();
    std::string caption_;
    std::string hint_;
    std::string category_;
    bool enabled_ = true;
    bool checked_ = false;
    bool visible_ = true;
    bool autoCheck_ = false;
    int imageIndex_ = -1;
    TActionList* list_ = nullptr;
    std::vector<TActionClient*> clients_;
};

using TActionEvent = std::function<void(TAction* action, bool& handled)>;

class TActionList : public TComponent {
public:
    explicit TActionList(TComponent* owner);
    ~TActionList() override;
    std::string ClassName() const override { return "TActionList"; }
    int ActionCount() const { return static_cast<int>(actions_.size()); }
    TAction* Actions(int index) const { return actions_.at(index); }
    // Called for each action of the list on idle update, before its own OnUpdate.
    TActionEvent OnUpdate;
    // Updates every action of the list.
    void UpdateActions();

private:
    friend class TAction;
    std::vector<TAction*> actions_;
};

enum TMenuItemKind { mkNormal, mkSeparator, mkLabel };

// An entry of a popup menu: a normal item (optionally auto-check), a
// separator or a label. Tag may carry an object the item stands for.
class TMenuItem : public TComponent, public TActionClient, public IVelaCommandItem {
public:
    explicit TMenuItem(TComponent* owner, TMenuItemKind kind = mkNormal);
    ~TMenuItem() override;
    std::string ClassName() const override { return "TMenuItem"; }

    TMenuItemKind Kind() const { return kind_; }
    const std::string& Caption() const override { return caption_; }
    void SetCaption(const std::string& caption) { caption_ = caption; }
    bool Checked() const override { return checked_; }
    void SetChecked(bool checked) { checked_ = checked; }
    bool AutoCheck() const { return autoCheck_; }
    void SetAutoCheck(bool v) { autoCheck_ = v; }
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool v) { enabled_ = v; }
    bool Visible() const override { return visible_; }
    void SetVisible(bool v) { visible_ = v; }

    // Sub-items, owned by this item's list (freed with it).
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const { return items_.at(index); }
    // Takes `item` into the list (it stays owned by its owner).
    void Add(TMenuItem* item);
    void Remove(TMenuItem* item);
    // Removes and frees every sub-item.
    void Clear();
    TMenuItem* Parent() const { return parent_; }
    // The first sub-item (searched depth-first) with this caption.
    TMenuItem* Find(const std::string& caption) const;

    TNotifyEvent OnClick;
    // Toggles an auto-check item, then runs the action or OnClick.
    void Click();

    void ActionChanged() override;

private:
    TMenuItemKind kind_;
    std::string caption_;
    bool checked_ = false;
    bool autoCheck_ = false;
    bool enabled_ = true;
    bool visible_ = true;
    TMenuItem* parent_ = nullptr;
    std::vector<TMenuItem*> items_;
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;
    std::string ClassName() const override { return "TPopupMenu"; }
    TMenuItem& Items() { return *items_; }
    // Builds a sub-item owned by the menu and adds it at the end.
    TMenuItem* AddItem(const std::string& caption, TNotifyEvent onClick = {});
    TMenuItem* AddSeparator();
    TMenuItem* AddLabel(const std::string& caption);
    // Shows the menu at screen point (x, y); an item the user picks is
    // clicked before Popup returns. Under a script the menu waits for the
    // script to pick an item instead.
    void Popup(int x, int y);
    TComponent* PopupComponent() const { return popupComponent_; }
    void SetPopupComponent(TComponent* c) { popupComponent_ = c; }
    TNotifyEvent OnPopup;

private:
    TMenuItem* items_;
    TComponent* popupComponent_ = nullptr;
};

class TToolBar;

// An item of a toolbar: a button (with an action or OnClick) or a separator.
class TToolItem : public TComponent, public TActionClient, public IVelaCommandItem {
public:
    TToolItem(TToolBar* toolbar, bool separator);
    ~TToolItem() override;
    std::string ClassName() const override { return "TToolItem"; }
    bool IsSeparator() const { return separator_; }
    const std::string& Caption() const override { return caption_; }
    void SetCaption(const std::string& caption);
    bool Checked() const override { return checked_; }
    void SetChecked(bool checked);
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const override { return visible_; }
    void SetVisible(bool visible);
    TToolBar* ToolBar() const { return toolbar_; }
    TNotifyEvent OnClick;
    void Click();
    void ActionChanged() override;
    void* NativeItem() const { return native_; }

private:
    void Sync();
    TToolBar* toolbar_;
    bool separator_;
    std::string caption_;
    bool checked_ = false;
    bool enabled_ = true;
    bool visible_ = true;
    void* native_ = nullptr;
};

class TToolBar : public TWinControl {
public:
    explicit TToolBar(TComponent* owner);
    ~TToolBar() override;
    std::string ClassName() const override { return "TToolBar"; }
    // Items are owned by the toolbar.
    TToolItem* AddItem(TAction* action);
    TToolItem* AddItem(const std::string& caption, TNotifyEvent onClick = {});
    TToolItem* AddSeparator();
    int ItemCount() const { return static_cast<int>(items_.size()); }
    TToolItem* Items(int index) const { return items_.at(index); }

private:
    friend class TToolItem;
    std::vector<TToolItem*> items_;
};
