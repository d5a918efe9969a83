#pragma once

#include <cstddef>
#include <cstdint>

struct _XDisplay;

// X11 backend: what the window tells the desktop, all on freeglut's connection, the one that
// made the window and wrote freeglut's own properties, so that each write lands after those.

// The class a task bar names the window by (the title stays empty), the process and host it
// belongs to (_NET_WM_PID, WM_CLIENT_MACHINE: freeglut writes them only where a window
// manager says it reads them), and the icon, when the program gave one: _NET_WM_ICON's
// layout, count 32-bit values.
void x11DescribeWindow(_XDisplay* display, unsigned long window, const char* programName,
                       const std::uint32_t* icon, std::size_t count);

// The window's largest size, in its size hints, as window managers read them.
void x11LimitWindowSize(_XDisplay* display, unsigned long window, int maxWidth, int maxHeight);

// Whether no window manager runs. Then nothing places the window, and where freeglut makes
// it by default, at (-1, -1), its top row and left column are off screen: it is made at the
// screen's corner instead. A window manager's placement is kept.
bool x11NoWindowManager(_XDisplay* display);
