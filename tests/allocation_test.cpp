// Steady-state heap allocations of the running sketch.
//
// Every malloc-family call of the process goes through the counting hook below (operator new
// ends in malloc too), from every thread. While counting, the hook walks the stack of each
// allocation and attributes it to the first caller outside the C and C++ runtimes:
// - "ours": code of this executable, which links the kit, the canvas and the sketch;
// - a library: cairo, pixman, Mesa, LLVM... allocating internally, with the frame of ours
//   that called into it, if any (llvmpipe's worker threads have none);
// - unknown: a stack the unwinder could not follow out of the runtimes.
// Asserted: over 1000 frames with input, nothing is ours or unknown; the export allocates
// nothing at all. Every allocation site is printed with its stack, so the libraries'
// internal allocations are visible too.
#include "ofAppEglWindow.h"
#include "ofAppRunner.h"
#include "ofxCairo.h"
#include "testApp.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

constexpr int maxDepth = 40;
// noteAllocation and the malloc-family wrapper sit on top of every recorded stack.
constexpr int hookFrames = 2;
constexpr int maxSites = 64;

enum class Origin { ours, library, unknown };

// Allocations are grouped by where they come from: a frame of ours, or a library together
// with the frame of ours that called into it.
struct Site {
    Origin origin;
    const void* libraryBase;
    const char* library; // file name, owned by the loader
    void* ourFrame;      // the allocating frame of ours, or our caller of the library
    int ourFrameIndex;
    bool mainThread;
    long count;
    int depth;
    void* stack[maxDepth];
};

struct Tally {
    std::atomic<long> ours{0};
    std::atomic<long> library{0};
    std::atomic<long> unknown{0};
    std::atomic<long> otherThreads{0};
    std::atomic<long> unrecordedSites{0};
    std::mutex sitesLock;
    int siteCount = 0;
    Site sites[maxSites];
};

// Set only while counting is false and no hook is inside (see below), and published to the
// hooks of every thread by the store that sets counting.
Tally* tally = nullptr;
const void* executableBase = nullptr;
std::thread::id mainThread;
std::atomic<bool> counting{false};
// Hooks past their look at counting that may still use the tally. Both are sequentially
// consistent: a hook either sees counting cleared or is seen here by stopCounting(), which
// waits for it, so that nothing writes to the tally once counting has stopped.
std::atomic<int> hooksInside{0};
thread_local bool insideHook = false;

void stopCounting() {
    counting = false;
    while (hooksInside.load() != 0) {
        std::this_thread::yield();
    }
}

bool isRuntime(const char* path) {
    const char* name = std::strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;
    for (const char* runtime : {"libc.so", "libstdc++.so", "libgcc_s.so", "libm.so", "ld-linux"}) {
        if (std::strncmp(name, runtime, std::strlen(runtime)) == 0) {
            return true;
        }
    }
    return false;
}

// Allocates nothing: backtrace and dladdr were warmed up before counting started.
__attribute__((noinline)) void noteAllocation() {
    if (insideHook) {
        return;
    }
    ++hooksInside;
    if (!counting.load()) {
        --hooksInside;
        return;
    }
    insideHook = true;
    Site site{};
    site.depth = backtrace(site.stack, maxDepth);
    site.origin = Origin::unknown;
    site.ourFrameIndex = site.depth;
    for (int i = hookFrames; i < site.depth; ++i) {
        Dl_info info{};
        // The return address minus one lies inside the calling instruction.
        if (dladdr(static_cast<char*>(site.stack[i]) - 1, &info) == 0) {
            break; // JIT code or a stripped stub: no module to blame
        }
        if (info.dli_fbase == executableBase) {
            if (site.origin == Origin::unknown) {
                site.origin = Origin::ours;
            }
            site.ourFrame = site.stack[i];
            site.ourFrameIndex = i;
            break;
        }
        if (site.origin == Origin::unknown && info.dli_fname != nullptr &&
            !isRuntime(info.dli_fname)) {
            site.origin = Origin::library;
            site.libraryBase = info.dli_fbase;
            site.library = info.dli_fname;
        }
    }
    site.mainThread = std::this_thread::get_id() == mainThread;
    site.count = 1;

    // Only counts: stopCounting() orders them before every read.
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (site.origin) {
    case Origin::ours:
        tally->ours.fetch_add(1, relaxed);
        break;
    case Origin::library:
        tally->library.fetch_add(1, relaxed);
        break;
    case Origin::unknown:
        tally->unknown.fetch_add(1, relaxed);
        break;
    }
    if (!site.mainThread) {
        tally->otherThreads.fetch_add(1, relaxed);
    }
    {
        std::lock_guard<std::mutex> lock(tally->sitesLock);
        bool known = false;
        for (int i = 0; i < tally->siteCount && !known; ++i) {
            const Site& seen = tally->sites[i];
            if (seen.origin == site.origin && seen.libraryBase == site.libraryBase &&
                seen.ourFrame == site.ourFrame && seen.mainThread == site.mainThread) {
                tally->sites[i].count++;
                known = true;
            }
        }
        if (!known && tally->siteCount < maxSites) {
            tally->sites[tally->siteCount++] = site;
        } else if (!known) {
            tally->unrecordedSites.fetch_add(1, relaxed);
        }
    }
    insideHook = false;
    --hooksInside;
}

} // namespace

// The counting hook: the process's allocator, forwarding to glibc's.
extern "C" {
__attribute__((noinline)) void* malloc(size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
__attribute__((noinline)) void* calloc(size_t count, size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
__attribute__((noinline)) void* realloc(void* pointer, size_t size) {
    noteAllocation();
    return __libc_realloc(pointer, size);
}
__attribute__((noinline)) void* memalign(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
__attribute__((noinline)) void* aligned_alloc(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
__attribute__((noinline)) int posix_memalign(void** result, size_t alignment, size_t size) {
    noteAllocation();
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) {
        return ENOMEM;
    }
    *result = p;
    return 0;
}
void free(void* pointer) {
    __libc_free(pointer);
}
}

namespace {

std::string symbolOf(void* address) {
    Dl_info info{};
    if (dladdr(static_cast<char*>(address) - 1, &info) == 0) {
        return "?";
    }
    std::string where = info.dli_fname != nullptr ? info.dli_fname : "?";
    where = where.substr(where.find_last_of('/') + 1);
    if (info.dli_sname == nullptr) {
        return where;
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 ? demangled : info.dli_sname;
    std::free(demangled);
    return name + " (" + where + ")";
}

std::string fileName(const char* path) {
    const std::string p = path != nullptr ? path : "?";
    return p.substr(p.find_last_of('/') + 1);
}

// Counts the allocations made while it lives, by origin; records each site's stack.
class AllocationCount {
  public:
    AllocationCount() {
        static Tally storage;
        // No hook of an earlier count may still be writing while the tally is reset.
        stopCounting();
        // Reset field by field: the tally holds a mutex and atomics, which do not copy.
        constexpr auto relaxed = std::memory_order_relaxed;
        for (std::atomic<long>* n : {&storage.ours, &storage.library, &storage.unknown,
                                     &storage.otherThreads, &storage.unrecordedSites}) {
            n->store(0, relaxed);
        }
        {
            std::lock_guard<std::mutex> lock(storage.sitesLock);
            storage.siteCount = 0;
        }
        tally = &storage;
        Dl_info self{};
        dladdr(reinterpret_cast<void*>(&noteAllocation), &self);
        executableBase = self.dli_fbase;
        mainThread = std::this_thread::get_id();
        // The first backtrace loads the unwinder, which allocates: do it now, uncounted.
        void* warm[4];
        backtrace(warm, 4);
        counting = true;
    }
    ~AllocationCount() { stop(); }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    void stop() { stopCounting(); }

    // Read once stopped.
    long ours() const { return tally->ours.load(std::memory_order_relaxed); }
    long library() const { return tally->library.load(std::memory_order_relaxed); }
    long unknown() const { return tally->unknown.load(std::memory_order_relaxed); }
    long otherThreads() const { return tally->otherThreads.load(std::memory_order_relaxed); }
    long total() const { return ours() + library() + unknown(); }

    // Every site with its stack down to the caller of ours, for the test's output.
    std::string report() const {
        std::lock_guard<std::mutex> lock(tally->sitesLock);
        std::string text;
        for (int i = 0; i < tally->siteCount; ++i) {
            const Site& s = tally->sites[i];
            text += std::to_string(s.count) + " allocation(s) ";
            switch (s.origin) {
            case Origin::ours:
                text += "in our code, " + symbolOf(s.ourFrame);
                break;
            case Origin::library:
                text += "inside " + fileName(s.library) + ", called from " +
                        (s.ourFrame != nullptr ? symbolOf(s.ourFrame) : "no code of ours");
                break;
            case Origin::unknown:
                text += "from code without a module";
                break;
            }
            text += s.mainThread ? ", main thread:\n" : ", another thread:\n";
            const int last = std::min(s.depth, s.ourFrameIndex + 3);
            // Unnamed frames of one library are folded into one line.
            std::string previous;
            int repeats = 0;
            for (int f = hookFrames; f <= last; ++f) {
                const std::string frame = f < last ? symbolOf(s.stack[f]) : "";
                if (f < last && frame == previous && frame.find(' ') == std::string::npos) {
                    ++repeats;
                    continue;
                }
                if (!previous.empty()) {
                    text += "    " + previous;
                    text += repeats > 0 ? " (" + std::to_string(repeats + 1) + " frames)\n" : "\n";
                }
                previous = frame;
                repeats = 0;
            }
        }
        const long unrecorded = tally->unrecordedSites.load(std::memory_order_relaxed);
        if (unrecorded > 0) {
            text += std::to_string(unrecorded) + " more allocations at other sites\n";
        }
        return text;
    }
};

// Keeps the compiler from removing the control allocations below.
void* volatile sink = nullptr;

// Allocations of our own code must be seen as ours, or the main test would pass blindly.
TEST(AllocationCount, AttributesAllocationsToTheirOrigin) {
    cairo_surface_t* surface = nullptr;
    {
        AllocationCount count;
        sink = std::malloc(64);
        count.stop();
        EXPECT_EQ(count.ours(), 1) << count.report();
        EXPECT_EQ(count.library(), 0) << count.report();
        std::free(sink);
    }
    {
        AllocationCount count;
        auto* ownObject = new std::string(100, 'x'); // operator new, then the string's buffer
        sink = ownObject;
        count.stop();
        EXPECT_EQ(count.ours(), 2) << count.report();
        delete ownObject;
    }
    {
        AllocationCount count;
        // cairo allocates the surface object and its pixels itself.
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
        count.stop();
        EXPECT_EQ(count.ours(), 0) << count.report();
        EXPECT_GE(count.library(), 1) << count.report();
        EXPECT_NE(count.report().find("libcairo"), std::string::npos) << count.report();
    }
    cairo_surface_destroy(surface);
}

// 1000 frames of the sketch through the offscreen window, with presses, drags, releases and
// resizes between them, after the window was once at its largest. Asserted: our code (kit,
// canvas, sketch, conversion) allocates nothing, as the canvas only grows beyond every
// earlier size. Allocations inside the libraries we call are listed, not asserted.
TEST(SteadyState, OurCodeAllocatesNothingAfterTheFirstFrame) {
    ofAppEglWindow window;
    ofSetupOpenGL(&window, 1024, 768, OF_WINDOW);
    ASSERT_TRUE(window.isReady());
    ofRunApp(new testApp);
    window.step();
    window.resize(1200, 900);
    window.step();
    window.resize(1024, 768);
    window.step();

    // Smaller, equal and larger than the first window, none beyond the largest so far.
    const int sizes[][2] = {{800, 600}, {1200, 900}, {1, 1}, {1199, 899}, {1024, 768}};
    AllocationCount count;
    int x = 100;
    int y = 100;
    for (int frame = 0; frame < 1000; ++frame) {
        if (frame % 100 == 0) {
            window.pressMouse(x, y, frame / 100 % 3);
        }
        if (frame % 100 == 30) {
            const int* size = sizes[frame / 100 % 5];
            window.resize(size[0], size[1]);
        }
        for (int d = 0; d < 3; ++d) {
            x = 100 + (x + 7) % 800;
            y = 100 + (y + 5) % 500;
            window.dragMouse(x, y);
        }
        if (frame % 100 == 50) {
            window.releaseMouse(x, y, 0);
        }
        window.step();
    }
    count.stop();

    std::printf("steady state: %ld allocation(s): %ld ours, %ld inside libraries, %ld unknown, "
                "%ld on other threads\n",
                count.total(), count.ours(), count.library(), count.unknown(),
                count.otherThreads());
    std::printf("%s", count.report().c_str());
    EXPECT_EQ(count.ours(), 0) << "see the sites above";
    // An allocation we cannot attribute could be ours.
    EXPECT_EQ(count.unknown(), 0) << "see the sites above";

    // The control: growing beyond every earlier size takes the canvas's memory, seen as ours.
    window.resize(1300, 1000);
    AllocationCount growth;
    window.step();
    growth.stop();
    EXPECT_GE(growth.ours(), 2) << growth.report();
}

// The per-frame export, with no GL work in between: nothing allocates, in our code or in
// cairo's flush.
TEST(SteadyState, TheExportAllocatesNothingAtAll) {
    ofAppEglWindow window;
    ofSetupOpenGL(&window, 64, 64, OF_WINDOW);
    ASSERT_TRUE(window.isReady());
    ofxCairo canvas;
    canvas.begin(1024, 768);
    canvas.setColor(255, 255, 255, 100);
    canvas.line(0.0f, 0.0f, 1024.0f, 768.0f);
    const unsigned char* first = canvas.getPixels();

    AllocationCount count;
    for (int frame = 0; frame < 1000; ++frame) {
        sink = canvas.getPixels();
    }
    count.stop();
    EXPECT_EQ(count.total(), 0) << count.report();
    EXPECT_EQ(sink, first);
}

} // namespace
