#pragma once

#include "bench_program.h"
#include "display_rate_file.h"
#include "swap_count_file.h"
#include "x11_harness.h"

#include <memory>
#include <string>
#include <vector>

// How long a measured program runs before it is measured: the sketch's clock measures the
// display in its first few tenths of a second, its frames started at once meanwhile, and
// what the cases measure is the steady loop.
constexpr double standInWarmUpSeconds = 1.2;

// One measured program, started with the driver stand-in (swap_counter) preloaded to play
// one driver, and its window on screen at (0, 0): the start both pacing and latency cases
// make. Where a rate is given, the display's rate comes from a rate file the case can change
// while the program runs.
class StandInRun {
  public:
    struct Setup {
        std::vector<std::string> arguments;
        // The driver the stand-in plays (see swap_counter.cpp).
        std::string driver;
        // The rate file's first rate; 0: no rate file, the mode's own rate.
        int fileRate = 0;
        // Unmapped once it is up (xdotool windowunmap).
        bool hidden = false;
        // The window's size once it is up; 0 keeps the size the program opens with.
        int width = 0;
        int height = 0;
    };

    // Starts the program and waits for its window; failure() says what went wrong, if anything.
    explicit StandInRun(const Setup& setup) : rate(setup.fileRate > 0 ? setup.fileRate : 60) {
        // A connection made before the program starts: its list of windows at start holds any
        // earlier case's window that the server has not destroyed yet.
        if (!x.connected() || !swaps.ready() || !rate.ready()) {
            problem = "no X connection, swap count file or rate file";
            return;
        }
        std::vector<std::string> environment = {"LD_PRELOAD=" SWAP_COUNTER_PATH,
                                                swaps.environmentEntry(),
                                                driverModeEntry(setup.driver)};
        if (setup.fileRate > 0) {
            environment.push_back(rate.environmentEntry());
        }
        started = std::make_unique<Program>(setup.arguments, environment);
        shown = started->started() ? x.waitForNewWindow(10.0) : 0;
        const std::string id = std::to_string(shown);
        if (shown == 0) {
            problem = "the program showed no window";
        } else if (!runTool("xdotool windowmove --sync " + id + " 0 0")) {
            problem = "xdotool could not move the window";
        } else if (setup.hidden && !runTool("xdotool windowunmap --sync " + id)) {
            problem = "xdotool could not unmap the window";
        } else if (setup.width > 0 &&
                   !runTool("xdotool windowsize --sync " + id + " " + std::to_string(setup.width) +
                            " " + std::to_string(setup.height))) {
            problem = "xdotool could not resize the window";
        }
    }
    StandInRun(const StandInRun&) = delete;
    StandInRun& operator=(const StandInRun&) = delete;

    // Empty once the program is up as asked.
    const std::string& failure() const { return problem; }
    Program& program() { return *started; }
    const SwapCountFile& counts() const { return swaps; }
    const DisplayRateFile& rateFile() const { return rate; }
    XWindow window() const { return shown; }

  private:
    XConnection x;
    SwapCountFile swaps;
    DisplayRateFile rate;
    std::unique_ptr<Program> started;
    XWindow shown = 0;
    std::string problem;
};

// A case's name from its mode: the characters a filter or a shell would trip on made plain
// (retrace-strict-oml@75-reported: retraceStrictOml_75_reported).
inline std::string caseName(const std::string& mode) {
    std::string name;
    bool upper = false;
    for (const char c : mode) {
        if (c == '-' && name.find('_') == std::string::npos) {
            upper = true;
        } else if (c == '@' || c == '-') {
            name += '_';
        } else {
            name += upper ? static_cast<char>(c - 'a' + 'A') : c;
            upper = false;
        }
    }
    return name;
}
