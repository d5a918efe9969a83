// A driver stand-in, preloaded into a GL program (LD_PRELOAD): it counts what the program
// does at the driver's door into the file named by SKETCH_SWAP_COUNT_FILE, and, as
// SKETCH_DRIVER_MODE says, plays a driver whose swaps wait for a display or do not, with
// no change to the program. The display's ticks lie on an exact grid on CLOCK_MONOTONIC
// (tick_grid.h). A mode is a kind of driver, then optionally "-oml", "@HZ" and "-reported":
//
//   none            the X server as it is (Xvfb: no swap control, swaps return at once)
//   honoured        GLX_EXT_swap_control advertised; at an interval of 1 or more each swap
//                   puts the picture on screen at once and returns at the next tick
//   unadvertised    every swap returns at the next tick; no swap control advertised
//   ignored         GLX_EXT_swap_control advertised and the interval taken, but swaps return
//                   at once
//   retrace         GLX_EXT_swap_control advertised, interval 1 until the program sets one; at
//                   1 or more each swap waits for the next tick and only then puts the
//                   picture on screen, as a monitor shows it at its retrace
//   retrace-strict  as retrace, but the rendering is finished first (glFinish), as a driver
//                   must have the picture before the retrace that shows it: the picture is
//                   on screen at the first tick after the rendering ends, and the swap
//                   returns then; rendering that crosses a tick is shown a period later
//   queued          GLX_EXT_swap_control advertised; at 1 or more the picture goes on screen
//                   at once and the swap returns at once, unless two swaps are pending: then it
//                   waits for the tick that frees the older one (each tick frees one, in order)
//
//   -oml            GLX_OML_sync_control advertised too: glXGetSyncValuesOML and
//                   glXGetMscRateOML answer from the ticks
//   @HZ             the display's rate (default 60)
//   -reported       RandR reports the rate (every mode's timings made to give it); without
//                   it RandR answers as the server does (Xvfb: no rate)
//
// The older names stay: honoured75 is honoured@75-reported, unreported75 is honoured@75,
// retrace-oml is retrace-oml@60. Where SKETCH_DRIVER_RATE_FILE names a file, the display's
// rate is the whole number of hertz in it, read at start and again at most every 10 ms while
// the program swaps or asks for the retrace, so that a benchmark can change the rate mid-run;
// the grid goes on from its latest tick without a jump, and RandR's answer follows where the
// rate is reported.
//
// Every mode but none takes the swap-control and sync-control words out of the extension
// list and puts back only its own.
//
// freeglut and the kit call these through their dynamic symbol tables, so the definitions
// here take the calls and hand them on to the libraries' own (RTLD_NEXT). Nothing here may
// need a sanitizer runtime: it loads ahead of a sanitized program's.
#include "swap_count_file.h"
#include "tick_grid.h"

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

extern "C" {
__attribute__((visibility("default"))) void glXSwapIntervalEXT(Display* display,
                                                               GLXDrawable drawable, int interval);
__attribute__((visibility("default"))) Bool glXGetSyncValuesOML(Display* display,
                                                                GLXDrawable drawable, int64_t* ust,
                                                                int64_t* msc, int64_t* sbc);
__attribute__((visibility("default"))) Bool
glXGetMscRateOML(Display* display, GLXDrawable drawable, int32_t* numerator, int32_t* denominator);
}

namespace {

enum class Kind { none, honoured, unadvertised, ignored, retrace, retraceStrict, queued };

// The driver played, as the mode's name says.
struct Mode {
    Kind kind = Kind::none;
    bool syncControl = false;
    int hz = 60;
    bool reported = false;
};

Mode mode;
DriverCounters* counters = nullptr;
// Swap control's default interval is 1, as with real drivers.
int interval = 1;

constexpr int lowestRate = 1;
constexpr int highestRate = 1000;
constexpr std::int64_t rateCheckNs = 10000000;

bool advertises() {
    return mode.kind != Kind::none && mode.kind != Kind::unadvertised;
}

bool hasTicks() {
    return mode.kind != Kind::none && mode.kind != Kind::ignored;
}

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * TickGrid::nsPerSecond + now.tv_nsec;
}

// The display: its grid, and the file its rate may change through. Swaps come from the main
// thread only, but a program may ask for the retrace or RandR's rate from any. All of these
// are set before any constructor runs, so setUp may run first.
std::mutex displayLock;
TickGrid grid(60);
const char* rateFile = nullptr;
std::int64_t rateCheckedAt = 0;

// The rate in the file; 0 when there is none to read.
int rateInFile() {
    const int fd = open(rateFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char text[16] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) {
        return 0;
    }
    char* end = nullptr;
    const long hz = std::strtol(text, &end, 10);
    return end != text && hz >= lowestRate && hz <= highestRate ? static_cast<int>(hz) : 0;
}

void store(std::uint64_t DriverCounters::*field, std::uint64_t value) {
    if (counters != nullptr) {
        __atomic_store_n(&(counters->*field), value, __ATOMIC_RELAXED);
    }
}

void add(std::uint64_t DriverCounters::*field, std::uint64_t amount = 1) {
    if (counters != nullptr) {
        __atomic_fetch_add(&(counters->*field), amount, __ATOMIC_RELAXED);
    }
}

// The grid as it is now, the rate file looked at first if it is due. The lock is held only
// for the copy.
TickGrid currentGrid() {
    const std::lock_guard<std::mutex> held(displayLock);
    if (rateFile != nullptr) {
        const std::int64_t now = monotonicNs();
        if (now - rateCheckedAt >= rateCheckNs) {
            rateCheckedAt = now;
            const int hz = rateInFile();
            if (hz != 0 && hz != grid.hz()) {
                grid.changeRate(hz, now);
                if (hasTicks()) {
                    store(&DriverCounters::tickRate, static_cast<std::uint64_t>(hz));
                }
                add(&DriverCounters::rateChanges);
                if (counters != nullptr) {
                    __atomic_store_n(&counters->rateChangedAtNs, now, __ATOMIC_RELAXED);
                }
            }
        }
    }
    return grid;
}

bool intervalSet() {
    return __atomic_load_n(&interval, __ATOMIC_RELAXED) >= 1;
}

// How a swap meets the display in this mode.
enum class Swap {
    atOnce,     // on screen and back at once, no ticks
    thenWait,   // on screen at once, back at the next tick
    waitThen,   // waits for the next tick, then on screen and back
    finishWait, // the rendering finished, then as waitThen from there
    queue       // on screen at once, back at once unless two swaps are pending
};

Swap swapKind() {
    const bool on = intervalSet();
    switch (mode.kind) {
    case Kind::unadvertised:
        return Swap::thenWait;
    case Kind::honoured:
        return on ? Swap::thenWait : Swap::atOnce;
    case Kind::retrace:
        return on ? Swap::waitThen : Swap::atOnce;
    case Kind::retraceStrict:
        return on ? Swap::finishWait : Swap::atOnce;
    case Kind::queued:
        return on ? Swap::queue : Swap::atOnce;
    case Kind::none:
    case Kind::ignored:
        break;
    }
    return Swap::atOnce;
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

// Takes one ending off a name; true when it was there.
bool takeSuffix(std::string& name, const std::string& suffix) {
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        name.erase(name.size() - suffix.size());
        return true;
    }
    return false;
}

// KIND[-oml][@HZ][-reported], or one of the older names; false when it is neither.
bool parseMode(std::string name, Mode& parsed) {
    const std::map<std::string, std::string> olderNames = {{"honoured75", "honoured@75-reported"},
                                                           {"unreported75", "honoured@75"}};
    if (const auto older = olderNames.find(name); older != olderNames.end()) {
        name = older->second;
    }
    parsed.reported = takeSuffix(name, "-reported");
    if (const size_t at = name.find('@'); at != std::string::npos) {
        const std::string digits = name.substr(at + 1);
        char* end = nullptr;
        const long hz = std::strtol(digits.c_str(), &end, 10);
        if (digits.empty() || *end != '\0' || hz < lowestRate || hz > highestRate) {
            return false;
        }
        parsed.hz = static_cast<int>(hz);
        name.erase(at);
    }
    parsed.syncControl = takeSuffix(name, "-oml");
    const std::map<std::string, Kind> kinds = {{"none", Kind::none},
                                               {"honoured", Kind::honoured},
                                               {"unadvertised", Kind::unadvertised},
                                               {"ignored", Kind::ignored},
                                               {"retrace", Kind::retrace},
                                               {"retrace-strict", Kind::retraceStrict},
                                               {"queued", Kind::queued}};
    const auto kind = kinds.find(name);
    if (kind == kinds.end()) {
        return false;
    }
    parsed.kind = kind->second;
    // The retrace is told only where there are ticks to tell.
    return !parsed.syncControl || (parsed.kind != Kind::none && parsed.kind != Kind::ignored);
}

// Mapped and read once at load, so the hot calls only add.
__attribute__((constructor)) void setUp() {
    const char* chosen = std::getenv(driverModeVariable);
    const std::string name = chosen != nullptr ? chosen : "none";
    if (!parseMode(name, mode)) {
        std::fprintf(stderr, "driver stand-in: unknown %s \"%s\"\n", driverModeVariable,
                     name.c_str());
        std::_Exit(2);
    }
    grid = TickGrid(mode.hz);
    rateFile = std::getenv(driverRateVariable);
    if (rateFile != nullptr) {
        if (const int hz = rateInFile()) {
            grid = TickGrid(hz);
        }
        rateCheckedAt = monotonicNs();
    }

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
        store(&DriverCounters::tickRate, hasTicks() ? static_cast<std::uint64_t>(grid.hz()) : 0u);
    }
}

using ClockNanosleep = int (*)(clockid_t, int, const timespec*, timespec*);

ClockNanosleep realClockNanosleep() {
    static ClockNanosleep real = next<ClockNanosleep>("clock_nanosleep");
    return real;
}

// Returns at the grid's tick k. The stand-in's own sleep goes straight to the C library, so
// it is never counted as the program's.
void sleepUntilTick(const TickGrid& at, std::int64_t k) {
    const std::int64_t target = at.tickNs(k);
    timespec until{};
    until.tv_sec = static_cast<time_t>(target / TickGrid::nsPerSecond);
    until.tv_nsec = static_cast<long>(target % TickGrid::nsPerSecond);
    while (realClockNanosleep()(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Waits for the tick after this moment; returns its number.
std::int64_t waitForNextTick() {
    const TickGrid now = currentGrid();
    const std::int64_t tick = now.tickAtOrBefore(monotonicNs()) + 1;
    sleepUntilTick(now, tick);
    add(&DriverCounters::waitingSwaps);
    return tick;
}

// The swaps a queueing driver holds, by the tick that frees each, oldest first. Only the
// main thread swaps.
struct Pending {
    std::int64_t freedAt[2];
    int count;
};
Pending pending{};

// Waits for the older pending swap's tick if two are pending, then queues this one behind
// the last; returns the tick that frees it.
std::int64_t queueSwap() {
    const TickGrid at = currentGrid();
    const std::int64_t now = at.tickAtOrBefore(monotonicNs());
    while (pending.count > 0 && pending.freedAt[0] <= now) {
        pending.freedAt[0] = pending.freedAt[1];
        --pending.count;
    }
    std::int64_t last = now;
    if (pending.count == 2) {
        sleepUntilTick(at, pending.freedAt[0]);
        add(&DriverCounters::waitingSwaps);
        last = pending.freedAt[0];
        pending.freedAt[0] = pending.freedAt[1];
        pending.count = 1;
    }
    if (pending.count > 0 && pending.freedAt[pending.count - 1] > last) {
        last = pending.freedAt[pending.count - 1];
    }
    pending.freedAt[pending.count++] = last + 1;
    return last + 1;
}

// Swaps whose picture met a tick, and the ticks between them that got no new picture; of
// those, the ones missed by frames in which the program slept in a wait of its own (main
// thread only).
std::int64_t previousScreenTick = -1;
bool waitedSinceSwap = false;

void shownAt(std::int64_t tick) {
    if (previousScreenTick >= 0 && tick - previousScreenTick > 1) {
        const std::int64_t missed = tick - previousScreenTick - 1;
        add(&DriverCounters::missedTicks, static_cast<std::uint64_t>(missed));
        if (waitedSinceSwap) {
            add(&DriverCounters::missedAfterWaits, static_cast<std::uint64_t>(missed));
        }
    }
    waitedSinceSwap = false;
    previousScreenTick = tick;
    add(&DriverCounters::tickedSwaps);
    if (counters != nullptr) {
        __atomic_store_n(&counters->screenTick, tick, __ATOMIC_RELAXED);
    }
}

std::uint64_t completedSwaps = 0;

bool isSwapControlWord(const std::string& word) {
    return (word.find("swap_control") != std::string::npos &&
            (word.rfind("GLX_EXT_", 0) == 0 || word.rfind("GLX_MESA_", 0) == 0 ||
             word.rfind("GLX_SGI_", 0) == 0)) ||
           word == "GLX_OML_sync_control";
}

bool isSwapIntervalFunction(const char* name) {
    return std::strcmp(name, "glXSwapIntervalEXT") == 0 ||
           std::strcmp(name, "glXSwapIntervalMESA") == 0 ||
           std::strcmp(name, "glXGetSwapIntervalMESA") == 0 ||
           std::strcmp(name, "glXSwapIntervalSGI") == 0;
}

bool isSyncControlFunction(const char* name) {
    return std::strncmp(name, "glX", 3) == 0 && std::strstr(name, "OML") != nullptr;
}

// The real list with its swap- and sync-control words taken out, and this driver's own put
// in. Kept for the run per real list, since callers hold on to the pointer as they would to
// the library's.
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
    if (mode.syncControl) {
        result += "GLX_OML_sync_control ";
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
    if (resources != nullptr && mode.reported) {
        const int hz = currentGrid().hz();
        for (int i = 0; i < resources->nmode; ++i) {
            setModeRate(resources->modes[i], hz);
        }
    }
    return resources;
}

void* ownOrHandOn(const GLubyte* name, const char* realName) {
    const auto* text = reinterpret_cast<const char*>(name);
    if (mode.kind != Kind::none && text != nullptr && isSwapIntervalFunction(text)) {
        const bool ours = advertises() && std::strcmp(text, "glXSwapIntervalEXT") == 0;
        return ours ? reinterpret_cast<void*>(&glXSwapIntervalEXT) : nullptr;
    }
    if (mode.kind != Kind::none && text != nullptr && isSyncControlFunction(text)) {
        // Only the two calls that tell the retrace; the waits of the extension are not played.
        if (mode.syncControl && std::strcmp(text, "glXGetSyncValuesOML") == 0) {
            return reinterpret_cast<void*>(&glXGetSyncValuesOML);
        }
        if (mode.syncControl && std::strcmp(text, "glXGetMscRateOML") == 0) {
            return reinterpret_cast<void*>(&glXGetMscRateOML);
        }
        return nullptr;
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
    switch (swapKind()) {
    case Swap::atOnce:
        real(display, drawable);
        break;
    case Swap::thenWait:
        real(display, drawable);
        shownAt(waitForNextTick());
        break;
    case Swap::waitThen: {
        const std::int64_t tick = waitForNextTick();
        real(display, drawable);
        shownAt(tick);
        break;
    }
    case Swap::finishWait: {
        // The rendering done here, on the program's own GL library, so that what the swap
        // waits for is only the display; what the real swap does after is the copy to Xvfb.
        using Finish = void (*)();
        static Finish finish = next<Finish>("glFinish");
        finish();
        const std::int64_t tick = waitForNextTick();
        real(display, drawable);
        shownAt(tick);
        break;
    }
    case Swap::queue:
        real(display, drawable);
        shownAt(queueSwap());
        break;
    }
    __atomic_fetch_add(&completedSwaps, 1, __ATOMIC_RELAXED);
    add(&DriverCounters::swaps);
}

void glXSwapIntervalEXT(Display* display, GLXDrawable drawable, int wanted) {
    add(&DriverCounters::intervalCalls);
    if (counters != nullptr) {
        __atomic_store_n(&counters->lastInterval, std::int64_t{wanted}, __ATOMIC_RELAXED);
    }
    if (mode.kind == Kind::none) {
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

// The latest tick: its time in microseconds on CLOCK_MONOTONIC, its number, and the swaps
// completed so far.
Bool glXGetSyncValuesOML(Display* display, GLXDrawable drawable, int64_t* ust, int64_t* msc,
                         int64_t* sbc) {
    if (!mode.syncControl) {
        using Get = Bool (*)(Display*, GLXDrawable, int64_t*, int64_t*, int64_t*);
        void* real = mode.kind == Kind::none ? dlsym(RTLD_NEXT, "glXGetSyncValuesOML") : nullptr;
        return real != nullptr ? reinterpret_cast<Get>(real)(display, drawable, ust, msc, sbc)
                               : False;
    }
    if (ust == nullptr || msc == nullptr || sbc == nullptr) {
        return False;
    }
    const TickGrid at = currentGrid();
    const std::int64_t tick = at.tickAtOrBefore(monotonicNs());
    *ust = at.tickNs(tick) / 1000;
    *msc = tick;
    *sbc = static_cast<int64_t>(__atomic_load_n(&completedSwaps, __ATOMIC_RELAXED));
    return True;
}

Bool glXGetMscRateOML(Display* display, GLXDrawable drawable, int32_t* numerator,
                      int32_t* denominator) {
    if (!mode.syncControl) {
        using Get = Bool (*)(Display*, GLXDrawable, int32_t*, int32_t*);
        void* real = mode.kind == Kind::none ? dlsym(RTLD_NEXT, "glXGetMscRateOML") : nullptr;
        return real != nullptr
                   ? reinterpret_cast<Get>(real)(display, drawable, numerator, denominator)
                   : False;
    }
    if (numerator == nullptr || denominator == nullptr) {
        return False;
    }
    *numerator = currentGrid().hz();
    *denominator = 1;
    return True;
}

const char* glXQueryExtensionsString(Display* display, int screen) {
    using QueryExtensions = const char* (*)(Display*, int);
    static QueryExtensions real = next<QueryExtensions>("glXQueryExtensionsString");
    const char* all = real(display, screen);
    return mode.kind == Kind::none || all == nullptr ? all : filteredExtensions(all);
}

__GLXextFuncPtr glXGetProcAddressARB(const GLubyte* name) {
    return reinterpret_cast<__GLXextFuncPtr>(ownOrHandOn(name, "glXGetProcAddressARB"));
}

__GLXextFuncPtr glXGetProcAddress(const GLubyte* name) {
    return reinterpret_cast<__GLXextFuncPtr>(ownOrHandOn(name, "glXGetProcAddress"));
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* until, timespec* left) {
    if (clock != CLOCK_MONOTONIC || flags != TIMER_ABSTIME || !onMainThread()) {
        return realClockNanosleep()(clock, flags, until, left);
    }
    add(&DriverCounters::pacerWaits);
    waitedSinceSwap = true;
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
    return mode.reported ? static_cast<short>(currentGrid().hz()) : real(config);
}

#pragma GCC visibility pop
} // extern "C"
