// X11 backend: the window's properties and its place.
#include "x11_window_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <climits>
#include <string>
#include <unistd.h>
#include <vector>

void x11DescribeWindow(Display* display, unsigned long window, const char* programName,
                       const std::uint32_t* icon, std::size_t count) {
    std::string name = programName;
    XClassHint hint;
    hint.res_name = name.data();
    hint.res_class = name.data();
    // freeglut has already mapped the window; desktops take a class set afterwards too.
    XSetClassHint(display, window, &hint);

    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        XChangeProperty(display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(host),
                        static_cast<int>(std::char_traits<char>::length(host)));
    }

    if (icon != nullptr && count > 0) {
        // Xlib takes format 32 as one long a value.
        const std::vector<unsigned long> values(icon, icon + count);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
    }
}

void x11LimitWindowSize(Display* display, unsigned long window, int maxWidth, int maxHeight) {
    if (maxWidth <= 0 || maxHeight <= 0) {
        return;
    }
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) {
        return;
    }
    // freeglut's hints, kept: written on this connection before, so read back as written.
    long supplied = 0;
    XGetWMNormalHints(display, window, hints, &supplied);
    hints->flags |= PMaxSize;
    hints->max_width = maxWidth;
    hints->max_height = maxHeight;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
}

bool x11NoWindowManager(Display* display) {
    // A window manager is the one client that redirects the root window's children.
    XWindowAttributes root{};
    return XGetWindowAttributes(display, DefaultRootWindow(display), &root) != 0 &&
           (root.all_event_masks & SubstructureRedirectMask) == 0;
}
