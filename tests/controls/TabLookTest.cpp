// The strip and the page control as a person sees them, on a real display:
// a form with a three-page control (one tab hidden) and a twenty-tab strip,
// drawn once with visual styles and once with them switched off in the
// strips' options. The pictures are saved in the build folder to be looked
// at; the test checks that the selected tab stands out from its neighbours
// and that only the twenty-tab strip shows its scroller, at its right end.

#include <gtest/gtest.h>

#include <string>

#include "TBXPageControl.h"
#include "TBXThemeManagerEx.h"
#include "VelaApplication.h"
#include "VelaComCtrls.h"

namespace {

class TLookForm {
public:
    TLookForm() {
        form.SetCaption("Tabs");
        form.SetBounds(0, 0, 560, 260);
        top = new TPanel(&form);
        top->SetParent(&form);
        top->SetAlign(alTop);
        top->SetHeight(170);
        top->SetBevelOuter(bvNone);
        images = new TImageList(&form, 16, 16);
        for (TColor color : {clRed, RGBColor(0, 150, 0), clBlue}) {
            TBitmap picture;
            picture.SetSize(16, 16);
            picture.Canvas().Brush.Color = color;
            picture.Canvas().FillRect(Rect(2, 2, 14, 14));
            images->Add(picture);
        }
        pages = new TTBXPageControl(&form);
        pages->SetName("pgcGrid");
        pages->SetParent(top);
        pages->SetAlign(alClient);
        for (const char* caption : {"清单项目", "措施项目", "定额子目"}) {
            auto* sheet = new TTabSheet(&form);
            sheet->SetCaption(caption);
            sheet->SetPageControl(pages);
            auto* label = new TLabel(&form);
            label->SetParent(sheet);
            label->SetBounds(10, 10, 200, 20);
            label->SetCaption(std::string("page ") + caption);
        }
        pages->SetActivePageIndex(1);
        bottom = new TPanel(&form);
        bottom->SetParent(&form);
        bottom->SetAlign(alClient);
        bottom->SetBevelOuter(bvNone);
        strip = new TTBXImageTabSet(&form);
        strip->SetParent(bottom);
        strip->SetAlign(alTop);
        strip->SetImages(images);
        strip->OnGetImageIndex = [](TObject*, int index, int& image) {
            if (image < 0) image = index % 4 == 0 ? (index / 4) % 3 : -1;
        };
        for (int i = 1; i <= 20; ++i) strip->Items().Add("Tab " + std::to_string(i));
        strip->Items()[5]->SetEnabled(false);
        form.LoadedAll();
        pages->Pages(2)->SetTabVisible(false);
        pages->TabSet()->SetImages(images);
        pages->TabSet()->Items()[1]->SetImageIndex(1);
        strip->SetTabIndex(2);
    }

    void SetVisualStyles(bool on) {
        pages->TabSet()->Options().SetEnableXPStyles(on);
        strip->Options().SetEnableXPStyles(on);
    }

    TForm form{nullptr};
    TPanel* top = nullptr;
    TPanel* bottom = nullptr;
    TImageList* images = nullptr;
    TTBXPageControl* pages = nullptr;
    TTBXImageTabSet* strip = nullptr;
};

// A pixel in the tab row just inside the top of a tab's content, clear of its caption.
TColor TabTopPixel(TBitmap& picture, const TTBXImageTabSet& strip, int index) {
    const TTabItem& item = *strip.Items()[index];
    return picture.Canvas().GetPixel(item.TabLeft() + item.TabWidth() / 2, strip.TabRowRect().Top + 1);
}

void CheckLook(TLookForm& look, const std::string& name) {
    TApplication::Instance().ProcessMessages();
    TBitmap whole;
    ASSERT_TRUE(look.form.GrabToBitmap(whole));
    const std::string png = std::string(LUMO4_BUILD_DIR) + "/tab-look-" + name + ".png";
    ASSERT_TRUE(whole.SaveToPng(png)) << png;
    std::cout << "saved " << png << std::endl;

    for (TTBXImageTabSet* strip : {look.pages->TabSet(), look.strip}) {
        TBitmap picture;
        ASSERT_TRUE(strip->GrabToBitmap(picture));
        const int selected = strip->TabIndex();
        ASSERT_GE(selected, 1) << name;
        const TColor mine = TabTopPixel(picture, *strip, selected);
        for (int neighbour : {selected - 1, selected + 1}) {
            if (neighbour < 0 || neighbour >= strip->Items().Count() || !strip->Items()[neighbour]->Visible()) continue;
            EXPECT_NE(mine, TabTopPixel(picture, *strip, neighbour)) << name << ": tab " << selected << " and " << neighbour;
        }
    }
    // Only the long strip scrolls, with its scroller at the right end.
    EXPECT_FALSE(look.pages->TabSet()->Scroller().Visible()) << name;
    const TTabScroller& scroller = look.strip->Scroller();
    ASSERT_TRUE(scroller.Visible()) << name;
    EXPECT_EQ(scroller.Left() + scroller.Width(), look.strip->Width()) << name;
    TBitmap picture;
    ASSERT_TRUE(look.strip->GrabToBitmap(picture));
    EXPECT_EQ(picture.Canvas().GetPixel(scroller.Left(), 2), ColorToRGB(clBtnShadow)) << name << ": the scroller's edge";
    TBitmap pagesStrip;
    ASSERT_TRUE(look.pages->TabSet()->GrabToBitmap(pagesStrip));
    EXPECT_NE(pagesStrip.Canvas().GetPixel(scroller.Left(), 2), ColorToRGB(clBtnShadow)) << name;
}

}  // namespace

TEST(TabLook, StripsWithAndWithoutVisualStyles) {
    TApplication& app = TApplication::Instance();
    if (!app.HasWindowSystem()) GTEST_SKIP() << "needs a display (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
    ASSERT_TRUE(ThemesOpen());
    TLookForm look;
    look.form.Show();
    ASSERT_EQ(look.pages->TabSet()->TabIndex(), 1);
    EXPECT_EQ(look.pages->TabSet()->Items().Count(), 3);
    CheckLook(look, "styles");
    look.SetVisualStyles(false);
    CheckLook(look, "plain");
    look.form.Hide();
}
