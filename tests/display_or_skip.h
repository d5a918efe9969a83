#pragma once

#include "x11_harness.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

// True when an X display is there. Otherwise the running test is skipped, or fails when the
// test command asked for a display with SKETCH_REQUIRE_DISPLAY (so that a run without a
// working Xvfb cannot pass), and the caller returns: `if (!displayOrSkip()) return;`.
inline bool displayOrSkip() {
    std::string why;
    if (haveDisplay(why)) {
        return true;
    }
    // FAIL and GTEST_SKIP return from the function they are in, which must return void.
    [&why] {
        if (std::getenv("SKETCH_REQUIRE_DISPLAY") != nullptr) {
            FAIL() << why;
        }
        GTEST_SKIP() << why;
    }();
    return false;
}
