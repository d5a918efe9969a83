// What a desktop sees of the built program's window beyond its picture: its icon and its
// title.
#include "real_window_test.h"
#include "sketchIcon.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class DesktopWindow : public RealWindowTest {
  protected:
    void SetUp() override { startProgram(SKETCH_PATH); }
};

// _NET_WM_ICON holds the program's icon at 16, 32, 48 and 64 pixels, each its width, its
// height, then its pixels as ARGB; and the window has no title.
TEST_F(DesktopWindow, WindowCarriesTheIconAtEverySizeAndNoTitle) {
    const std::vector<unsigned long> icon = x->cardinalProperty(window, "_NET_WM_ICON");
    ASSERT_FALSE(icon.empty()) << "no _NET_WM_ICON on the window";
    size_t at = 0;
    for (int size : {16, 32, 48, 64}) {
        SCOPED_TRACE(std::to_string(size) + " pixels");
        ASSERT_LE(at + 2, icon.size());
        EXPECT_EQ(icon[at], static_cast<unsigned long>(size));
        EXPECT_EQ(icon[at + 1], static_cast<unsigned long>(size));
        const size_t count = static_cast<size_t>(size) * size;
        ASSERT_LE(at + 2 + count, icon.size());
        ASSERT_LE(at + 2 + count, sketchIconCount);
        const std::uint32_t* expected = sketchIcon + at + 2;
        const auto shown = [&](int x, int y) {
            return icon[at + 2 + static_cast<size_t>(y) * size + x];
        };
        // A few pixels as the design defines them: a transparent corner, the grey canvas, the
        // white digit's stem (see tests/desktop/icon_test.cpp for where they are).
        EXPECT_EQ(shown(0, 0), 0x00000000ul);
        EXPECT_EQ(shown(size - 1, size - 1), 0x00000000ul);
        EXPECT_EQ(shown(10 * size / 64, 14 * size / 64), 0xFF5A5A5Aul);
        EXPECT_EQ(shown(47 * size / 128, 30 * size / 64), 0xFFFFFFFFul);
        // And every pixel as the program embeds it.
        size_t differing = 0;
        for (size_t i = 0; i < count; ++i) {
            differing += icon[at + 2 + i] != expected[i];
        }
        EXPECT_EQ(differing, 0u);
        at += 2 + count;
    }
    EXPECT_EQ(at, icon.size());
    EXPECT_EQ(at, sketchIconCount);

    EXPECT_EQ(x->windowName(window), "");
    EXPECT_FALSE(x->hasProperty(window, "_NET_WM_NAME"));
    EXPECT_EQ(x->windowClass(window), "cairo-sketch/cairo-sketch");

    ASSERT_TRUE(runTool("xdotool key Escape"));
    expectCleanExit("");
}

} // namespace
