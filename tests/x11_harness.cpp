#include "x11_harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string tempPath(const char* tag) {
    static int serial = 0;
    std::ostringstream name;
    name << "x11-" << tag << "-" << getpid() << "-" << serial++ << ".txt";
    return name.str();
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void nap() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace

bool haveDisplay(std::string& why) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        why = "DISPLAY is not set; scripts/test.sh runs these tests under Xvfb";
        return false;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        why = std::string("cannot open display ") + name;
        return false;
    }
    XCloseDisplay(dpy);
    return true;
}

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& environment)
    : outPath(tempPath("stdout")), errPath(tempPath("stderr")) {
    std::vector<std::string> variables = environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& given : environment) {
            replaced = replaced || given.compare(0, name.size(), name) == 0;
        }
        if (!replaced) {
            variables.push_back(entry);
        }
    }
    std::vector<char*> envp;
    for (std::string& v : variables) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&id, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
        id = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    if (id > 0 && !reaped) {
        kill(id, SIGKILL);
        waitpid(id, nullptr, 0);
    }
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
}

int ChildProcess::waitForExit(double seconds) {
    if (id <= 0) {
        return -1;
    }
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (Clock::now() < end) {
        const pid_t done = waitpid(id, &status, WNOHANG);
        if (done == id) {
            reaped = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        }
        nap();
    }
    kill(id, SIGKILL);
    waitpid(id, nullptr, 0);
    reaped = true;
    return -1;
}

bool ChildProcess::running() {
    if (id <= 0 || reaped) {
        return false;
    }
    int status = 0;
    if (waitpid(id, &status, WNOHANG) == id) {
        reaped = true;
        return false;
    }
    return true;
}

std::string ChildProcess::stdoutText() const {
    return readAll(outPath);
}

std::string ChildProcess::stderrText() const {
    return readAll(errPath);
}

bool ChildProcess::waitForStderrLine(const std::string& line, double seconds) const {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        std::istringstream lines(stderrText());
        for (std::string l; std::getline(lines, l);) {
            if (l == line) {
                return true;
            }
        }
        nap();
    }
    return false;
}

XConnection::XConnection() : dpy(XOpenDisplay(nullptr)) {
    if (dpy == nullptr) {
        return;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count) != 0) {
        initial.assign(children, children + count);
        XFree(children);
    }
}

XConnection::~XConnection() {
    if (dpy != nullptr) {
        XCloseDisplay(dpy);
    }
}

XWindow XConnection::waitForNewWindow(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (dpy != nullptr && Clock::now() < end) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count && found == 0; ++i) {
                bool old = false;
                for (Window w : initial) {
                    old = old || w == children[i];
                }
                XWindowAttributes attributes;
                if (!old && XGetWindowAttributes(dpy, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable) {
                    found = children[i];
                }
            }
            XFree(children);
        }
        if (found != 0) {
            return found;
        }
        nap();
    }
    return 0;
}

std::string XConnection::windowName(XWindow w) {
    char* name = nullptr;
    std::string result;
    if (XFetchName(dpy, w, &name) != 0 && name != nullptr) {
        result = name;
        XFree(name);
    }
    return result;
}

void XConnection::windowSize(XWindow w, int& width, int& height) {
    XWindowAttributes attributes;
    width = height = 0;
    if (XGetWindowAttributes(dpy, w, &attributes) != 0) {
        width = attributes.width;
        height = attributes.height;
    }
}

void XConnection::sendDeleteWindow(XWindow w) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &event);
    XFlush(dpy);
}

bool XConnection::screenshot(int x, int y, int w, int h, std::vector<unsigned char>& rgba) {
    const std::string png = tempPath("shot") + ".png";
    std::ostringstream command;
    command << "import -window root -crop " << w << "x" << h << "+" << x << "+" << y << " +repage "
            << png;
    if (!runTool(command.str())) {
        return false;
    }
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    std::remove(png.c_str());
    const bool ok = cairo_surface_status(image) == CAIRO_STATUS_SUCCESS &&
                    cairo_image_surface_get_width(image) == w &&
                    cairo_image_surface_get_height(image) == h;
    if (ok) {
        cairo_surface_flush(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        rgba.resize(static_cast<size_t>(w) * h * 4);
        for (int row = 0; row < h; ++row) {
            for (int col = 0; col < w; ++col) {
                // cairo's image words hold x8r8g8b8 or a8r8g8b8; the screen is opaque.
                uint32_t word = 0;
                std::memcpy(&word, data + row * stride + col * 4, 4);
                unsigned char* out = rgba.data() + (static_cast<size_t>(row) * w + col) * 4;
                out[0] = static_cast<unsigned char>(word >> 16);
                out[1] = static_cast<unsigned char>(word >> 8);
                out[2] = static_cast<unsigned char>(word);
                out[3] = 255;
            }
        }
    }
    cairo_surface_destroy(image);
    return ok;
}

bool runTool(const std::string& command) {
    const std::string quiet = command + " >/dev/null 2>&1";
    return std::system(quiet.c_str()) == 0;
}
