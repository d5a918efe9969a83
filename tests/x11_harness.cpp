/*
 * Gives the tests a private X server, a client connection to watch it with, and a shell runner for
 * outside tools. Each XvfbServer is a child process whose display name becomes known once it
 * accepts connections; an XConnection opened on that name finds the program's window, reads its
 * properties and compares the screen with an expected picture. An XConnection must be made before
 * the program under test starts, since it records the windows already there. Waiting is done by
 * polling against a steady clock, with a short nap between tries.
 */
#include "x11_harness.h"

#include "nap.h"
#include "pixel_compare.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <atomic>
#include <cairo.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <sstream>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Tests may watch several servers at once, each from a thread of its own with connections of
// its own; Xlib needs to know before its first call.
[[maybe_unused]] const Status threadsReady = XInitThreads();

// The process id keeps test programs that share a working directory apart, and the atomic counter
// does the same for threads within one program.
std::string shotPath() {
    static std::atomic<int> serial{0};
    std::ostringstream name;
    name << "x11-shot-" << getpid() << "-" << serial++ << ".png";
    return name.str();
}

} // namespace

bool haveDisplay(std::string& why) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        why = "DISPLAY is not set; scripts/test.sh runs these tests under Xvfb";
        return false;
    }
    // A set DISPLAY does not prove that a server answers, so a connection is opened and closed at
    // once.
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        why = std::string("cannot open display ") + name;
        return false;
    }
    XCloseDisplay(dpy);
    return true;
}

// A std::string cannot be built from a null pointer, so an unset DISPLAY becomes an empty name.
XConnection::XConnection()
    : XConnection(std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "") {}

XConnection::XConnection(const std::string& displayName)
    : name(displayName), dpy(XOpenDisplay(displayName.c_str())) {
    if (dpy == nullptr) {
        return;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count) != 0) {
        // The snapshot that waitForNewWindow compares against; it is never refreshed, so a window
        // opened later counts as new for the life of this connection.
        initial.assign(children, children + count);
        XFree(children);
    }
}

XConnection::~XConnection() {
    if (dpy != nullptr) {
        XCloseDisplay(dpy);
    }
}

// Looks only at direct children of the root and returns the first that is both new and viewable,
// or 0 when time runs out or the connection never opened.
XWindow XConnection::waitForNewWindow(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (dpy != nullptr && Clock::now() < end) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count && found == 0; ++i) {
                bool old = false;
                for (Window w : initial) {
                    old = old || w == children[i];
                }
                XWindowAttributes attributes;
                // A program creates its window before mapping it, so a new window that is not
                // viewable yet is passed over and looked at again in the next round.
                if (!old && XGetWindowAttributes(dpy, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable) {
                    found = children[i];
                }
            }
            XFree(children);
        }
        if (found != 0) {
            return found;
        }
        nap();
    }
    return 0;
}

std::string XConnection::windowName(XWindow w) {
    char* name = nullptr;
    std::string result;
    if (XFetchName(dpy, w, &name) != 0 && name != nullptr) {
        result = name;
        XFree(name);
    }
    return result;
}

void XConnection::windowSize(XWindow w, int& width, int& height) {
    XWindowAttributes attributes;
    // Zeroed first, so a failed query reads as 0 x 0 and not as whatever the caller had there.
    width = height = 0;
    if (XGetWindowAttributes(dpy, w, &attributes) != 0) {
        width = attributes.width;
        height = attributes.height;
    }
}

// Retries for up to five seconds because a client may set its class after creating the window. The
// result has the form "name/class"; an empty string means that no class appeared.
std::string XConnection::windowClass(XWindow w) {
    XClassHint hint{};
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (XGetClassHint(dpy, w, &hint) == 0) {
        if (Clock::now() >= end) {
            return "";
        }
        nap();
    }
    const std::string result = std::string(hint.res_name != nullptr ? hint.res_name : "") + "/" +
                               (hint.res_class != nullptr ? hint.res_class : "");
    XFree(hint.res_name);
    XFree(hint.res_class);
    return result;
}

// Waits up to five seconds for at least one value. An empty result therefore covers a missing
// property, one without values, and one of another type or format.
std::vector<unsigned long> XConnection::cardinalProperty(XWindow w, const std::string& property) {
    const Atom atom = XInternAtom(dpy, property.c_str(), False);
    const auto end = Clock::now() + std::chrono::seconds(5);
    std::vector<unsigned long> values;
    while (values.empty() && Clock::now() < end) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        // The whole property: the length is in 32-bit units.
        if (XGetWindowProperty(dpy, w, atom, 0, 1L << 24, False, XA_CARDINAL, &type, &format,
                               &count, &left, &data) == Success &&
            type == XA_CARDINAL && format == 32 && data != nullptr) {
            // Xlib widens each 32-bit value into a long with its sign: keep the 32 bits.
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                // With a 64-bit long, 0xFF000000 arrives as 0xFFFFFFFFFF000000, and the mask
                // brings back 0xFF000000.
                values.push_back(longs[i] & 0xFFFFFFFFul);
            }
        }
        // Xlib can return a buffer even when the type does not match, so it is freed whether or
        // not values were taken.
        if (data != nullptr) {
            XFree(data);
        }
        if (values.empty()) {
            nap();
        }
    }
    return values;
}

// Asks once without waiting, unlike cardinalProperty, so the property must already have been set.
bool XConnection::hasProperty(XWindow w, const std::string& property) {
    const Atom atom = XInternAtom(dpy, property.c_str(), False);
    int count = 0;
    Atom* atoms = XListProperties(dpy, w, &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        found = atoms[i] == atom;
    }
    if (atoms != nullptr) {
        XFree(atoms);
    }
    return found;
}

void XConnection::destroyWindow(XWindow w) {
    XDestroyWindow(dpy, w);
    // Waits until the server has handled the request, so the window is gone when this returns.
    XSync(dpy, False);
}

// Cuts the connection of the client that created the window, while the server and its other
// clients carry on; destroyWindow takes away just the window.
void XConnection::killClientOf(XWindow w) {
    XKillClient(dpy, w);
    XSync(dpy, False);
}

void XConnection::screenSize(int& width, int& height) {
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned w = 0;
    unsigned h = 0;
    unsigned border = 0;
    unsigned depth = 0;
    width = height = 0;
    // Asks the server for the root's present size; DisplayWidth would give the one Xlib stored
    // when connecting.
    if (XGetGeometry(dpy, DefaultRootWindow(dpy), &root, &x, &y, &w, &h, &border, &depth) != 0) {
        width = static_cast<int>(w);
        height = static_cast<int>(h);
    }
}

// Both sizes must be at least 1. The request is only sent, not awaited, so a caller has to poll
// windowSize to see it take effect.
void XConnection::resizeWindow(XWindow w, int width, int height) {
    XResizeWindow(dpy, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(dpy);
}

bool XConnection::maxSizeHint(XWindow w, int& width, int& height) {
    XSizeHints hints{};
    long supplied = 0;
    width = height = 0;
    // Hints may exist without a maximum size; the flag tells whether the max fields mean anything.
    if (XGetWMNormalHints(dpy, w, &hints, &supplied) == 0 || (hints.flags & PMaxSize) == 0) {
        return false;
    }
    width = hints.max_width;
    height = hints.max_height;
    return true;
}

std::string XConnection::errorText(int code) {
    char text[256] = {};
    XGetErrorText(dpy, code, text, sizeof text);
    return text;
}

// The point must lie on the screen. Reading the root also picks up the windows shown on it, and
// rgb is left alone on failure.
bool XConnection::rootPixel(int x, int y, unsigned char rgb[3]) {
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0);
    // A 24-bit TrueColor screen, as every server of these tests has.
    rgb[0] = static_cast<unsigned char>((pixel >> 16) & 0xff);
    // For example, pixel 0x102030 gives red 16, green 32 and blue 48.
    rgb[1] = static_cast<unsigned char>((pixel >> 8) & 0xff);
    rgb[2] = static_cast<unsigned char>(pixel & 0xff);
    XDestroyImage(image);
    return true;
}

bool XConnection::waitForFirstFrame(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    unsigned char rgb[3] = {};
    // Grey 90, 90, 90 at (10, 10) is the sketch's canvas, so its window has to cover that point of
    // the screen.
    while (!(rootPixel(10, 10, rgb) && rgb[0] == 90 && rgb[1] == 90 && rgb[2] == 90)) {
        if (Clock::now() >= end) {
            return false;
        }
        nap();
    }
    return true;
}

void XConnection::sendDeleteWindow(XWindow w) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which then closes by itself as it would for a window manager.
    XSendEvent(dpy, w, False, NoEventMask, &event);
    XFlush(dpy);
}

bool XConnection::screenshot(int x, int y, int w, int h, std::vector<unsigned char>& rgba) {
    const std::string png = shotPath();
    std::ostringstream command;
    command << "import -display '" << name << "' -window root -crop " << w << "x" << h << "+" << x
            << "+" << y << " +repage " << png;
    if (!runTool(command.str())) {
        return false;
    }
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    std::remove(png.c_str());
    // A crop that runs past the screen's edge comes out smaller, so the size is checked too. Cairo
    // reports a failed load through the surface's status, never a null pointer.
    const bool ok = cairo_surface_status(image) == CAIRO_STATUS_SUCCESS &&
                    cairo_image_surface_get_width(image) == w &&
                    cairo_image_surface_get_height(image) == h;
    if (ok) {
        rgba = rgbaFromCairo(image);
    }
    cairo_surface_destroy(image);
    return ok;
}

// Compares from the screen's top left corner, so the window must sit there. At least one shot is
// tried however short the time, and on failure shot keeps the last one that succeeded, for the
// caller to compare or write out.
bool XConnection::waitForPicture(int w, int h, const std::vector<unsigned char>& expected,
                                 double seconds, std::vector<unsigned char>& shot) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    do {
        if (screenshot(0, 0, w, h, shot) && shot == expected) {
            return true;
        }
        nap();
    } while (Clock::now() < end);
    return false;
}

bool runTool(const std::string& command) {
    ChildProcess tool("/bin/sh", {"-c", command}, {});
    return tool.waitForExit(60.0) == 0;
}

namespace {

std::vector<std::string> xvfbArguments(const std::vector<std::string>& options,
                                       const std::string& screen) {
    // -displayfd: the server picks a free display and writes its number, to its standard
    // output here, once it accepts connections. -noreset: by default the server resets
    // whenever its last client leaves (after setxkbmap, say, or between two probes), which
    // drops what a tool set and leaves a client that connects meanwhile waiting for ever
    // for the server's reply. A test that wants the reset passes -reset, which comes later.
    std::vector<std::string> arguments = {"-displayfd", "1",       "-nolisten", "tcp",
                                          "-noreset",   "-screen", "0",         screen};
    // Options come last so that they override the defaults; a test can also pass a fixed display
    // here, such as ":600".
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
}

} // namespace

XvfbServer::XvfbServer(const std::vector<std::string>& options, const std::string& screen)
    : server("/usr/bin/Xvfb", xvfbArguments(options, screen), {}) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (server.running() && Clock::now() < end) {
        const std::string said = server.stdoutText();
        // The number may arrive in pieces, and only the newline shows it is whole: "99" and a
        // newline become ":99". If the server exits or 20 seconds pass first, name stays empty.
        if (!said.empty() && said.back() == '\n') {
            name = ":" + said.substr(0, said.size() - 1);
            return;
        }
        nap();
    }
}

// Does nothing after kill(), as the server is no longer running then.
XvfbServer::~XvfbServer() {
    if (server.running()) {
        ::kill(server.pid(), SIGTERM);
        server.waitForExit(10.0);
    }
}

void XvfbServer::kill() {
    if (server.running()) {
        ::kill(server.pid(), SIGKILL);
        // The wait comes before the socket file is removed, so the server is gone by then.
        server.waitForExit(10.0);
        // A server stopped by SIGTERM removes its socket file; a killed one cannot, and a
        // test run kills a hundred or more. (With -displayfd it makes no lock file.)
        if (!name.empty()) {
            // The leading colon is dropped: ":600" leads to /tmp/.X11-unix/X600.
            std::remove(("/tmp/.X11-unix/X" + name.substr(1)).c_str());
        }
    }
}
