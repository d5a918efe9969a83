#pragma once

#include <GL/glx.h>
#include <cstdint>

// GLX_OML_sync_control, where the driver offers it: when the display last refreshed, and how
// often it does. Only what the frame clock needs of it.
class GlxSyncControl {
  public:
    // Looks the extension up for this connection's screen; without it, the calls below tell
    // nothing.
    void find(Display* display, int screen);

    // The latest retrace of the display that shows the drawable, on the monotonic clock.
    bool latestRetrace(Display* display, GLXDrawable drawable, std::int64_t& ns) const;
    // The display's refresh rate in Hz; 0 where the driver does not say.
    double rate(Display* display, GLXDrawable drawable) const;

  private:
    PFNGLXGETSYNCVALUESOMLPROC getSyncValues = nullptr;
    PFNGLXGETMSCRATEOMLPROC getMscRate = nullptr;
};

// The swap interval, by whichever of GLX_EXT_swap_control, GLX_MESA_swap_control and
// GLX_SGI_swap_control the driver offers, in that order.
class GlxSwapControl {
  public:
    // Looks the extensions up for this connection's screen.
    void find(Display* display, int screen);
    // Asks for swaps synced to the display (interval 1) or not (0). MESA's variant sets the
    // current drawable's: it must be this one. SGI's rejects 0, so it can only switch sync on.
    void set(Display* display, GLXDrawable drawable, bool synced) const;

  private:
    PFNGLXSWAPINTERVALEXTPROC intervalExt = nullptr;
    PFNGLXSWAPINTERVALMESAPROC intervalMesa = nullptr;
    PFNGLXSWAPINTERVALSGIPROC intervalSgi = nullptr;
};
