#include "resizable_screen.h"

#include "nap.h"

#include <chrono>
#include <signal.h>

using Clock = std::chrono::steady_clock;

ResizableScreen::ResizableScreen(int width, int height) {
    // -displayfd: it picks a free display and writes its number once it accepts connections.
    // -rfbport -1: no VNC port; -SecurityTypes None: no password file to find.
    server = std::make_unique<ChildProcess>(
        "/usr/bin/Xvnc",
        std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-rfbport", "-1",
                                 "-SecurityTypes", "None", "-depth", "24", "-geometry",
                                 std::to_string(width) + "x" + std::to_string(height)},
        std::vector<std::string>{});
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (server->running() && Clock::now() < end) {
        const std::string said = server->stdoutText();
        if (!said.empty() && said.back() == '\n') {
            name = ":" + said.substr(0, said.size() - 1);
            return;
        }
        nap();
    }
}

ResizableScreen::~ResizableScreen() {
    // Asked to end, the server removes its lock file and socket.
    if (server->running()) {
        ::kill(server->pid(), SIGTERM);
        server->waitForExit(10.0);
    }
}

bool ResizableScreen::resize(int width, int height) {
    if (name.empty()) {
        return false;
    }
    // The screen alone (xrandr --fb) would leave the output, and so the pointer, at the old
    // size: the mode is what a desktop changes.
    const std::string mode = std::to_string(width) + "x" + std::to_string(height);
    const std::string xrandr = "DISPLAY=" + name + " xrandr ";
    if (!runTool(xrandr + "--addmode VNC-0 " + mode) ||
        !runTool(xrandr + "--output VNC-0 --mode " + mode)) {
        return false;
    }
    XConnection x(name);
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (x.connected() && Clock::now() < end) {
        int w = 0;
        int h = 0;
        x.screenSize(w, h);
        if (w == width && h == height) {
            return true;
        }
        nap();
    }
    return false;
}
