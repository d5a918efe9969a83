#include "x11_sync_control.h"

#include "ofUtils.h"

#include <cstdlib>
#include <ctime>

namespace {

std::int64_t monotonicNowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

void GlxSyncControl::find(Display* display, int screen) {
    getSyncValues = nullptr;
    getMscRate = nullptr;
    // Decided by the advertised extensions: the entry points resolve even where the extension
    // is absent, and calling them there fails or crashes.
    if (display == nullptr ||
        !ofHasExtension(glXQueryExtensionsString(display, screen), "GLX_OML_sync_control")) {
        return;
    }
    const auto proc = [](const char* name) {
        return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
    };
    getSyncValues = reinterpret_cast<PFNGLXGETSYNCVALUESOMLPROC>(proc("glXGetSyncValuesOML"));
    getMscRate = reinterpret_cast<PFNGLXGETMSCRATEOMLPROC>(proc("glXGetMscRateOML"));
}

bool GlxSyncControl::latestRetrace(Display* display, GLXDrawable drawable, std::int64_t& ns) const {
    std::int64_t ust = 0;
    std::int64_t msc = 0;
    std::int64_t sbc = 0;
    if (getSyncValues == nullptr || drawable == 0 ||
        !getSyncValues(display, drawable, &ust, &msc, &sbc) || ust <= 0) {
        return false;
    }
    // The extension leaves the clock and the unit of its "microseconds" open. Linux drivers
    // use the monotonic clock in microseconds, some in nanoseconds; a time far from now in both
    // readings is another clock's, and tells nothing here. Compared before any product is
    // taken: a time in nanoseconds, or a huge one, would overflow when scaled.
    const std::int64_t now = monotonicNowNs();
    constexpr std::int64_t near = 1000000000;
    std::int64_t retrace = 0;
    if (ust <= (now + near) / 1000 && ust >= (now - near) / 1000) {
        retrace = ust * 1000;
    } else if (std::llabs(now - ust) <= near) {
        retrace = ust;
    } else {
        return false;
    }
    ns = retrace;
    return true;
}

double GlxSyncControl::rate(Display* display, GLXDrawable drawable) const {
    int32_t numerator = 0;
    int32_t denominator = 0;
    if (getMscRate == nullptr || drawable == 0 ||
        !getMscRate(display, drawable, &numerator, &denominator) || numerator <= 0 ||
        denominator <= 0) {
        return 0.0;
    }
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

void GlxSwapControl::find(Display* display, int screen) {
    intervalExt = nullptr;
    intervalMesa = nullptr;
    intervalSgi = nullptr;
    if (display == nullptr) {
        return;
    }
    // As for the sync values: by the advertised extensions, and only the first offered.
    const char* extensions = glXQueryExtensionsString(display, screen);
    const auto proc = [](const char* name) {
        return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
    };
    if (ofHasExtension(extensions, "GLX_EXT_swap_control")) {
        intervalExt = reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(proc("glXSwapIntervalEXT"));
    } else if (ofHasExtension(extensions, "GLX_MESA_swap_control")) {
        intervalMesa = reinterpret_cast<PFNGLXSWAPINTERVALMESAPROC>(proc("glXSwapIntervalMESA"));
    } else if (ofHasExtension(extensions, "GLX_SGI_swap_control")) {
        intervalSgi = reinterpret_cast<PFNGLXSWAPINTERVALSGIPROC>(proc("glXSwapIntervalSGI"));
    }
}

void GlxSwapControl::set(Display* display, GLXDrawable drawable, bool synced) const {
    if (display == nullptr || drawable == 0) {
        return;
    }
    const int interval = synced ? 1 : 0;
    if (intervalExt != nullptr) {
        intervalExt(display, drawable, interval);
    } else if (intervalMesa != nullptr) {
        intervalMesa(static_cast<unsigned>(interval));
    } else if (intervalSgi != nullptr && synced) {
        intervalSgi(interval);
    }
}
