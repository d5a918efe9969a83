// A plain GLX program for the driver stand-in's own test: it asks what a program asks of a
// driver and prints, in one line, what it was told:
//
//   advertised=0|1 proc=0|1 rate=R swaps=N elapsed_ns=T oml=0|1 omlproc=0|1 msc_rate=A/B
//   before=T0,T1:U1,M1,S1 after=T2,T3:U2,M2,S2
//
// advertised: GLX_EXT_swap_control is a whole word of glXQueryExtensionsString; proc: its
// glXSwapIntervalEXT resolves (and is then called with 1); rate: the first CRTC's mode rate
// from RandR 1.2 (0 when unknown); T: the time from the return of the first of N swaps to
// the return of the last, with a pause of 45 ms after the sixth (long enough for two ticks
// at 60 Hz to pass with no swap), slept as a program's pacer sleeps. oml: GLX_OML_sync_control is a
// word of the list; omlproc: glXGetSyncValuesOML and glXGetMscRateOML both resolve; where they do
// and are advertised, A/B is the rate they answer, and U, M, S are glXGetSyncValuesOML's ust, msc
// and sbc before and after the swaps, each call between two readings of CLOCK_MONOTONIC in ns (T0
// and T1, T2 and T3); all 0 elsewhere. Besides the pause it makes 3 absolute monotonic sleeps on
// its main thread, 1 on another, and 5 XPending calls, for the stand-in to count.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr int swapCount = 13;
constexpr int pauseAfterSwap = 6;
constexpr long long pauseNs = 45000000;

using GetSyncValues = Bool (*)(Display*, GLXDrawable, int64_t*, int64_t*, int64_t*);
using GetMscRate = Bool (*)(Display*, GLXDrawable, int32_t*, int32_t*);

// One glXGetSyncValuesOML answer and the clock's readings around the call.
struct SyncValues {
    long long calledNs = 0;
    long long returnedNs = 0;
    int64_t ust = 0;
    int64_t msc = 0;
    int64_t sbc = 0;
};

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void sleepFor(long long ns) {
    const long long target = monotonicNs() + ns;
    timespec until{};
    until.tv_sec = static_cast<time_t>(target / 1000000000LL);
    until.tv_nsec = static_cast<long>(target % 1000000000LL);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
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

void (*resolve(const char* name))() {
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
}

SyncValues syncValues(GetSyncValues get, Display* display, GLXDrawable drawable) {
    SyncValues values;
    if (get != nullptr) {
        values.calledNs = monotonicNs();
        get(display, drawable, &values.ust, &values.msc, &values.sbc);
        values.returnedNs = monotonicNs();
    }
    return values;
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

    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    const bool advertised = hasWord(extensions, "GLX_EXT_swap_control");
    const bool oml = hasWord(extensions, "GLX_OML_sync_control");
    const auto setInterval = reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
    if (advertised && setInterval != nullptr) {
        setInterval(display, window, 1);
    }

    auto getSync = reinterpret_cast<GetSyncValues>(resolve("glXGetSyncValuesOML"));
    auto getRate = reinterpret_cast<GetMscRate>(resolve("glXGetMscRateOML"));
    const bool omlResolved = getSync != nullptr && getRate != nullptr;
    // Called only where advertised: a library asked for a call it does not offer may go
    // looking for the rate elsewhere, and complain.
    if (!oml || !omlResolved) {
        getSync = nullptr;
        getRate = nullptr;
    }
    int32_t numerator = 0;
    int32_t denominator = 0;
    if (getRate != nullptr) {
        getRate(display, window, &numerator, &denominator);
    }

    const SyncValues before = syncValues(getSync, display, window);
    long long first = 0;
    for (int i = 0; i < swapCount; ++i) {
        glClear(GL_COLOR_BUFFER_BIT);
        glXSwapBuffers(display, window);
        if (i == 0) {
            first = monotonicNs();
        }
        if (i + 1 == pauseAfterSwap) {
            sleepFor(pauseNs);
        }
    }
    const long long elapsed = monotonicNs() - first;
    const SyncValues after = syncValues(getSync, display, window);

    for (int i = 0; i < 3; ++i) {
        sleepUntilSoon();
    }
    std::thread(sleepUntilSoon).join();
    for (int i = 0; i < 5; ++i) {
        XPending(display);
    }

    std::printf("advertised=%d proc=%d rate=%.0f swaps=%d elapsed_ns=%lld oml=%d omlproc=%d "
                "msc_rate=%d/%d before=%lld,%lld:%lld,%lld,%lld after=%lld,%lld:%lld,%lld,%lld\n",
                advertised ? 1 : 0, setInterval != nullptr ? 1 : 0, crtcRate(display), swapCount,
                elapsed, oml ? 1 : 0, omlResolved ? 1 : 0, numerator, denominator, before.calledNs,
                before.returnedNs, static_cast<long long>(before.ust),
                static_cast<long long>(before.msc), static_cast<long long>(before.sbc),
                after.calledNs, after.returnedNs, static_cast<long long>(after.ust),
                static_cast<long long>(after.msc), static_cast<long long>(after.sbc));
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XFree(visual);
    XCloseDisplay(display);
    return 0;
}
