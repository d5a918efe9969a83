#include "ofAppEglWindow.h"
#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofGraphics.h"
#include <GL/gl.h>
#include <gtest/gtest.h>

TEST(Smoke, Clears) {
    ofAppEglWindow w;
    ofSetupOpenGL(&w, 64, 48, 0);
    ASSERT_TRUE(w.isReady());
    ofBackground(90, 90, 90);
    ofRunApp(new ofBaseApp);
    w.step();
    std::vector<unsigned char> px;
    w.readPixels(px);
    ASSERT_EQ(px.size(), 64u * 48 * 4);
    EXPECT_EQ(px[0], 90);
    EXPECT_EQ(px[3], 255);
    printf("%s | %s\n", glGetString(GL_RENDERER), glGetString(GL_VERSION));
}
