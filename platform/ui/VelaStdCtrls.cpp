/*
 * Wraps Qt widgets as the standard controls. The constructors create a widget and hand it to
 * AttachWidget; later calls reach it through Native().widget, mostly with a dynamic_cast that
 * skips the widget work when nothing fits. Setters push values down to Qt, while Qt signals come
 * back through CallFromWindowSystem and end in OnChange, Click or an index setter. Where a
 * control's own writes would echo back as signals, syncing_ is raised around them. Tree nodes,
 * radio buttons and tabs mirror lists kept on this side, so the two sides must change together.
 */
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTreeWidget>

#include <algorithm>

#include "UiPrivate.h"
#include "VelaActions.h"

namespace {

// QFrame draws no text, so the widget keeps its own copy of the caption and paints it centred.
// Whoever writes the copy must also ask for a repaint, as TPanel::SetCaption does.
class TPanelWidget : public QFrame {
public:
    std::string caption;

protected:
    void paintEvent(QPaintEvent* event) override {
        // The frame is painted first so that the text lies on top of it.
        QFrame::paintEvent(event);
        if (caption.empty()) return;
        QPainter painter(this);
        painter.drawText(rect(), Qt::AlignCenter, Qs(caption));
    }
};

// Any cut other than bvNone and bvRaised comes out sunken.
void ApplyBevel(QFrame* frame, TBevelCut cut) {
    if (cut == bvNone) frame->setFrameStyle(QFrame::NoFrame);
    else frame->setFrameStyle(QFrame::Panel | (cut == bvRaised ? QFrame::Raised : QFrame::Sunken));
}

// The room for controls inside a group frame: below its title, inside its
// border.
TRect InsideGroupFrame(const TRect& r) { return Inset(r, 2, 16, 2, 2); }

}  // namespace

// ---------------------------------------------------------------- TPanel

TPanel::TPanel(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 185, 41);
    auto* frame = new TPanelWidget();
    // Uses the initial bevelOuter_, so the frame and AlignRect agree before any setter has run.
    ApplyBevel(frame, bevelOuter_);
    AttachWidget(*this, frame);
}

void TPanel::SetCaption(const std::string& caption) {
    TWinControl::SetCaption(caption);
    if (auto* w = dynamic_cast<TPanelWidget*>(Native().widget.data())) {
        w->caption = caption;
        w->update();
    }
}

// A bevel takes one pixel from each side of AlignRect, so the child controls have to be aligned
// again when it comes or goes.
void TPanel::SetBevelOuter(TBevelCut cut) {
    bevelOuter_ = cut;
    if (auto* w = dynamic_cast<QFrame*>(Native().widget.data())) ApplyBevel(w, cut);
    AlignControls();
}

TRect TPanel::AlignRect() const {
    const TRect r = TWinControl::AlignRect();
    return bevelOuter_ != bvNone ? Inset(r, 1, 1, 1, 1) : r;
}

// ---------------------------------------------------------------- TGroupBox

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 185, 105);
    AttachWidget(*this, new QGroupBox());
}

void TGroupBox::SetCaption(const std::string& caption) {
    TWinControl::SetCaption(caption);
    if (auto* w = dynamic_cast<QGroupBox*>(Native().widget.data())) w->setTitle(Qs(caption));
}

// If the base rectangle is 185 by 105, 181 by 87 remain: 2 pixels go at the left, right and
// bottom, and 16 at the top for the title.
TRect TGroupBox::AlignRect() const { return InsideGroupFrame(TWinControl::AlignRect()); }

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(TComponent* owner) : TControl(owner) {
    SetBounds(0, 0, 65, 17);
    auto* label = new QLabel();
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    AttachWidget(*this, label);
}

// The size hint depends on the text, so the fit comes after the widget has the new caption.
// SetFont refits for the same reason.
void TLabel::SetCaption(const std::string& caption) {
    TControl::SetCaption(caption);
    if (auto* w = dynamic_cast<QLabel*>(Native().widget.data())) w->setText(Qs(caption));
    AdjustSize();
}

// The base call comes first and a transparent label then switches the fill off again; in the other
// order a fill set up by the base would stay.
void TLabel::SetColor(TColor color) {
    TControl::SetColor(color);
    if (transparent_ && Native().widget) Native().widget->setAutoFillBackground(false);
}

void TLabel::SetFont(const TFont& font) {
    TControl::SetFont(font);
    AdjustSize();
}

void TLabel::SetAutoSize(bool v) {
    autoSize_ = v;
    AdjustSize();
}

// Sends the current colour through SetColor again, which is where transparent_ takes effect on the
// widget.
void TLabel::SetTransparent(bool v) {
    transparent_ = v;
    SetColor(Color());
}

void TLabel::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    if (auto* w = dynamic_cast<QLabel*>(Native().widget.data())) {
        const Qt::Alignment h = alignment == taCenter ? Qt::AlignHCenter
                                : alignment == taRightJustify ? Qt::AlignRight
                                                              : Qt::AlignLeft;
        // setAlignment replaces both directions at once, so the vertical centring must be given
        // again with each horizontal change.
        w->setAlignment(h | Qt::AlignVCenter);
    }
}

// Fits the label to Qt's size hint, keeping its top left corner, so longer text grows to the right
// even when right-justified. An aligned label is left alone because its size belongs to the
// alignment. The height does not fall below 17: a hint of 40 by 13 gives 40 by 17, one of 40 by 20
// is used as it is.
void TLabel::AdjustSize() {
    if (!autoSize_ || Align() != alNone) return;
    auto* w = dynamic_cast<QLabel*>(Native().widget.data());
    if (!w) return;
    const QSize hint = w->sizeHint();
    SetBounds(Left(), Top(), hint.width(), std::max(hint.height(), 17));
}

// ---------------------------------------------------------------- TEdit

TEdit::TEdit(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 121, 23);
    auto* edit = new QLineEdit();
    AttachWidget(*this, edit);
    // textChanged is emitted for setText as well as for typing, so OnChange also follows a
    // SetCaption that alters the text.
    QObject::connect(edit, &QLineEdit::textChanged, [this](const QString&) {
        CallFromWindowSystem([this] {
            if (OnChange) OnChange(this);
        });
    });
}

// The line editor holds the text and no copy is kept here; without a widget the caption is empty.
std::string TEdit::Caption() const {
    auto* w = dynamic_cast<QLineEdit*>(Native().widget.data());
    return w ? Us(w->text()) : std::string();
}

void TEdit::SetCaption(const std::string& text) {
    // Equal text is not written again, because setText moves the cursor to the end and drops the
    // selection and the undo history.
    if (auto* w = dynamic_cast<QLineEdit*>(Native().widget.data()); w && Us(w->text()) != text) w->setText(Qs(text));
}

void TEdit::SetReadOnly(bool v) {
    readOnly_ = v;
    if (auto* w = dynamic_cast<QLineEdit*>(Native().widget.data())) w->setReadOnly(v);
}

void TEdit::SetMaxLength(int v) {
    maxLength_ = v;
    // Zero or a negative value means no limit of the control's own, and Qt's default of 32767
    // applies. maxLength_ still keeps the value as given.
    if (auto* w = dynamic_cast<QLineEdit*>(Native().widget.data())) w->setMaxLength(v > 0 ? v : 32767);
}

// ---------------------------------------------------------------- TMemo

TMemo::TMemo(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 185, 89);
    auto* memo = new QPlainTextEdit();
    // The viewport is passed along because in a Qt scroll area the mouse events arrive there and
    // not at the outer widget.
    AttachWidget(*this, memo, memo->viewport());
    lines_.OnChange = [this] { SyncFromLines(); };
    // The way from the editor to lines_. syncing_ stays set during Assign so that SyncFromLines,
    // hooked to lines_.OnChange, returns at once; otherwise the text would be written back into
    // the editor while the user types, resetting cursor and undo history.
    QObject::connect(memo, &QPlainTextEdit::textChanged, [this, memo] {
        if (syncing_) return;
        syncing_ = true;
        std::vector<std::string> lines;
        for (const QString& line : memo->toPlainText().split('\n')) lines.push_back(Us(line));
        // Splitting an empty document still yields one empty string, which here means no lines at
        // all.
        if (lines.size() == 1 && lines[0].empty()) lines.clear();
        lines_.Assign(lines);
        syncing_ = false;
        CallFromWindowSystem([this] {
            if (OnChange) OnChange(this);
        });
    });
}

// The way from lines_ to the editor. The textChanged handler returns early while syncing_ is set,
// so OnChange is raised here by hand, once, after the editor has the whole text.
void TMemo::SyncFromLines() {
    if (syncing_) return;
    auto* w = dynamic_cast<QPlainTextEdit*>(Native().widget.data());
    if (!w) return;
    syncing_ = true;
    QStringList lines;
    for (const std::string& line : lines_.Items()) lines << Qs(line);
    w->setPlainText(lines.join('\n'));
    syncing_ = false;
    if (OnChange) OnChange(this);
}

// Joins the lines with a newline between them and none after the last, so "a" and "b" give "a\nb".
std::string TMemo::Caption() const {
    std::string text;
    for (int i = 0; i < lines_.Count(); ++i) text += (i ? "\n" : "") + lines_[i];
    return text;
}

// Cuts the text at each newline and leaves updating the editor to lines_.OnChange. "a\nb" gives
// two lines, and "a\n" gives "a" and an empty one.
void TMemo::SetCaption(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The bound includes text.size() so that a closing newline still produces its empty last line;
    // substr accepts a start equal to the length.
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The loop makes one blank line out of empty text; dropping it matches what the editor's
    // handler does.
    if (text.empty()) lines.clear();
    lines_.Assign(lines);
}

void TMemo::SetReadOnly(bool v) {
    readOnly_ = v;
    if (auto* w = dynamic_cast<QPlainTextEdit*>(Native().widget.data())) w->setReadOnly(v);
}

void TMemo::SetBorderStyle(TBorderStyle style) {
    if (auto* w = dynamic_cast<QPlainTextEdit*>(Native().widget.data()))
        w->setFrameStyle(style == bsNoBorder ? QFrame::NoFrame : QFrame::StyledPanel | QFrame::Sunken);
}

// The text area is painted with the Base role of the palette, so the colour has to be set there
// besides the base class's handling.
void TMemo::SetColor(TColor color) {
    TWinControl::SetColor(color);
    if (auto* w = dynamic_cast<QPlainTextEdit*>(Native().widget.data())) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Base, ToQColor(color));
        w->setPalette(palette);
    }
}

// ---------------------------------------------------------------- TComboBox

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 145, 23);
    auto* combo = new QComboBox();
    combo->setEditable(true);
    // Without NoInsert, Enter would add the typed text to Qt's list, and its rows would no longer
    // match items_.
    combo->setInsertPolicy(QComboBox::NoInsert);
    AttachWidget(*this, combo);
    items_.OnChange = [this] { SyncItems(); };
    // activated is emitted when the user picks an item, even the current one again, and not for
    // setCurrentIndex, so choosing from code stays quiet.
    QObject::connect(combo, &QComboBox::activated, [this](int) {
        CallFromWindowSystem([this] {
            if (!syncing_ && OnChange) OnChange(this);
        });
    });
    ForwardTyping();
}

// Connects the line editor inside the combo box, which exists while the box is editable.
// textEdited reports typing but not setText. The connection ends with the editor, so each new
// editor needs this call once.
void TComboBox::ForwardTyping() {
    auto* w = dynamic_cast<QComboBox*>(Native().widget.data());
    if (!w || !w->lineEdit()) return;
    QObject::connect(w->lineEdit(), &QLineEdit::textEdited, [this](const QString&) {
        CallFromWindowSystem([this] {
            if (!syncing_ && OnChange) OnChange(this);
        });
    });
}

// Refills the native list from items_. The selection is kept by position, not by text: with row 2
// selected and two items left it becomes -1, while a selected row 1 stays row 1 even if its text
// is now another.
void TComboBox::SyncItems() {
    auto* w = dynamic_cast<QComboBox*>(Native().widget.data());
    if (!w) return;
    syncing_ = true;
    const int previous = w->currentIndex();
    const QString text = w->currentText();
    w->clear();
    for (const std::string& item : items_.Items()) w->addItem(Qs(item));
    // The window system selects the first item of a filled list by itself;
    // the control library keeps the selection it had.
    w->setCurrentIndex(previous < items_.Count() ? previous : -1);
    // Typed text that belongs to no item is lost by clear(), so it is put back, after the index
    // change, which may rewrite the editor.
    if (style_ == csDropDown && previous < 0) w->setEditText(text);
    syncing_ = false;
}

int TComboBox::ItemIndex() const {
    auto* w = dynamic_cast<QComboBox*>(Native().widget.data());
    return w ? w->currentIndex() : -1;
}

// Any index outside the list becomes -1, meaning no selection. OnChange is not raised here;
// UserSelect adds it.
void TComboBox::SetItemIndex(int index) {
    auto* w = dynamic_cast<QComboBox*>(Native().widget.data());
    if (!w) return;
    if (index < -1 || index >= items_.Count()) index = -1;
    syncing_ = true;
    w->setCurrentIndex(index);
    // An editable box can hold typed text without a selected item, so dropping the selection
    // empties the editor too.
    if (index < 0 && w->isEditable()) w->setEditText(QString());
    syncing_ = false;
}

std::string TComboBox::Caption() const {
    auto* w = dynamic_cast<QComboBox*>(Native().widget.data());
    if (!w) return {};
    // The widget supplies the row and items_ the text, which relies on both lists having the same
    // order.
    if (style_ == csDropDownList) return w->currentIndex() >= 0 ? items_[w->currentIndex()] : std::string();
    return Us(w->currentText());
}

void TComboBox::SetCaption(const std::string& text) {
    auto* w = dynamic_cast<QComboBox*>(Native().widget.data());
    if (!w) return;
    // A pure list can show nothing but its items, so the text is looked up, and SetItemIndex
    // clears the selection when it is not found.
    if (style_ == csDropDownList) {
        SetItemIndex(items_.IndexOf(text));
        return;
    }
    syncing_ = true;
    const int index = items_.IndexOf(text);
    // The second comparison asks for an exact match, whatever rule IndexOf follows. The edit text
    // is set afterwards in either case, so the caption reads back as given.
    if (index >= 0 && items_[index] == text) w->setCurrentIndex(index);
    w->setEditText(Qs(text));
    syncing_ = false;
}

void TComboBox::SetStyle(TComboBoxStyle style) {
    style_ = style;
    auto* w = dynamic_cast<QComboBox*>(Native().widget.data());
    if (!w) return;
    syncing_ = true;
    const int index = w->currentIndex();
    // Must be read before setEditable. Setting csDropDown on a box that already has an editor
    // would otherwise connect that editor twice, and one keystroke would raise OnChange twice.
    const bool hadEditor = w->isEditable();
    w->setEditable(style == csDropDown);
    // A new line editor comes with every switch back to typing.
    if (style == csDropDown && !hadEditor) ForwardTyping();
    w->setCurrentIndex(index);
    syncing_ = false;
}

// Stands in for a pick by the user: SetItemIndex is silent, so OnChange is raised here, even when
// the index did not change.
void TComboBox::UserSelect(int index) {
    SetItemIndex(index);
    if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------- TButton

TButton::TButton(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 75, 25);
    auto* button = new QPushButton();
    // An auto-default button in a Qt dialog can take over the Enter key when it gets the focus;
    // with this off, the choice is left to SetDefault.
    button->setAutoDefault(false);
    AttachWidget(*this, button);
    QObject::connect(button, &QPushButton::clicked, [this] { CallFromWindowSystem([this] { Click(); }); });
}

// Lets go of the action while the button is still whole.
TButton::~TButton() { SetAction(nullptr); }

void TButton::SetCaption(const std::string& caption) {
    TWinControl::SetCaption(caption);
    if (auto* w = dynamic_cast<QPushButton*>(Native().widget.data())) w->setText(Qs(caption));
}

// Copies the action's state onto the button. An empty hint in the action leaves the button's own
// hint in place, and without an action nothing is touched.
void TButton::ActionChanged() {
    if (!action_) return;
    SetCaption(action_->Caption());
    SetEnabled(action_->Enabled());
    SetVisible(action_->Visible());
    if (!action_->Hint().empty()) SetHint(action_->Hint());
}

void TButton::SetDefault(bool v) {
    default_ = v;
    if (auto* w = dynamic_cast<QPushButton*>(Native().widget.data())) w->setDefault(v);
}

// The modal result goes to the form before the handler runs, so OnClick can still replace it.
// OnClick takes precedence over the action; the action runs when there is no handler.
void TButton::Click() {
    if (TForm* form = ParentForm(); form && modalResult_ != mrNone) form->SetModalResult(modalResult_);
    if (OnClick) OnClick(this);
    else if (action_) action_->Execute();
}

// ---------------------------------------------------------------- TCheckBox

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 97, 17);
    auto* box = new QCheckBox();
    AttachWidget(*this, box);
    // toggled is also emitted for setChecked. The syncing_ test keeps a change from code from
    // calling Click here as well as in SetChecked. checked_ is updated first, so the click handler
    // reads the new state.
    QObject::connect(box, &QCheckBox::toggled, [this](bool checked) {
        if (syncing_) return;
        checked_ = checked;
        CallFromWindowSystem([this] { Click(); });
    });
}

void TCheckBox::SetCaption(const std::string& caption) {
    TWinControl::SetCaption(caption);
    if (auto* w = dynamic_cast<QCheckBox*>(Native().widget.data())) w->setText(Qs(caption));
}

// A change from code counts as a click, just as one by the user does; setting the value it already
// has does nothing.
void TCheckBox::SetChecked(bool checked) {
    if (checked == checked_) return;
    checked_ = checked;
    if (auto* w = dynamic_cast<QCheckBox*>(Native().widget.data())) {
        syncing_ = true;
        w->setChecked(checked);
        syncing_ = false;
    }
    Click();
}

// ---------------------------------------------------------------- TRadioGroup

TRadioGroup::TRadioGroup(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 185, 105);
    auto* box = new QGroupBox();
    AttachWidget(*this, box);
    // From here on, each change reported by items_ rebuilds the buttons.
    items_.OnChange = [this] { SyncButtons(); };
}

void TRadioGroup::SetCaption(const std::string& caption) {
    TWinControl::SetCaption(caption);
    if (auto* w = dynamic_cast<QGroupBox*>(Native().widget.data())) w->setTitle(Qs(caption));
}

TRect TRadioGroup::AlignRect() const { return InsideGroupFrame(TWinControl::AlignRect()); }

// Throws away the old buttons and makes one for each item. findChildren returns a separate list,
// so deleting while looping over it does not disturb the loop.
void TRadioGroup::SyncButtons() {
    QWidget* box = Native().widget;
    if (!box) return;
    for (QRadioButton* b : box->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly)) delete b;
    for (int i = 0; i < items_.Count(); ++i) {
        auto* button = new QRadioButton(Qs(items_[i]), box);
        // Qt does not let the checked button of an exclusive group be unchecked, which would rule
        // out index -1. SetItemIndex keeps the buttons exclusive instead.
        button->setAutoExclusive(false);
        button->setChecked(i == itemIndex_);
        // Ties the button to its item; PlaceButtons and SetItemIndex go by this number and not by
        // the order of the children.
        button->setProperty("lumo4Index", i);
        // clicked is not emitted for setChecked. Clicking the button that is already checked
        // switches it off in Qt; SetItemIndex checks it again and, as the index is the same,
        // raises no Click.
        QObject::connect(button, &QRadioButton::clicked, [this, i](bool) {
            CallFromWindowSystem([this, i] { SetItemIndex(i); });
        });
        // A child added to a parent that is already visible stays hidden until it is shown.
        button->show();
    }
    // A selection past the end of the shorter list is dropped without a Click.
    if (itemIndex_ >= items_.Count()) itemIndex_ = -1;
    PlaceButtons();
}

// Fills column by column, top to bottom. Five items in two columns give (5 + 1) / 2 = 3 rows, so
// item 4 lands in column 1, row 1. In an area of 181 by 87 the cells are 90 by 29, and that button
// sits 96 from the left and 29 from the top, 82 wide and 22 high.
void TRadioGroup::PlaceButtons() {
    QWidget* box = Native().widget;
    if (!box) return;
    const auto buttons = box->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (buttons.isEmpty()) return;
    const TRect area = AlignRect();
    const int columns = std::max(columns_, 1);
    const int rows = (static_cast<int>(buttons.size()) + columns - 1) / columns;
    const int columnWidth = area.Width() / columns;
    const int rowHeight = std::max(area.Height() / std::max(rows, 1), 1);
    for (QRadioButton* b : buttons) {
        const int i = b->property("lumo4Index").toInt();
        const int col = i / rows, row = i % rows;
        b->setGeometry(area.Left + 6 + col * columnWidth, area.Top + row * rowHeight, columnWidth - 8,
                       std::min(rowHeight, 22));
    }
}

void TRadioGroup::Resize() {
    TWinControl::Resize();
    PlaceButtons();
}

// An index outside the list means no selection. The buttons are set even when the index is
// unchanged, to undo what Qt did on a click, but Click runs just for a real change and after the
// new index is stored.
void TRadioGroup::SetItemIndex(int index) {
    if (index < -1 || index >= items_.Count()) index = -1;
    const bool changed = index != itemIndex_;
    itemIndex_ = index;
    if (QWidget* box = Native().widget)
        for (QRadioButton* b : box->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly))
            b->setChecked(b->property("lumo4Index").toInt() == index);
    if (changed) Click();
}

void TRadioGroup::SetColumns(int columns) {
    columns_ = std::max(columns, 1);
    PlaceButtons();
}

// ---------------------------------------------------------------- TTreeView

namespace {

QTreeWidgetItem* ItemOf(const TTreeNode* node) { return static_cast<QTreeWidgetItem*>(node->NativeItem()); }
QTreeWidget* TreeWidgetOf(const TTreeView* tree) { return dynamic_cast<QTreeWidget*>(tree->Native().widget.data()); }

}  // namespace

void TTreeNode::SetText(const std::string& text) {
    text_ = text;
    if (QTreeWidgetItem* item = ItemOf(this)) item->setText(0, Qs(text));
}

// Position among the siblings, searched in the parent's children or, for a node without a parent,
// among the roots.
int TTreeNode::Index() const {
    const auto& siblings = parent_ ? parent_->children_ : tree_->Items().roots_;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this) return static_cast<int>(i);
    return -1;
}

// Position in the depth-first order of TTreeNodes::Item. Each step walks the tree again from the
// top, so the cost rises steeply with the size of the tree.
int TTreeNode::AbsoluteIndex() const {
    TTreeNodes& nodes = tree_->Items();
    for (int i = 0; i < nodes.Count(); ++i)
        if (nodes.Item(i) == this) return i;
    return -1;
}

bool TTreeNode::Selected() const { return tree_->Selected() == this; }

void TTreeNode::SetSelected(bool selected) {
    // Deselecting a node that is not selected must leave the selection of another node alone.
    if (selected) tree_->SetSelected(this);
    else if (Selected()) tree_->SetSelected(nullptr);
}

void TTreeNode::Expand(bool recurse) {
    if (QTreeWidgetItem* item = ItemOf(this)) item->setExpanded(true);
    if (recurse)
        for (auto& child : children_) child->Expand(true);
}

void TTreeNode::Delete() { tree_->Items().Delete(this); }

TTreeNodes::~TTreeNodes() = default;

// The node is owned by its parent's children_ or by roots_, and its native item by the parent item
// or the tree widget. The item carries the node's address, which stays valid when the unique_ptr
// is moved because the node itself does not move. The returned pointer is not owning.
TTreeNode* TTreeNodes::AddChild(TTreeNode* parent, const std::string& text) {
    auto node = std::make_unique<TTreeNode>();
    node->tree_ = tree_;
    node->parent_ = parent;
    node->text_ = text;
    auto* item = new QTreeWidgetItem(QStringList{Qs(text)});
    item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(node.get())));
    node->item_ = item;
    TTreeNode* raw = node.get();
    tree_->syncing_ = true;
    if (parent) {
        ItemOf(parent)->addChild(item);
        parent->children_.push_back(std::move(node));
    } else {
        if (QTreeWidget* w = TreeWidgetOf(tree_)) w->addTopLevelItem(item);
        roots_.push_back(std::move(node));
    }
    tree_->syncing_ = false;
    return raw;
}

// The native items go first, since they hold addresses of the nodes that roots_.clear() frees
// along with their descendants.
void TTreeNodes::Clear() {
    tree_->syncing_ = true;
    if (QTreeWidget* w = TreeWidgetOf(tree_)) w->clear();
    roots_.clear();
    tree_->syncing_ = false;
}

// Walks the tree with its own stack instead of recursion, so depth does not use up the call stack.
int TTreeNodes::Count() const {
    int count = 0;
    std::vector<const TTreeNode*> pending;
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) pending.push_back(it->get());
    while (!pending.empty()) {
        const TTreeNode* n = pending.back();
        pending.pop_back();
        ++count;
        for (auto it = n->children_.rbegin(); it != n->children_.rend(); ++it) pending.push_back(it->get());
    }
    return count;
}

// Children are pushed in reverse so that the first one is popped first, giving parents before
// children. With roots A and D and B, C below A, the indices are A 0, B 1, C 2, D 3. A negative
// index or one past the end gives null.
TTreeNode* TTreeNodes::Item(int absoluteIndex) const {
    int index = 0;
    std::vector<TTreeNode*> pending;
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) pending.push_back(it->get());
    while (!pending.empty()) {
        TTreeNode* n = pending.back();
        pending.pop_back();
        if (index++ == absoluteIndex) return n;
        for (auto it = n->children_.rbegin(); it != n->children_.rend(); ++it) pending.push_back(it->get());
    }
    return nullptr;
}

// Removes a node with everything below it; pointers to any of these nodes are invalid afterwards.
// Null, or a node not found among its siblings, is ignored.
void TTreeNodes::Delete(TTreeNode* node) {
    if (!node) return;
    auto& siblings = node->parent_ ? node->parent_->children_ : roots_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [node](const auto& p) { return p.get() == node; });
    if (it == siblings.end()) return;
    // Ownership is taken out before the erase, so the node outlives its native item, which is
    // deleted through it; the node itself goes when the function returns.
    std::unique_ptr<TTreeNode> owned = std::move(*it);
    siblings.erase(it);
    tree_->syncing_ = true;
    delete ItemOf(owned.get());
    tree_->syncing_ = false;
}

// Reads back the address AddChild stored in the item. Null in gives null out, as when the tree has
// no current item.
TTreeNode* TTreeNodes::FindNode(void* nativeItem) const {
    auto* item = static_cast<QTreeWidgetItem*>(nativeItem);
    if (!item) return nullptr;
    return reinterpret_cast<TTreeNode*>(item->data(0, Qt::UserRole).value<quintptr>());
}

TTreeView::TTreeView(TComponent* owner) : TWinControl(owner), items_(std::make_unique<TTreeNodes>(this)) {
    SetBounds(0, 0, 121, 97);
    auto* tree = new QTreeWidget();
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AttachWidget(*this, tree, tree->viewport());
    // Emitted for selections from code too, so SetSelected raises OnChange when the current item
    // changes.
    QObject::connect(tree, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem*, QTreeWidgetItem*) {
        CallFromWindowSystem([this] {
            if (!syncing_ && OnChange) OnChange(this);
        });
    });
    QObject::connect(tree, &QTreeWidget::itemClicked, [this](QTreeWidgetItem*, int) {
        CallFromWindowSystem([this] { Click(); });
    });
    SetHideSelection(hideSelection_);
}

// Once items_ is reset, Selected() answers null and no longer reads node addresses from the native
// items, which may still exist at this point.
TTreeView::~TTreeView() {
    syncing_ = true;
    items_.reset();
}

TTreeNode* TTreeView::Selected() const {
    QTreeWidget* w = TreeWidgetOf(this);
    return w && items_ ? items_->FindNode(w->currentItem()) : nullptr;
}

void TTreeView::SetSelected(TTreeNode* node) {
    QTreeWidget* w = TreeWidgetOf(this);
    if (!w) return;
    if (node) w->setCurrentItem(ItemOf(node));
    else {
        // Having no current item and having no highlighted item are separate things in Qt, so both
        // are cleared.
        w->setCurrentItem(nullptr);
        w->clearSelection();
    }
}

void TTreeView::SetHideSelection(bool v) {
    hideSelection_ = v;
    QTreeWidget* w = TreeWidgetOf(this);
    if (!w) return;
    QPalette palette = w->palette();
    // Copies the active highlight colours into the inactive group, so that the selection looks the
    // same in both states.
    if (!v) {
        palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         palette.color(QPalette::Active, QPalette::HighlightedText));
    }
    w->setPalette(palette);
}

// itemClicked comes from the mouse alone, so Click is called here; OnChange follows from
// SetSelected if the node was not current yet.
void TTreeView::UserSelect(TTreeNode* node) {
    SetSelected(node);
    Click();
}

// ---------------------------------------------------------------- TProgressBar

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 150, 17);
    AttachWidget(*this, new QProgressBar());
    Sync();
}

// A maximum below the minimum is raised to it, so Qt does not get a reversed range.
void TProgressBar::Sync() {
    if (auto* w = dynamic_cast<QProgressBar*>(Native().widget.data())) {
        w->setRange(min_, std::max(max_, min_));
        w->setValue(position_);
    }
}

void TProgressBar::SetMin(int v) {
    min_ = v;
    position_ = std::max(position_, min_);
    Sync();
}

// Pulls the position down with the maximum: at 80 in a range of 0 to 100, a new maximum of 50
// leaves 50. SetMin pushes it up in the same way.
void TProgressBar::SetMax(int v) {
    max_ = v;
    position_ = std::min(position_, std::max(max_, min_));
    Sync();
}

void TProgressBar::SetPosition(int v) {
    // std::clamp needs an upper bound not below the lower one, hence the max. With min 10 and max
    // 5, any value becomes 10.
    position_ = std::clamp(v, min_, std::max(max_, min_));
    Sync();
}

// ---------------------------------------------------------------- TSplitter

TSplitter::TSplitter(TComponent* owner) : TControl(owner) {
    SetBounds(0, 0, 3, 100);
    auto* frame = new QFrame();
    AttachWidget(*this, frame);
    SetAlign(alLeft);
    SetCursor(crHSplit);
}

// Finds the control to resize: the visible sibling with the same alignment that lies nearest on
// the side of the edge they are aligned to. For a left splitter at 150 with controls at 0 to 100
// and 100 to 150, both qualify and the second wins. Touching edges count as before; other
// alignments give null.
TControl* TSplitter::FindTarget() const {
    TWinControl* parent = Parent();
    if (!parent) return nullptr;
    TControl* best = nullptr;
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (c == this || c->Align() != Align() || !c->Visible()) continue;
        bool before = false;
        switch (Align()) {
            case alLeft: before = c->Left() + c->Width() <= Left(); break;
            case alRight: before = c->Left() >= Left() + Width(); break;
            case alTop: before = c->Top() + c->Height() <= Top(); break;
            case alBottom: before = c->Top() >= Top() + Height(); break;
            default: break;
        }
        if (!before) continue;
        if (!best) best = c;
        else if ((Align() == alLeft && c->Left() > best->Left()) || (Align() == alRight && c->Left() < best->Left()) ||
                 (Align() == alTop && c->Top() > best->Top()) || (Align() == alBottom && c->Top() < best->Top()))
            best = c;
    }
    return best;
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TControl::MouseDown(button, shift, x, y);
    TControl* target = FindTarget();
    if (button != mbLeft || !target) return;
    dragging_ = true;
    const bool horizontal = Align() == alLeft || Align() == alRight;
    // x and y are relative to the splitter, which may itself move during the drag. Adding its
    // position gives parent coordinates, which stay comparable from one move to the next.
    startPos_ = horizontal ? Left() + x : Top() + y;
    startSize_ = horizontal ? target->Width() : target->Height();
}

// Works from the size at the start of the drag instead of adding up small steps, so stopping at
// minSize_ leaves no error when the mouse comes back.
void TSplitter::MouseMove(TShiftState shift, int x, int y) {
    TControl::MouseMove(shift, x, y);
    TControl* target = dragging_ ? FindTarget() : nullptr;
    if (!target) return;
    const bool horizontal = Align() == alLeft || Align() == alRight;
    const int delta = (horizontal ? Left() + x : Top() + y) - startPos_;
    // At the right or bottom edge the control grows against the direction of the mouse: with a
    // start size of 200, moving 30 to the right gives 170 there but 230 for a left splitter.
    const int size = std::max(minSize_, (Align() == alLeft || Align() == alTop) ? startSize_ + delta : startSize_ - delta);
    if (horizontal) target->SetWidth(size);
    else target->SetHeight(size);
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    TControl::MouseUp(button, shift, x, y);
    dragging_ = false;
}

// ---------------------------------------------------------------- TBevel

TBevel::TBevel(TComponent* owner) : TControl(owner) {
    SetBounds(0, 0, 50, 50);
    AttachWidget(*this, new QFrame());
    SetShape(bsBox);
}

// Shapes without a case of their own are drawn as a sunken box, the same as bsBox.
void TBevel::SetShape(TBevelShape shape) {
    shape_ = shape;
    auto* frame = dynamic_cast<QFrame*>(Native().widget.data());
    if (!frame) return;
    switch (shape) {
        case bsTopLine:
        case bsBottomLine: frame->setFrameStyle(QFrame::HLine | QFrame::Sunken); break;
        case bsLeftLine:
        case bsRightLine: frame->setFrameStyle(QFrame::VLine | QFrame::Sunken); break;
        default: frame->setFrameStyle(QFrame::Box | QFrame::Sunken); break;
    }
}

// ---------------------------------------------------------------- TPageControl

namespace {

// Looks at direct children alone, because a page may contain another page control with a tab bar
// of its own.
QTabBar* TabBarOf(const TPageControl* pages) {
    QWidget* w = pages->Native().widget;
    return w ? w->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) { AttachWidget(*this, new QWidget()); }

// Takes the page out of the control's list, which holds plain pointers and would otherwise keep
// one to a destroyed page.
TTabSheet::~TTabSheet() {
    if (pageControl_) pageControl_->RemovePage(this);
}

// Leaves the old control before joining the new one, and sets the parent before InsertPage, which
// places the page inside it. Passing the same control again returns early, so a page is not listed
// twice; null just detaches it.
void TTabSheet::SetPageControl(TPageControl* pages) {
    if (pages == pageControl_) return;
    if (pageControl_) pageControl_->RemovePage(this);
    pageControl_ = pages;
    SetParent(pages);
    if (pages) pages->InsertPage(this);
}

int TTabSheet::PageIndex() const {
    if (!pageControl_) return -1;
    for (int i = 0; i < pageControl_->PageCount(); ++i)
        if (pageControl_->Pages(i) == this) return i;
    return -1;
}

void TTabSheet::SetTabVisible(bool v) {
    tabVisible_ = v;
    if (pageControl_) pageControl_->RebuildNativeTabs();
}

void TTabSheet::SetCaption(const std::string& caption) {
    TWinControl::SetCaption(caption);
    if (pageControl_) pageControl_->RebuildNativeTabs();
}

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 289, 193);
    auto* widget = new QWidget();
    auto* bar = new QTabBar(widget);
    bar->setDrawBase(true);
    AttachWidget(*this, widget);
    QObject::connect(bar, &QTabBar::currentChanged, [this, bar](int tab) {
        // The bar reports -1 when it has no tab left, and syncing_ marks changes made by this
        // class, so OnChange follows the user's switching alone.
        if (syncing_ || tab < 0) return;
        // Tabs and pages are numbered differently once a page hides its tab: with page 1 of three
        // hidden, tab 1 carries page 2.
        const int page = bar->tabData(tab).toInt();
        CallFromWindowSystem([this, page] {
            SetActivePageIndex(page);
            if (OnChange) OnChange(this);
        });
    });
}

// Pages may be destroyed after the control, so their back pointers are cleared to keep ~TTabSheet
// from calling RemovePage on it.
TPageControl::~TPageControl() {
    for (TTabSheet* page : pages_) page->pageControl_ = nullptr;
    pages_.clear();
}

TTabSheet* TPageControl::ActivePage() const {
    return activeIndex_ >= 0 && activeIndex_ < PageCount() ? pages_[static_cast<std::size_t>(activeIndex_)] : nullptr;
}

// Appends the page. If none is active, page 0 is activated, which is the new one when the list was
// empty.
void TPageControl::InsertPage(TTabSheet* page) {
    pages_.push_back(page);
    RebuildNativeTabs();
    if (activeIndex_ < 0) SetActivePageIndex(0);
    else LayoutPages();
}

// Keeps the active page where possible. With A, B, C and C active, removing A turns index 2 into
// 1, still C. Removing an active B activates the page that takes its place, C, and removing an
// active last page activates the one before it.
void TPageControl::RemovePage(TTabSheet* page) {
    auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it == pages_.end()) return;
    const int index = static_cast<int>(it - pages_.begin());
    pages_.erase(it);
    page->pageControl_ = nullptr;
    if (index == activeIndex_) {
        // Needed because SetActivePageIndex returns early when the index is unchanged, and here
        // the same number can mean a different page.
        activeIndex_ = -1;
        if (!pages_.empty()) SetActivePageIndex(std::min(index, PageCount() - 1));
    } else if (index < activeIndex_) {
        --activeIndex_;
    }
    // The tabs still carry page numbers from before the removal until they are built anew.
    RebuildNativeTabs();
}

void TPageControl::SetActivePage(TTabSheet* page) {
    for (int i = 0; i < PageCount(); ++i)
        if (pages_[static_cast<std::size_t>(i)] == page) return SetActivePageIndex(i);
}

// Accepts -1 for no page and ignores other indices outside the list. OnChange is not raised from
// here.
void TPageControl::SetActivePageIndex(int index) {
    if (index < -1 || index >= PageCount() || index == activeIndex_) return;
    activeIndex_ = index;
    LayoutPages();
    SetTabIndex(index);
}

// Takes a page number and looks for the tab that carries it. For a page whose tab is hidden there
// is no match and the bar stays as it is.
void TPageControl::SetTabIndex(int index) {
    QTabBar* bar = TabBarOf(this);
    if (!bar) return;
    syncing_ = true;
    for (int t = 0; t < bar->count(); ++t)
        if (bar->tabData(t).toInt() == index) bar->setCurrentIndex(t);
    syncing_ = false;
}

// Builds the tabs again from the pages that show one. Removing and adding tabs moves the bar's
// current tab by itself, so syncing_ covers the whole rebuild and activeIndex_ remains the
// authority.
void TPageControl::RebuildNativeTabs() {
    QTabBar* bar = TabBarOf(this);
    if (!bar) return;
    syncing_ = true;
    while (bar->count() > 0) bar->removeTab(0);
    for (int i = 0; i < PageCount(); ++i) {
        TTabSheet* page = pages_[static_cast<std::size_t>(i)];
        if (!page->TabVisible()) continue;
        const int tab = bar->addTab(Qs(page->Caption()));
        bar->setTabData(tab, i);
        if (i == activeIndex_) bar->setCurrentIndex(tab);
    }
    syncing_ = false;
    // The number of tabs may have gone to or from zero, which changes the room left for the pages.
    LayoutPages();
    TabsChanged();
}

void TPageControl::SetShowTabs(bool v) {
    showTabs_ = v;
    LayoutPages();
}

void TPageControl::SetTabPosition(TTabPosition position) {
    tabPosition_ = position;
    if (QTabBar* bar = TabBarOf(this)) bar->setShape(position == tpTop ? QTabBar::RoundedNorth : QTabBar::RoundedSouth);
    LayoutPages();
}

TRect TPageControl::AlignRect() const {
    TRect r = ClientRect();
    AdjustClientRect(r);
    return r;
}

// Takes the height of the bar off the side it sits on. A hidden or empty bar takes no room.
void TPageControl::AdjustClientRect(TRect& rect) const {
    QTabBar* bar = TabBarOf(this);
    if (!bar || !showTabs_ || bar->count() == 0) return;
    const int h = bar->sizeHint().height();
    if (tabPosition_ == tpTop) rect.Top += h;
    else rect.Bottom -= h;
}

// Gives each page the same area and shows just the active one, so a page already has its size when
// it is switched to. With a height of 193 and a bar 25 high at the bottom, the bar starts at 168.
void TPageControl::LayoutPages() {
    QTabBar* bar = TabBarOf(this);
    if (bar) {
        const bool showBar = showTabs_ && bar->count() > 0;
        const int h = bar->sizeHint().height();
        bar->setGeometry(0, tabPosition_ == tpTop ? 0 : Height() - h, Width(), h);
        bar->setVisible(showBar);
    }
    const TRect area = AlignRect();
    for (int i = 0; i < PageCount(); ++i) {
        TTabSheet* page = pages_[static_cast<std::size_t>(i)];
        page->SetBounds(area.Left, area.Top, area.Width(), area.Height());
        page->SetVisible(i == activeIndex_);
    }
}

void TPageControl::Resize() {
    TWinControl::Resize();
    LayoutPages();
}
