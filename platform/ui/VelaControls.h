#pragma once
// The control library: components with owners and names, controls with
// parents, alignment and anchors, forms shown modally with modal results,
// and the standard controls. Rendered with the window system behind the
// layer; nothing here exposes it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VelaDialogs.h"
#include "VelaGraphics.h"

class TComponent;
class TControl;
class TWinControl;
class TForm;
class TAction;
class TPopupMenu;
struct TNativeControl;

// Modal results besides mrYes (6) and mrNo (7) of VelaDialogs.h.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;

using TNotifyEvent = std::function<void(TObject* sender)>;
using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
using TKeyPressEvent = std::function<void(TObject* sender, char32_t& key)>;

// A list of texts; the control that owns it keeps its display in step.
// Searches ignore letter case, as the control library's lists do.
class TStrings {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& Strings(int index) const;
    const std::string& operator[](int index) const { return Strings(index); }
    void SetString(int index, const std::string& text);
    int Add(const std::string& text);
    void Insert(int index, const std::string& text);
    void Delete(int index);
    void Clear();
    void Assign(const std::vector<std::string>& items);
    int IndexOf(const std::string& text) const;
    const std::vector<std::string>& Items() const { return items_; }
    // Lines joined by "\n".
    std::string Text() const;
    std::function<void()> OnChange;

private:
    void Changed() {
        if (OnChange) OnChange();
    }
    std::vector<std::string> items_;
};

enum TOperation { opInsert, opRemove };

// Base of everything with an owner and a name. An owner frees the components
// it owns when it is freed.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(index); }
    // A component this one owns directly, by name (ignoring case); nullptr if none.
    TComponent* FindComponent(const std::string& name) const;
    std::intptr_t Tag() const { return tag_; }
    void SetTag(std::intptr_t tag) { tag_ = tag; }
    virtual std::string ClassName() const { return "TComponent"; }
    // Called once a form built in code has created its components.
    virtual void Loaded() {}

    // Ties the two components' lifetimes for notice: whichever is freed
    // first tells the other through Notification(opRemove), so neither keeps
    // a pointer to a freed component.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

protected:
    // Frees the owned components, last first.
    void DestroyComponents();
    // `component` (tied by FreeNotification) is being freed. It may already
    // be partly destroyed: compare the pointer, call nothing on it.
    virtual void Notification(TComponent* component, TOperation operation);
    // Sends the free notifications now. Classes whose partners call back
    // into them (as an image list's clients do) run it first in their
    // destructor; the base destructor runs it for everyone else.
    void NotifyFreeing();

private:
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
    std::string name_;
    std::intptr_t tag_ = 0;
};

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = unsigned;

struct TMargins {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

// Base of the visible controls. Coordinates are relative to the parent's
// client area; a control without a parent is not shown (except forms).
class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;
    std::string ClassName() const override { return "TControl"; }

    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);

    int Left() const { return bounds_.Left; }
    int Top() const { return bounds_.Top; }
    int Width() const { return bounds_.Width(); }
    int Height() const { return bounds_.Height(); }
    TRect BoundsRect() const { return bounds_; }
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
    virtual void SetBounds(int left, int top, int width, int height);
    int ClientWidth() const { return ClientRect().Width(); }
    int ClientHeight() const { return ClientRect().Height(); }
    void SetClientSize(int width, int height);
    virtual TRect ClientRect() const { return Rect(0, 0, Width(), Height()); }

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);
    TAnchors Anchors() const { return anchors_; }
    void SetAnchors(TAnchors anchors) { anchors_ = anchors; }
    bool AlignWithMargins() const { return alignWithMargins_; }
    void SetAlignWithMargins(bool v);
    TMargins& Margins() { return margins_; }

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible, and every parent up to the form visible too.
    bool Showing() const;
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled);

    virtual std::string Caption() const { return caption_; }
    virtual void SetCaption(const std::string& caption);
    std::string Text() const { return Caption(); }
    void SetText(const std::string& text) { SetCaption(text); }
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool v) { showHint_ = v; }
    TColor Color() const { return color_; }
    virtual void SetColor(TColor color);
    const TFont& Font() const { return font_; }
    virtual void SetFont(const TFont& font);
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor);
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* menu);

    // Coordinates of the client area to the screen and back.
    TPoint ClientToScreen(TPoint p) const;
    TPoint ScreenToClient(TPoint p) const;
    void Invalidate();
    void Repaint();
    void Update();
    // The form the control lies on; nullptr if none.
    TForm* ParentForm() const;
    // Renders the control as it would show and saves it as a PNG file.
    bool GrabToPng(const std::string& path) const;
    // Renders the control's client area as it would show into `bitmap`
    // (resized to fit); its pixels are in client coordinates.
    bool GrabToBitmap(TBitmap& bitmap) const;

    // The user typed Alt+key on the form: true when the key is this
    // control's accelerator and it acted on it.
    virtual bool DialogChar(char32_t key);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

    // What the window system's input turns into; scripts call them too.
    // Coordinates are client coordinates.
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void DblClick();
    virtual void Click();
    // Opens the control's popup menu at client point (x, y); false if none.
    virtual bool ContextPopup(int x, int y);

    TNativeControl& Native() const { return *native_; }

protected:
    virtual void Resize();
    virtual void FontChanged() {}
    // Aligns the children of the parent again (after a size or align change).
    void RequestParentAlign();

private:
    friend class TWinControl;
    std::unique_ptr<TNativeControl> native_;
    TWinControl* parent_ = nullptr;
    TRect bounds_{0, 0, 0, 0};
    TAlign align_ = alNone;
    TAnchors anchors_ = akLeft | akTop;
    bool alignWithMargins_ = false;
    TMargins margins_{3, 3, 3, 3};
    bool visible_ = true;
    bool enabled_ = true;
    bool showHint_ = false;
    std::string caption_;
    std::string hint_;
    TColor color_ = clDefault;
    TFont font_;
    TCursor cursor_ = crDefault;
    TPopupMenu* popupMenu_ = nullptr;
};

// Whether `key` is the accelerator of `caption`: the character after a
// single "&", ignoring letter case ("&&" is a literal "&").
bool IsAccel(char32_t key, const std::string& caption);

// A control that holds other controls and aligns them. Freeing it frees its
// child controls.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;
    std::string ClassName() const override { return "TWinControl"; }

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const { return controls_.at(index); }
    void SetBounds(int left, int top, int width, int height) override;
    // Places the aligned children in the client area, then the anchored ones.
    void AlignControls();
    // The area that aligned children share, in client coordinates.
    virtual TRect AlignRect() const;
    int Padding() const { return padding_; }
    void SetPadding(int padding);
    // The native parent of children (a page area, a scrolled viewport).
    virtual TNativeControl& ChildHost() const { return Native(); }
    bool Focused() const;
    void SetFocus();

private:
    friend class TControl;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void AnchorChildren(int dx, int dy);

    std::vector<TControl*> controls_;
    int padding_ = 0;
    bool aligning_ = false;
};

// A control that paints itself through Canvas() in Paint().
class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* owner);
    ~TCustomControl() override;
    std::string ClassName() const override { return "TCustomControl"; }
    TCanvas& Canvas() { return *canvas_; }
    TNotifyEvent OnPaint;
    // Called by the layer when the window system asks for a picture.
    void PaintNow(void* painter);

protected:
    // For controls that bring a widget of their own (AttachWidget, then BindCanvas).
    struct TNoWidget {};
    TCustomControl(TComponent* owner, TNoWidget);
    void BindCanvas();
    // Paints the whole client area; the default fills it with Color and runs OnPaint.
    virtual void Paint();

private:
    std::unique_ptr<TCanvas> canvas_;
};

// A control that paints through OnPaint only.
class TPaintBox : public TCustomControl {
public:
    explicit TPaintBox(TComponent* owner) : TCustomControl(owner) {}
    std::string ClassName() const override { return "TPaintBox"; }
};

enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TPosition { poDesigned, poScreenCenter, poMainFormCenter };
enum TFormBorderStyle { bsSizeable, bsDialog, bsSingle, bsNone };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

// A top-level window. ShowModal returns the modal result that closed it;
// while a script is installed the script drives the form instead of the user.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;
    std::string ClassName() const override { return "TForm"; }

    void SetCaption(const std::string& caption) override;
    int ShowModal();
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int result);
    // Asks OnCloseQuery and OnClose, then closes (modal: with mrCancel when no result is set).
    void Close();
    bool IsModal() const { return modal_; }
    void SetVisible(bool visible) override;

    TWindowState WindowState() const { return windowState_; }
    void SetWindowState(TWindowState state);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition position) { position_ = position; }
    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle style);
    // Calls Loaded() of every component the form owns, directly or below.
    void LoadedAll();
    // Offers Alt+key to the form's shown, enabled controls, depth-first,
    // until one takes it; false when none did.
    bool OfferDialogChar(char32_t key);
    // Escape: clicks the first visible, enabled cancel button of the form;
    // false when it has none.
    bool OfferCancelKey();

    TNotifyEvent OnShow;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

    // Used by the script driver and the window. CloseModal runs OnCloseQuery
    // and OnClose once a modal result is set; false (and the result cleared)
    // when one of them keeps the form open.
    bool CloseQuery();
    // Runs OnClose; false when it keeps the form open (caNone).
    bool DoClose();
    bool CloseModal();

private:
    void PrepareToShow();
    int modalResult_ = mrNone;
    bool modal_ = false;
    bool closing_ = false;
    TWindowState windowState_ = wsNormal;
    TPosition position_ = poDesigned;
    TFormBorderStyle borderStyle_ = bsSizeable;
};

// A container placed inside a form.
class TFrame : public TWinControl {
public:
    explicit TFrame(TComponent* owner);
    std::string ClassName() const override { return "TFrame"; }
};

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* owner);
    std::string ClassName() const override { return "TPanel"; }
    void SetCaption(const std::string& caption) override;
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut cut);
    TRect AlignRect() const override;

private:
    TBevelCut bevelOuter_ = bvRaised;
};

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* owner);
    std::string ClassName() const override { return "TGroupBox"; }
    void SetCaption(const std::string& caption) override;
    TRect AlignRect() const override;
};

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    std::string ClassName() const override { return "TLabel"; }
    void SetCaption(const std::string& caption) override;
    void SetColor(TColor color) override;
    void SetFont(const TFont& font) override;
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    void SetAlignment(TAlignment alignment);
    TAlignment Alignment() const { return alignment_; }
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);

private:
    void AdjustSize();
    bool autoSize_ = true;
    bool transparent_ = true;
    TAlignment alignment_ = taLeftJustify;
};

class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* owner);
    std::string ClassName() const override { return "TEdit"; }
    std::string Caption() const override;
    void SetCaption(const std::string& text) override;
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int v);
    // Fires on every change of the text, typed or set.
    TNotifyEvent OnChange;

private:
    bool readOnly_ = false;
    int maxLength_ = 0;
};

enum TBorderStyle { bsNoBorder, bsSingleBorder };

class TMemo : public TWinControl {
public:
    explicit TMemo(TComponent* owner);
    std::string ClassName() const override { return "TMemo"; }
    TStrings& Lines() { return lines_; }
    const TStrings& Lines() const { return lines_; }
    std::string Caption() const override;
    void SetCaption(const std::string& text) override;
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    void SetBorderStyle(TBorderStyle style);
    void SetColor(TColor color) override;
    TNotifyEvent OnChange;

private:
    void SyncFromLines();
    TStrings lines_;
    bool readOnly_ = false;
    bool syncing_ = false;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* owner);
    std::string ClassName() const override { return "TComboBox"; }
    TStrings& Items() { return items_; }
    const TStrings& Items() const { return items_; }
    int ItemIndex() const;
    // Selects in code; does not fire OnChange (as the control library does not).
    void SetItemIndex(int index);
    std::string Caption() const override;
    void SetCaption(const std::string& text) override;
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle style);
    // Fires when the user picks an item or edits the text.
    TNotifyEvent OnChange;
    // As the user would: picks item `index` and fires OnChange.
    void UserSelect(int index);

private:
    void SyncItems();
    // Fires OnChange for what the user types into the combo's line editor.
    void ForwardTyping();
    TStrings items_;
    TComboBoxStyle style_ = csDropDown;
    bool syncing_ = false;
};

// Something an action drives: follows its caption, enabled and checked state.
class TActionClient {
public:
    virtual ~TActionClient();
    TAction* Action() const { return action_; }
    // Follows `action` from now on (nullptr: none).
    void SetAction(TAction* action);
    virtual void ActionChanged() = 0;
    // The action is being freed.
    void ActionDestroyed() { action_ = nullptr; }

protected:
    TAction* action_ = nullptr;
};

class TButton : public TWinControl, public TActionClient {
public:
    explicit TButton(TComponent* owner);
    ~TButton() override;
    std::string ClassName() const override { return "TButton"; }
    void SetCaption(const std::string& caption) override;
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int result) { modalResult_ = result; }
    bool Default() const { return default_; }
    void SetDefault(bool v);
    // A cancel button is clicked by the Escape key pressed in its form.
    bool Cancel() const { return cancel_; }
    void SetCancel(bool v) { cancel_ = v; }
    // Sets the form's modal result, then runs the action or OnClick.
    void Click() override;
    void ActionChanged() override;

private:
    int modalResult_ = mrNone;
    bool default_ = false;
    bool cancel_ = false;
};

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* owner);
    std::string ClassName() const override { return "TCheckBox"; }
    void SetCaption(const std::string& caption) override;
    bool Checked() const { return checked_; }
    // Fires OnClick when the state changes, as the control library does.
    void SetChecked(bool checked);

private:
    bool checked_ = false;
    bool syncing_ = false;
};

class TRadioGroup : public TWinControl {
public:
    explicit TRadioGroup(TComponent* owner);
    std::string ClassName() const override { return "TRadioGroup"; }
    void SetCaption(const std::string& caption) override;
    TStrings& Items() { return items_; }
    const TStrings& Items() const { return items_; }
    int ItemIndex() const { return itemIndex_; }
    // Fires OnClick when the index changes.
    void SetItemIndex(int index);
    int Columns() const { return columns_; }
    void SetColumns(int columns);
    TRect AlignRect() const override;

protected:
    void Resize() override;

private:
    void SyncButtons();
    void PlaceButtons();
    TStrings items_;
    int itemIndex_ = -1;
    int columns_ = 1;
    bool syncing_ = false;
};

class TTreeView;
class TTreeNodes;

class TTreeNode {
public:
    const std::string& Text() const { return text_; }
    void SetText(const std::string& text);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int v) { imageIndex_ = v; }
    int SelectedIndex() const { return selectedIndex_; }
    void SetSelectedIndex(int v) { selectedIndex_ = v; }
    void* Data() const { return data_; }
    void SetData(void* data) { data_ = data; }
    TTreeNode* Parent() const { return parent_; }
    int Count() const { return static_cast<int>(children_.size()); }
    TTreeNode* Item(int index) const { return children_.at(index).get(); }
    // Position among its siblings.
    int Index() const;
    // Position in the whole tree, depth-first.
    int AbsoluteIndex() const;
    bool Selected() const;
    void SetSelected(bool selected);
    void Expand(bool recurse);
    // Removes the node (and its children) from the tree and frees it.
    void Delete();
    TTreeView* TreeView() const { return tree_; }
    void* NativeItem() const { return item_; }

private:
    friend class TTreeNodes;
    TTreeView* tree_ = nullptr;
    TTreeNode* parent_ = nullptr;
    std::vector<std::unique_ptr<TTreeNode>> children_;
    std::string text_;
    int imageIndex_ = -1;
    int selectedIndex_ = -1;
    void* data_ = nullptr;
    void* item_ = nullptr;
};

class TTreeNodes {
public:
    explicit TTreeNodes(TTreeView* tree) : tree_(tree) {}
    ~TTreeNodes();
    // Adds a node under `parent` (nullptr: at the top), at the end.
    TTreeNode* AddChild(TTreeNode* parent, const std::string& text);
    // Adds a top-level node.
    TTreeNode* Add(const std::string& text) { return AddChild(nullptr, text); }
    void Clear();
    // Every node, depth-first.
    int Count() const;
    TTreeNode* Item(int absoluteIndex) const;
    int TopCount() const { return static_cast<int>(roots_.size()); }
    TTreeNode* Top(int index) const { return roots_.at(index).get(); }
    void Delete(TTreeNode* node);
    TTreeNode* FindNode(void* nativeItem) const;

private:
    friend class TTreeNode;
    TTreeView* tree_;
    std::vector<std::unique_ptr<TTreeNode>> roots_;
};

class TTreeView : public TWinControl {
public:
    explicit TTreeView(TComponent* owner);
    ~TTreeView() override;
    std::string ClassName() const override { return "TTreeView"; }
    TTreeNodes& Items() { return *items_; }
    TTreeNode* Selected() const;
    // Selects in code; fires OnChange, not OnClick.
    void SetSelected(TTreeNode* node);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    bool HideSelection() const { return hideSelection_; }
    void SetHideSelection(bool v);
    TNotifyEvent OnChange;
    // As the user would: selects the node and fires OnClick.
    void UserSelect(TTreeNode* node);

private:
    std::unique_ptr<TTreeNodes> items_;
    bool readOnly_ = false;
    bool hideSelection_ = true;
    bool syncing_ = false;
    friend class TTreeNodes;
    friend class TTreeNode;
};

class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* owner);
    std::string ClassName() const override { return "TProgressBar"; }
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    int Step() const { return step_; }
    void SetMin(int v);
    void SetMax(int v);
    void SetPosition(int v);
    void SetStep(int v) { step_ = v; }
    void StepIt() { SetPosition(position_ + step_); }

private:
    void Sync();
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    int step_ = 10;
};

// Resizes the control aligned to the same side just before it.
class TSplitter : public TControl {
public:
    explicit TSplitter(TComponent* owner);
    std::string ClassName() const override { return "TSplitter"; }
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    int MinSize() const { return minSize_; }
    void SetMinSize(int v) { minSize_ = v; }

private:
    TControl* FindTarget() const;
    bool dragging_ = false;
    int startPos_ = 0;
    int startSize_ = 0;
    int minSize_ = 30;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine };

class TBevel : public TControl {
public:
    explicit TBevel(TComponent* owner);
    std::string ClassName() const override { return "TBevel"; }
    void SetShape(TBevelShape shape);
    TBevelShape Shape() const { return shape_; }

private:
    TBevelShape shape_ = bsBox;
};

class TPageControl;

class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* owner);
    ~TTabSheet() override;
    std::string ClassName() const override { return "TTabSheet"; }
    TPageControl* PageControl() const { return pageControl_; }
    // Places the sheet in `pages` (nullptr: takes it out).
    void SetPageControl(TPageControl* pages);
    int PageIndex() const;
    bool TabVisible() const { return tabVisible_; }
    void SetTabVisible(bool v);
    void SetCaption(const std::string& caption) override;
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int v) { imageIndex_ = v; }

private:
    friend class TPageControl;
    TPageControl* pageControl_ = nullptr;
    bool tabVisible_ = true;
    int imageIndex_ = -1;
};

enum TTabPosition { tpTop, tpBottom };

// Pages of which one shows at a time, with a row of tabs; derived controls
// may hide the tabs (ShowTabs) and take the whole area for the pages.
class TPageControl : public TWinControl {
public:
    explicit TPageControl(TComponent* owner);
    ~TPageControl() override;
    std::string ClassName() const override { return "TPageControl"; }
    int PageCount() const { return static_cast<int>(pages_.size()); }
    TTabSheet* Pages(int index) const { return pages_.at(index); }
    TTabSheet* ActivePage() const;
    int ActivePageIndex() const { return activeIndex_; }
    void SetActivePage(TTabSheet* page);
    void SetActivePageIndex(int index);
    bool ShowTabs() const { return showTabs_; }
    void SetShowTabs(bool v);
    TTabPosition TabPosition() const { return tabPosition_; }
    virtual void SetTabPosition(TTabPosition position);
    TRect AlignRect() const override;
    // The pages' area; derived controls may change it.
    virtual void AdjustClientRect(TRect& rect) const;
    // Fires when the user picks a tab (not when code sets the page).
    TNotifyEvent OnChange;

protected:
    // Called whenever the active page changes (code or user).
    virtual void SetTabIndex(int index);
    // Called after a page was added or removed, or a page's caption or tab
    // visibility changed.
    virtual void TabsChanged() {}
    void Resize() override;
    void RebuildNativeTabs();

private:
    friend class TTabSheet;
    void InsertPage(TTabSheet* page);
    void RemovePage(TTabSheet* page);
    void LayoutPages();
    std::vector<TTabSheet*> pages_;
    int activeIndex_ = -1;
    bool showTabs_ = true;
    bool syncing_ = false;
    TTabPosition tabPosition_ = tpTop;
};
