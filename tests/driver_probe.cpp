// A plain GLX program for the driver stand-in's own test: it asks what a program asks of a
// driver and prints, in one line, what it was told:
//
//   advertised=0|1 proc=0|1 rate=R swaps=N elapsed_ns=T
//
// advertised: GLX_EXT_swap_control is a whole word of glXQueryExtensionsString; proc: its
// glXSwapIntervalEXT resolves (and is then called with 1); rate: the first CRTC's mode rate
// from RandR 1.2 (0 when unknown); T: the time from the return of the first of N swaps to
// the return of the last. It also makes 3 absolute monotonic sleeps on its main thread, 1
// on another, and 5 XPending calls, for the stand-in to count.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr int swapCount = 13;

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void sleepUntilSoon() {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

bool hasWord(const char* all, const std::string& word) {
    std::istringstream words(all != nullptr ? all : "");
    for (std::string w; words >> w;) {
        if (w == word) {
            return true;
        }
    }
    return false;
}

double crtcRate(Display* display) {
    XRRScreenResources* resources =
        XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (resources == nullptr) {
        return 0.0;
    }
    double rate = 0.0;
    if (resources->ncrtc > 0) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[0]);
        for (int i = 0; crtc != nullptr && i < resources->nmode; ++i) {
            const XRRModeInfo& mode = resources->modes[i];
            if (mode.id == crtc->mode && mode.hTotal != 0 && mode.vTotal != 0) {
                rate = static_cast<double>(mode.dotClock) /
                       (static_cast<double>(mode.hTotal) * mode.vTotal);
            }
        }
        if (crtc != nullptr) {
            XRRFreeCrtcInfo(crtc);
        }
    }
    XRRFreeScreenResources(resources);
    return rate;
}

} // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("driver_probe: no display\n", stderr);
        return 1;
    }
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (visual == nullptr) {
        std::fputs("driver_probe: no double-buffered visual\n", stderr);
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes set{};
    set.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    const Window window = XCreateWindow(display, root, 0, 0, 64, 64, 0, visual->depth, InputOutput,
                                        visual->visual, CWColormap, &set);
    XMapWindow(display, window);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    glXMakeCurrent(display, window, context);

    const bool advertised =
        hasWord(glXQueryExtensionsString(display, DefaultScreen(display)), "GLX_EXT_swap_control");
    const auto setInterval = reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
    if (advertised && setInterval != nullptr) {
        setInterval(display, window, 1);
    }

    long long first = 0;
    for (int i = 0; i < swapCount; ++i) {
        glClear(GL_COLOR_BUFFER_BIT);
        glXSwapBuffers(display, window);
        if (i == 0) {
            first = monotonicNs();
        }
    }
    const long long elapsed = monotonicNs() - first;

    for (int i = 0; i < 3; ++i) {
        sleepUntilSoon();
    }
    std::thread(sleepUntilSoon).join();
    for (int i = 0; i < 5; ++i) {
        XPending(display);
    }

    std::printf("advertised=%d proc=%d rate=%.0f swaps=%d elapsed_ns=%lld\n", advertised ? 1 : 0,
                setInterval != nullptr ? 1 : 0, crtcRate(display), swapCount, elapsed);
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XFree(visual);
    XCloseDisplay(display);
    return 0;
}
