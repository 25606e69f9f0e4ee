/*
 * Implements actions and the menu items and tool buttons that show them, on top of Qt. An action
 * holds a caption and state; when these change it calls ActionChanged on its clients, which copy
 * the values and, for tool items, push them to the native QAction. Clicks go the other way: an
 * item runs its own OnClick if it has one, otherwise the action's Execute. Popup menus exist as Qt
 * menus only while they are shown. The objects refer to each other by raw pointers, so their
 * destructors undo these links.
 */
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QToolBar>

#include <algorithm>

#include "UiPrivate.h"
#include "VelaActions.h"
#include "VelaApplication.h"
#include "VelaScript.h"

// ---------------------------------------------------------------- TAction

TAction::TAction(TComponent* owner) : TComponent(owner) {}

// Tells the clients from a copy, since a client may take itself off clients_ while being told,
// then leaves the list so that it keeps no pointer to a freed action.
TAction::~TAction() {
    for (TActionClient* client : std::vector<TActionClient*>(clients_)) client->ActionDestroyed();
    SetActionList(nullptr);
}

// Keeps both sides in step: an action is in the actions_ of the list it points to and of no other.
// A new list gets it at the end.
void TAction::SetActionList(TActionList* list) {
    if (list_ == list) return;
    if (list_) {
        auto& actions = list_->actions_;
        actions.erase(std::remove(actions.begin(), actions.end(), this), actions.end());
    }
    list_ = list;
    if (list_) list_->actions_.push_back(this);
}

void TAction::AddClient(TActionClient* client) {
    if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) clients_.push_back(client);
}

void TAction::RemoveClient(TActionClient* client) {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void TAction::Changed() {
    for (TActionClient* client : std::vector<TActionClient*>(clients_)) client->ActionChanged();
}

void TAction::SetCaption(const std::string& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    Changed();
}

void TAction::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Changed();
}

void TAction::SetChecked(bool checked) {
    if (checked == checked_) return;
    checked_ = checked;
    Changed();
}

void TAction::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    Changed();
}

void TAction::SetHint(const std::string& hint) {
    hint_ = hint;
    Changed();
}

// The list's handler goes first; setting handled there keeps the action's own OnUpdate from
// running.
void TAction::Update() {
    if (list_ && list_->OnUpdate) {
        bool handled = false;
        list_->OnUpdate(this, handled);
        if (handled) return;
    }
    if (OnUpdate) OnUpdate(this);
}

// Update runs first so that enabled_ is fresh. The check flips before OnExecute, so the handler of
// an unchecked auto-check action already reads true. Without a handler the result is false, though
// the check has flipped.
bool TAction::Execute() {
    Update();
    if (!enabled_) return false;
    if (autoCheck_) SetChecked(!checked_);
    if (!OnExecute) return false;
    OnExecute(this);
    return true;
}

// ---------------------------------------------------------------- TActionClient

// Clients let go of their action as they start to go (SetAction(nullptr)),
// before their parts do; this catches any that did not.
TActionClient::~TActionClient() {
    if (action_) action_->RemoveClient(this);
}

void TActionClient::SetAction(TAction* action) {
    if (action_) action_->RemoveClient(this);
    action_ = action;
    if (action_) {
        action_->AddClient(this);
        ActionChanged();
    }
}

// ---------------------------------------------------------------- TActionList

TActionList::TActionList(TComponent* owner) : TComponent(owner) {}

// The actions are detached, not deleted; otherwise their later SetActionList would reach into a
// freed list.
TActionList::~TActionList() {
    for (TAction* action : actions_) action->list_ = nullptr;
    actions_.clear();
}

void TActionList::UpdateActions() {
    // An update handler may move an action to another list, which would upset a loop over actions_
    // itself.
    for (TAction* action : std::vector<TAction*>(actions_)) action->Update();
}

// ---------------------------------------------------------------- TMenuItem

TMenuItem::TMenuItem(TComponent* owner, TMenuItemKind kind)
    : TComponent(owner), kind_(kind), caption_(kind == mkSeparator ? 1 : 0, '-') {}

// Each deleted child takes itself out of items_ through its parent's Remove, which is what ends
// the loop.
TMenuItem::~TMenuItem() {
    while (!items_.empty()) delete items_.back();
    if (parent_) parent_->Remove(this);
    SetAction(nullptr);
}

void TMenuItem::ActionChanged() {
    if (!action_) return;
    caption_ = action_->Caption();
    enabled_ = action_->Enabled();
    checked_ = action_->Checked();
    visible_ = action_->Visible();
}

// An item has one parent at a time; adding it again to the same parent moves it to the end.
void TMenuItem::Add(TMenuItem* item) {
    if (item->parent_) item->parent_->Remove(item);
    item->parent_ = this;
    items_.push_back(item);
}

void TMenuItem::Remove(TMenuItem* item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    items_.erase(it);
    item->parent_ = nullptr;
}

void TMenuItem::Clear() {
    while (!items_.empty()) delete items_.back();
}

// Searches depth first, each item before its own children, and returns the first match. Labels and
// separators cannot match, but items below them are searched too.
TMenuItem* TMenuItem::Find(const std::string& caption) const {
    for (TMenuItem* item : items_) {
        if (item->kind_ == mkNormal && item->caption_ == caption) return item;
        if (TMenuItem* inner = item->Find(caption)) return inner;
    }
    return nullptr;
}

// Labels, separators and disabled items ignore clicks. The check flips first, so OnClick sees the
// new state.
void TMenuItem::Click() {
    if (kind_ != mkNormal || !enabled_) return;
    if (autoCheck_) checked_ = !checked_;
    if (OnClick) OnClick(this);
    else if (action_) action_->Execute();
}

// ---------------------------------------------------------------- TPopupMenu

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(this)) {}

TPopupMenu::~TPopupMenu() {
    // The root goes last, after the items that were created after it.
    DestroyComponents();
}

TMenuItem* TPopupMenu::AddItem(const std::string& caption, TNotifyEvent onClick) {
    auto* item = new TMenuItem(this);
    item->SetCaption(caption);
    item->OnClick = std::move(onClick);
    items_->Add(item);
    return item;
}

TMenuItem* TPopupMenu::AddSeparator() {
    auto* item = new TMenuItem(this, mkSeparator);
    items_->Add(item);
    return item;
}

TMenuItem* TPopupMenu::AddLabel(const std::string& caption) {
    auto* item = new TMenuItem(this, mkLabel);
    item->SetCaption(caption);
    items_->Add(item);
    return item;
}

namespace {

// All levels write to the same chosen, so a pick in a submenu reaches Popup. The lambdas hold it
// by reference, so it must outlive the menu's run. An item with children becomes a submenu and is
// not itself connected to a choice.
void FillMenu(QMenu& menu, TMenuItem& parent, TMenuItem*& chosen) {
    for (int i = 0; i < parent.Count(); ++i) {
        TMenuItem* item = parent.Items(i);
        if (!item->Visible()) continue;
        if (item->Kind() == mkSeparator) {
            menu.addSeparator();
        } else if (item->Kind() == mkLabel) {
            QAction* label = menu.addAction(Qs(item->Caption()));
            QFont font = label->font();
            font.setBold(true);
            label->setFont(font);
            label->setEnabled(false);
        } else if (item->Count() > 0) {
            QMenu* sub = menu.addMenu(Qs(item->Caption()));
            FillMenu(*sub, *item, chosen);
        } else {
            QAction* action = menu.addAction(Qs(item->Caption()));
            action->setEnabled(item->Enabled());
            // Qt shows a check only on a checkable action, so a checked item needs this even
            // without auto-check.
            action->setCheckable(item->AutoCheck() || item->Checked());
            action->setChecked(item->Checked());
            QObject::connect(action, &QAction::triggered, [&chosen, item](bool) { chosen = item; });
        }
    }
}

}  // namespace

// OnPopup runs first so that its handler can still adjust the items about to be shown. A script
// driver receives the menu in place of the screen, and without a window system nothing opens.
void TPopupMenu::Popup(int x, int y) {
    if (OnPopup) OnPopup(this);
    TApplication& app = Application();
    if (TVelaScriptDriver* script = app.Script()) {
        script->MenuPopped(*this);
        return;
    }
    if (!app.HasWindowSystem()) return;
    QMenu menu;
    TMenuItem* chosen = nullptr;
    FillMenu(menu, *items_, chosen);
    menu.exec(QPoint(x, y));
    // As with the window system's menus, the item is clicked once the menu has closed.
    if (chosen) chosen->Click();
}

// ---------------------------------------------------------------- TToolBar

namespace {

QAction* ActionOf(const TToolItem* item) { return static_cast<QAction*>(item->NativeItem()); }

}  // namespace

TToolItem::TToolItem(TToolBar* toolbar, bool separator)
    : TComponent(toolbar), toolbar_(toolbar), separator_(separator) {
    auto* bar = dynamic_cast<QToolBar*>(toolbar->Native().widget.data());
    QAction* action = separator ? bar->addSeparator() : bar->addAction(QString());
    native_ = action;
    if (!separator) {
        // Qt flips a checkable action by itself before it emits triggered, hence the reset to
        // checked_ below; setChecked does not emit triggered, so it starts no second click.
        action->setCheckable(true);
        QObject::connect(action, &QAction::triggered, [this](bool) {
            // The item's checked state is the code's to set.
            if (QAction* a = ActionOf(this)) a->setChecked(checked_);
            CallFromWindowSystem([this] { Click(); });
        });
    }
    toolbar->items_.push_back(this);
}

TToolItem::~TToolItem() {
    SetAction(nullptr);  // while the native item still exists
    auto& items = toolbar_->items_;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
    delete ActionOf(this);
}

void TToolItem::Sync() {
    QAction* a = ActionOf(this);
    if (!a) return;
    a->setText(Qs(caption_));
    a->setChecked(checked_);
    a->setEnabled(enabled_);
    a->setVisible(visible_);
}

void TToolItem::SetCaption(const std::string& caption) {
    caption_ = caption;
    Sync();
}

void TToolItem::SetChecked(bool checked) {
    checked_ = checked;
    Sync();
}

void TToolItem::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Sync();
}

void TToolItem::SetVisible(bool visible) {
    visible_ = visible;
    Sync();
}

void TToolItem::ActionChanged() {
    if (!action_) return;
    caption_ = action_->Caption();
    enabled_ = action_->Enabled();
    visible_ = action_->Visible();
    if (action_->Checked()) checked_ = true;
    Sync();
}

void TToolItem::Click() {
    if (separator_ || !enabled_) return;
    if (OnClick) OnClick(this);
    else if (action_) action_->Execute();
}

TToolBar::TToolBar(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 150, 28);
    auto* bar = new QToolBar();
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Tool items cast the attached widget to QToolBar, so it must be in place before the first
    // item is made.
    AttachWidget(*this, bar);
    SetAlign(alTop);
}

// Items must go here, while items_ still exists, since their destructors erase themselves from it;
// that also ends the loop.
TToolBar::~TToolBar() {
    while (!items_.empty()) delete items_.back();
}

TToolItem* TToolBar::AddItem(TAction* action) {
    auto* item = new TToolItem(this, false);
    item->SetAction(action);
    return item;
}

TToolItem* TToolBar::AddItem(const std::string& caption, TNotifyEvent onClick) {
    auto* item = new TToolItem(this, false);
    item->SetCaption(caption);
    item->OnClick = std::move(onClick);
    return item;
}

TToolItem* TToolBar::AddSeparator() { return new TToolItem(this, true); }
