// Free notifications, image lists, the up-down control, hidden message
// windows, and the "&" prefix of drawn texts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPalette>

#include "VelaApplication.h"
#include "UiPrivate.h"
#include "VelaComCtrls.h"
#include "VelaMessages.h"

namespace {

// Keeps one entry per removal notice, so a double notice shows in the size. The pointers are only
// for counting and comparing, as the components behind them are going away.
struct TWatcher : TComponent {
    explicit TWatcher(TComponent* owner) : TComponent(owner) {}
    std::vector<TComponent*> removed;
    void Notification(TComponent* component, TOperation operation) override {
        if (operation == opRemove) removed.push_back(component);
    }
};

}  // namespace

TEST(UiFreeNotification, WhicheverIsFreedFirstTellsTheOther) {
    auto* a = new TWatcher(nullptr);
    auto* b = new TWatcher(nullptr);
    a->FreeNotification(b);
    a->FreeNotification(b);  // once is enough
    // The address is saved as a number before the delete, since the pointer itself should not be
    // used afterwards. The cast to TComponent* comes first because that is the type Notification
    // receives.
    const auto freed = reinterpret_cast<std::uintptr_t>(static_cast<TComponent*>(b));
    delete b;
    ASSERT_EQ(a->removed.size(), 1u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a->removed[0]), freed);
    delete a;  // b is gone: nothing to tell, nothing touched

    auto* c = new TWatcher(nullptr);
    auto* d = new TWatcher(nullptr);
    c->FreeNotification(d);
    // Undoes the registration from the same side that made it, so deleting c must leave d without
    // a notice.
    c->RemoveFreeNotification(d);
    delete c;
    EXPECT_TRUE(d->removed.empty());
    delete d;
}

TEST(UiImageList, ClientsHearOfChangesAndOfItsEnd) {
    // Qt needs its application object before widgets exist, so this call opens the tests that use
    // controls or bitmaps.
    TApplication::Instance(true);
    auto* images = new TImageList(nullptr, 16, 16);
    int changes = 0;
    TChangeLink link;
    link.OnChange = [&](TObject*) { ++changes; };
    images->RegisterChanges(&link);
    TBitmap picture;
    picture.SetSize(8, 8);
    picture.Canvas().Brush.Color = clRed;
    picture.Canvas().FillRect(Rect(0, 0, 8, 8));
    EXPECT_EQ(images->Add(picture), 0);
    EXPECT_EQ(changes, 1);

    TBitmap target;
    target.SetSize(40, 20);
    // The same picture is drawn twice, enabled at x = 0 and disabled at x = 20. Pixels (8, 8) and
    // (28, 8) are thus the same point of each. An unscaled 8 x 8 picture would end at 7 and miss
    // it.
    images->Draw(target.Canvas(), 0, 0, 0, true);
    images->Draw(target.Canvas(), 20, 0, 0, false);
    images->Draw(target.Canvas(), 0, 0, 7, true);  // outside the list: nothing
    EXPECT_EQ(target.Canvas().GetPixel(8, 8), clRed);  // scaled to 16 x 16
    const TColor grey = target.Canvas().GetPixel(28, 8);
    // Equal red and green bytes mean the colour is gone; clRed has 255 and 0 there.
    EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
    EXPECT_NE(grey, clRed);

    delete images;
    // The link outlives the list, so the list must clear the link's sender when it goes, or a dead
    // pointer would stay behind.
    EXPECT_EQ(link.Sender(), nullptr);
}

TEST(UiUpDown, ButtonsStepWithinTheRangeAndReportTheirSide) {
    TApplication::Instance(true);
    TUpDown updown(nullptr);
    updown.SetOrientation(udHorizontal);
    // At a width of 34 the halves meet at x = 17, so x = 25 is the right button and x = 5 the
    // left.
    updown.SetBounds(0, 0, 34, 17);
    updown.SetMax(2);
    std::vector<TUDBtnType> clicks;
    updown.OnClick = [&](TObject*, TUDBtnType button) { clicks.push_back(button); };
    updown.MouseDown(mbLeft, ssLeft, 25, 8);  // right half: next
    updown.MouseDown(mbLeft, ssLeft, 25, 8);
    updown.MouseDown(mbLeft, ssLeft, 25, 8);  // at the limit it stays, and still reports
    EXPECT_EQ(updown.Position(), 2);
    updown.MouseDown(mbLeft, ssLeft, 5, 8);
    EXPECT_EQ(updown.Position(), 1);
    EXPECT_EQ(clicks, (std::vector<TUDBtnType>{btNext, btNext, btNext, btPrev}));
    // Lowering the maximum below the current position of 1 pulls the position down with it.
    updown.SetMax(0);
    EXPECT_EQ(updown.Position(), 0);
}

TEST(UiMessages, HiddenWindowsGetSystemChangesUntilFreed) {
    TApplication::Instance(true);
    std::vector<unsigned> seen;
    // The result set by the handler is what SendMessage returns, here 7.
    const HWND window = AllocateHWnd([&](TMessage& m) {
        seen.push_back(m.Msg);
        m.Result = 7;
    });
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(SendMessage(window, 0x1234), 7);
    const QPalette saved = QApplication::palette();
    QPalette changed = saved;
    changed.setColor(QPalette::Button, Qt::darkGreen);
    QApplication::setPalette(changed);
    // Putting the saved palette back is a change too, hence the second WM_SYSCOLORCHANGE. It also
    // keeps the green buttons out of later tests.
    QApplication::setPalette(saved);
    EXPECT_EQ(seen, (std::vector<unsigned>{0x1234, WM_SYSCOLORCHANGE, WM_SYSCOLORCHANGE}));
    DeallocateHWnd(window);
    DeallocateHWnd(window);  // twice is harmless
    EXPECT_FALSE(IsWindow(window));
    // The handler would answer 7, so 0 shows that it was not reached.
    EXPECT_EQ(SendMessage(window, 0x1234), 0);
}

TEST(UiDrawText, PrefixesAreOptIn) {
    TApplication::Instance(true);
    TBitmap bitmap;
    bitmap.SetSize(200, 40);
    // DT_CALCRECT only measures: the text's extent is written into the rectangle and nothing is
    // drawn.
    auto width = [&](const std::string& text, unsigned flags) {
        TRect r = Rect(0, 0, 0, 0);
        bitmap.Canvas().DrawText(text, r, flags | DT_CALCRECT | DT_SINGLELINE);
        return r.Width();
    };
    // With DT_PREFIX a single "&" takes no width and "&&" counts as one character. Without the
    // flag the sign is drawn like any other and widens the text.
    EXPECT_EQ(width("&Measure", DT_PREFIX), width("Measure", 0));
    EXPECT_EQ(width("a&&b", DT_PREFIX), width("a&b", 0));
    EXPECT_GT(width("&Measure", 0), width("Measure", 0));
}

TEST(UiDialogChar, AltAndAKeyOnTheFormReachTheControlsUntilOneTakesIt) {
    TApplication::Instance(true);
    // Notes each key it is asked about before answering; returning true takes the key and ends the
    // search.
    struct TAccelControl : TCustomControl {
        TAccelControl(TComponent* owner, std::string caption) : TCustomControl(owner), caption_(std::move(caption)) {}
        bool DialogChar(char32_t key) override {
            asked.push_back(key);
            return IsAccel(key, caption_);
        }
        std::string caption_;
        std::vector<char32_t> asked;
    };
    TForm form(nullptr);
    // One control sits inside a panel and one directly on the form, so the key has to be passed
    // down through nested parents too.
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    auto* first = new TAccelControl(&form, "&Bill");
    first->SetParent(panel);
    auto* second = new TAccelControl(&form, "&Measure");
    second->SetParent(&form);
    auto* hidden = new TAccelControl(&form, "&Measure");
    hidden->SetParent(&form);
    hidden->SetVisible(false);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_M, Qt::AltModifier, "m");
    // The event goes to the form's own widget, not to a control. The first control is asked and
    // declines, as its key is B; the second takes M.
    QCoreApplication::sendEvent(form.Native().widget.data(), &press);
    EXPECT_EQ(first->asked, std::vector<char32_t>{U'm'});
    EXPECT_EQ(second->asked, std::vector<char32_t>{U'm'});
    EXPECT_TRUE(hidden->asked.empty());
    // B is the first control's own key, so only the missing Alt can explain why it is not asked
    // again.
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
    QCoreApplication::sendEvent(form.Native().widget.data(), &plain);
    EXPECT_EQ(first->asked.size(), 1u);  // without Alt it is an ordinary key
}
