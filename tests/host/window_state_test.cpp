#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/window_state.h"
#include "support/temp_dir.h"

using namespace orven::host;

TEST(WindowState, FlagsDecideWhatIsSavedAndDecorationsAreKept)
{
    orven::test::TempDir tmp("orven-ws");
    const auto& dir = tmp.path();
    auto file = dir / "com.orven.app" / ".window-state.json";
    WindowStateStore store(file, 0x2F);
    EXPECT_FALSE(store.saved("main"));

    WindowGeometry first { 10, 20, 1300, 900, false, true, true, false };
    ASSERT_TRUE(store.save("main", first));
    WindowGeometry second { 30, 40, 1000, 700, true, true, false, true };
    ASSERT_TRUE(store.save("main", second));
    auto saved = store.saved("main");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->x, 30);
    EXPECT_EQ(saved->width, 1000);
    EXPECT_TRUE(saved->maximized);
    EXPECT_TRUE(saved->fullscreen);
    // 0x2F leaves out 0x10: the saved decorations stay as first written.
    EXPECT_TRUE(saved->decorated);

    std::ofstream(file) << "not json";
    EXPECT_FALSE(store.saved("main"));
}
