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

// Where no window manager runs, nothing places the window: it stays where freeglut made it,
// at (-1, -1), with its top row and left column off screen. It goes to the screen's corner
// then. A window manager's placement is kept.
void x11PlaceWhereNoWindowManager(_XDisplay* display, unsigned long window);
