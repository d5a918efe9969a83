#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "sketchIcon.h"
#include "testApp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// What --help prints; data/cairo-sketch.1 says the same.
constexpr char helpText[] =
    "Usage: cairo-sketch [OPTION]\n"
    "Open a 1024 x 768 window and draw on it with the mouse.\n"
    "\n"
    "Drag to draw translucent white strokes. A press of any mouse button clears the\n"
    "canvas and shows how many presses there have been. Esc, or closing the window,\n"
    "ends the program.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Any other argument is ignored. The program needs an X display with OpenGL; it\n"
    "reads no files.\n";

constexpr char versionText[] =
    "cairo-sketch " SKETCH_VERSION "\n"
    "Copyright (C) 2026 the cairo-sketch authors.\n"
    "License: MIT <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Prints the text and ends: status 0, or 1 when standard output could not take it (a full
// disk), so that a script sees the failure.
int printAndEnd(const char* text) {
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "cairo-sketch: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The first of --help and --version wins, and none counts after "--"; anything else on
    // the line is ignored.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            return printAndEnd(helpText);
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            return printAndEnd(versionText);
        }
    }
    ofAppGlutWindow window;
    window.setIcon(sketchIcon, sketchIconCount);
    ofSetupOpenGL(&window, 1024, 768, OF_WINDOW);
    // The kit owns the sketch from here, and normally ends the process inside this call.
    ofRunApp(new testApp);
    return 0;
}
