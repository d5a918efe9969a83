#pragma once

#include "x11_harness.h"

#include <memory>
#include <string>

// An X server whose screen can change size while programs run on it, as a desktop's does
// when a monitor is plugged in or its mode is changed. Xvfb cannot: its one mode is its
// start-up size. This is Xvnc (TigerVNC's server, with no VNC port), whose one output takes
// any of its modes through RandR, its clients getting RandR's screen-change events.
class ResizableScreen {
  public:
    ResizableScreen(int width, int height);
    ~ResizableScreen();
    ResizableScreen(const ResizableScreen&) = delete;
    ResizableScreen& operator=(const ResizableScreen&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& display() const { return name; }
    // Sets the output to a mode of this size, as a desktop's display settings do (the screen
    // and the pointer's bounds follow), and waits until the server says the screen has it.
    bool resize(int width, int height);

  private:
    std::unique_ptr<ChildProcess> server;
    std::string name;
};
