// Preloaded into a GL program (LD_PRELOAD), counts its buffer swaps in the file named by
// SKETCH_SWAP_COUNT_FILE, with no change to the program. freeglut's glutSwapBuffers calls
// glXSwapBuffers through its dynamic symbol table, so this definition takes the call and
// hands it on to the GL library's.
#include "swap_count_file.h"

#include <GL/glx.h>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

using SwapBuffers = void (*)(Display*, GLXDrawable);

SwapBuffers nextSwapBuffers = nullptr;
std::uint64_t* count = nullptr;

// Mapped once at load, so the swap itself only adds.
__attribute__((constructor)) void mapCount() {
    const char* path = std::getenv(swapCountVariable);
    if (path == nullptr) {
        return;
    }
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    void* shared = mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (shared != MAP_FAILED) {
        count = static_cast<std::uint64_t*>(shared);
    }
}

} // namespace

extern "C" void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    // Looked up at the first swap, once the program has its GL library loaded and set up.
    if (nextSwapBuffers == nullptr) {
        nextSwapBuffers = reinterpret_cast<SwapBuffers>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
        if (nextSwapBuffers == nullptr) {
            std::abort();
        }
    }
    nextSwapBuffers(display, drawable);
    if (count != nullptr) {
        __atomic_fetch_add(count, 1, __ATOMIC_RELAXED);
    }
}
