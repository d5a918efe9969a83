#pragma once

#include <string>

struct _XDisplay;
struct X11BackendState;

// X11 backend: the connection to the display, and the one line that says why there is none.

// Opens the kit's own connection to the display DISPLAY names, and checks that its server
// has GLX. Where it cannot, ends the process with one line on standard error and status 1:
// no DISPLAY, no server there, a server that refuses the connection (with its reason), or a
// server without GLX.
_XDisplay* x11OpenDisplay(X11BackendState& state);

// Ends the process with this line on standard error and status 1, without the exit-time
// teardown of the window system's libraries.
[[noreturn]] void x11CannotStart(const std::string& line);

// The display's name in quotes, as every line names it.
std::string x11Quoted(const std::string& name);
