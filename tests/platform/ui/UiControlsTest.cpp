// Controls, ownership, alignment, actions and menus.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "UiPrivate.h"
#include "VelaActions.h"
#include "VelaApplication.h"

namespace {

// Deleting the form reaches the two counted components by different routes: the form owns the
// first, while the second belongs to a frame that has a parent but no owner. The count is 2 only
// if the form frees its panel, the panel frees its child frame, and the frame frees what it owns.
TEST(UiControlsTest, OwnersFreeWhatTheyOwnAndParentsTheirChildren) {
    int freed = 0;
    struct TCounted : TComponent {
        TCounted(TComponent* owner, int& n) : TComponent(owner), n_(n) {}
        ~TCounted() override { ++n_; }
        // A reference to the test's local, so the count can still be read after the components are
        // gone.
        int& n_;
    };
    auto* form = new TForm(nullptr);
    new TCounted(form, freed);
    auto* panel = new TPanel(form);
    panel->SetParent(form);
    auto* frame = new TFrame(nullptr);  // owned by nobody, freed with its parent
    frame->SetParent(panel);
    new TCounted(frame, freed);
    auto* button = new TButton(form);
    button->SetParent(panel);
    // The frame and the button count as children because of their parent, although only the button
    // has an owner.
    EXPECT_EQ(panel->ControlCount(), 2);
    // A control deleted by hand must leave both its parent's child list and its owner's list. If
    // either kept the pointer, deleting the form below would free the button a second time.
    delete button;
    EXPECT_EQ(panel->ControlCount(), 1);
    delete form;
    EXPECT_EQ(freed, 2);
}

TEST(UiControlsTest, AlignsChildrenAndKeepsAnchoredOnesInPlace) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    // The size is set before the alignment, so it serves as the height of a top or bottom panel
    // and the width of a left one; the layout supplies the other dimension.
    auto make = [&](TAlign align, int size) {
        auto* p = new TPanel(&form);
        p->SetParent(&form);
        p->SetBounds(0, 0, size, size);
        p->SetAlign(align);
        return p;
    };
    TPanel* top = make(alTop, 30);
    TPanel* bottom = make(alBottom, 40);
    TPanel* left = make(alLeft, 100);
    TPanel* client = make(alClient, 10);
    auto* button = new TButton(&form);
    button->SetParent(&form);
    // The right edge is at 380 and the bottom at 275, which leaves margins of 20 and 25 that the
    // anchors have to keep.
    button->SetBounds(300, 250, 80, 25);
    button->SetAnchors(akRight | akBottom);
    // Top and bottom take the full width first, then left takes the remaining height, 300 - 30 -
    // 40 = 230, and the client panel gets the remaining width, 400 - 100 = 300.
    EXPECT_EQ(top->BoundsRect(), Bounds(0, 0, 400, 30));
    EXPECT_EQ(bottom->BoundsRect(), Bounds(0, 260, 400, 40));
    EXPECT_EQ(left->BoundsRect(), Bounds(0, 30, 100, 230));
    EXPECT_EQ(client->BoundsRect(), Bounds(100, 30, 300, 230));

    // Both dimensions grow by 100. The client panel absorbs the growth, while the anchored button
    // moves by 100 each way and keeps its size.
    form.SetBounds(0, 0, 500, 400);
    EXPECT_EQ(client->BoundsRect(), Bounds(100, 30, 400, 330));
    EXPECT_EQ(button->BoundsRect(), Bounds(400, 350, 80, 25));
    // A hidden panel gives up its space, so the client panel starts at x = 0 and takes the full
    // 500.
    left->SetVisible(false);
    EXPECT_EQ(client->BoundsRect(), Bounds(0, 30, 500, 330));
}

TEST(UiControlsTest, ComboBoxFiresChangeOnlyForTheUser) {
    TForm form(nullptr);
    auto* combo = new TComboBox(&form);
    combo->SetParent(&form);
    combo->SetStyle(csDropDownList);
    int changes = 0;
    combo->OnChange = [&](TObject*) { ++changes; };
    combo->Items().Add("Sheet1");
    combo->Items().Add("措施项目");
    EXPECT_EQ(combo->ItemIndex(), -1);  // filling the list selects nothing
    EXPECT_EQ(combo->Text(), "");
    // The lookup ignores case.
    EXPECT_EQ(combo->Items().IndexOf("SHEET1"), 0);
    combo->SetItemIndex(1);
    EXPECT_EQ(combo->Text(), "措施项目");
    EXPECT_EQ(changes, 0);
    // Takes the path of a choice made by the user, unlike SetItemIndex above, which changes the
    // text without firing OnChange.
    combo->UserSelect(0);
    EXPECT_EQ(changes, 1);
    combo->Items().Add("Sheet3");
    EXPECT_EQ(combo->ItemIndex(), 0);  // refilling keeps the selection
}

TEST(UiControlsTest, ComboBoxReportsEachTypedEditOnceWhateverStylesItHad) {
    TForm form(nullptr);
    auto* combo = new TComboBox(&form);
    combo->SetParent(&form);
    int changes = 0;
    combo->OnChange = [&](TObject*) { ++changes; };
    auto typeInto = [&] {
        // The editor is looked up on each call because a Qt combo box discards its line edit when
        // it stops being editable, so a pointer kept across a style change would dangle.
        QLineEdit* editor = static_cast<QComboBox*>(combo->Native().widget.data())->lineEdit();
        // A failed assertion leaves only this lambda; the change counts checked after each call
        // then fail as well.
        ASSERT_NE(editor, nullptr);
        // Qt emits textEdited for typing but not for setText, so emitting it stands for one user
        // edit without real key events.
        emit editor->textEdited("x");
    };
    combo->SetStyle(csDropDown);
    typeInto();
    EXPECT_EQ(changes, 1);
    // Going through the list style and back gives the combo box a new editor. The total must then
    // rise by exactly one: a lost connection would leave it at 1, a doubled one would make it 3.
    combo->SetStyle(csDropDownList);
    combo->SetStyle(csDropDown);
    typeInto();
    EXPECT_EQ(changes, 2);
}

TEST(UiControlsTest, IdleUpdateDrivesActionsAndTheirButtons) {
    TForm form(nullptr);
    auto* list = new TActionList(&form);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    auto* action = new TAction(&form);
    action->SetActionList(list);
    action->SetCaption("导入");
    int listUpdates = 0, executed = 0;
    // The action's state is derived from the edit's text on each update, so nothing has to tell
    // the action when the text changes.
    list->OnUpdate = [&](TAction* a, bool&) {
        ++listUpdates;
        a->SetEnabled(!edit->Text().empty());
    };
    action->OnExecute = [&](TObject*) { ++executed; };
    auto* button = new TButton(&form);
    button->SetParent(&form);
    button->SetAction(action);
    // The caption is taken over as soon as the action is assigned, before any idle update has run.
    EXPECT_EQ(button->Caption(), "导入");
    // Pushing the form by hand instead of calling ShowModal lets the test decide when Idle runs.
    // The matching PopModal at the end is needed because the form is a local.
    Application().PushModal(&form);
    Application().Idle();
    EXPECT_FALSE(button->Enabled());
    // Executing a disabled action reports false and does not run its handler, which is why the
    // count is still 1 after the later click.
    EXPECT_FALSE(action->Execute());
    edit->SetText("x");
    Application().Idle();
    EXPECT_TRUE(button->Enabled());
    button->Click();
    EXPECT_EQ(executed, 1);
    // A lower bound of one update for each Idle call; further updates are allowed.
    EXPECT_GE(listUpdates, 2);
    // The button outlives its action here, so the click that follows must not reach the freed
    // object.
    delete action;  // the button forgets it
    button->Click();
    EXPECT_EQ(executed, 1);
    Application().PopModal(&form);
}

// Escape pressed in a form clicks its cancel button, as a click would: the
// first visible and enabled one; a form without one lets the key pass.
TEST(UiControlsTest, EscapeClicksTheFormsCancelButton) {
    TForm form(nullptr);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    int clicked = 0, other = 0;
    // Never made a cancel button, so its counter shows whether Escape falls back to some other
    // button.
    auto* plain = new TButton(&form);
    plain->SetParent(panel);
    plain->OnClick = [&](TObject*) { ++other; };
    auto* cancel = new TButton(&form);
    cancel->SetParent(panel);
    cancel->OnClick = [&](TObject*) { ++clicked; };
    auto escape = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so the counters can be checked at once
        // without an event loop.
        QCoreApplication::sendEvent(form.Native().widget.data(), &press);
    };
    escape();
    EXPECT_EQ(clicked, 0);
    cancel->SetCancel(true);
    escape();
    EXPECT_EQ(clicked, 1);
    // A disabled cancel button is passed over, and the key does not move on to the plain button
    // either.
    cancel->SetEnabled(false);
    escape();
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(other, 0);
}

// The window system's own texts follow the interface's language (Chinese
// here): the message boxes' buttons and the file dialog's labels.
TEST(UiControlsTest, StandardDialogTextsFollowTheInterfaceLanguage) {
    // Has to come first: translate returns the source text when no translation is installed, and
    // the comparisons below would then see the English words.
    EnsureApplication();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "取消");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Open").toStdString(), "打开");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "查找范围：");
}

TEST(UiControlsTest, MenuItemsAutoCheckBeforeTheirHandlerAndClearFreesThem) {
    TPopupMenu menu(nullptr);
    // Each entry holds the tag and the check state as the handler saw them, which shows whether
    // the toggle came first.
    std::vector<std::pair<std::intptr_t, bool>> clicks;
    for (int tag : {10, 20}) {
        TMenuItem* item = menu.AddItem("item" + std::to_string(tag));
        item->SetAutoCheck(true);
        item->SetTag(tag);
        // The item is captured by value because the loop variable is gone by the time of the
        // click.
        item->OnClick = [&clicks, item](TObject*) { clicks.push_back({item->Tag(), item->Checked()}); };
    }
    // Clicking a separator must leave no entry in the list.
    menu.AddSeparator()->Click();
    menu.Items().Find("item20")->Click();
    menu.Items().Find("item20")->Click();
    // The first click turns the check on before the handler runs, the second turns it off.
    EXPECT_EQ(clicks, (std::vector<std::pair<std::intptr_t, bool>>{{20, true}, {20, false}}));
    EXPECT_EQ(menu.Items().Count(), 3);
    const int owned = menu.ComponentCount();
    menu.Items().Clear();
    EXPECT_EQ(menu.Items().Count(), 0);
    // The two items and the separator are owned by the menu, so clearing has to free them as well
    // as empty the list.
    EXPECT_EQ(menu.ComponentCount(), owned - 3);
}

TEST(UiControlsTest, DialogFilterIsConverted) {
    // Each description and pattern pair becomes one entry with the pattern in brackets, and the
    // entries are joined by two semicolons.
    EXPECT_EQ(ConvertDialogFilter("Excel文件|*.xls|所有文件|*"), "Excel文件 (*.xls);;所有文件 (*)");
    // Brackets already in a description stay as they are, and the patterns are still appended,
    // with the semicolon between them turned into a space.
    EXPECT_EQ(ConvertDialogFilter("Tofa工程文件(*.Tofa,*.Tofa9)|*.Tofa;*.Tofa9|所有文件(*.*)|*"),
              "Tofa工程文件(*.Tofa,*.Tofa9) (*.Tofa *.Tofa9);;所有文件(*.*) (*)");
}

TEST(UiControlsTest, PageControlShowsOnePageAndReportsUserChanges) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* pages = new TPageControl(&form);
    pages->SetParent(&form);
    pages->SetAlign(alClient);
    std::vector<TTabSheet*> sheets;
    for (const char* caption : {"清单项目", "措施项目", "定额子目"}) {
        auto* sheet = new TTabSheet(&form);
        sheet->SetCaption(caption);
        sheet->SetPageControl(pages);
        sheets.push_back(sheet);
    }
    int changes = 0;
    pages->OnChange = [&](TObject*) { ++changes; };
    // The first sheet added becomes the active page without being asked for.
    EXPECT_EQ(pages->ActivePageIndex(), 0);
    pages->SetActivePage(sheets[2]);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(sheets[2]->Visible());
    EXPECT_FALSE(sheets[0]->Visible());
    // The deleted sheet is both active and last, so the control has to fall back to a page that
    // remains, here index 1 of two.
    delete sheets[2];
    EXPECT_EQ(pages->PageCount(), 2);
    EXPECT_EQ(pages->ActivePageIndex(), 1);
}

}  // namespace
