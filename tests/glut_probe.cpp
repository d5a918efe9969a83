// A kit app in a real GLUT window, for the real-window tests: it reports its life on
// standard error (standard output must stay the kit's alone) and paints a known picture.
// With --protocol-error it makes, after its first frame, a request the server refuses on
// the kit's own connection, as a fault of the program or its libraries would. With
// --say-max-viewport it says, once set up, the largest drawable its context can render.
// With --say-drawable it says, for each of its calls, the GL drawable current in it, as
// "drawable CALL ID", once per call and drawable. With --release it runs its own frames until
// the first is drawn, then lets the window object go while the process goes on, and says
// whether the handlers the window set were put back.
#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofCore.h"
#include "ofGraphics.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace {

bool drawnOnce = false;

void say(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
}

class ProbeApp : public ofBaseApp {
  public:
    ProbeApp(bool provokeError, bool sayMaxViewport, bool sayDrawable)
        : provokeError(provokeError), sayMaxViewport(sayMaxViewport), sayDrawable(sayDrawable) {}
    // Whether GL still answers tells whether the context was current at the end.
    ~ProbeApp() override {
        say(glGetString(GL_VERSION) != nullptr ? "destroyed with context"
                                               : "destroyed without context");
    }
    void setup() override {
        current("setup");
        ofSetVerticalSync(true);
        ofBackground(10, 20, 30);
        say("setup");
        if (sayMaxViewport) {
            GLint dims[2] = {0, 0};
            glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
            std::fprintf(stderr, "max viewport %d x %d\n", dims[0], dims[1]);
        }
    }
    void update() override { current("update"); }
    void draw() override {
        current("draw");
        if (!drawn) {
            drawn = true;
            drawnOnce = true;
            say("drawn");
        } else if (provokeError) {
            provokeError = false;
            // An id of this client's that names nothing: the server answers BadPixmap.
            Display* display = glXGetCurrentDisplay();
            XFreePixmap(display, XAllocID(display));
            XSync(display, False);
        }
    }
    void exit() override {
        current("exit");
        say(glGetString(GL_VERSION) != nullptr ? "exit with context" : "exit without context");
    }
    void windowResized(int, int) override { current("windowResized"); }
    void keyPressed(int key) override {
        current("keyPressed");
        std::fprintf(stderr, "key %d\n", key);
    }
    void keyReleased(int) override { current("keyReleased"); }
    void mouseMoved(int, int) override { current("mouseMoved"); }
    void mouseDragged(int, int, int) override { current("mouseDragged"); }
    void mousePressed(int x, int y, int button) override {
        current("mousePressed");
        std::fprintf(stderr, "press %d %d %d\n", x, y, button);
    }
    void mouseReleased(int, int, int) override { current("mouseReleased"); }

  private:
    void current(const char* call) {
        if (!sayDrawable) {
            return;
        }
        const GLXDrawable drawable = glXGetCurrentDrawable();
        if (said.insert({call, drawable}).second) {
            std::fprintf(stderr, "drawable %s %lu\n", call, static_cast<unsigned long>(drawable));
            std::fflush(stderr);
        }
    }

    bool provokeError;
    bool sayMaxViewport;
    bool sayDrawable;
    bool drawn = false;
    std::set<std::pair<std::string, GLXDrawable>> said;
};

} // namespace

int main(int argc, char** argv) {
    const auto asked = [&](const char* option) {
        return argc > 1 && std::strcmp(argv[1], option) == 0;
    };
    if (asked("--release")) {
        // Xlib's own handlers, and the default action of a crash, as they are before the kit.
        const XErrorHandler errorBefore = XSetErrorHandler(nullptr);
        XSetErrorHandler(errorBefore);
        const XIOErrorHandler lostBefore = XSetIOErrorHandler(nullptr);
        XSetIOErrorHandler(lostBefore);
        struct sigaction faultBefore {};
        sigaction(SIGSEGV, nullptr, &faultBefore);
        {
            ofAppGlutWindow window;
            ofSetupOpenGL(&window, 1024, 768, OF_WINDOW);
            ofCore::startApp(new ProbeApp(false, false, false));
            while (!drawnOnce) {
                ofCore::frame();
            }
        }
        const XErrorHandler errorAfter = XSetErrorHandler(nullptr);
        const XIOErrorHandler lostAfter = XSetIOErrorHandler(nullptr);
        struct sigaction faultAfter {};
        sigaction(SIGSEGV, nullptr, &faultAfter);
        const bool putBack = errorAfter == errorBefore && lostAfter == lostBefore &&
                             faultAfter.sa_handler == faultBefore.sa_handler;
        say(putBack ? "handlers put back" : "handlers left");
        return 0;
    }
    ofAppGlutWindow window;
    ofSetupOpenGL(&window, 1024, 768, OF_WINDOW);
    ofRunApp(new ProbeApp(asked("--protocol-error"), asked("--say-max-viewport"),
                          asked("--say-drawable")));
    return 0;
}
