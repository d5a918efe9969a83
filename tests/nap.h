#pragma once

#include <chrono>
#include <thread>

// The pause between two looks at something a test waits for (a child's exit, a window, a
// line): short beside every deadline, long enough to leave the cores to the program watched.
inline void nap() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}
