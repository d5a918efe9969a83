#include "ofAppGlutWindow.h"
#include "ofAppIcon.h"
#include "ofAppRunner.h"
#include "testApp.h"

#include <cstdint>
#include <vector>

int main() {
    ofAppGlutWindow window;
    const std::vector<unsigned long> iconProperty = ofAppIconProperty();
    const std::vector<std::uint32_t> icon(iconProperty.begin(), iconProperty.end());
    window.setIcon(icon.data(), icon.size());
    ofSetupOpenGL(&window, 1024, 768, OF_WINDOW);
    // The kit owns the sketch from here, and normally ends the process inside this call.
    ofRunApp(new testApp);
    return 0;
}
