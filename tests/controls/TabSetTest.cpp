// The image tab strip without a window: layout, scrolling, selection rules,
// hit tests, hints, accelerators, tab height and options.

#include <gtest/gtest.h>

#include "TBXThemes.h"
#include "TabFixtures.h"

namespace {

// Works out by hand where tabs must lie and which one must be selected, then drives a strip
// directly through its mouse, key, scroller and property calls. The sums share a few numbers: a
// caption takes 7 pixels a character plus 2, the first tab starts at 9, each next one starts 9
// after the last, and -1 marks a tab that is not placed. Selection tests read the fixture's list
// of OnChange indexes. Adding the first caption already puts a 0 there, so tests that look at
// later changes clear the list first.
struct TLayoutCase {
    const char* what;
    std::vector<std::string> captions;
    // Whether the strip gets a list of 16-pixel images; the tabs themselves are given no image
    // index.
    bool images;
    // Pixels the OnMeasureTab handler adds to each tab; 0 installs no handler.
    int measureExtra;
    std::vector<std::pair<int, int>> placed;  // TabLeft, TabWidth per item
};

}  // namespace

// For "One" the width is 3 * 7 + 2 = 23, so the second tab starts at 9 + 23 + 9 = 41. Ten measured
// pixels more make it 33 and move the second tab to 51; an image makes it 23 + 16 + 4 = 43 and
// moves it to 61.
TEST(TabLayout, TabsArePlacedFromTheMarginByTheirContentWidths) {
    const TLayoutCase cases[] = {
        {"captions", {"One", "Two", "Three"}, false, 0, {{9, 23}, {41, 23}, {73, 37}}},
        {"measured", {"One", "Two"}, false, 10, {{9, 33}, {51, 33}}},
        // With an image list every tab makes room for an image and 4 pixels.
        {"images", {"One", "Two"}, true, 0, {{9, 43}, {61, 43}}},
    };
    for (const TLayoutCase& c : cases) {
        TStripFixture f(c.captions);
        // Declared after the fixture, so it is destroyed before the form that owns it and never
        // freed by that form.
        TImageList images(f.form.get(), 16, 16);
        // The width arrives by reference, already holding the strip's own result, so the handler
        // adjusts it instead of replacing it.
        if (c.measureExtra) f.strip->OnMeasureTab = [&](TObject*, int, int& w) { w += c.measureExtra; };
        if (c.images) f.strip->SetImages(&images);
        // The handler is set after the tabs were added; a new layout pass makes it count before
        // the positions are read.
        f.strip->LayoutNow();
        for (std::size_t i = 0; i < c.placed.size(); ++i) {
            EXPECT_EQ(f.Item(static_cast<int>(i)).TabLeft(), c.placed[i].first) << c.what << " " << i;
            EXPECT_EQ(f.Item(static_cast<int>(i)).TabWidth(), c.placed[i].second) << c.what << " " << i;
        }
        EXPECT_FALSE(f.strip->Scroller().Visible()) << c.what;
        EXPECT_EQ(f.strip->FitCount(), static_cast<int>(c.captions.size())) << c.what;
    }
}

TEST(TabLayout, TabsThatDoNotFitShowTheScrollerAndStayUnplaced) {
    TStripFixture f(NumberedCaptions(20));
    const TTabScroller& scroller = f.strip->Scroller();
    ASSERT_TRUE(scroller.Visible());
    EXPECT_EQ(scroller.Left(), 300 - 34);
    EXPECT_EQ(scroller.Width(), 34);
    EXPECT_EQ(scroller.Height(), 17);
    // Right end 299, less the scroller and 2: tabs of 37 advance by 46 from 9.
    EXPECT_EQ(f.strip->FitCount(), 5);
    EXPECT_EQ(f.Item(4).TabLeft(), 9 + 4 * 46);
    // The sixth tab would start at 239 and end at 276, beyond the limit of 263, so it and all
    // later ones are left out rather than cut off.
    for (int i = 5; i < 20; ++i) {
        EXPECT_EQ(f.Item(i).TabLeft(), -1) << i;
        EXPECT_EQ(f.Item(i).TabWidth(), -1) << i;
    }
    // A tab that fits only once the others are hidden: no scroller.
    for (int i = 3; i < 20; ++i) f.Item(i).SetVisible(false);
    // Three tabs need only 9 + 3 * 46 = 147 of the 299 pixels.
    EXPECT_FALSE(f.strip->Scroller().Visible());
    EXPECT_EQ(f.strip->FitCount(), 3);
}

TEST(TabLayout, TheLastTabThatFitsIsPlacedAndReachable) {
    // Four tabs of 37 need 9 + 4 * 46 = 193 pixels; at 194 they all fit.
    TStripFixture f(NumberedCaptions(4), 194);
    EXPECT_FALSE(f.strip->Scroller().Visible());
    EXPECT_EQ(f.Item(3).TabLeft(), 9 + 3 * 46);
    f.strip->SetWidth(193);  // one pixel short: the scroller takes over
    EXPECT_TRUE(f.strip->Scroller().Visible());
    // The limit is one less than the width, so 193 misses by a pixel. The scroller and its gap
    // then take 36 more, leaving 156: three tabs end at 147 and the fourth drops out.
    EXPECT_EQ(f.Item(3).TabLeft(), -1);
}

TEST(TabLayout, TheSelectedTabIsAlwaysPlaced) {
    TStripFixture f(NumberedCaptions(20));
    // Placed means wholly in view: not left of the margin and not under the scroller.
    auto expectPlaced = [&](const std::string& when) {
        const TTabItem& item = f.Item(f.strip->TabIndex());
        EXPECT_GE(item.TabLeft(), f.strip->Options().TabMargin()) << when;
        EXPECT_LE(item.TabLeft() + item.TabWidth(), f.strip->Scroller().Left()) << when;
    };
    for (int i = 0; i < 20; ++i) {
        f.strip->SetTabIndex(i);
        expectPlaced("forwards " + std::to_string(i));
    }
    // Steps of three jump back past the first painted tab, where single steps would only ever meet
    // its direct neighbour.
    for (int i = 19; i >= 0; i -= 3) {
        f.strip->SetTabIndex(i);
        expectPlaced("backwards " + std::to_string(i));
    }
    // Tab 17 is far to the right, so narrowing the strip would push it out of view if resizing did
    // not scroll again.
    f.strip->SetTabIndex(17);
    f.strip->SetWidth(200);
    expectPlaced("narrower");
    f.strip->SetWidth(1100);
    expectPlaced("wider");
    // At 1100 all twenty fit: nine tabs advance by 46 and eleven, with two digits, by 53, which
    // ends at 1006. The strip must then give up its scrolled start.
    EXPECT_EQ(f.strip->PaintFirst(), 0);
}

TEST(TabScroller, ClicksScrollTheTabsOrStepTheSelection) {
    TStripFixture f(NumberedCaptions(20));
    std::vector<TUDBtnType> clicks;
    f.strip->OnScrollerClick = [&](TObject*, TUDBtnType b) { clicks.push_back(b); };
    TTabScroller& scroller = f.strip->Scroller();

    // Scrolling: the first tab moves, the selection stays.
    scroller.ClickButton(btNext);
    scroller.ClickButton(btNext);
    EXPECT_EQ(f.strip->FirstIndex(), 2);
    EXPECT_EQ(f.strip->PaintFirst(), 2);
    EXPECT_EQ(f.strip->TabIndex(), 0);
    // The selected tab itself has left the view: selecting or resizing brings it in, but plain
    // scrolling may take it out again.
    EXPECT_EQ(f.Item(0).TabLeft(), -1);
    EXPECT_EQ(f.Item(2).TabLeft(), 9);
    scroller.ClickButton(btPrev);
    EXPECT_EQ(f.strip->FirstIndex(), 1);
    EXPECT_EQ(clicks, (std::vector<TUDBtnType>{btNext, btNext, btPrev}));
    // Scrolling to the end shows the last tab, and no further.
    for (int i = 0; i < 40; ++i) scroller.ClickButton(btNext);
    EXPECT_GE(f.Item(19).TabLeft(), 9);
    EXPECT_EQ(f.strip->FirstIndex(), scroller.Max());
    EXPECT_EQ(f.strip->FitCount(), 20 - scroller.Max());

    // Stepping: the selection moves and stays in view.
    f.strip->Options().SetChangeOnScroll(true);
    // Begins from a known tab, so that twelve steps must end at exactly 12.
    f.strip->SetTabIndex(0);
    for (int i = 0; i < 12; ++i) scroller.ClickButton(btNext);
    EXPECT_EQ(f.strip->TabIndex(), 12);
    EXPECT_GE(f.Item(12).TabLeft(), 9);
    scroller.ClickButton(btPrev);
    EXPECT_EQ(f.strip->TabIndex(), 11);
    EXPECT_GE(f.Item(11).TabLeft(), 9);
    f.Item(10).SetEnabled(false);  // a step onto a disabled tab does nothing
    scroller.ClickButton(btPrev);
    EXPECT_EQ(f.strip->TabIndex(), 11);
    // In this mode the scroller's position goes with the selection, so the refused step must not
    // leave it at 10.
    EXPECT_EQ(scroller.Position(), 11);
}

TEST(TabSelection, TheFirstItemIsSelectedWithOnChange) {
    TStripFixture f({});
    EXPECT_EQ(f.strip->TabIndex(), -1);
    f.strip->Items().Add("One");
    EXPECT_EQ(f.strip->TabIndex(), 0);
    // The selection went from -1 to 0 by itself, and that counts as a change; the second tab finds
    // a selection and causes none.
    EXPECT_EQ(f.changes, std::vector<int>{0});
    f.strip->Items().Add("Two");
    EXPECT_EQ(f.changes, std::vector<int>{0});
    f.strip->Items().Clear();
    EXPECT_EQ(f.strip->TabIndex(), -1);
}

// The search goes forward from the lost tab, then from the start, and ends at -1 when no visible,
// enabled tab remains. With tab 2 of four lost and 3 disabled, it wraps to 0; with 3 lost and 0
// disabled, it gives 1.
TEST(TabSelection, ASelectedTabThatCanNoLongerBeSelectedHandsOn) {
    struct Case {
        const char* what;
        std::vector<int> disabledBefore;  // items disabled before selecting
        int selected;
        bool hide;  // hide the selected tab, else disable it
        int expected;
    };
    const Case cases[] = {
        {"hidden: the next", {}, 1, true, 2},
        {"disabled: the next", {}, 1, false, 2},
        {"next ones disabled: the first from the start", {3}, 2, true, 0},
        {"last: the first from the start", {0}, 3, true, 1},
        {"nothing left", {0, 1, 2}, 3, false, -1},
    };
    for (const Case& c : cases) {
        TStripFixture f({"A", "B", "C", "D"});
        // Selected while every tab is still enabled. Disabling the others then moves nothing, and
        // only the loss of this tab hands the selection on.
        f.strip->SetTabIndex(c.selected);
        for (int i : c.disabledBefore) f.Item(i).SetEnabled(false);
        f.changes.clear();
        if (c.hide) f.Item(c.selected).SetVisible(false);
        else f.Item(c.selected).SetEnabled(false);
        EXPECT_EQ(f.strip->TabIndex(), c.expected) << c.what;
        // Exactly one notification, straight to the final tab, even when that is -1.
        EXPECT_EQ(f.changes, std::vector<int>{c.expected}) << c.what;
    }
    TStripFixture f({"A", "B", "C"});
    f.strip->SetTabIndex(2);
    f.strip->Items().Delete(2);  // the selected tab itself goes
    // Not 1, the neighbour before it: after the last tab the search starts over from the
    // beginning.
    EXPECT_EQ(f.strip->TabIndex(), 0);
}

TEST(TabSelection, RefusedIndexesChangeNothingAndMinusOneIsAlwaysTaken) {
    TStripFixture f({"A", "B", "C", "D"});
    f.Item(2).SetEnabled(false);
    f.Item(3).SetVisible(false);
    f.changes.clear();
    // In turn a disabled tab, a hidden one, an index past the end and one below -1.
    for (int refused : {2, 3, 4, -2}) {
        f.strip->SetTabIndex(refused);
        EXPECT_EQ(f.strip->TabIndex(), 0) << refused;
    }
    std::vector<int> asked;
    // Called before the change with the index asked for; clearing allow keeps the old selection
    // and raises no OnChange.
    f.strip->OnChanging = [&](TObject*, int index, bool& allow) {
        asked.push_back(index);
        allow = false;
    };
    f.strip->SetTabIndex(1);
    EXPECT_EQ(f.strip->TabIndex(), 0);
    EXPECT_EQ(asked, std::vector<int>{1});
    EXPECT_TRUE(f.changes.empty());
    f.strip->SetTabIndex(-1);
    EXPECT_EQ(f.strip->TabIndex(), -1);
    EXPECT_EQ(f.changes, std::vector<int>{-1});
    EXPECT_EQ(asked.size(), 1u);  // -1 is not asked about
}

// In the lower half a click may fall up to 4 pixels left of the tab, in the upper half up to 3,
// whichever side the tabs are on. The second tab starts at 41, so x 37 selects it at y 18 but not
// at y 5. Tab 0 is selected at the start, so 1 means a hit.
TEST(TabMouse, AClickSelectsWithTheSlackOfItsHalfOfTheRow) {
    struct Case {
        TTabPosition position;
        int dx, y;
        bool selects;
    };
    // Height 23, tab height 22: tpTop's row is y 1 to 22 (lower half from
    // 12), tpBottom's y 0 to 21 (lower half from 11).
    const Case cases[] = {
        {tpTop, -4, 18, true}, {tpTop, -5, 18, false}, {tpTop, -3, 5, true},  {tpTop, -4, 5, false},
        {tpTop, 0, 0, false},  {tpBottom, -4, 15, true}, {tpBottom, -4, 5, false}, {tpBottom, -3, 5, true},
        {tpBottom, 0, 22, false},
    };
    for (const Case& c : cases) {
        TStripFixture f({"One", "Two", "Three"});
        f.strip->SetTabPosition(c.position);
        const int x = f.Item(1).TabLeft() + c.dx;
        f.strip->MouseDown(mbLeft, ssLeft, x, c.y);
        EXPECT_EQ(f.strip->TabIndex(), c.selects ? 1 : 0)
            << (c.position == tpTop ? "top" : "bottom") << " dx " << c.dx << " y " << c.y;
    }
    TStripFixture f({"One", "Two", "Three"});
    f.Item(1).SetEnabled(false);
    f.strip->MouseDown(mbLeft, ssLeft, f.Item(1).TabLeft() + 5, 18);
    EXPECT_EQ(f.strip->TabIndex(), 0);
    // The third tab is enabled, so only the button can be why nothing changes.
    f.strip->MouseDown(mbRight, ssRight, f.Item(2).TabLeft() + 5, 18);
    EXPECT_EQ(f.strip->TabIndex(), 0);
}

TEST(TabMouse, AScrolledStripHintsTheHoveredTab) {
    TStripFixture f(NumberedCaptions(20));
    for (int i = 0; i < 20; ++i) f.Item(i).SetHint("hint " + std::to_string(i));
    f.strip->SetShowHint(true);
    for (int i = 0; i < 3; ++i) f.strip->Scroller().ClickButton(btNext);
    ASSERT_EQ(f.strip->PaintFirst(), 3);
    f.strip->MouseMove(0, f.Item(4).TabLeft() + 2, 15);
    // The index counts from the first tab of the strip, not the first painted one, which would
    // give 1 here.
    EXPECT_EQ(f.strip->HintIndex(), 4);
    EXPECT_EQ(f.strip->Hint(), "hint 4");
    f.strip->MouseMove(0, f.Item(4).TabLeft() + 2, 0);  // above the row
    EXPECT_EQ(f.strip->HintIndex(), -1);
}

TEST(TabKeyboard, AcceleratorsSelectTheirTab) {
    struct Case {
        char32_t key;
        const char* caption;
        bool accel;
    };
    // The letter after a single ampersand counts, in either case and beyond ASCII. A double one is
    // a literal ampersand and is skipped, so "a&&b&x" answers to x but "&&x" does not; a trailing
    // one marks nothing.
    const Case cases[] = {
        {U'm', "&Measure", true}, {U'M', "&Measure", true}, {U'x', "&&x", false}, {U'x', "a&&b&x", true},
        {U'e', "&Measure", false}, {U'a', "abc&", false},   {U'项', "&项目", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsAccel(c.key, c.caption), c.accel) << c.caption;

    TStripFixture f({"&Bill", "&Measure", "&&x", "Norm"});
    EXPECT_TRUE(f.form->OfferDialogChar(U'M'));
    EXPECT_EQ(f.strip->TabIndex(), 1);
    EXPECT_TRUE(f.strip->DialogChar(U'b'));
    EXPECT_EQ(f.strip->TabIndex(), 0);
    EXPECT_FALSE(f.form->OfferDialogChar(U'x'));
    // "Norm" has no mark, and its first letter alone is no accelerator.
    EXPECT_FALSE(f.form->OfferDialogChar(U'n'));
    f.strip->SetVisible(false);  // a hidden strip is not offered keys
    EXPECT_FALSE(f.form->OfferDialogChar(U'm'));
}

TEST(TabHeight, StaysBetweenTwelveAndTheControlsHeight) {
    TStripFixture f({"A"});
    ASSERT_EQ(f.strip->Height(), 23);
    f.strip->SetTabHeight(5);
    EXPECT_EQ(f.strip->TabHeight(), 12);
    f.strip->SetTabHeight(40);
    // Cut to the control's present height, not refused.
    EXPECT_EQ(f.strip->TabHeight(), 23);
    f.strip->SetHeight(5);  // never lower than 12, and the tabs follow
    EXPECT_EQ(f.strip->Height(), 12);
    EXPECT_EQ(f.strip->TabHeight(), 12);
}

TEST(TabOptions, AssignedOptionsKeepTheirOwnColours) {
    TStripFixture a({"A"}), b({"B"});
    b.strip->Options().BorderColors().SetHighlight(clRed);
    b.strip->Options().SetTabMargin(13);
    b.strip->Options().SetChangeOnScroll(true);
    a.strip->SetOptions(b.strip->Options());
    // The colours are a nested object: sharing it instead of copying its values would let a change
    // in one strip show in the other, as the last two lines check.
    EXPECT_NE(&a.strip->Options().BorderColors(), &b.strip->Options().BorderColors());
    EXPECT_EQ(a.strip->Options().BorderColors().Highlight(), clRed);
    EXPECT_EQ(a.strip->Options().BorderColors().ShadowDark(), cl3DDkShadow);
    EXPECT_EQ(a.strip->Options().TabMargin(), 13);
    EXPECT_TRUE(a.strip->Options().ChangeOnScroll());
    EXPECT_EQ(a.Item(0).TabLeft(), 13);  // the new margin is laid out at once
    a.strip->Options().BorderColors().SetHighlight(clBlue);
    EXPECT_EQ(b.strip->Options().BorderColors().Highlight(), clRed);
}

TEST(TabTheme, TheViewColourFollowsTheThemeAndTheColour) {
    // Gives blue whatever it is asked for. It is declared before the fixture and so outlives the
    // strip.
    class TBlueTheme : public TTBXTheme {
        TColor GetViewColor(int) const override { return clBlue; }
    } blue;
    TStripFixture f({"A"});
    EXPECT_EQ(f.strip->ViewColor(), clBtnFace);
    SetCurrentTheme(&blue);
    EXPECT_EQ(f.strip->ViewColor(), clBlue);
    f.strip->SetColor(clRed);
    EXPECT_EQ(f.strip->ViewColor(), clRed);
    // clNone means no colour of its own, so the strip goes back to the theme's; any other colour
    // set on it wins over the theme.
    f.strip->SetColor(clNone);
    EXPECT_EQ(f.strip->ViewColor(), clBlue);
    f.form.reset();  // a freed strip hears nothing more
    // The current theme is global and blue is about to go out of scope, so it must be unset before
    // the test ends.
    SetCurrentTheme(nullptr);
}

TEST(TabImages, AFreedImageListLeavesTheStrip) {
    TStripFixture f({"One"});
    // Has no owner, so the test may free it while the strip still uses it.
    auto* images = new TImageList(nullptr, 16, 16);
    f.strip->SetImages(images);
    EXPECT_EQ(f.Item(0).TabWidth(), 16 + 23 + 4);
    delete images;
    EXPECT_EQ(f.strip->Images(), nullptr);
    // The room for the image is gone as well, without a layout call from the test.
    EXPECT_EQ(f.Item(0).TabWidth(), 23);
}
