// The program as the Debian package ships it (built with dpkg-buildflags' flags, stripped),
// unpacked from the .deb and run in a real window: its first frame, a press, then Esc.
#include "real_window_test.h"
#include "sketch_reference.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

class PackagedProgram : public RealWindowTest {};

TEST_F(PackagedProgram, ShowsTheFirstFrameAndAPressThenEscEndsWithStatusZero) {
    startProgram(PACKAGED_PROGRAM_PATH);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    SketchReference reference(1024, 768);
    std::vector<unsigned char> shot;
    x->waitForPicture(1024, 768, reference.windowPixels(), 20.0, shot);
    reference.expectShown(shot, 1024, 768, "packaged-start");

    ASSERT_TRUE(runTool("xdotool mousemove 300 500 click 1"));
    reference.press(300, 500);
    x->waitForPicture(1024, 768, reference.windowPixels(), 10.0, shot);
    reference.expectShown(shot, 1024, 768, "packaged-press");

    ASSERT_TRUE(runTool("xdotool key Escape"));
    expectCleanExit("");
}

} // namespace
