// A driver stand-in, preloaded into a GL program (LD_PRELOAD): it counts what the program
// does at the driver's door into the file named by SKETCH_SWAP_COUNT_FILE, and, as
// SKETCH_DRIVER_MODE says, plays a driver whose swaps wait for a display or do not, with
// no change to the program:
//
//   none          the X server as it is (Xvfb: no swap control, swaps return at once)
//   honoured      GLX_EXT_swap_control advertised; at an interval of 1 or more each swap
//                 returns at the next tick of a 60 Hz grid on CLOCK_MONOTONIC
//   unadvertised  every swap returns at the next 60 Hz tick; no swap control advertised
//   ignored       GLX_EXT_swap_control advertised and the interval taken, but swaps return
//                 at once
//   honoured75    as honoured at 75 Hz, and RandR reports the screen's rate as 75 Hz
//
// freeglut and the kit call these through their dynamic symbol tables, so the definitions
// here take the calls and hand them on to the libraries' own (RTLD_NEXT). Nothing here may
// need a sanitizer runtime: it loads ahead of a sanitized program's.
#include "swap_count_file.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) void
glXSwapIntervalEXT(Display* display, GLXDrawable drawable, int interval);

namespace {

enum class Mode { none, honoured, unadvertised, ignored, honoured75 };

Mode mode = Mode::none;
DriverCounters* counters = nullptr;
// Swap control's default interval is 1, as with real drivers.
int interval = 1;

constexpr std::int64_t nsPerSecond = 1000000000;
constexpr int patchedRate = 75;

bool advertises() {
    return mode == Mode::honoured || mode == Mode::ignored || mode == Mode::honoured75;
}

std::int64_t tickPeriodNs() {
    return mode == Mode::honoured75 ? nsPerSecond / patchedRate : (nsPerSecond + 30) / 60;
}

bool swapsWait() {
    switch (mode) {
    case Mode::honoured:
    case Mode::honoured75:
        return __atomic_load_n(&interval, __ATOMIC_RELAXED) >= 1;
    case Mode::unadvertised:
        return true;
    case Mode::none:
    case Mode::ignored:
        break;
    }
    return false;
}

void add(std::uint64_t DriverCounters::*field) {
    if (counters != nullptr) {
        __atomic_fetch_add(&(counters->*field), 1, __ATOMIC_RELAXED);
    }
}

bool onMainThread() {
    return gettid() == getpid();
}

// The next definition of a symbol after this library's: the program's own library's.
template <typename Function> Function next(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::fprintf(stderr, "driver stand-in: no %s to hand on to\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

// Mapped and read once at load, so the hot calls only add.
__attribute__((constructor)) void setUp() {
    const char* chosen = std::getenv(driverModeVariable);
    const std::string name = chosen != nullptr ? chosen : "none";
    const std::map<std::string, Mode> modes = {{"none", Mode::none},
                                               {"honoured", Mode::honoured},
                                               {"unadvertised", Mode::unadvertised},
                                               {"ignored", Mode::ignored},
                                               {"honoured75", Mode::honoured75}};
    const auto found = modes.find(name);
    if (found == modes.end()) {
        std::fprintf(stderr, "driver stand-in: unknown %s \"%s\"\n", driverModeVariable,
                     name.c_str());
        std::_Exit(2);
    }
    mode = found->second;

    const char* path = std::getenv(swapCountVariable);
    if (path == nullptr) {
        return;
    }
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    void* shared = mmap(nullptr, sizeof(DriverCounters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (shared != MAP_FAILED) {
        counters = static_cast<DriverCounters*>(shared);
    }
}

using ClockNanosleep = int (*)(clockid_t, int, const timespec*, timespec*);

ClockNanosleep realClockNanosleep() {
    static ClockNanosleep real = next<ClockNanosleep>("clock_nanosleep");
    return real;
}

// Returns at the next tick of the display's grid, as a swap that waits for the retrace. The
// stand-in's own sleep goes straight to the C library, so it is never counted as the
// program's.
void waitForDisplayTick() {
    const std::int64_t period = tickPeriodNs();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * nsPerSecond + now.tv_nsec;
    const std::int64_t target = (nowNs / period + 1) * period;
    timespec until{};
    until.tv_sec = static_cast<time_t>(target / nsPerSecond);
    until.tv_nsec = static_cast<long>(target % nsPerSecond);
    while (realClockNanosleep()(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

bool isSwapControlWord(const std::string& word) {
    return word.find("swap_control") != std::string::npos &&
           (word.rfind("GLX_EXT_", 0) == 0 || word.rfind("GLX_MESA_", 0) == 0 ||
            word.rfind("GLX_SGI_", 0) == 0);
}

bool isSwapIntervalFunction(const char* name) {
    return std::strcmp(name, "glXSwapIntervalEXT") == 0 ||
           std::strcmp(name, "glXSwapIntervalMESA") == 0 ||
           std::strcmp(name, "glXGetSwapIntervalMESA") == 0 ||
           std::strcmp(name, "glXSwapIntervalSGI") == 0;
}

// The real list with its swap-control words taken out, and GLX_EXT_swap_control put in
// where this driver advertises it. Kept for the run per real list, since callers hold on
// to the pointer as they would to the library's.
const char* filteredExtensions(const char* real) {
    static std::mutex lock;
    static std::map<const char*, std::string> filtered;
    const std::lock_guard<std::mutex> held(lock);
    const auto known = filtered.find(real);
    if (known != filtered.end()) {
        return known->second.c_str();
    }
    std::istringstream words(real);
    std::string result;
    for (std::string word; words >> word;) {
        if (!isSwapControlWord(word)) {
            result += word + " ";
        }
    }
    if (advertises()) {
        result += "GLX_EXT_swap_control ";
    }
    return filtered.emplace(real, result).first->second.c_str();
}

// A mode of this many hertz in RandR's terms: dotClock / (hTotal * vTotal).
void setModeRate(XRRModeInfo& info, int hz) {
    info.hTotal = info.width + 160;
    info.vTotal = info.height + 40;
    info.dotClock = static_cast<unsigned long>(hz) * info.hTotal * info.vTotal;
}

XRRScreenResources* withPatchedRates(XRRScreenResources* resources) {
    if (resources != nullptr && mode == Mode::honoured75) {
        for (int i = 0; i < resources->nmode; ++i) {
            setModeRate(resources->modes[i], patchedRate);
        }
    }
    return resources;
}

void* swapIntervalOrHandOn(const GLubyte* name, const char* realName) {
    const auto* text = reinterpret_cast<const char*>(name);
    if (mode != Mode::none && text != nullptr && isSwapIntervalFunction(text)) {
        const bool ours = advertises() && std::strcmp(text, "glXSwapIntervalEXT") == 0;
        return ours ? reinterpret_cast<void*>(&glXSwapIntervalEXT) : nullptr;
    }
    using GetProcAddress = void* (*)(const GLubyte*);
    return next<GetProcAddress>(realName)(name);
}

} // namespace

extern "C" {
#pragma GCC visibility push(default)

void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    using SwapBuffers = void (*)(Display*, GLXDrawable);
    static SwapBuffers real = next<SwapBuffers>("glXSwapBuffers");
    real(display, drawable);
    add(&DriverCounters::swaps);
    if (swapsWait()) {
        waitForDisplayTick();
    }
}

void glXSwapIntervalEXT(Display* display, GLXDrawable drawable, int wanted) {
    add(&DriverCounters::intervalCalls);
    if (counters != nullptr) {
        __atomic_store_n(&counters->lastInterval, std::int64_t{wanted}, __ATOMIC_RELAXED);
    }
    if (mode == Mode::none) {
        using SwapInterval = void (*)(Display*, GLXDrawable, int);
        if (void* real = dlsym(RTLD_NEXT, "glXSwapIntervalEXT")) {
            reinterpret_cast<SwapInterval>(real)(display, drawable, wanted);
        }
        return;
    }
    if (advertises() && wanted >= 0) {
        __atomic_store_n(&interval, wanted, __ATOMIC_RELAXED);
    }
}

const char* glXQueryExtensionsString(Display* display, int screen) {
    using QueryExtensions = const char* (*)(Display*, int);
    static QueryExtensions real = next<QueryExtensions>("glXQueryExtensionsString");
    const char* all = real(display, screen);
    return mode == Mode::none || all == nullptr ? all : filteredExtensions(all);
}

__GLXextFuncPtr glXGetProcAddressARB(const GLubyte* name) {
    return reinterpret_cast<__GLXextFuncPtr>(swapIntervalOrHandOn(name, "glXGetProcAddressARB"));
}

__GLXextFuncPtr glXGetProcAddress(const GLubyte* name) {
    return reinterpret_cast<__GLXextFuncPtr>(swapIntervalOrHandOn(name, "glXGetProcAddress"));
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* until, timespec* left) {
    if (clock == CLOCK_MONOTONIC && flags == TIMER_ABSTIME && onMainThread()) {
        add(&DriverCounters::pacerWaits);
    }
    return realClockNanosleep()(clock, flags, until, left);
}

int XPending(Display* display) {
    using Pending = int (*)(Display*);
    static Pending real = next<Pending>("XPending");
    if (onMainThread()) {
        add(&DriverCounters::loopTurns);
    }
    return real(display);
}

XRRScreenResources* XRRGetScreenResources(Display* display, Window window) {
    using Get = XRRScreenResources* (*)(Display*, Window);
    static Get real = next<Get>("XRRGetScreenResources");
    return withPatchedRates(real(display, window));
}

XRRScreenResources* XRRGetScreenResourcesCurrent(Display* display, Window window) {
    using Get = XRRScreenResources* (*)(Display*, Window);
    static Get real = next<Get>("XRRGetScreenResourcesCurrent");
    return withPatchedRates(real(display, window));
}

short XRRConfigCurrentRate(XRRScreenConfiguration* config) {
    using Rate = short (*)(XRRScreenConfiguration*);
    static Rate real = next<Rate>("XRRConfigCurrentRate");
    return mode == Mode::honoured75 ? short{patchedRate} : real(config);
}

#pragma GCC visibility pop
} // extern "C"
