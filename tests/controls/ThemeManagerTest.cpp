// The theme manager: theme data opened for the tab class, reopened on the
// three system-change messages, never an error when it cannot be had, and
// everything closed again when the manager goes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

#include "TBXThemeManagerEx.h"
#include "VelaApplication.h"

namespace {

struct ThemeManagerTest : testing::Test {
    void SetUp() override {
        TApplication::Instance(true);
        SetVisualStylesEnabled(true);
        handles = OpenThemeDataCount();
        inits = XPThemesInitCount();
    }
    void TearDown() override {
        SetVisualStylesEnabled(true);
        EXPECT_EQ(OpenThemeDataCount(), handles) << "theme data left open";
        EXPECT_EQ(XPThemesInitCount(), inits) << "visual-style layer left initialised";
    }
    int handles = 0;
    int inits = 0;
};

}  // namespace

TEST_F(ThemeManagerTest, TheTabThemeIsOpenAndReopenedOnlyOnTheSystemChangeMessages) {
    TTBXThemeManagerEx manager;
    ASSERT_NE(manager.TabTheme(), 0u);
    EXPECT_TRUE(manager.ThemesOpen());
    EXPECT_TRUE(manager.Enabled());
    EXPECT_EQ(OpenThemeDataCount(), handles + 1);
    struct Case {
        unsigned msg;
        bool reopens;
    };
    const Case cases[] = {
        {WM_SYSCOLORCHANGE, true}, {WM_DISPLAYCHANGE, true}, {WM_THEMECHANGED, true},
        {0x0010, false},           {0x0014, false},          {0x031B, false},
    };
    for (const Case& c : cases) {
        const HTHEME before = manager.TabTheme();
        EXPECT_EQ(SendMessage(manager.Window(), c.msg), 0);
        EXPECT_EQ(manager.TabTheme() != before, c.reopens) << std::hex << c.msg;
        EXPECT_NE(manager.TabTheme(), 0u);
        EXPECT_EQ(OpenThemeDataCount(), handles + 1);  // the old data was closed
    }
}

TEST_F(ThemeManagerTest, APaletteChangeOfTheWindowSystemReopens) {
    TTBXThemeManagerEx manager;
    const HTHEME before = manager.TabTheme();
    const QPalette saved = QApplication::palette();
    QPalette changed = saved;
    changed.setColor(QPalette::Window, Qt::darkGray);
    QApplication::setPalette(changed);
    EXPECT_NE(manager.TabTheme(), before);
    QApplication::setPalette(saved);
}

TEST_F(ThemeManagerTest, WithoutVisualStylesOrWithFailingThemeDataTheTabThemeIsZero) {
    SetVisualStylesEnabled(false);
    {
        TTBXThemeManagerEx manager;
        EXPECT_EQ(manager.TabTheme(), 0u);
        EXPECT_FALSE(manager.ThemesOpen());
        SetVisualStylesEnabled(true);  // the next system change picks them up
        SendMessage(manager.Window(), WM_THEMECHANGED);
        EXPECT_NE(manager.TabTheme(), 0u);
        EXPECT_TRUE(manager.ThemesOpen());
    }
    TTBXThemeManagerEx manager;
    // Theme data cannot be opened for a window that is gone: the manager
    // carries on without it.
    DeallocateHWnd(manager.Window());
    EXPECT_NO_THROW(manager.Reopen());
    EXPECT_EQ(manager.TabTheme(), 0u);
    EXPECT_FALSE(manager.ThemesOpen());
}

TEST_F(ThemeManagerTest, TheModulesManagerIsMadeOnce) {
    TTBXThemeManagerEx& manager = ThemeManager();
    EXPECT_EQ(&ThemeManager(), &manager);
    EXPECT_EQ(TabTheme(), manager.TabTheme());
    EXPECT_EQ(ThemesOpen(), manager.ThemesOpen());
    // It stays for the rest of the process: count it as open from now on.
    handles = OpenThemeDataCount();
    inits = XPThemesInitCount();
}
