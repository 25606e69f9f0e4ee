// The themed page control: its strip attached on loading, the two kept in
// step in both directions, the pricing-mode sequence of the takeoff dialog,
// freeing either first, and scripts picking through the strip.

#include <gtest/gtest.h>

#include "TBXPageControl.h"
#include "TabFixtures.h"
#include "VelaScript.h"

namespace {

// Puts a real form, panel and page control together without showing them, then changes one side
// and checks the other. Build sets up the pages first and calls LoadedAll last, because the strip
// exists only from then on; Strip, Captions and ClickTab all depend on that order. Clicks enter
// through the strip and must reach the pages, while calls on the pages or sheets must reach the
// strip. The shared pageChanges counter tells the two apart: only a pick through the strip, by
// mouse or script, may raise it.
struct PageFixture : testing::Test {
    std::unique_ptr<TForm> form;
    TPanel* panel = nullptr;
    TTBXPageControl* pages = nullptr;
    std::vector<TTabSheet*> sheets;
    int pageChanges = 0;

    // May run more than once in a test: assigning the new form frees the previous one with all it
    // owns. It resets neither sheets nor pageChanges, so a caller must clear sheets first or
    // sheets[0] would still point at a freed page.
    void Build(TTabPosition position = tpTop, int active = 1) {
        TApplication::Instance(true);
        form = std::make_unique<TForm>(nullptr);
        form->SetName("frmTabs");
        form->SetBounds(0, 0, 500, 300);
        panel = new TPanel(form.get());
        panel->SetParent(form.get());
        panel->SetAlign(alClient);
        panel->SetBevelOuter(bvNone);
        pages = new TTBXPageControl(form.get());
        pages->SetName("pgcGrid");
        pages->SetParent(panel);
        pages->SetAlign(alClient);
        pages->SetTabPosition(position);
        // Set before the pages are added and activated, so a notification raised while building
        // would already spoil the counts the tests expect.
        pages->OnChange = [this](TObject*) { ++pageChanges; };
        for (const char* caption : {"清单项目", "措施项目", "定额子目"}) AddSheet(caption);
        pages->SetActivePageIndex(active);
        form->LoadedAll();
        // Can't come earlier, as the strip is made by loading. The fixed measurer makes tab
        // positions independent of the installed fonts.
        Strip().SetTextMeasurer(FixedWidth);
    }
    TTabSheet* AddSheet(const std::string& caption) {
        auto* sheet = new TTabSheet(form.get());
        sheet->SetCaption(caption);
        sheet->SetPageControl(pages);
        sheets.push_back(sheet);
        return sheet;
    }
    TTBXImageTabSet& Strip() {
        // Turns a missing strip into a failed test with a reason instead of a null dereference.
        if (!pages->TabSet()) throw std::logic_error("no strip");
        return *pages->TabSet();
    }
    // Hidden tabs keep their place in the collection, so passing false lists them too; the result
    // joins captions with a bar and has none at the ends.
    std::string Captions(bool visibleOnly) {
        std::string s;
        TTabCollection& items = Strip().Items();
        for (int i = 0; i < items.Count(); ++i)
            if (!visibleOnly || items[i]->Visible()) s += (s.empty() ? "" : "|") + items[i]->Caption();
        return s;
    }
    void ClickTab(int index) {
        const TTabItem& item = *Strip().Items()[index];
        // An unplaced tab has a left of -1, and clicking from there would hit something else. A
        // failure here leaves only this helper, not the calling test.
        ASSERT_GE(item.TabLeft(), 0);
        const TRect row = Strip().TabRowRect();
        Strip().MouseDown(mbLeft, ssLeft, item.TabLeft() + 2, (row.Top + row.Bottom) / 2);
    }
};

}  // namespace

TEST_F(PageFixture, LoadingAttachesAStripWithOneTabPerPage) {
    Build();
    TTBXImageTabSet& strip = Strip();
    EXPECT_EQ(Captions(false), "清单项目|措施项目|定额子目");
    EXPECT_EQ(strip.TabIndex(), 1);
    EXPECT_EQ(strip.Owner(), panel);
    EXPECT_EQ(strip.Parent(), panel);
    EXPECT_EQ(strip.Align(), alTop);
    EXPECT_TRUE(strip.Visible());
    // The strip takes the top of the panel, the pages the rest, all of it.
    EXPECT_EQ(strip.Top(), 0);
    EXPECT_EQ(pages->Top(), strip.Height());
    EXPECT_FALSE(pages->ShowTabs());
    // With its own tabs switched off the page control reserves no row for them, so the page area
    // is the whole client area.
    EXPECT_EQ(pages->AlignRect(), pages->ClientRect());
    EXPECT_EQ(pages->Pages(1)->Height(), pages->Height());
}

TEST_F(PageFixture, ATabClickActivatesItsPageAndCodeSelectsTheTabWithoutEcho) {
    Build();
    ClickTab(2);
    EXPECT_EQ(pages->ActivePageIndex(), 2);
    EXPECT_EQ(pageChanges, 1);
    pages->SetActivePage(sheets[0]);
    EXPECT_EQ(Strip().TabIndex(), 0);
    // Still 1: the switch made in code moved the tab but raised no second OnChange.
    EXPECT_EQ(pageChanges, 1);
}

TEST_F(PageFixture, TheStripFollowsTheTabsAndPagesAsTheyChange) {
    Build();
    sheets[1]->SetCaption("措施");
    EXPECT_EQ(Captions(false), "清单项目|措施|定额子目");
    TTabSheet* fourth = AddSheet("其他");
    EXPECT_EQ(Captions(false), "清单项目|措施|定额子目|其他");
    pages->SetActivePage(fourth);
    EXPECT_EQ(Strip().TabIndex(), 3);
    delete fourth;
    // The page was just freed, and the loop below walks this list.
    sheets.pop_back();
    EXPECT_EQ(Strip().Items().Count(), 3);
    // Hiding the last visible tab hides the strip itself; showing a single one again brings it
    // back.
    for (TTabSheet* sheet : sheets) sheet->SetTabVisible(false);
    EXPECT_FALSE(Strip().Visible());
    sheets[0]->SetTabVisible(true);
    EXPECT_TRUE(Strip().Visible());
    EXPECT_EQ(pageChanges, 0);
}

TEST_F(PageFixture, TabsAtTheBottomPutTheStripBelowThePages) {
    Build(tpBottom);
    EXPECT_EQ(Strip().Align(), alBottom);
    EXPECT_EQ(Strip().TabPosition(), tpBottom);
    EXPECT_EQ(Strip().Top(), pages->Top() + pages->Height());
    // Together with the line before, this leaves no gap on either side: the strip starts where the
    // pages end and reaches the panel's bottom edge.
    EXPECT_EQ(Strip().Top() + Strip().Height(), panel->ClientHeight());
}

TEST_F(PageFixture, ThePricingModeSequenceLeavesOnlyItsTabsInEitherOrder) {
    struct Case {
        const char* what;
        // True hides the tabs before the page is activated, false after.
        bool hideFirst;
        int active;
        std::vector<int> hidden;
        const char* shown;
    };
    const Case cases[] = {
        {"bill pricing, page first", false, 0, {2}, "清单项目|措施项目"},
        {"bill pricing, tabs first", true, 0, {2}, "清单项目|措施项目"},
        {"norm pricing, page first", false, 2, {0, 1}, "定额子目"},
        {"norm pricing, tabs first", true, 2, {0, 1}, "定额子目"},
    };
    for (const Case& c : cases) {
        Build(tpTop, 0);
        if (!c.hideFirst) pages->SetActivePageIndex(c.active);
        // In the last case page 0 is active at first: hiding tab 0 moves the selection to 1,
        // hiding tab 1 moves it on to 2, and the later activation of page 2 finds it already
        // there.
        for (int i : c.hidden) sheets[static_cast<std::size_t>(i)]->SetTabVisible(false);
        if (c.hideFirst) pages->SetActivePageIndex(c.active);
        EXPECT_EQ(Captions(true), c.shown) << c.what;
        EXPECT_EQ(pages->ActivePageIndex(), c.active) << c.what;
        EXPECT_EQ(Strip().TabIndex(), c.active) << c.what;
        // The counter is not reset between cases, so zero here covers all the cases run so far.
        EXPECT_EQ(pageChanges, 0) << c.what;
        // The next Build frees these pages and appends three new ones; without this, the indexes
        // would reach the old pointers.
        sheets.clear();
    }
}

TEST_F(PageFixture, HidingTheActivePagesTabActivatesTheStripsNewSelection) {
    Build(tpTop, 0);
    sheets[0]->SetTabVisible(false);
    EXPECT_EQ(Strip().TabIndex(), 1);
    EXPECT_EQ(pages->ActivePageIndex(), 1);
    // The active page did change, but as a result of a call in code and not of a pick, so OnChange
    // stays silent.
    EXPECT_EQ(pageChanges, 0);
}

TEST_F(PageFixture, EitherCanBeFreedFirst) {
    Build();
    // First half: the strip goes first. The page control must drop its pointer, and the later page
    // and tab changes must work without a strip.
    delete pages->TabSet();
    EXPECT_EQ(pages->TabSet(), nullptr);
    pages->SetActivePageIndex(0);
    sheets[2]->SetTabVisible(false);
    form.reset();

    sheets.clear();
    Build();
    // Fetched while the page control still exists, since it is the only way to the strip here.
    TTBXImageTabSet* strip = &Strip();
    delete pages;
    ASSERT_EQ(panel->ComponentCount(), 1);  // the strip lives on with its owner
    // Tab 1 was selected by Build, so the click makes a real change with no page control left to
    // tell.
    strip->MouseDown(mbLeft, ssLeft, strip->Items()[0]->TabLeft() + 2, 15);
    EXPECT_EQ(strip->TabIndex(), 0);
    form.reset();
}

TEST_F(PageFixture, AScriptPicksAPageThroughTheStrip) {
    Build();
    sheets[0]->SetTabVisible(false);
    // Positions count hidden tabs: with the first one hidden, the third caption is still at
    // TabIndex 2 and Count stays 3, while VisibleItems leaves the hidden one out.
    TVelaScriptDriver script(
        "form frmTabs\n"
        "expect :TTBXImageTabSet.Items \"清单项目|措施项目|定额子目\"\n"
        "expect :TTBXImageTabSet.VisibleItems \"措施项目|定额子目\"\n"
        "select pgcGrid \"定额子目\"\n"
        "expect pgcGrid.ActivePage \"定额子目\"\n"
        "expect :TTBXImageTabSet.TabIndex \"2\"\n"
        "expect :TTBXImageTabSet.Count \"3\"\n"
        "select :TTBXImageTabSet #1\n"
        "expect pgcGrid.ActivePage \"措施项目\"\n"
        "close ok\n");
    {
        TScopedScript scope(script);
        // Returns once the script has closed the form, so the scope must span the call and the
        // results are read after it.
        form->ShowModal();
    }
    EXPECT_EQ(script.Verdict(), "");
    // One for each select line, which shows that a scripted pick counts like a click.
    EXPECT_EQ(pageChanges, 2);

    // A hidden tab can't be picked by its caption; the script ends with an error that names it.
    TVelaScriptDriver hidden("form frmTabs\nselect pgcGrid \"清单项目\"\nclose ok\n");
    {
        TScopedScript scope(hidden);
        form->ShowModal();
    }
    EXPECT_NE(hidden.Error().find("no tab \"清单项目\""), std::string::npos) << hidden.Error();
}
