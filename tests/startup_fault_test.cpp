// The X server killed at random moments while the sketch starts, each round on a server of
// its own: whatever the moment, the program ends with status 1 and one line of the kit's
// that says what happened, never by a signal, a hang or another library's report.
#include "x11_harness.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string on(const std::string& display) {
    return "DISPLAY=" + display;
}

void nap() {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// How long the sketch takes from its start to its first frame on a fresh server here, in
// this build: the span over which the rounds spread their kills. Measured, not asserted.
double secondsToFirstFrame() {
    double longest = 0.0;
    for (int i = 0; i < 3; ++i) {
        XvfbServer server;
        if (server.display().empty()) {
            continue;
        }
        XConnection x(server.display());
        const auto start = Clock::now();
        ChildProcess sketch(SKETCH_PATH, {on(server.display())});
        // The canvas's grey near the window's corner: a frame is on screen.
        const auto end = start + std::chrono::seconds(60);
        unsigned char rgb[3] = {};
        while (!(x.rootPixel(10, 10, rgb) && rgb[0] == 90 && rgb[1] == 90 && rgb[2] == 90) &&
               Clock::now() < end) {
            nap();
        }
        longest = std::max(longest, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return longest;
}

struct Round {
    std::string display;
    double killedAfter = 0.0;
    int status = 0;
    std::string exit;
    std::string out;
    std::string err;
};

// Each round's server has a display number no other round of the run takes: a number
// freed by a killed server would otherwise go to the next server started, and a sketch that
// connects late would reach another round's.
Round killDuringStart(int display, int displaysApart, double killAfter) {
    Round round;
    std::unique_ptr<XvfbServer> server;
    // A number taken by a server of another run: the next range.
    for (int attempt = 0; attempt < 4 && round.display.empty(); ++attempt) {
        server = std::make_unique<XvfbServer>(
            std::vector<std::string>{":" + std::to_string(display + attempt * displaysApart)});
        round.display = server->display();
    }
    if (round.display.empty()) {
        round.status = -3;
        return round;
    }
    ChildProcess sketch(SKETCH_PATH, {on(round.display)});
    std::this_thread::sleep_for(std::chrono::duration<double>(killAfter));
    server->kill();
    round.killedAfter = killAfter;
    // Only a hang reaches this: the sanitizer build's leak check runs on the way out.
    round.status = sketch.waitForExit(60.0);
    round.exit = sketch.describeExit();
    round.out = sketch.stdoutText();
    round.err = sketch.stderrText();
    return round;
}

// What the kit may say when its server goes during the start: before the program reached
// it, or after.
bool isTheKitsLine(const Round& round) {
    const std::string name = "\"" + round.display + "\"";
    return round.err == "lost the connection to the X display " + name + "\n" ||
           round.err ==
               "cannot open the X display " + name + ": run this on a desktop, or under xvfb-run\n";
}

TEST(StartupFault, ServerKilledAtAnyMomentOfTheStartEndsWithTheKitsLineAndStatusOne) {
    std::string why;
    if (!haveDisplay(why) && std::getenv("SKETCH_REQUIRE_DISPLAY") == nullptr) {
        GTEST_SKIP() << why;
    }
    const double span = secondsToFirstFrame() * 1.25;
    ASSERT_GT(span, 0.0) << "Xvfb did not start";
    constexpr int rounds = 120;
    const std::uint32_t seed = 20261221;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> moment(0.0, span);
    std::vector<double> moments(rounds);
    for (double& m : moments) {
        m = moment(random);
    }

    // Far above the numbers the other tests' servers take, lowest free first.
    const int firstDisplay = 600 + static_cast<int>(getpid() % 50) * rounds;
    std::vector<Round> results(rounds);
    std::atomic<int> next{0};
    const unsigned workers = std::clamp(std::thread::hardware_concurrency() / 3, 2u, 6u);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i) {
        threads.emplace_back([&] {
            for (int r = next++; r < rounds; r = next++) {
                results[r] = killDuringStart(firstDisplay + r, 50 * rounds, moments[r]);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }

    std::map<std::string, int> outcomes;
    for (const Round& round : results) {
        SCOPED_TRACE("killed " + std::to_string(round.killedAfter * 1000.0) + " ms after start");
        ASSERT_NE(round.status, -3) << "Xvfb did not start";
        const bool right = round.status == 1 && round.out.empty() && isTheKitsLine(round);
        EXPECT_TRUE(right) << round.exit << "; stdout:\n" << round.out << "stderr:\n" << round.err;
        std::string outcome = round.exit;
        if (round.status == 1) {
            outcome += round.err.empty()             ? ", nothing printed"
                       : !right                      ? ", other lines"
                       : round.err.find("lost") == 0 ? ", the lost connection's line"
                                                     : ", the line that it cannot connect";
        }
        ++outcomes[outcome];
    }
    std::printf("%d rounds, kills spread over %.0f ms (seed %u):\n", rounds, span * 1000.0, seed);
    for (const auto& [outcome, count] : outcomes) {
        std::printf("  %3d  %s\n", count, outcome.c_str());
    }
}

} // namespace
