// X11 backend: the X error policy and the faults of a closed connection.
#include "x11_error_policy.h"

#include "ofCore.h"
#include "x11_backend_state.h"
#include "x11_display.h"

#include <GL/freeglut.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGABRT};
struct sigaction previousFault[sizeof faultSignals / sizeof faultSignals[0]];
XErrorHandler previousProtocolHandler = nullptr;
XIOErrorHandler previousConnectionHandler = nullptr;
bool installed = false;

// Xlib's I/O error handler may not return: Xlib then ends the process itself, and the call
// it interrupted (freeglut's, or the driver's) cannot go on with a dead connection. So the
// run ends here, inside Xlib, and this is the last moment the app's exit() can run at all.
int onConnectionLost(Display* display) {
    if (X11BackendState* state = x11Backend()) {
        x11ConnectionLost(*state);
    }
    // No window of the kit's any more: the connection is another part's of the program.
    return previousConnectionHandler != nullptr ? previousConnectionHandler(display) : 0;
}

// Errors about the window once it is gone (another client destroyed it, or it goes while
// the run ends) are expected: the run ends as after a close. Any other error means a request
// of the program's failed, and it cannot know what state it is in: the loop ends the run
// with a line. Not here: this runs inside Xlib, where the app's teardown must not.
int onProtocolError(Display* display, XErrorEvent* error) {
    if (x11Backend() == nullptr) {
        return previousProtocolHandler != nullptr ? previousProtocolHandler(display, error) : 0;
    }
    X11BackendState& state = *x11Backend();
    X11Faults& faults = state.faults;
    const bool aboutWindow =
        (error->resourceid == state.topLevel.id || error->resourceid == state.drawingArea.id()) &&
        error->resourceid != 0 &&
        (error->error_code == BadWindow || error->error_code == BadDrawable);
    // Another client holds the claim on the drawing area: the kit does without it.
    if (faults.claiming && error->error_code == BadAccess) {
        return 0;
    }
    if (aboutWindow || faults.windowGone || ofCore::ending()) {
        faults.windowGone |= aboutWindow;
        return 0;
    }
    // A window manager's frame destroyed while the watcher asked about it.
    if (state.windowState.reading() && error->error_code == BadWindow) {
        return 0;
    }
    if (faults.failure.empty()) {
        char text[256] = {};
        XGetErrorText(display, error->error_code, text, sizeof text);
        faults.failure = "the X display " + x11Quoted(state.displayName) +
                         " sent an error the program cannot go on from: " + text + " (request " +
                         std::to_string(error->request_code) + "." +
                         std::to_string(error->minor_code) + ")";
    }
    return 0;
}

void onFault(int signal, siginfo_t*, void*) {
    const X11BackendState* state = x11Backend();
    // The driver can meet the end of its connection a moment before the kit's own connection
    // is seen closed, as the dying server's sockets close one by one: a while is given.
    if (state != nullptr && x11ConnectionClosed(*state, 1000)) {
        const int out = state->savedStderr >= 0 ? state->savedStderr : STDERR_FILENO;
        const std::string& line = state->lostLine;
        [[maybe_unused]] const ssize_t written = write(out, line.data(), line.size());
        _exit(1);
    }
    // Not ours: the handler before this one takes it, as the fault happens again on return
    // (or, for an abort, as abort raises it again).
    for (size_t i = 0; i < sizeof faultSignals / sizeof faultSignals[0]; ++i) {
        if (faultSignals[i] == signal) {
            sigaction(signal, &previousFault[i], nullptr);
        }
    }
}

// freeglut's fatal errors (no suitable visual, no context, its own connection refused) end
// the process; one line first, which names the lost connection where that is the cause.
void onGlutError(const char* format, va_list args) {
    X11BackendState& s = *x11Backend();
    if (x11ConnectionClosed(s)) {
        x11ConnectionLost(s);
    }
    // freeglut's connection can fail a moment before the kit's is seen closed, as the dying
    // server's sockets close one by one: a round trip on the kit's own tells. On a lost
    // connection it does not return.
    XSync(s.watcher, False);
    char text[512] = {};
    std::vsnprintf(text, sizeof text, format, args);
    x11CannotStart("cannot open an OpenGL window on the X display " + x11Quoted(s.displayName) +
                   ": " + text);
}

// freeglut's warnings go on as it prints them, but not while the connection is lost: the
// lost connection's line follows, and says what happened.
void onGlutWarning(const char* format, va_list args) {
    const X11BackendState* s = x11Backend();
    if (s != nullptr && x11ConnectionClosed(*s)) {
        return;
    }
    std::fprintf(stderr, "freeglut (%s): ", program_invocation_short_name);
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
}

} // namespace

void x11InstallErrorPolicy(X11BackendState& state) {
    const char* name = std::getenv("DISPLAY");
    state.displayName = name != nullptr ? name : "";
    state.lostLine = "lost the connection to the X display " + x11Quoted(state.displayName) + "\n";
    // Once: a second set-up would take the policy's own handlers for the ones before it.
    if (installed) {
        return;
    }
    installed = true;
    previousProtocolHandler = XSetErrorHandler(onProtocolError);
    previousConnectionHandler = XSetIOErrorHandler(onConnectionLost);
    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof faultSignals / sizeof faultSignals[0]; ++i) {
        sigaction(faultSignals[i], &action, &previousFault[i]);
    }
}

void x11RemoveErrorPolicy(const X11BackendState& state) {
    if (!installed || x11Backend() != &state) {
        return;
    }
    installed = false;
    XSetErrorHandler(previousProtocolHandler);
    XSetIOErrorHandler(previousConnectionHandler);
    for (size_t i = 0; i < sizeof faultSignals / sizeof faultSignals[0]; ++i) {
        sigaction(faultSignals[i], &previousFault[i], nullptr);
    }
}

void x11InstallGlutErrorPolicy() {
    glutInitErrorFunc(onGlutError);
    glutInitWarningFunc(onGlutWarning);
}

void x11WindowDestroyed(X11BackendState& state, bool mapped) {
    state.faults.windowGone = true;
    state.faults.destroyHeard = true;
    state.faults.goneWithFrame = mapped;
}

void x11EndIfFailed(X11BackendState& state) {
    if (!state.faults.failure.empty()) {
        state.drawHere();
        ofCore::windowSystemFailed(state.faults.failure);
    }
}

void x11EndIfWindowGone(X11BackendState& state) {
    if (!state.faults.windowGone) {
        return;
    }
    // What the drawing connection says, the one that owns the window. A server that goes away
    // closes it before it frees the windows it made, and then the others' (the watcher heard
    // the destruction): the round trip fails, and takes the lost-connection path.
    XSync(state.glut, False);
    // A server can also destroy the windows first and close the connections after: the
    // window manager's frames go as its connection ends, and with them the windows inside
    // that it kept out of its save-set, while the server still answers. A window another
    // client destroys is unmapped first, and its server stays; so here the drawing
    // connection's end is waited for. The bound is for a window manager that leaves so while
    // the display lives on: the window is gone all the same.
    if (state.faults.goneWithFrame && x11ConnectionClosed(state, 5000)) {
        x11ConnectionLost(state);
    }
    state.drawHere();
    ofCore::windowDestroyed();
}

bool x11ConnectionClosed(const X11BackendState& state, int waitMs) {
    // Only the end of a connection wakes this: POLLIN is not asked for.
    pollfd fds[2] = {{state.watcherFd, POLLRDHUP, 0}, {state.glutFd, POLLRDHUP, 0}};
    int ready = 0;
    while ((ready = poll(fds, 2, waitMs)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) {
        return false;
    }
    // A negative descriptor is skipped; one that is no longer open says POLLNVAL.
    for (const pollfd& fd : fds) {
        if ((fd.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0) {
            return true;
        }
    }
    return false;
}

void x11ConnectionLost(X11BackendState& state) {
    // Lines printed while the connection's own reports are caught must reach the user.
    if (state.savedStderr >= 0) {
        std::fflush(stderr);
        dup2(state.savedStderr, STDERR_FILENO);
    }
    // Once only: selecting the context talks to the driver, which may find the connection
    // lost again and come back here.
    static bool selecting = false;
    if (!selecting && state.drawHere != nullptr) {
        selecting = true;
        state.drawHere();
    }
    std::string line = state.lostLine;
    line.pop_back();
    ofCore::windowSystemFailed(line);
}
