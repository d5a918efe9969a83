// A kit app in a real GLUT window, for the real-window tests: it reports its life on
// standard error (standard output must stay the kit's alone) and paints a known picture.
#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofGraphics.h"

#include <GL/gl.h>
#include <cstdio>

namespace {

void say(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
}

class ProbeApp : public ofBaseApp {
  public:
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
    bool drawn = false;
};

} // namespace

int main() {
    ofAppGlutWindow window;
    ofSetupOpenGL(&window, 1024, 768, OF_WINDOW);
    ofRunApp(new ProbeApp);
    return 0;
}
