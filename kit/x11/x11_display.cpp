// X11 backend: opening the display, with the start-up diagnostics.
#include "x11_display.h"

#include "ofCore.h"
#include "x11_backend_state.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// libxcb writes a server's reason for refusing a connection straight to standard error,
// without a newline. It is caught here, through a pipe (no file: /tmp may be full or
// read-only), so that the user reads one line that says what it is. Non-blocking at both
// ends: the reason is short, and a longer text must be cut, not hang the start. While it is
// caught, the lost-connection handler prints to the kept standard error.
_XDisplay* openCatchingRefusal(X11BackendState& state, std::string& refusal) {
    int pipeFds[2] = {-1, -1};
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return XOpenDisplay(nullptr);
    }
    std::fflush(stderr);
    state.savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (state.savedStderr < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return XOpenDisplay(nullptr);
    }
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[1]);
    Display* display = XOpenDisplay(nullptr);
    std::fflush(stderr);
    dup2(state.savedStderr, STDERR_FILENO);
    close(state.savedStderr);
    state.savedStderr = -1;
    char text[512] = {};
    const ssize_t length = read(pipeFds[0], text, sizeof text - 1);
    close(pipeFds[0]);
    refusal.assign(text, length > 0 ? static_cast<size_t>(length) : 0);
    while (!refusal.empty() && (refusal.back() == '\n' || refusal.back() == ' ')) {
        refusal.pop_back();
    }
    return display;
}

} // namespace

std::string x11Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

void x11CannotStart(const std::string& line) {
    ofCore::windowSystemFailed(line);
}

// freeglut ends the process with its own message when it cannot reach a display; the
// display is opened and checked here first, so that each failure says plainly what it is.
_XDisplay* x11OpenDisplay(X11BackendState& state) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        x11CannotStart("cannot open the X display (DISPLAY is not set): run this on a desktop, "
                       "or under xvfb-run");
    }
    std::string refusal;
    Display* display = openCatchingRefusal(state, refusal);
    // Known before the first request: a fault from here on may be the connection's.
    state.watcherFd = display != nullptr ? ConnectionNumber(display) : -1;
    if (display == nullptr && !refusal.empty()) {
        x11CannotStart("the X display " + x11Quoted(name) + " refused the connection (" + refusal +
                       "): check XAUTHORITY, or run this as the desktop's user");
    }
    if (display == nullptr) {
        x11CannotStart("cannot open the X display " + x11Quoted(name) +
                       ": run this on a desktop, or under xvfb-run");
    }
    int errorBase = 0;
    int eventBase = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase)) {
        x11CannotStart("the X display " + x11Quoted(name) +
                       " has no OpenGL support (its server lacks the GLX extension)");
    }
    return display;
}
