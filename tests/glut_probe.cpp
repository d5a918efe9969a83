// A kit app in a real GLUT window, for the real-window tests: it reports its life on
// standard error (standard output must stay the kit's alone) and paints a known picture.
// With --protocol-error it makes, after its first frame, a request the server refuses on
// the kit's own connection, as a fault of the program or its libraries would.
#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofGraphics.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstring>

namespace {

void say(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
}

class ProbeApp : public ofBaseApp {
  public:
    explicit ProbeApp(bool provokeError) : provokeError(provokeError) {}
    // Whether GL still answers tells whether the context was current at the end.
    ~ProbeApp() override {
        say(glGetString(GL_VERSION) != nullptr ? "destroyed with context"
                                               : "destroyed without context");
    }
    void setup() override {
        ofSetVerticalSync(true);
        ofBackground(10, 20, 30);
        say("setup");
    }
    void draw() override {
        if (!drawn) {
            drawn = true;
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
        say(glGetString(GL_VERSION) != nullptr ? "exit with context" : "exit without context");
    }
    void keyPressed(int key) override { std::fprintf(stderr, "key %d\n", key); }
    void mousePressed(int x, int y, int button) override {
        std::fprintf(stderr, "press %d %d %d\n", x, y, button);
    }

  private:
    bool provokeError;
    bool drawn = false;
};

} // namespace

int main(int argc, char** argv) {
    const bool provokeError = argc > 1 && std::strcmp(argv[1], "--protocol-error") == 0;
    ofAppGlutWindow window;
    ofSetupOpenGL(&window, 1024, 768, OF_WINDOW);
    ofRunApp(new ProbeApp(provokeError));
    return 0;
}
