/*
 * Drives forms from a text script in place of a user, one step per line. The constructor parses
 * and checks the text, then RunModal serves as a form's modal loop, running steps until the form
 * has a result. Steps nest: a click may open another form or a prompt, and that takes the
 * following line from the same cursor through TakeAnswer. The first failure is kept, after which
 * the open loops cancel their forms and take no further steps. TScopedScript installs a driver for
 * the length of a scope.
 */
#include "VelaScript.h"

#include <QString>

#include <fstream>
#include <map>
#include <sstream>

#include "UiPrivate.h"
#include "VelaActions.h"
#include "VelaApplication.h"
#include "VelaText.h"
#include "VelaViewGrid.h"

namespace {

// Whether the text was quoted is kept because some steps read bare words specially: #2 in select
// is a position and cancel in file is a refusal, while the quoted forms are plain text.
struct TToken {
    std::string text;
    bool quoted = false;
};

// One parsed line. The number and the trimmed source go into the transcript and into error
// messages.
struct TStep {
    int line = 0;
    std::string source;
    std::string command;
    std::vector<TToken> args;
};

// Splits a line at blanks. A token that starts with a quote runs to the closing quote and may hold
// blanks or be empty; a quote in the middle of a bare word is an ordinary character.
std::vector<TToken> Tokenize(const std::string& line, int number) {
    std::vector<TToken> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        TToken token;
        if (line[i] == '"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Apart from n, r and t, an escaped character stands for itself, which is how a
                // quote or a backslash gets into quoted text.
                if (c == '\\' && i < line.size()) {
                    const char e = line[i++];
                    switch (e) {
                        case 'n': token.text += '\n'; break;
                        case 'r': token.text += '\r'; break;
                        case 't': token.text += '\t'; break;
                        default: token.text += e; break;
                    }
                } else {
                    token.text += c;
                }
            }
            if (!closed) throw EVelaScriptError("line " + std::to_string(number) + ": unterminated quoted text");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') token.text += line[i++];
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

bool SameName(const std::string& a, const std::string& b) { return SameTextIgnoringCase(a, b); }

// A pattern matches exactly, or by prefix when it ends with "*".
bool Matches(const std::string& pattern, const std::string& text) {
    // "Saved*" matches "Saved 3 files", and "*" alone matches any text, even an empty one.
    if (!pattern.empty() && pattern.back() == '*') return text.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0;
    return text == pattern;
}

std::string Bool(bool v) { return v ? "true" : "false"; }

// The whole token must be a number: for "12x" stoi uses two of three characters, so it is refused.
// Text without digits and values out of range make stoi throw, and the empty catch leads to the
// same error.
int ParseInt(const TToken& token, const TStep& step) {
    try {
        std::size_t used = 0;
        const int v = std::stoi(token.text, &used);
        if (used == token.text.size()) return v;
    } catch (const std::exception&) {
    }
    throw EVelaScriptError("line " + std::to_string(step.line) + ": \"" + token.text + "\" is not a number");
}

// Takes a word in any letter case or a number, and gives -1 for anything else. The constructor
// relies on that to refuse a close line with an unknown word.
int ModalResultOf(const std::string& word) {
    static const std::map<std::string, int> results = {{"ok", mrOk},       {"cancel", mrCancel}, {"abort", mrAbort},
                                                       {"retry", mrRetry}, {"ignore", mrIgnore}, {"yes", mrYes},
                                                       {"no", mrNo}};
    auto it = results.find(LowerCaseAscii(word));
    if (it != results.end()) return it->second;
    try {
        return std::stoi(word);
    } catch (const std::exception&) {
        return -1;
    }
}

// ":TEdit" looks for a class name, matched exactly; anything else is a component name, matched
// without regard to case. The first hit in the order of ComponentsBelow wins, and an unnamed
// component can be reached by class alone.
TComponent* FindOne(TComponent& root, const std::string& name) {
    const bool byClass = !name.empty() && name[0] == ':';
    for (TComponent* c : ComponentsBelow(root)) {
        if (byClass ? c->ClassName() == name.substr(1) : (!c->Name().empty() && SameName(c->Name(), name))) return c;
    }
    return nullptr;
}

std::string JoinItems(const TStrings& items) {
    std::string s;
    for (int i = 0; i < items.Count(); ++i) s += (i ? "|" : "") + items[i];
    return s;
}

// The control can take input: shown, and enabled up to its form.
bool Usable(const TControl& control) {
    if (!control.Showing()) return false;
    // Walks up through the parents, so a control that is itself enabled still counts as unusable
    // inside a disabled panel.
    for (const TControl* c = &control; c; c = c->Parent())
        if (!c->Enabled()) return false;
    return true;
}

// A type of its own lets RunStep tell a step that could not be carried out from an exception
// thrown by the form's own handlers.
struct TStepFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Being noreturn, it lets callers use a pointer right after the check that guards it.
[[noreturn]] void Fail(const std::string& why) { throw TStepFailure(why); }

}  // namespace

IVelaScriptTarget::~IVelaScriptTarget() = default;

// Resolves a dotted path one part at a time: "Panel1.Edit1" finds Panel1 below the root, then
// Edit1 below Panel1. The result is null as soon as one part is not found.
TComponent* FindComponentByPath(TComponent& root, const std::string& path) {
    TComponent* current = &root;
    std::size_t start = 0;
    // With <= a trailing dot still gets looked up, as an empty name that matches nothing, so
    // "Panel1." is not taken for Panel1.
    while (current && start <= path.size()) {
        const std::size_t dot = path.find('.', start);
        const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        current = FindOne(*current, part);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return current;
}

// The driver's state, shared by the modal loops and the dialog answers. The steps do not change
// after construction, so pointers to them stay valid while nested loops move the cursor.
struct TVelaScriptDriver::TImpl {
    TVelaScriptDriver* self = nullptr;
    std::vector<TStep> steps;
    std::size_t cursor = 0;
    std::string error;
    std::vector<std::string> transcript;
    // Open forms, innermost last and not owned. Steps look for their components on the last one.
    std::vector<TForm*> forms;
    // The menu most recently popped up and not yet picked from. MenuPopped sets it during a click,
    // and PickFromMenu takes it once the click returns.
    TPopupMenu* lastMenu = nullptr;

    void Log(const std::string& line) {
        transcript.push_back(line);
        if (self->OnLog) self->OnLog(line);
    }
    // Keeps the first failure and drops later ones, which are often just its consequences. A null
    // step means the failure belongs to no line.
    void Record(const TStep* step, const std::string& why) {
        if (!error.empty()) return;
        error = step ? "line " + std::to_string(step->line) + ": " + step->source + ": " + why : why;
        Log("failed: " + error);
    }
    const TStep* Peek() const { return cursor < steps.size() ? &steps[cursor] : nullptr; }

    TForm& CurrentForm() {
        if (forms.empty()) Fail("no form is open");
        return *forms.back();
    }
    TComponent& Find(const std::string& path) {
        TComponent* c = FindComponentByPath(CurrentForm(), path);
        if (!c) Fail("no component \"" + path + "\" on form " + CurrentForm().Name());
        return *c;
    }
    template <class T>
    T& FindAs(const std::string& path, const char* what) {
        auto* c = dynamic_cast<T*>(&Find(path));
        if (!c) Fail("\"" + path + "\" is not " + what);
        return *c;
    }

    // Two separate tests so that the message can tell a hidden control from a disabled one.
    void RequireUsable(const TControl& control, const std::string& name) {
        if (!control.Showing()) Fail(name + " is not visible");
        if (!Usable(control)) Fail(name + " is disabled");
    }

    static void RequireCell(const TVelaCustomViewGrid& grid, int col, int row, const std::string& name) {
        if (col < 0 || row < 0 || col >= grid.ColCount() || row >= grid.RowCount())
            Fail("cell (" + std::to_string(col) + ", " + std::to_string(row) + ") is outside " + name);
    }

    // Plays the calls of a real click on a cell: button down, button up, then Click for the left
    // button or ContextPopup for the other. Rows and columns of no size are refused first, since a
    // user could not hit them.
    void ClickCell(TVelaCustomViewGrid& grid, int col, int row, TMouseButton button, const std::string& name) {
        RequireCell(grid, col, row, name);
        if (grid.RowHeights(row) <= 0) Fail("row " + std::to_string(row) + " of " + name + " is hidden");
        if (grid.ColWidths(col) <= 0) Fail("column " + std::to_string(col) + " of " + name + " is hidden");
        RequireUsable(grid, name);
        // Scrolling comes before the rectangle is read, because the click point is taken from it.
        // A cell spanning 100 to 180 across and 40 to 60 down is clicked at (140, 50).
        grid.MakeVisible(col, row);
        const TRect r = grid.CellRect(col, row);
        if (r.IsEmpty()) Fail("cell (" + std::to_string(col) + ", " + std::to_string(row) + ") cannot be shown");
        const int x = r.Left + r.Width() / 2, y = r.Top + r.Height() / 2;
        grid.MouseDown(button, button == mbLeft ? ssLeft : ssRight, x, y);
        grid.MouseUp(button, 0, x, y);
        if (button == mbLeft) grid.Click();
        else grid.ContextPopup(x, y);
    }

    void PickFromMenu(const std::string& caption) {
        TPopupMenu* menu = lastMenu;
        if (!menu) Fail("no popup menu opened");
        // Cleared before the item runs: its handler may pop up another menu, and that one must
        // remain afterwards. It also keeps a later step from picking out of this menu again.
        lastMenu = nullptr;
        TMenuItem* item = menu->Items().Find(caption);
        if (!item) {
            std::string captions;
            for (int i = 0; i < menu->Items().Count(); ++i)
                if (menu->Items().Items(i)->Kind() == mkNormal) captions += " \"" + menu->Items().Items(i)->Caption() + "\"";
            Fail("the menu has no item \"" + caption + "\"; it has" + captions);
        }
        if (!item->Enabled() || !item->Visible()) Fail("menu item \"" + caption + "\" is disabled");
        item->Click();
    }

    // Reads a property as text by trying one kind of component after another; the first that knows
    // the name answers. A kind that does not know it falls through, so the Width of a grid comes
    // from the general control block near the end.
    std::string Property(TComponent& c, const std::string& prop, const std::vector<int>& index) {
        // A component that implements the script interface answers first and can override the
        // standard properties. Indexed reads bypass it, and a false return passes the question on.
        if (auto* target = dynamic_cast<IVelaScriptTarget*>(&c); target && index.empty()) {
            std::string value;
            if (target->ScriptProperty(prop, value)) return value;
        }
        // Insists on the exact number of indices before they are used: Cell needs two, RowHeight
        // one. Without it, index[1] could read past the end.
        auto need = [&](std::size_t n) {
            if (index.size() != n) Fail("property " + prop + " needs " + std::to_string(n) + " index value(s)");
        };
        if (auto* grid = dynamic_cast<TVelaCustomViewGrid*>(&c)) {
            auto checkCell = [&](int col, int row) { RequireCell(*grid, col, row, "the grid"); };
            if (prop == "Cell") {
                need(2);
                checkCell(index[0], index[1]);
                return grid->Cells(index[0], index[1]);
            }
            if (prop == "Editable") {
                need(2);
                checkCell(index[0], index[1]);
                return Bool(grid->CanEditCell(index[0], index[1]));
            }
            if (prop == "RowHeight") {
                need(1);
                // Column 0 stands in so that the row index is what gets tested; a grid without
                // columns therefore refuses any row.
                checkCell(0, index[0]);
                return std::to_string(grid->RowHeights(index[0]));
            }
            if (prop == "ColWidth") {
                need(1);
                checkCell(index[0], 0);
                return std::to_string(grid->ColWidths(index[0]));
            }
            if (prop == "RowTag") {
                need(1);
                checkCell(0, index[0]);
                return std::to_string(grid->RowTags(index[0]));
            }
            if (prop == "RowCount") return std::to_string(grid->RowCount());
            if (prop == "ColCount") return std::to_string(grid->ColCount());
            if (prop == "TopRow") return std::to_string(grid->TopRow());
            if (prop == "Row") return std::to_string(grid->Row());
            if (prop == "Col") return std::to_string(grid->Col());
        }
        if (auto* item = dynamic_cast<IVelaCommandItem*>(&c)) {  // actions, menu and tool items
            if (prop == "Caption") return item->Caption();
            if (prop == "Enabled") return Bool(item->Enabled());
            if (prop == "Checked") return Bool(item->Checked());
            if (prop == "Visible") return Bool(item->Visible());
        }
        if (auto* combo = dynamic_cast<TComboBox*>(&c)) {
            if (prop == "ItemIndex") return std::to_string(combo->ItemIndex());
            if (prop == "Items") return JoinItems(combo->Items());
            if (prop == "Count") return std::to_string(combo->Items().Count());
        }
        if (auto* radio = dynamic_cast<TRadioGroup*>(&c)) {
            if (prop == "ItemIndex") return std::to_string(radio->ItemIndex());
            if (prop == "Items") return JoinItems(radio->Items());
            // With nothing chosen the index is negative, so the text is reported as empty instead
            // of being looked up.
            if (prop == "Text") return radio->ItemIndex() >= 0 ? radio->Items()[radio->ItemIndex()] : std::string();
        }
        if (auto* tree = dynamic_cast<TTreeView*>(&c)) {
            if (prop == "Selected") return tree->Selected() ? tree->Selected()->Text() : std::string();
            if (prop == "Count") return std::to_string(tree->Items().Count());
            if (prop == "Items") {
                std::string s;
                for (int i = 0; i < tree->Items().Count(); ++i) s += (i ? "|" : "") + tree->Items().Item(i)->Text();
                return s;
            }
        }
        if (auto* box = dynamic_cast<TCheckBox*>(&c); box && prop == "Checked") return Bool(box->Checked());
        if (auto* edit = dynamic_cast<TEdit*>(&c); edit && prop == "ReadOnly") return Bool(edit->ReadOnly());
        if (auto* bar = dynamic_cast<TProgressBar*>(&c)) {
            if (prop == "Position") return std::to_string(bar->Position());
            if (prop == "Max") return std::to_string(bar->Max());
            if (prop == "Min") return std::to_string(bar->Min());
        }
        if (auto* pages = dynamic_cast<TPageControl*>(&c)) {
            if (prop == "ActivePage") return pages->ActivePage() ? pages->ActivePage()->Caption() : std::string();
            if (prop == "PageCount") return std::to_string(pages->PageCount());
        }
        if (auto* form = dynamic_cast<TForm*>(&c); form && prop == "ModalResult") return std::to_string(form->ModalResult());
        if (auto* control = dynamic_cast<TControl*>(&c)) {
            // Text and Caption are two names for one value here, which is also how the contents of
            // an edit box are read.
            if (prop == "Text" || prop == "Caption") return control->Caption();
            if (prop == "Enabled") return Bool(control->Enabled());
            if (prop == "Visible") return Bool(control->Visible());
            if (prop == "Showing") return Bool(control->Showing());
            if (prop == "Left") return std::to_string(control->Left());
            if (prop == "Top") return std::to_string(control->Top());
            if (prop == "Width") return std::to_string(control->Width());
            if (prop == "Height") return std::to_string(control->Height());
        }
        if (prop == "Name") return c.Name();
        Fail(c.ClassName() + " \"" + c.Name() + "\" has no property " + prop);
    }

    // Splits the target into path, property and indices, then compares the value as text.
    // "Panel1.Grid1.Cell[2,3]" becomes the path Panel1.Grid1, the property Cell and the indices 2
    // and 3.
    void Expect(const TStep& step) {
        const std::string& target = step.args[0].text;
        const std::size_t bracket = target.find('[');
        // Takes the last dot before the bracket, so a dot inside the brackets cannot split the
        // target. Without a bracket the search covers the whole text.
        const std::size_t dot = target.rfind('.', bracket);
        if (dot == std::string::npos) Fail("expected NAME.PROPERTY, not \"" + target + "\"");
        const std::string path = target.substr(0, dot);
        std::string prop = target.substr(dot + 1);
        std::vector<int> index;
        if (const std::size_t open = prop.find('['); open != std::string::npos) {
            const std::size_t close = prop.find(']', open);
            if (close == std::string::npos) Fail("unclosed \"[\" in " + target);
            // Empty brackets give no index at all. Blanks before a number are skipped by stoi, so
            // "[2, 3]" works too if the target is quoted to stay one argument.
            std::stringstream list(prop.substr(open + 1, close - open - 1));
            std::string part;
            while (std::getline(list, part, ',')) {
                try {
                    index.push_back(std::stoi(part));
                } catch (const std::exception&) {
                    Fail("bad index \"" + part + "\" in " + target);
                }
            }
            // Cut only now, because the positions found above refer to the uncut text.
            prop = prop.substr(0, open);
        }
        const std::string actual = Property(Find(path), prop, index);
        const std::string& wanted = step.args[1].text;
        if (!Matches(wanted, actual)) Fail("expected \"" + wanted + "\", found \"" + actual + "\"");
    }

    // The steps, one function each; StepKinds() below names them.

    void TypeStep(const TStep& step) {
        const std::vector<TToken>& a = step.args;
        TControl& control = FindAs<TControl>(a[0].text, "a control");
        RequireUsable(control, a[0].text);
        // In each of these branches the argument replaces the whole text; it is not added to what
        // is there.
        if (auto* edit = dynamic_cast<TEdit*>(&control)) {
            if (edit->ReadOnly()) Fail(a[0].text + " is read-only");
            edit->SetText(a[1].text);
        } else if (auto* memo = dynamic_cast<TMemo*>(&control)) {
            if (memo->ReadOnly()) Fail(a[0].text + " is read-only");
            memo->SetText(a[1].text);
        } else if (auto* combo = dynamic_cast<TComboBox*>(&control)) {
            // A list without a text field offers nothing to type into; its items are reached with
            // select.
            if (combo->Style() == csDropDownList) Fail(a[0].text + " takes no typing; use select");
            combo->SetText(a[1].text);
            // The step calls the change handler itself, after the text is set, so the handler sees
            // the new value.
            if (combo->OnChange) combo->OnChange(combo);
        } else {
            Fail(a[0].text + " takes no typing");
        }
    }

    void SelectStep(const TStep& step) {
        const std::vector<TToken>& a = step.args;
        TControl& control = FindAs<TControl>(a[0].text, "a control");
        RequireUsable(control, a[0].text);
        // A bare #2 means the third item, counting from 0. Quoted, "#2" is the text of an item.
        const bool byIndex = !a[1].quoted && !a[1].text.empty() && a[1].text[0] == '#';
        const int wantedIndex = byIndex ? ParseInt(TToken{a[1].text.substr(1), false}, step) : -1;
        bool handled = false;
        if (auto* target = dynamic_cast<IVelaScriptTarget*>(&control)) {
            // A negative position has to be refused here: -1 is what tells the target that the
            // choice is by text.
            if (byIndex && wantedIndex < 0) Fail("no item " + a[1].text + " in " + a[0].text);
            std::string why;
            // Starts as true, and a target that does not deal with the selection sets it to false.
            // The standard controls below then get their turn, while a refusal from a target that
            // did deal with it fails the step.
            handled = true;
            if (!target->ScriptSelect(byIndex ? std::string() : a[1].text, wantedIndex, why, handled) && handled)
                Fail(why);
        }
        if (handled) {
        } else if (auto* combo = dynamic_cast<TComboBox*>(&control)) {
            // IndexOf reports missing text with a negative index, so the range check below serves
            // both ways of choosing.
            const int i = byIndex ? wantedIndex : combo->Items().IndexOf(a[1].text);
            if (i < 0 || i >= combo->Items().Count())
                Fail("no item " + a[1].text + " in " + a[0].text + " (items: " + JoinItems(combo->Items()) + ")");
            combo->UserSelect(i);
        } else if (auto* radio = dynamic_cast<TRadioGroup*>(&control)) {
            const int i = byIndex ? wantedIndex : radio->Items().IndexOf(a[1].text);
            if (i < 0 || i >= radio->Items().Count()) Fail("no item " + a[1].text + " in " + a[0].text);
            radio->SetItemIndex(i);
        } else if (auto* tree = dynamic_cast<TTreeView*>(&control)) {
            TTreeNode* node = nullptr;
            // The first node with the text wins. Where several nodes share a text, a later one can
            // be chosen by its #n position.
            for (int i = 0; i < tree->Items().Count() && !node; ++i) {
                TTreeNode* n = tree->Items().Item(i);
                if (byIndex ? i == wantedIndex : n->Text() == a[1].text) node = n;
            }
            if (!node) Fail("no node " + a[1].text + " in " + a[0].text);
            tree->UserSelect(node);
        } else if (auto* pages = dynamic_cast<TPageControl*>(&control)) {
            int found = -1;
            for (int i = 0; i < pages->PageCount() && found < 0; ++i)
                if (byIndex ? i == wantedIndex : pages->Pages(i)->Caption() == a[1].text) found = i;
            // A page whose tab is hidden counts as missing, since a user has no tab to click.
            if (found < 0 || !pages->Pages(found)->TabVisible()) Fail("no page " + a[1].text + " in " + a[0].text);
            pages->SetActivePageIndex(found);
            if (pages->OnChange) pages->OnChange(pages);
        } else {
            Fail(a[0].text + " has nothing to select");
        }
    }

    // Finds out what kind of component the name stands for and clicks it in its own way. The check
    // box has to be tested before the general control, which would otherwise take it and skip the
    // toggle.
    void ClickStep(const TStep& step) {
        const std::vector<TToken>& a = step.args;
        TComponent& c = Find(a[0].text);
        if (auto* action = dynamic_cast<TAction*>(&c)) {
            // Update comes first so that the enabled state tested next is the current one and not
            // that of the last idle pass.
            action->Update();
            if (!action->Enabled()) Fail(a[0].text + " is disabled");
            action->Execute();
        } else if (auto* item = dynamic_cast<TMenuItem*>(&c)) {
            if (!item->Enabled()) Fail(a[0].text + " is disabled");
            item->Click();
        } else if (auto* tool = dynamic_cast<TToolItem*>(&c)) {
            // The tool item's own state is not enough: its toolbar must be showing and enabled up
            // to the form as well.
            if (!tool->Enabled() || !tool->Visible() || !Usable(*tool->ToolBar())) Fail(a[0].text + " is disabled");
            tool->Click();
        } else if (auto* box = dynamic_cast<TCheckBox*>(&c)) {
            RequireUsable(*box, a[0].text);
            box->SetChecked(!box->Checked());
        } else if (auto* control = dynamic_cast<TControl*>(&c)) {
            RequireUsable(*control, a[0].text);
            control->Click();
        } else {
            Fail(a[0].text + " cannot be clicked");
        }
    }

    // Sets the given state, unlike click, which toggles: "check Box1 on" leaves a checked box
    // checked.
    void CheckStep(const TStep& step) {
        const std::vector<TToken>& a = step.args;
        auto& box = FindAs<TCheckBox>(a[0].text, "a check box");
        RequireUsable(box, a[0].text);
        const std::string v = LowerCaseAscii(a[1].text);
        if (v != "on" && v != "off") Fail("check takes on or off");
        box.SetChecked(v == "on");
    }

    // A tick clicks a grid cell; a menu step clicks it and picks from the
    // menu the click opened.
    void TickStep(const TStep& step) {
        const std::string& cmd = step.command;
        const std::vector<TToken>& a = step.args;
        auto& grid = FindAs<TVelaCustomViewGrid>(a[0].text, "a grid");
        // Forgets any earlier menu, so that a menu step can pick only from one that this click
        // opened.
        lastMenu = nullptr;
        ClickCell(grid, ParseInt(a[1], step), ParseInt(a[2], step), mbLeft, a[0].text);
        if (cmd == "menu") PickFromMenu(a[3].text);
    }

    // No click is simulated; the new text goes to EditCell, and a false return fails the step.
    void EditStep(const TStep& step) {
        const std::vector<TToken>& a = step.args;
        auto& grid = FindAs<TVelaCustomViewGrid>(a[0].text, "a grid");
        const int col = ParseInt(a[1], step), row = ParseInt(a[2], step);
        RequireCell(grid, col, row, a[0].text);
        RequireUsable(grid, a[0].text);
        if (!grid.EditCell(col, row, a[3].text)) Fail("cell (" + a[1].text + ", " + a[2].text + ") takes no edits");
    }

    void ButtonStep(const TStep& step) {
        const std::vector<TToken>& a = step.args;
        auto& grid = FindAs<TVelaCustomViewGrid>(a[0].text, "a grid");
        const int col = ParseInt(a[1], step), row = ParseInt(a[2], step);
        RequireCell(grid, col, row, a[0].text);
        if (grid.RowHeights(row) <= 0) Fail("row " + a[2].text + " of " + a[0].text + " is hidden");
        RequireUsable(grid, a[0].text);
        // Checked before the grid is scrolled, so a step that cannot succeed leaves the view where
        // it was.
        if (!grid.HasEditButton(col, row)) Fail("cell (" + a[1].text + ", " + a[2].text + ") has no edit button");
        grid.MakeVisible(col, row);
        grid.ClickEditButton(col, row);
    }

    void PopupStep(const TStep& step) {
        const std::vector<TToken>& a = step.args;
        auto& control = FindAs<TControl>(a[0].text, "a control");
        RequireUsable(control, a[0].text);
        lastMenu = nullptr;
        // Four arguments name a grid cell to right-click, two a control that is right-clicked in
        // the middle of its client area. Three pass the constructor's range of two to four and are
        // refused here.
        if (a.size() == 4) {
            auto* grid = dynamic_cast<TVelaCustomViewGrid*>(&control);
            if (!grid) Fail(a[0].text + " is not a grid");
            ClickCell(*grid, ParseInt(a[1], step), ParseInt(a[2], step), mbRight, a[0].text);
        } else if (a.size() == 2) {
            const int x = control.ClientWidth() / 2, y = control.ClientHeight() / 2;
            control.MouseDown(mbRight, ssRight, x, y);
            control.MouseUp(mbRight, 0, x, y);
            control.ContextPopup(x, y);
        } else {
            Fail("popup takes NAME \"item\" or NAME COL ROW \"item\"");
        }
        // Tested here to name the control in the message; PickFromMenu would report just that no
        // menu opened.
        if (!lastMenu) Fail(a[0].text + " opened no popup menu");
        PickFromMenu(a.back().text);
    }


    // Just sets the result. RunModal notices it on its next turn and asks CloseModal, so the form
    // can still refuse to close.
    void CloseStep(const TStep& step) {
        const std::vector<TToken>& a = step.args;
        // The result word was checked when the script was read.
        CurrentForm().SetModalResult(ModalResultOf(a[0].text));
    }

    void ScreenshotStep(const TStep& step) {
        const std::vector<TToken>& a = step.args;
        if (!CurrentForm().GrabToPng(a[0].text)) Fail("cannot save " + a[0].text);
    }

    // A prompt, confirmation or file step is taken when its dialog shows;
    // run as a step of its own, that dialog never came.
    void UnansweredStep(const TStep& step) { Fail("this " + step.command + " did not appear"); }
    void FileStep(const TStep&) { Fail("no file dialog was opened"); }

    // A form step is taken by the modal loop of the form it names.
    void FormStep(const TStep&) {}

    // Every step: its name, how many arguments it takes, and what runs it.
    struct TStepKind {
        // Both bounds are inclusive; the constructor checks them, so the step functions can index
        // their arguments without testing.
        std::size_t minArgs;
        std::size_t maxArgs;
        void (TImpl::*run)(const TStep&);
    };
    // One table serves both the constructor's checks and Execute. Names are matched exactly, so
    // "Click" is an unknown step.
    static const std::map<std::string, TStepKind>& StepKinds() {
        static const std::map<std::string, TStepKind> kinds = {
            {"form", {1, 1, &TImpl::FormStep}},
            {"type", {2, 2, &TImpl::TypeStep}},
            {"select", {2, 2, &TImpl::SelectStep}},
            {"click", {1, 1, &TImpl::ClickStep}},
            {"check", {2, 2, &TImpl::CheckStep}},
            {"tick", {3, 3, &TImpl::TickStep}},
            {"edit", {4, 4, &TImpl::EditStep}},
            {"button", {3, 3, &TImpl::ButtonStep}},
            {"menu", {4, 4, &TImpl::TickStep}},
            {"popup", {2, 4, &TImpl::PopupStep}},
            {"expect", {2, 2, &TImpl::Expect}},
            {"prompt", {1, 1, &TImpl::UnansweredStep}},
            {"confirm", {2, 2, &TImpl::UnansweredStep}},
            {"file", {1, 1, &TImpl::FileStep}},
            {"close", {1, 1, &TImpl::CloseStep}},
            {"screenshot", {1, 1, &TImpl::ScreenshotStep}},
        };
        return kinds;
    }

    // The lookup cannot miss, because the constructor turned away steps that are not in the table.
    void Execute(const TStep& step) { (this->*StepKinds().at(step.command).run)(step); }

    // Runs one step and sorts its failures: one of the step itself ends the script, while an
    // exception from the form's code becomes an error prompt that the script can answer. The
    // std::exception handler must stay last, as it would catch TStepFailure too.
    void RunStep(const TStep& step) {
        // Logged before the step runs, so that prompts and nested steps it causes follow it in the
        // transcript.
        Log("line " + std::to_string(step.line) + ": " + step.source);
        try {
            Execute(step);
        } catch (const TStepFailure& failure) {
            Record(&step, failure.what());
        } catch (const EVelaScriptError& e) {
            // Reached, for example, when a popup step's cell is not a number, as the constructor
            // does not check those arguments.
            Record(&step, e.what());
        } catch (const std::exception& e) {
            // A handler of the form failed: reported as the dialog framework
            // reports it, so the script answers it like any prompt.
            TApplication::HandleException(e.what());
        }
        Application().Idle();
    }

    // A prompt, confirmation or file dialog takes the next line, which must be of `kind`.
    const TStep* TakeAnswer(const std::string& kind, const std::string& shown) {
        // After a failure dialogs take no more lines; the null result makes each caller fall back
        // to its own default.
        if (!error.empty()) return nullptr;
        const TStep* step = Peek();
        // A line of another kind is left in place and named in the error: a prompt that shows
        // while the next line is a click is reported as unexpected.
        if (!step || step->command != kind) {
            Record(step, "unexpected " + kind + " \"" + shown + "\"" + (step ? "" : " after the end of the script"));
            return nullptr;
        }
        ++cursor;
        Log("line " + std::to_string(step->line) + ": " + step->source);
        return step;
    }
};

// Reads the whole script up front, so a mistake in the last line throws before any step has run.
TVelaScriptDriver::TVelaScriptDriver(const std::string& text) : impl_(std::make_unique<TImpl>()) {
    impl_->self = this;
    std::istringstream lines(text);
    std::string raw;
    int number = 0;
    while (std::getline(lines, raw)) {
        ++number;
        const std::string line = TrimText(raw);
        // Blank lines and lines starting with # are skipped after being counted, which keeps the
        // reported numbers equal to those in the text.
        if (line.empty() || line[0] == '#') continue;
        std::vector<TToken> tokens = Tokenize(line, number);
        TStep step;
        step.line = number;
        step.source = line;
        step.command = tokens.front().text;
        tokens.erase(tokens.begin());
        step.args = std::move(tokens);
        auto it = TImpl::StepKinds().find(step.command);
        if (it == TImpl::StepKinds().end())
            throw EVelaScriptError("line " + std::to_string(number) + ": unknown step \"" + step.command + "\"");
        if (step.args.size() < it->second.minArgs || step.args.size() > it->second.maxArgs)
            throw EVelaScriptError("line " + std::to_string(number) + ": wrong number of arguments for " + step.command);
        // The answer is checked now, which lets ConfirmDlg turn it into a result later without a
        // test.
        if (step.command == "confirm") {
            const std::string answer = LowerCaseAscii(step.args[1].text);
            if (answer != "yes" && answer != "no" && answer != "cancel")
                throw EVelaScriptError("line " + std::to_string(number) + ": confirm answers yes, no or cancel");
        }
        // Refuses words that name no result, which come back as -1, along with 0 and negative
        // numbers.
        if (step.command == "close" && ModalResultOf(step.args[0].text) <= 0)
            throw EVelaScriptError("line " + std::to_string(number) + ": unknown modal result " + step.args[0].text);
        // The cell of a popup step is not tested here, because its second argument may be a menu
        // caption; it is parsed when the step runs.
        for (const char* numeric : {"tick", "edit", "menu", "button"})
            if (step.command == numeric) {
                ParseInt(step.args[1], step);
                ParseInt(step.args[2], step);
            }
        impl_->steps.push_back(std::move(step));
    }
}

// Reads the bytes unconverted and hands them to the constructor. An empty file gives a script
// without steps; one that cannot be opened throws.
TVelaScriptDriver TVelaScriptDriver::FromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EVelaScriptError("cannot read the script file " + path);
    std::stringstream text;
    text << in.rdbuf();
    return TVelaScriptDriver(text.str());
}

TVelaScriptDriver::~TVelaScriptDriver() = default;

// The state keeps a pointer back to its driver, which must follow the move because Log reaches
// OnLog through it. The source is left without state and can just be destroyed. A driver should
// not move while a TScopedScript has its address installed.
TVelaScriptDriver::TVelaScriptDriver(TVelaScriptDriver&& other) noexcept : impl_(std::move(other.impl_)) {
    if (impl_) impl_->self = this;
}

bool TVelaScriptDriver::Failed() const { return !impl_->error.empty(); }
const std::string& TVelaScriptDriver::Error() const { return impl_->error; }
// True once the last step has been taken, even if that step failed; Failed tells the two apart.
bool TVelaScriptDriver::Done() const { return impl_->cursor >= impl_->steps.size(); }
const std::vector<std::string>& TVelaScriptDriver::Transcript() const { return impl_->transcript; }

std::string TVelaScriptDriver::Verdict() const {
    if (Failed()) return impl_->error;
    if (const TStep* step = impl_->Peek()) return "line " + std::to_string(step->line) + ": " + step->source + ": not reached";
    return {};
}

// Stands in for the modal loop of one form. It first takes the form line that announces the form,
// then runs steps until the form has a result and agrees to close. A step that opens another form
// re-enters this method, and the outer loop goes on when the inner one returns.
int TVelaScriptDriver::RunModal(TForm& form) {
    TImpl& s = *impl_;
    // An unnamed form is shown as its class with a colon, the same notation a script uses to name
    // it.
    const std::string name = form.Name().empty() ? ":" + form.ClassName() : form.Name();
    if (const TStep* step = s.TakeAnswer("form", name)) {
        const std::string& wanted = step->args[0].text;
        const bool matches = wanted[0] == ':' ? form.ClassName() == wanted.substr(1) : SameName(form.Name(), wanted);
        // A mismatch does not return at once: the form is still pushed, and the first turn of the
        // loop sees the error and cancels it.
        if (!matches) s.Record(step, "the form shown is " + name);
    }
    s.forms.push_back(&form);
    for (;;) {
        Application().Idle();
        // Tested before anything else, so a failure in an inner form also ends the loops around
        // it, each cancelling its form. CloseModal is not asked here, so the form cannot hold up
        // the unwinding.
        if (!s.error.empty()) {
            form.SetModalResult(mrCancel);
            break;
        }
        if (form.ModalResult() != mrNone) {
            // A form that refuses to close stays in the loop.
            if (form.CloseModal()) break;
            continue;
        }
        const TStep* step = s.Peek();
        if (!step) {
            // Recording the error is enough; the next turn cancels the form.
            s.Record(nullptr, "the script ended while form " + name + " was open");
            continue;
        }
        // A form line is taken by the form that opens. Finding one here means that an earlier step
        // did not open the expected form, or did not close this one.
        if (step->command == "form") {
            s.Record(step, "form " + name + " is still open");
            continue;
        }
        ++s.cursor;
        s.RunStep(*step);
    }
    s.forms.pop_back();
    return form.ModalResult();
}

// Merely remembers the menu; the step whose click opened it picks the item after the click
// returns.
void TVelaScriptDriver::MenuPopped(TPopupMenu& menu) { impl_->lastMenu = &menu; }

// Returns true when the dialog accepts the scripted path, and false when the script cancels, has
// failed or offers no further choice.
bool TVelaScriptDriver::AnswerFileDialog(TOpenDialog& dialog) {
    TImpl& s = *impl_;
    for (;;) {
        const TStep* step = s.TakeAnswer("file", dialog.Filter);
        if (!step) return false;
        // Just the bare word cancels, so a file that is really called cancel can be given in
        // quotes.
        if (!step->args[0].quoted && SameName(step->args[0].text, "cancel")) return false;
        if (dialog.CanClose(step->args[0].text)) return true;
        // The dialog stays open: the next line may choose again.
        const TStep* next = s.Peek();
        // If the path was refused and no other file line follows, the dialog ends as cancelled
        // without an error, and the next line is left for whatever comes then.
        if (!s.error.empty() || !next || next->command != "file") return false;
    }
}

void TVelaScriptDriver::ShowPrompt(const std::string& text) {
    // Logged before an answer is sought, so the transcript shows the text even when the script did
    // not expect it.
    impl_->Log("[prompt] " + text);
    if (const TStep* step = impl_->TakeAnswer("prompt", text); step && !Matches(step->args[0].text, text))
        impl_->Record(step, "the prompt was \"" + text + "\"");
}

// Answers with the word on the script's confirm line. Where that line is missing or its pattern
// does not match the question, the answer is No and the failure is on record. The other two
// parameters have no effect.
int TVelaScriptDriver::ConfirmDlg(const std::string& text, bool, int) {
    impl_->Log("[confirm] " + text);
    const TStep* step = impl_->TakeAnswer("confirm", text);
    if (!step) return mrNo;
    if (!Matches(step->args[0].text, text)) {
        impl_->Record(step, "the confirmation was \"" + text + "\"");
        return mrNo;
    }
    return ModalResultOf(step->args[1].text);
}

// Installs the driver both as the application's script and as the prompt service, and keeps what
// was there before, so scopes can nest. The driver must outlive the scope.
TScopedScript::TScopedScript(TVelaScriptDriver& driver)
    : previousScript_(Application().SetScript(&driver)), previousPrompts_(SetPromptService(&driver)) {}

// Puts the earlier services back in the reverse order; nested scopes must therefore end innermost
// first.
TScopedScript::~TScopedScript() {
    SetPromptService(previousPrompts_);
    Application().SetScript(previousScript_);
}
