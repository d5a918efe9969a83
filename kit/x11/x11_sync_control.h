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
