#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "testApp.h"

int main() {
    ofAppGlutWindow window;
    ofSetupOpenGL(&window, 1024, 768, OF_WINDOW);
    // The kit owns the sketch from here, and normally ends the process inside this call.
    ofRunApp(new testApp);
    return 0;
}
