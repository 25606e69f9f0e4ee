/*
 * Implements string lists, component ownership, and the controls and forms that stand in front of
 * Qt widgets. A component is freed by its owner, and a control also by the parent it sits in;
 * either way its destructor takes it out of both lists. Qt events pass through an event filter
 * that turns them into virtual calls on the control, which run the handlers. Bounds are stored in
 * the control and pushed to the widget, and a change of size first moves anchored children, then
 * lays out the aligned ones. A modal form is driven by a script or a nested event loop, and its
 * close handlers can refuse to let it go.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <set>
#include <stdexcept>

#include "ListIndexError.h"
#include "UiPrivate.h"
#include "VelaApplication.h"
#include "VelaScript.h"
#include "VelaText.h"

// ---------------------------------------------------------------- TStrings

const std::string& TStrings::Strings(int index) const {
    if (index < 0 || index >= Count()) throw EListIndexError(index);
    return items_[static_cast<std::size_t>(index)];
}

void TStrings::SetString(int index, const std::string& text) {
    // Called for its range check alone: a bad index throws before anything is changed.
    Strings(index);
    items_[static_cast<std::size_t>(index)] = text;
    Changed();
}

int TStrings::Add(const std::string& text) {
    items_.push_back(text);
    Changed();
    return Count() - 1;
}

void TStrings::Insert(int index, const std::string& text) {
    // An index equal to Count() is accepted and appends.
    if (index < 0 || index > Count()) throw EListIndexError(index);
    items_.insert(items_.begin() + index, text);
    Changed();
}

void TStrings::Delete(int index) {
    Strings(index);
    items_.erase(items_.begin() + index);
    Changed();
}

void TStrings::Clear() {
    // Clearing an empty list reports no change, whereas Assign reports one even when the items are
    // the same.
    if (items_.empty()) return;
    items_.clear();
    Changed();
}

void TStrings::Assign(const std::vector<std::string>& items) {
    items_ = items;
    Changed();
}

int TStrings::IndexOf(const std::string& text) const {
    for (int i = 0; i < Count(); ++i)
        if (SameTextIgnoringCase(items_[static_cast<std::size_t>(i)], text)) return i;
    return -1;
}

std::string TStrings::Text() const {
    std::string text;
    // The last line gets a newline too, so the items "a" and "b" give two terminated lines, and an
    // empty list gives an empty text.
    for (const std::string& line : items_) text += line + "\n";
    return text;
}

// ---------------------------------------------------------------- TComponent

TComponent::TComponent(TComponent* owner) {
    // Joining the owner's list hands over the lifetime: the owner deletes what it still holds.
    // Without an owner the creator, or a parent control, has to free the component.
    if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Others hear of the end first, while the owned components still exist; then those are freed,
    // and last the owner forgets this one. Derived destructors that need their own members during
    // these steps run the first two themselves, and here they then find empty lists.
    NotifyFreeing();
    DestroyComponents();
    if (owner_) owner_->RemoveComponent(this);
}

void TComponent::FreeNotification(TComponent* component) {
    // The link is entered on both sides, so whichever component is freed first tells the other.
    // Null, the component itself and repeated calls add nothing.
    if (!component || component == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
        freeNotifies_.push_back(component);
    if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
        component->freeNotifies_.end())
        component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (!component) return;
    std::erase(freeNotifies_, component);
    std::erase(component->freeNotifies_, this);
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::NotifyFreeing() {
    // Takes one entry per round instead of iterating, because Notification may add or remove
    // entries. Both directions of the link are cut before the call, so if `other` is freed during
    // it, its destructor does not call back here.
    while (!freeNotifies_.empty()) {
        TComponent* other = freeNotifies_.back();
        freeNotifies_.pop_back();
        std::erase(other->freeNotifies_, this);
        other->Notification(this, opRemove);
    }
}

void TComponent::InsertComponent(TComponent* component) {
    components_.push_back(component);
    component->owner_ = this;
}

// Unlinks without freeing. The component's destructor calls this, which is what shortens the list
// in DestroyComponents and ends its loop; there the last entry goes first.
void TComponent::RemoveComponent(TComponent* component) {
    auto it = std::find(components_.begin(), components_.end(), component);
    if (it != components_.end()) components_.erase(it);
    component->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
    while (!components_.empty()) delete components_.back();
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    // Looks at directly owned components only. Unnamed ones are skipped, so searching for an empty
    // name finds nothing.
    for (TComponent* c : components_)
        if (!c->Name().empty() && SameTextIgnoringCase(c->Name(), name)) return c;
    return nullptr;
}

namespace {

void CollectBelow(TComponent& root, std::vector<TComponent*>& out, std::set<TComponent*>& seen) {
    auto visit = [&](TComponent* c) {
        // A control can be reached twice, through its owner and through its parent. A button owned
        // by the form but placed on a panel is listed once, at whichever path comes first; the set
        // also keeps a cycle from recursing without end.
        if (!seen.insert(c).second) return;
        out.push_back(c);
        CollectBelow(*c, out, seen);
    };
    for (int i = 0; i < root.ComponentCount(); ++i) visit(root.Components(i));
    if (auto* control = dynamic_cast<TWinControl*>(&root))
        for (int i = 0; i < control->ControlCount(); ++i) visit(control->Controls(i));
}

}  // namespace

std::vector<TComponent*> ComponentsBelow(TComponent& root) {
    std::vector<TComponent*> all;
    // The root counts as seen from the start, so it does not appear in its own result.
    std::set<TComponent*> seen{&root};
    CollectBelow(root, all, seen);
    return all;
}

// ---------------------------------------------------------------- event bridge

TShiftState ShiftFrom(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier) s |= ssShift;
    if (modifiers & Qt::AltModifier) s |= ssAlt;
    if (modifiers & Qt::ControlModifier) s |= ssCtrl;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

namespace {

TMouseButton ButtonFrom(Qt::MouseButton button) {
    if (button == Qt::RightButton) return mbRight;
    if (button == Qt::MiddleButton) return mbMiddle;
    // Other buttons, such as the side buttons of a mouse, count as left here. The synthesized
    // click tests Qt's own button value instead, so they do not click.
    return mbLeft;
}

// Controls whose widget has no click of its own get one from press and release.
bool SynthesizesClick(const TControl& control) {
    return dynamic_cast<const TButton*>(&control) == nullptr && dynamic_cast<const TCheckBox*>(&control) == nullptr &&
           dynamic_cast<const TRadioGroup*>(&control) == nullptr && dynamic_cast<const TTreeView*>(&control) == nullptr;
}

}  // namespace

bool TEventBridge::eventFilter(QObject* watched, QEvent* event) {
    // Set only once Forward has returned; true keeps the event from the widget.
    bool handled = false;
    CallFromWindowSystem([&] { handled = Forward(watched, event); });
    return handled;
}

bool TEventBridge::Forward(QObject* watched, QEvent* event) {
    TControl* control = control_;
    // The bridge has been detached because its control is being destroyed.
    if (!control) return false;
    TNativeControl& native = control->Native();
    // The same filter may sit on two widgets. Mouse and menu events count on the client, size, key
    // and close events on the outer widget, so an event seen by both is not handled twice.
    const bool onClient = watched == native.client.data();
    const bool onWidget = watched == native.widget.data();
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (onClient) {
                auto* e = static_cast<QMouseEvent*>(event);
                const QPoint p = e->position().toPoint();
                control->MouseDown(ButtonFrom(e->button()), ShiftFrom(e->modifiers(), e->buttons()), p.x(), p.y());
            }
            break;
        case QEvent::MouseMove:
            if (onClient) {
                auto* e = static_cast<QMouseEvent*>(event);
                const QPoint p = e->position().toPoint();
                control->MouseMove(ShiftFrom(e->modifiers(), e->buttons()), p.x(), p.y());
            }
            break;
        case QEvent::MouseButtonRelease:
            if (onClient) {
                auto* e = static_cast<QMouseEvent*>(event);
                const QPoint p = e->position().toPoint();
                // A MouseUp handler may free the control. The guard turns null with its widget and
                // is tested before control_, because control_ lies in this bridge, which goes with
                // the control.
                QPointer<QWidget> guard = native.client;
                control->MouseUp(ButtonFrom(e->button()), ShiftFrom(e->modifiers(), e->buttons()), p.x(), p.y());
                if (guard && control_ && e->button() == Qt::LeftButton && SynthesizesClick(*control) &&
                    guard->rect().contains(p))
                    control->Click();
            }
            break;
        case QEvent::MouseButtonDblClick:
            // Qt sends this event in place of the second press, so MouseDown does not run for it,
            // while the release that follows still brings MouseUp and, where one is synthesized,
            // another Click.
            if (onClient) control->DblClick();
            break;
        case QEvent::ContextMenu:
            if (onClient) {
                auto* e = static_cast<QContextMenuEvent*>(event);
                // Without a popup menu the inherited ContextPopup returns false and the event goes
                // on to the widget.
                if (control->ContextPopup(e->pos().x(), e->pos().y())) return true;
            }
            break;
        case QEvent::Resize:
            if (onWidget && native.widget->isWindow()) {
                const QSize size = static_cast<QResizeEvent*>(event)->size();
                // Stops the echo of the control's own resizing: after SetBounds has made the
                // window 800 by 600, the event carries the size already stored. A user dragging it
                // to 820 by 600 does get through.
                if (size.width() != control->Width() || size.height() != control->Height())
                    control->SetBounds(control->Left(), control->Top(), size.width(), size.height());
            }
            break;
        case QEvent::KeyPress:
            if (onWidget) {
                auto* form = dynamic_cast<TForm*>(control);
                auto* e = static_cast<QKeyEvent*>(event);
                if (form && e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier &&
                    form->OfferCancelKey())
                    return true;
                if (form && (e->modifiers() & Qt::AltModifier)) {
                    const int k = e->key();
                    // Letters and digits are taken from the key code, since the text that comes
                    // with Alt held may be empty or another character. Alt+S gives "s" and Alt+5
                    // gives "5"; other keys give the first code point of their text, and zero
                    // means there is nothing to offer.
                    char32_t key = 0;
                    if (k >= Qt::Key_A && k <= Qt::Key_Z) key = U'a' + static_cast<char32_t>(k - Qt::Key_A);
                    else if (k >= Qt::Key_0 && k <= Qt::Key_9) key = U'0' + static_cast<char32_t>(k - Qt::Key_0);
                    else if (!e->text().isEmpty()) key = e->text().toUcs4().value(0);
                    if (key != 0 && form->OfferDialogChar(key)) return true;
                }
            }
            break;
        case QEvent::Close:
            if (onWidget) {
                if (auto* form = dynamic_cast<TForm*>(control); form && form->IsModal()) {
                    // Qt must not close the window itself: Close only sets a result, and the loop
                    // in ShowModal then asks the close handlers, which may keep the form open.
                    event->ignore();
                    form->Close();
                    return true;
                }
            }
            break;
        default: break;
    }
    return false;
}

void AttachWidget(TControl& control, QWidget* widget, QWidget* client, QWidget* host) {
    TNativeControl& native = control.Native();
    native.widget = widget;
    // `client` takes the input and the painting, `host` holds the widgets of child controls; when
    // either is null the outer widget does that job too.
    native.client = client ? client : widget;
    native.host = host ? host : widget;
    native.bridge = std::make_unique<TEventBridge>(&control);
    native.client->installEventFilter(native.bridge.get());
    if (native.client != native.widget) native.widget->installEventFilter(native.bridge.get());
    // Without tracking, Qt reports mouse moves only while a button is held down.
    native.client->setMouseTracking(true);
    const TRect b = control.BoundsRect();
    // Constructors set the bounds before the widget exists, so they are passed on here.
    widget->setGeometry(b.Left, b.Top, std::max(b.Width(), 0), std::max(b.Height(), 0));
}

// ---------------------------------------------------------------- TControl

TControl::TControl(TComponent* owner) : TComponent(owner), native_(std::make_unique<TNativeControl>()) {
    // Qt needs its application object before the first widget is created.
    EnsureApplication();
}

TControl::~TControl() {
    // Repeats the first steps of the base destructor, because the notified and the owned
    // components may still use this control's parent and widget, which are gone by the time the
    // base runs.
    NotifyFreeing();
    DestroyComponents();
    if (parent_) parent_->RemoveControl(this);
    // Detached before the widget is deleted, so that events Qt sends during the deletion do not
    // reach a half-destroyed control.
    if (native_->bridge) native_->bridge->Detach();
    if (native_->widget) delete native_->widget.data();
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    if (parent == this) throw std::invalid_argument("A control cannot be its own parent");
    // Must come before the assignment below, since RemoveControl sets parent_ to null.
    if (parent_) parent_->RemoveControl(this);
    parent_ = parent;
    QWidget* widget = native_->widget;
    if (parent_) {
        parent_->InsertControl(this);
        if (widget) {
            widget->setParent(parent_->ChildHost().host);
            widget->setGeometry(bounds_.Left, bounds_.Top, std::max(bounds_.Width(), 0), std::max(bounds_.Height(), 0));
            // Qt hides a widget when its parent changes, so the control's own visibility is
            // applied again.
            widget->setVisible(visible_);
        }
        RequestParentAlign();
    } else if (widget) {
        // A widget without a parent is a top-level window to Qt; hidden first, it does not appear
        // as one.
        widget->hide();
        widget->setParent(nullptr);
    }
}

void TControl::SetBounds(int left, int top, int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    const TRect next = Bounds(left, top, width, height);
    // Ends the chain of calls between layout, widget and handlers as soon as nothing changes any
    // more.
    if (next == bounds_) return;
    const bool resized = next.Width() != bounds_.Width() || next.Height() != bounds_.Height();
    bounds_ = next;
    if (QWidget* w = native_->widget) {
        // A window is resized but not moved here; PrepareToShow sets its position.
        if (w->isWindow()) {
            if (w->size() != QSize(width, height)) w->resize(width, height);
        } else {
            w->setGeometry(left, top, width, height);
        }
    }
    if (resized) Resize();
    // An aligned control that changes its own size makes its siblings move. When the change comes
    // from the parent's layout pass, the request is dropped.
    if (align_ != alNone) RequestParentAlign();
}

void TControl::SetClientSize(int width, int height) {
    const TRect client = ClientRect();
    // Keeps the difference between outer and client size. A control of 200 by 100 with a client
    // area of 190 by 80, asked for 300 by 150, becomes 310 by 170.
    SetBounds(Left(), Top(), Width() - client.Width() + width, Height() - client.Height() + height);
}

void TControl::Resize() {
    if (OnResize) OnResize(this);
}

void TControl::RequestParentAlign() {
    if (parent_ && !parent_->aligning_) parent_->AlignControls();
}

void TControl::SetAlign(TAlign align) {
    if (align == align_) return;
    align_ = align;
    // Anchors count only while the alignment is alNone, so a control later switched back to alNone
    // goes on stretching with its parent.
    if (align == alClient) anchors_ = akLeft | akTop | akRight | akBottom;
    RequestParentAlign();
}

void TControl::SetAlignWithMargins(bool v) {
    alignWithMargins_ = v;
    RequestParentAlign();
}

void TControl::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    // Without a parent the widget would open as a window of its own; TForm shows its window in its
    // own SetVisible.
    if (native_->widget && parent_) native_->widget->setVisible(visible);
    // Hidden controls get no room in the layout, so the siblings take up or give back the space.
    if (align_ != alNone) RequestParentAlign();
}

bool TControl::Showing() const {
    if (!visible_) return false;
    // Each ancestor must be visible as well, and only the widget of the topmost control is asked
    // whether it is shown.
    if (parent_) return parent_->Showing();
    return native_->widget && native_->widget->isVisible();
}

void TControl::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (native_->widget) native_->widget->setEnabled(enabled);
}

void TControl::SetCaption(const std::string& caption) { caption_ = caption; }

void TControl::SetHint(const std::string& hint) {
    hint_ = hint;
    if (native_->widget) native_->widget->setToolTip(Qs(hint));
}

void TControl::SetColor(TColor color) {
    color_ = color;
    QWidget* w = native_->client;
    if (!w) return;
    if (color == clDefault || color == clNone) {
        w->setAutoFillBackground(false);
        return;
    }
    QPalette palette = w->palette();
    // Both roles are set because plain widgets fill themselves with Window, while text and list
    // widgets use Base.
    palette.setColor(QPalette::Window, ToQColor(color));
    palette.setColor(QPalette::Base, ToQColor(color));
    w->setPalette(palette);
    w->setAutoFillBackground(true);
}

void TControl::SetFont(const TFont& font) {
    font_ = font;
    if (QWidget* w = native_->widget) {
        w->setFont(ToQFont(font, QApplication::font()));
        // A QFont holds no colour, so the font's colour goes in through the palette.
        QPalette palette = w->palette();
        palette.setColor(QPalette::WindowText, ToQColor(font.Color));
        palette.setColor(QPalette::Text, ToQColor(font.Color));
        w->setPalette(palette);
    }
    FontChanged();
}

void TControl::SetCursor(TCursor cursor) {
    cursor_ = cursor;
    if (QWidget* w = native_->client) {
        if (cursor == crDefault) w->unsetCursor();
        else w->setCursor(ToQtCursor(cursor));
    }
}

void TControl::SetPopupMenu(TPopupMenu* menu) { popupMenu_ = menu; }

TPoint TControl::ClientToScreen(TPoint p) const {
    if (!native_->client) return p;
    const QPoint g = native_->client->mapToGlobal(QPoint(p.X, p.Y));
    return {g.x(), g.y()};
}

TPoint TControl::ScreenToClient(TPoint p) const {
    if (!native_->client) return p;
    const QPoint c = native_->client->mapFromGlobal(QPoint(p.X, p.Y));
    return {c.x(), c.y()};
}

void TControl::Invalidate() {
    // Only schedules a paint, and Qt merges several requests into one; Repaint draws before it
    // returns.
    if (native_->client) native_->client->update();
}

void TControl::Repaint() {
    if (native_->client) native_->client->repaint();
}

void TControl::Update() { Repaint(); }

TForm* TControl::ParentForm() const {
    const TControl* c = this;
    while (c->parent_) c = c->parent_;
    // The topmost control decides: a form without a parent returns itself, and a tree whose root
    // is not a form gives nullptr.
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

bool TControl::GrabToPng(const std::string& path) const {
    if (!native_->widget) return false;
    return native_->widget->grab().save(Qs(path), "PNG");
}

bool TControl::GrabToBitmap(TBitmap& bitmap) const {
    if (!native_->client) return false;
    // Painting on the bitmap is ended before its image is replaced. Unlike GrabToPng, which takes
    // the outer widget, this one takes the client area alone.
    bitmap.Canvas().State().EndImagePaint();
    bitmap.Impl().image = native_->client->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return !bitmap.Impl().image.isNull();
}

bool TControl::DialogChar(char32_t) { return false; }

bool IsAccel(char32_t key, const std::string& caption) {
    const QString text = Qs(caption);
    // The first single "&" decides. In "Save && &Close" the pair is skipped as a literal, so "c"
    // matches in either case and "s" does not; an "&" at the very end marks nothing.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;  // a literal "&"
            continue;
        }
        // A character beyond 16 bits takes two units in a QString, which are joined before the
        // comparison.
        const char32_t accel = text[i + 1].isHighSurrogate() && i + 2 < text.size()
                                   ? QChar::surrogateToUcs4(text[i + 1], text[i + 2])
                                   : text[i + 1].unicode();
        return QChar::toLower(accel) == QChar::toLower(key);
    }
    return false;
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

bool TControl::ContextPopup(int x, int y) {
    if (!popupMenu_) return false;
    // Set before the menu opens, so that its handlers can tell which control it was opened for.
    popupMenu_->SetPopupComponent(this);
    const TPoint p = ClientToScreen({x, y});
    popupMenu_->Popup(p.X, p.Y);
    return true;
}

// ---------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
    aligning_ = true;  // no realigning while the children go
    while (!controls_.empty()) delete controls_.back();
}

void TWinControl::InsertControl(TControl* control) { controls_.push_back(control); }

void TWinControl::RemoveControl(TControl* control) {
    auto it = std::find(controls_.begin(), controls_.end(), control);
    if (it == controls_.end()) return;
    controls_.erase(it);
    // Cleared before the layout below, which closes the gap the control leaves behind.
    control->parent_ = nullptr;
    if (control->Align() != alNone && !aligning_) AlignControls();
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
    const int oldWidth = Width();
    const int oldHeight = Height();
    TControl::SetBounds(left, top, width, height);
    // Compares the stored size rather than the arguments, since negative values have been raised
    // to 0. A mere move leaves the children alone. Anchors go first because they need the growth
    // in size, while the layout works from the new client area.
    if (Width() != oldWidth || Height() != oldHeight) {
        AnchorChildren(Width() - oldWidth, Height() - oldHeight);
        AlignControls();
    }
}

void TWinControl::SetPadding(int padding) {
    padding_ = padding;
    AlignControls();
}

TRect TWinControl::AlignRect() const { return Inset(ClientRect(), padding_, padding_, padding_, padding_); }

void TWinControl::AnchorChildren(int dx, int dy) {
    // A copy, since SetBounds runs resize handlers that may add or remove children.
    for (TControl* c : std::vector<TControl*>(controls_)) {
        if (c->Align() != alNone) continue;
        const TAnchors a = c->Anchors();
        int left = c->Left(), top = c->Top(), width = c->Width(), height = c->Height();
        // With a parent 50 wider, a child at 10 with width 100 becomes 150 wide when anchored left
        // and right, and moves to 60 when anchored right only. Anchored left only, it stays as it
        // is.
        if (a & akRight) {
            if (a & akLeft) width += dx;
            else left += dx;
        }
        if (a & akBottom) {
            if (a & akTop) height += dy;
            else top += dy;
        }
        c->SetBounds(left, top, width, height);
    }
}

void TWinControl::AlignControls() {
    if (aligning_) return;
    // SetBounds on the children below asks for a new layout again; this flag turns those requests
    // away.
    aligning_ = true;
    TRect r = AlignRect();
    auto ordered = [&](TAlign align) {
        std::vector<TControl*> list;
        for (TControl* c : controls_)
            if (c->Align() == align && c->Visible()) list.push_back(c);
        // Orders the controls from their edge inwards by current position: for alBottom the lowest
        // bottom edge comes first. The sort is stable, so controls at equal positions keep the
        // order in which they were inserted.
        std::stable_sort(list.begin(), list.end(), [align](TControl* a, TControl* b) {
            switch (align) {
                case alTop: return a->Top() < b->Top();
                case alBottom: return a->Top() + a->Height() > b->Top() + b->Height();
                case alLeft: return a->Left() < b->Left();
                case alRight: return a->Left() + a->Width() > b->Left() + b->Width();
                default: return false;
            }
        });
        return list;
    };
    // Each control takes its strip off r, so the order decides who gets the corners. In 300 by
    // 200, a top strip 20 high gets the full width, a left one 50 wide gets the height of 180
    // below it, and an alClient control gets the remaining 250 by 180 at (50, 20).
    for (TAlign align : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* c : ordered(align)) {
            TMargins m = c->AlignWithMargins() ? c->Margins() : TMargins{0, 0, 0, 0};
            const int w = c->Width(), h = c->Height();
            switch (align) {
                case alTop:
                    c->SetBounds(r.Left + m.Left, r.Top + m.Top, r.Width() - m.Left - m.Right, h);
                    r.Top += h + m.Top + m.Bottom;
                    break;
                case alBottom:
                    c->SetBounds(r.Left + m.Left, r.Bottom - h - m.Bottom, r.Width() - m.Left - m.Right, h);
                    r.Bottom -= h + m.Top + m.Bottom;
                    break;
                case alLeft:
                    c->SetBounds(r.Left + m.Left, r.Top + m.Top, w, r.Height() - m.Top - m.Bottom);
                    r.Left += w + m.Left + m.Right;
                    break;
                case alRight:
                    c->SetBounds(r.Right - w - m.Right, r.Top + m.Top, w, r.Height() - m.Top - m.Bottom);
                    r.Right -= w + m.Left + m.Right;
                    break;
                case alClient:
                    // The rectangle is not reduced here, so several alClient controls get the same
                    // area.
                    c->SetBounds(r.Left + m.Left, r.Top + m.Top, r.Width() - m.Left - m.Right,
                                 r.Height() - m.Top - m.Bottom);
                    break;
                default: break;
            }
        }
    }
    aligning_ = false;
}

bool TWinControl::Focused() const { return Native().widget && Native().widget->hasFocus(); }

void TWinControl::SetFocus() {
    if (Native().widget) Native().widget->setFocus();
}

// ---------------------------------------------------------------- TCustomControl

void TPaintWidget::paintEvent(QPaintEvent*) {
    // The control's destructor detaches the widget; a paint event after that draws nothing.
    if (!control_) return;
    QPainter painter(this);
    control_->PaintNow(&painter);
}

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner), canvas_(std::make_unique<TCanvas>()) {
    // Sets the bounds before AttachWidget, which gives them to the new widget.
    SetBounds(0, 0, 100, 40);
    auto* widget = new TPaintWidget(this);
    AttachWidget(*this, widget);
    canvas_->State().measureWidget = widget;
}

// Creates no widget: the derived class attaches its own and can then call BindCanvas. If it does
// not, PaintNow fills in the measuring widget at the first paint.
TCustomControl::TCustomControl(TComponent* owner, TNoWidget)
    : TWinControl(owner), canvas_(std::make_unique<TCanvas>()) {}

void TCustomControl::BindCanvas() { canvas_->State().measureWidget = Native().client; }

TCustomControl::~TCustomControl() {
    // The widget lives on until the TControl destructor deletes it, and a paint event in between
    // must not call into a control whose canvas is gone.
    if (auto* w = dynamic_cast<TPaintWidget*>(Native().widget.data())) w->Detach();
    canvas_->State().measureWidget = nullptr;
}

void TCustomControl::PaintNow(void* painter) {
    TCanvasState& state = canvas_->State();
    state.painter = static_cast<QPainter*>(painter);
    if (!state.measureWidget) state.measureWidget = Native().client;
    // This runs inside Qt's paint event, and an exception must not pass
    // through Qt (it cannot unwind its event loop and ends the process): a
    // failed paint is reported here and the control keeps what was drawn.
    try {
        Paint();
    } catch (const std::exception& e) {
        std::cerr << "paint failed: " << e.what() << std::endl;
    }
    // The painter lives on the stack of paintEvent, so the canvas must not keep it after the
    // paint; a paint that failed with a std::exception gets here as well.
    state.painter = nullptr;
}

void TCustomControl::Paint() {
    // The background is filled before OnPaint, so the handler draws on top of it. With clDefault
    // or clNone nothing is filled.
    if (Color() != clDefault && Color() != clNone) {
        canvas_->Brush.Color = Color();
        canvas_->Brush.Style = bsSolid;
        canvas_->FillRect(ClientRect());
    }
    if (OnPaint) OnPaint(this);
}

// ---------------------------------------------------------------- TForm

TForm::TForm(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 640, 480);
    auto* widget = new QWidget(nullptr, Qt::Window);
    AttachWidget(*this, widget);
}

TForm::~TForm() {
    // A form freed while modal would otherwise leave a dangling pointer in the list that Idle goes
    // through.
    if (modal_) Application().PopModal(this);
}

void TForm::SetCaption(const std::string& caption) {
    TWinControl::SetCaption(caption);
    if (Native().widget) Native().widget->setWindowTitle(Qs(caption));
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    borderStyle_ = style;
    // Qt hides a visible window when its flags change, so it has to be shown again afterwards.
    if (QWidget* w = Native().widget)
        w->setWindowFlags(style == bsDialog ? (Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) : Qt::Window);
}

void TForm::SetWindowState(TWindowState state) {
    windowState_ = state;
    // Only a window that is really on screen is switched by Qt. Otherwise maximizing takes effect
    // at once through the bounds, and the other states are just remembered until the form is
    // shown.
    if (QWidget* w = Native().widget; w && w->isVisible() && !w->testAttribute(Qt::WA_DontShowOnScreen)) {
        if (state == wsMaximized) w->showMaximized();
        else if (state == wsNormal) w->showNormal();
        else w->showMinimized();
    } else if (state == wsMaximized) {
        PrepareToShow();
    }
}

void TForm::PrepareToShow() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    if (windowState_ == wsMaximized) {
        SetBounds(area.left(), area.top(), area.width(), area.height());
    } else if (position_ != poDesigned) {
        // Centres the form in the screen's free area: 640 by 480 in an area of 1920 by 1080 at the
        // origin goes to (640, 300).
        SetBounds(area.left() + (area.width() - Width()) / 2, area.top() + (area.height() - Height()) / 2, Width(),
                  Height());
    }
    // SetBounds does not move a window, so the position is handed over here.
    if (QWidget* w = Native().widget) w->move(Left(), Top());
}

void TForm::SetVisible(bool visible) {
    TControl::SetVisible(visible);
    QWidget* w = Native().widget;
    if (!w) return;
    if (visible) {
        PrepareToShow();
        // Has to be set before show(). Qt then treats the form as visible, with events and layout,
        // but puts nothing on the display.
        if (!Application().HasWindowSystem() || Application().Script()) w->setAttribute(Qt::WA_DontShowOnScreen, true);
        w->show();
        if (OnShow) OnShow(this);
    } else {
        w->hide();
    }
}

void TForm::SetModalResult(int result) {
    modalResult_ = result;
    // Ends the wait in ShowModal. Under a script, or before the loop has started, there is no loop
    // to quit and the stored result is enough.
    if (modal_ && result != mrNone && Native().modalLoop) Native().modalLoop->quit();
}

bool TForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

bool TForm::DoClose() {
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
    return action != caNone;
}

bool TForm::CloseModal() {
    // OnClose is asked only after OnCloseQuery has agreed, and it refuses with caNone.
    if (CloseQuery() && DoClose()) return true;
    // After a refusal the result must go back to mrNone, or ShowModal would ask the handlers again
    // at once instead of waiting for the user.
    modalResult_ = mrNone;
    return false;
}

void TForm::Close() {
    if (modal_) {
        // A result that is already set is kept. The close handlers are not asked here, because
        // ShowModal does so when its loop ends.
        if (modalResult_ == mrNone) SetModalResult(mrCancel);
        return;
    }
    if (CloseQuery() && DoClose()) Hide();
}

void TForm::LoadedAll() {
    std::vector<TComponent*> pending{this};
    while (!pending.empty()) {
        TComponent* c = pending.back();
        pending.pop_back();
        if (c != this) c->Loaded();
        // Pushed in reverse, so they come off the stack in list order, an owner before what it
        // owns: A with a1 inside, then B, gives A, a1, B. The components are read after Loaded has
        // run, so those it creates are visited too.
        for (int i = c->ComponentCount() - 1; i >= 0; --i) pending.push_back(c->Components(i));
    }
}

namespace {

bool OfferDialogCharBelow(TWinControl& parent, char32_t key) {
    for (int i = 0; i < parent.ControlCount(); ++i) {
        TControl* c = parent.Controls(i);
        // A hidden or disabled control takes everything inside it out of the search. The others
        // are asked before their children, and the first that accepts the key ends it.
        if (!c->Visible() || !c->Enabled()) continue;
        if (c->DialogChar(key)) return true;
        if (auto* inner = dynamic_cast<TWinControl*>(c); inner && OfferDialogCharBelow(*inner, key)) return true;
    }
    return false;
}

}  // namespace

bool TForm::OfferDialogChar(char32_t key) { return OfferDialogCharBelow(*this, key); }

namespace {

TButton* CancelButtonBelow(TWinControl& parent) {
    for (int i = 0; i < parent.ControlCount(); ++i) {
        TControl* c = parent.Controls(i);
        if (!c->Visible() || !c->Enabled()) continue;
        // Searched in the same order as the accelerator keys, so with several Cancel buttons the
        // first usable one is pressed.
        if (auto* button = dynamic_cast<TButton*>(c); button && button->Cancel()) return button;
        if (auto* inner = dynamic_cast<TWinControl*>(c))
            if (TButton* found = CancelButtonBelow(*inner)) return found;
    }
    return nullptr;
}

}  // namespace

bool TForm::OfferCancelKey() {
    TButton* button = CancelButtonBelow(*this);
    if (!button) return false;
    button->Click();
    return true;
}

int TForm::ShowModal() {
    TApplication& app = Application();
    QWidget* w = Native().widget;
    // A result left from an earlier showing would end this one immediately.
    modalResult_ = mrNone;
    modal_ = true;
    app.PushModal(this);
    PrepareToShow();
    TVelaScriptDriver* script = app.Script();
    const bool onScreen = !script && app.HasWindowSystem();
    if (w) {
        // The attribute and the modality are set before show(), which is when Qt applies them.
        w->setAttribute(Qt::WA_DontShowOnScreen, !onScreen);
        w->setWindowModality(Qt::ApplicationModal);
        if (onScreen && windowState_ == wsMaximized) w->showMaximized();
        else w->show();
    }
    struct Unwind {
        TForm* form;
        // Runs on every way out, also when a handler or the script throws, so no hidden form is
        // left listed as modal.
        ~Unwind() {
            if (form->Native().widget) form->Native().widget->hide();
            form->modal_ = false;
            Application().PopModal(form);
        }
    } unwind{this};
    if (OnShow) OnShow(this);
    // Updates the actions once before the user or the script meets the form, so their enabled
    // states are already right.
    app.Idle();
    if (script) {
        script->RunModal(*this);
    } else if (!onScreen) {
        std::cerr << "lumo4: no window system; the form \"" << Caption() << "\" was closed unanswered" << std::endl;
        // Nobody can answer, so the form ends as cancelled without asking its close handlers.
        modalResult_ = mrCancel;
    } else {
        QTimer idle;
        QObject::connect(&idle, &QTimer::timeout, [&app] { CallFromWindowSystem([&app] { app.Idle(); }); });
        // While the nested loop runs, nothing else here calls Idle, so a timer updates the actions
        // ten times a second.
        idle.start(100);
        QEventLoop loop;
        Native().modalLoop = &loop;
        do {
            // OnShow may already have set a result, at a time when there was no loop to quit;
            // entering the loop then would wait for a quit that has passed. After a refused close
            // the result is mrNone and the wait starts again.
            if (modalResult_ == mrNone) loop.exec();
        } while (!CloseModal());
        // The loop is a local object, so the pointer must not outlast it.
        Native().modalLoop = nullptr;
    }
    // A form opened from another modal form finds at least two entries and is not saved. The
    // picture is taken while the form is still shown; the guard above hides it afterwards.
    if (app.ModalForms().size() == 1 && !app.ScreenshotPath().empty()) GrabToPng(app.ScreenshotPath());
    return modalResult_;
}

// ---------------------------------------------------------------- TFrame

TFrame::TFrame(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 320, 240);
    // The frame's widget starts without a parent and is not shown here; SetParent moves it into
    // its place and applies its visibility.
    AttachWidget(*this, new QWidget());
}
