#include "canvas_host.h"
#include "canvas_reference.h"
#include "canvas_script.h"
#include "captured_stdout.h"
#include "child_case.h"
#include "gl_checks.h"
#include "heap_exhaustion.h"
#include "ofAppEglWindow.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofxCairo.h"
#include "pixel_compare.h"

#include <GL/gl.h>
#include <algorithm>
#include <cairo.h>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kGrey = CanvasHost::grey;

struct GlTranslation {
    float x;
    float y;
    int depth;
};

GlTranslation glTranslation() {
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    return {m[12], m[13], depth};
}

void expectGlTranslation(float x, float y, int depth) {
    const GlTranslation t = glTranslation();
    EXPECT_FLOAT_EQ(t.x, x);
    EXPECT_FLOAT_EQ(t.y, y);
    EXPECT_EQ(t.depth, depth);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

size_t countDiffering(const unsigned char* a, const unsigned char* b, int w, int h) {
    size_t n = 0;
    for (size_t i = 0; i < static_cast<size_t>(w) * h * 4; i += 4) {
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3]) {
            ++n;
        }
    }
    return n;
}

// Every test runs with a current GL context, and with the sketch's grey as the host's
// background.
class Canvas : public ::testing::Test, protected CanvasHost {
  protected:
    void SetUp() override { ASSERT_TRUE(start()); }
};

TEST_F(Canvas, FreshCanvasActsOnlyOnTheHost) {
    {
        ofxCairo canvas;
        canvas.line(0, 0, 10, 10);
        canvas.drawString("123", 5, 5, 20);
        canvas.background();
        canvas.fill();
        EXPECT_EQ(canvas.getPixels(), nullptr);
        EXPECT_EQ(canvas.getWidth(), 0);
        EXPECT_EQ(canvas.getHeight(), 0);
        EXPECT_EQ(canvas.getStride(), 0);
        // drawString did not reach the GL matrix either.
        expectGlTranslation(0, 0, 1);

        canvas.setColor(255, 128, 0, 100);
        const float* host = ofGetColorPtr();
        EXPECT_FLOAT_EQ(host[0], 1.0f);
        EXPECT_FLOAT_EQ(host[1], 128 / 255.0f);
        EXPECT_FLOAT_EQ(host[2], 0.0f);
        EXPECT_FLOAT_EQ(host[3], 100 / 255.0f);
        GLfloat current[4];
        glGetFloatv(GL_CURRENT_COLOR, current);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(current[i], host[i]) << "component " << i;
        }

        canvas.translate(10, 20);
        expectGlTranslation(10, 20, 1);
        canvas.pushMatrix();
        canvas.translate(1, 2);
        expectGlTranslation(11, 22, 2);
        canvas.popMatrix();
        expectGlTranslation(10, 20, 1);
    } // Destroying it releases nothing; the sanitizer build checks that this is clean.

    // A width given before begin is only recorded: begin does not hand it to cairo, so the
    // first line is cairo's default 2 pixels wide.
    resetGlMatrix();
    ofxCairo canvas;
    canvas.setLineWidth(9);
    canvas.begin(40, 30);
    const CanvasScript redLine = {step::SetColor{255, 0, 0, 255}, step::Line{2, 10, 38, 10}};
    replay(redLine, canvas);
    CanvasReference expected(40, 30, ofBgColorPtr());
    expected.replay(redLine);
    expectSamePixels(canvas.getPixels(), expected.pixels().data(), 40, 30, "width-before-begin");
}

TEST_F(Canvas, BeginPaintsEveryPixelWithTheBackground) {
    constexpr int w = 1024;
    constexpr int h = 768;
    ofxCairo canvas;
    canvas.begin(w, h);
    EXPECT_EQ(canvas.getWidth(), w);
    EXPECT_EQ(canvas.getHeight(), h);
    EXPECT_EQ(canvas.getStride(), 4 * w);

    EXPECT_TRUE(sourceAlphaBlendingIsOn());

    // Reads all 4 x w x h bytes: the sanitizer build checks that both buffers hold them.
    expectSamePixels(canvas.getPixels(), solidImage(w, h, kGrey, kGrey, kGrey).data(), w, h,
                     "begin-background");

    // Rows are exactly 4 x w bytes apart in the export: a pixel-sized mark at (0, 1) is the
    // pixel right after the first row, and one at the last pixel ends the buffer.
    canvas.setColor(255, 0, 0, 255);
    canvas.setLineWidth(1);
    canvas.line(0, 1.5f, 1, 1.5f);
    canvas.line(w - 1, h - 0.5f, w, h - 0.5f);
    const unsigned char* px = canvas.getPixels();
    const size_t row = 4 * static_cast<size_t>(w);
    const size_t last = row * h - 4;
    const unsigned char red[4] = {255, 0, 0, 255};
    const unsigned char grey[4] = {kGrey, kGrey, kGrey, 255};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(px[row + c], red[c]);
        EXPECT_EQ(px[row - 4 + c], grey[c]);
        EXPECT_EQ(px[row + 4 + c], grey[c]);
        EXPECT_EQ(px[last + c], red[c]);
        EXPECT_EQ(px[last - 4 + c], grey[c]);
    }
}

// Not a replayed script: the blend is stated as a number, held against OVER's formula, and
// every pixel of each row against it.
TEST_F(Canvas, TranslucentWhiteIsCompositedOverTheGrey) {
    // What cairo's OVER makes of white at alpha 100 on opaque grey, from a plain surface.
    cairo_surface_t* one = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(one);
    cairo_set_source_rgb(cr, kGrey / 255.0, kGrey / 255.0, kGrey / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 100 / 255.0);
    cairo_paint(cr);
    const unsigned char mixed = rgbaFromCairo(one)[0];
    cairo_destroy(cr);
    cairo_surface_destroy(one);
    // Premultiplied OVER: 100 + 90 x (255 - 100) / 255, up to cairo's rounding.
    const double formula = 100 + kGrey * (255 - 100) / 255.0;
    ASSERT_NEAR(mixed, formula, 1.0);

    ofxCairo canvas;
    canvas.begin(16, 8);
    canvas.setColor(255, 255, 255, 100);
    canvas.setLineWidth(4);
    canvas.line(0, 4, 16, 4); // covers rows 2 to 5 exactly
    const unsigned char* px = canvas.getPixels();
    for (int y = 0; y < 8; ++y) {
        const int want = (y >= 2 && y <= 5) ? mixed : kGrey;
        for (int x = 0; x < 16; ++x) {
            const unsigned char* p = px + (static_cast<size_t>(y) * 16 + x) * 4;
            ASSERT_EQ(p[0], want) << "at " << x << ", " << y;
            ASSERT_EQ(p[1], want) << "at " << x << ", " << y;
            ASSERT_EQ(p[2], want) << "at " << x << ", " << y;
            ASSERT_EQ(p[3], 255) << "at " << x << ", " << y;
        }
    }
}

// Each case is a script replayed on a fresh 40 x 30 canvas and on its plain-cairo reference;
// with it, whether the script changes any pixel and where the GL matrix must be afterwards.
struct DrawOutcome {
    bool changesPixels;
    float glX;
    float glY;
    int glDepth;
};

struct DrawCase {
    const char* name;
    CanvasScript script;
    DrawOutcome outcome;
};

TEST_F(Canvas, DrawingCasesMatchPlainCairo) {
    using namespace step;
    constexpr int w = 40;
    constexpr int h = 30;
    const DrawCase cases[] = {
        {"line-default-width", {SetColor{255, 0, 0, 255}, Line{2, 10, 38, 10}}, {true, 0, 0, 1}},
        {"line-set-width",
         {SetLineWidth{5}, SetColor{0, 0, 255, 255}, Line{5, 5, 35, 25}},
         {true, 0, 0, 1}},
        {"translucent-strokes-overlap",
         {SetColor{255, 255, 255, 100}, SetLineWidth{3}, Line{0, 15, 40, 15}, Line{20, 0, 20, 30}},
         {true, 0, 0, 1}},
        {"translate-moves-line",
         {SetColor{255, 255, 0, 255}, Translate{10, 20}, Line{0, 0, 5, 5}},
         {true, 10, 20, 1}},
        {"translations-compose",
         {SetColor{255, 255, 0, 255}, Translate{10, 5}, Translate{3, 4}, Line{0, 0, 5, 5}},
         {true, 13, 9, 1}},
        {"one-pop-after-two-pushes-resets",
         {SetColor{0, 255, 0, 255}, Translate{10, 20}, PushMatrix{}, PushMatrix{}, Translate{5, 5},
          PopMatrix{}, Line{0, 0, 5, 5}},
         {true, 10, 20, 2}},
        {"pop-resets-does-not-restore",
         {SetColor{0, 255, 0, 255}, Translate{7, 3}, PushMatrix{}, Translate{5, 5}, PopMatrix{},
          Line{0, 0, 5, 5}},
         {true, 7, 3, 1}},
        {"text-after-translate",
         {SetColor{255, 255, 255, 255}, Translate{6, 4}, DrawString{"12", 3, 20, 18}},
         {true, 6, 4, 1}},
        {"text-resets-translation",
         {SetColor{255, 255, 255, 255}, Translate{6, 4}, DrawString{"1", 3, 20, 18},
          SetColor{255, 0, 0, 255}, Line{0, 0, 5, 5}},
         {true, 6, 4, 1}},
        {"empty-text-draws-nothing",
         {SetColor{255, 255, 255, 255}, Translate{10, 20}, DrawString{"", 5, 5, 30}},
         {false, 10, 20, 1}},
        {"empty-text-resets-translation",
         {SetColor{255, 0, 0, 255}, Translate{10, 20}, DrawString{"", 5, 5, 30}, Line{0, 0, 5, 5}},
         {true, 10, 20, 1}},
        {"line-after-background-is-invisible",
         {SetColor{255, 0, 0, 255}, SetLineWidth{4}, Line{0, 0, 40, 30}, Background{},
          Line{0, 30, 40, 0}},
         {false, 0, 0, 1}},
        {"background-takes-host-colour-and-ignores-translation",
         {SetColor{255, 0, 0, 255}, Line{0, 0, 40, 30}, Translate{13, 7},
          HostBackground{10, 20, 30}, Background{}, Line{0, 0, 5, 5}},
         {true, 13, 7, 1}},
        {"alpha-zero-draws-nothing",
         {SetColor{255, 0, 0, 0}, SetLineWidth{6}, Line{0, 15, 40, 15}},
         {false, 0, 0, 1}},
    };

    const std::vector<unsigned char> untouched = solidImage(w, h, kGrey, kGrey, kGrey);
    for (const DrawCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        resetGlMatrix();
        ofBackground(kGrey, kGrey, kGrey);
        CanvasReference expected(w, h, ofBgColorPtr());
        expected.replay(tc.script);

        ofxCairo canvas;
        canvas.begin(w, h);
        replay(tc.script, canvas);
        const unsigned char* px = canvas.getPixels();
        ASSERT_NE(px, nullptr);
        expectSamePixels(px, expected.pixels().data(), w, h, tc.name);
        // Guards against a case passing because neither side drew (e.g. no font found).
        if (tc.outcome.changesPixels) {
            EXPECT_GT(countDiffering(px, untouched.data(), w, h), 0u);
        } else {
            EXPECT_EQ(countDiffering(px, untouched.data(), w, h), 0u);
        }
        expectGlTranslation(tc.outcome.glX, tc.outcome.glY, tc.outcome.glDepth);
    }
    resetGlMatrix();
    ofBackground(kGrey, kGrey, kGrey);
}

TEST_F(Canvas, ComponentsOutsideTheScaleActAsTheirLimits) {
    struct Components {
        int r, g, b, a;
    };
    const struct {
        Components given;
        Components limited;
    } cases[] = {
        {{-50, 300, 128, 400}, {0, 255, 128, 255}},
        {{1000, -1, 255, 100}, {255, 0, 255, 100}},
        {{300, 300, 300, -20}, {255, 255, 255, 0}},
        {{-255, 64, 999, 256}, {0, 64, 255, 255}},
    };
    for (const auto& tc : cases) {
        const Components& in = tc.given;
        const Components& lim = tc.limited;
        SCOPED_TRACE(std::to_string(in.r) + "," + std::to_string(in.g) + "," +
                     std::to_string(in.b) + "," + std::to_string(in.a));
        ofxCairo given;
        ofxCairo limited;
        given.begin(24, 12);
        limited.begin(24, 12);
        limited.setColor(lim.r, lim.g, lim.b, lim.a);
        limited.setLineWidth(4);
        limited.line(0, 6, 24, 6);
        given.setColor(in.r, in.g, in.b, in.a);
        given.setLineWidth(4);
        given.line(0, 6, 24, 6);

        const float* host = ofGetColorPtr();
        EXPECT_FLOAT_EQ(host[0], lim.r / 255.0f);
        EXPECT_FLOAT_EQ(host[1], lim.g / 255.0f);
        EXPECT_FLOAT_EQ(host[2], lim.b / 255.0f);
        EXPECT_FLOAT_EQ(host[3], lim.a / 255.0f);
        expectSamePixels(given.getPixels(), limited.getPixels(), 24, 12, "components-limited");
    }
}

TEST_F(Canvas, EveryExportReusesOneBufferAndShowsTheLatestDrawing) {
    ofxCairo canvas;
    canvas.begin(30, 20);
    unsigned char* first = canvas.getPixels();
    ASSERT_NE(first, nullptr);
    const std::vector<unsigned char> before(first, first + 30 * 20 * 4);

    const CanvasScript stroke = {step::SetColor{0, 128, 255, 200}, step::Line{3, 3, 27, 17}};
    replay(stroke, canvas);
    unsigned char* second = canvas.getPixels();
    EXPECT_EQ(second, first);

    CanvasReference expected(30, 20, ofBgColorPtr());
    expected.replay(stroke);
    expectSamePixels(second, expected.pixels().data(), 30, 20, "second-export");
    EXPECT_GT(countDiffering(second, before.data(), 30, 20), 0u);
}

TEST_F(Canvas, SketchScriptMatchesPlainCairoByteForByte) {
    constexpr int w = 1024;
    constexpr int h = 768;
    using namespace step;
    const CanvasScript sketch = {SetColor{255, 255, 255, 255},
                                 Fill{},
                                 DrawString{"123", 50, h / 2, 125},
                                 SetLineWidth{3},
                                 SetColor{255, 255, 255, 100},
                                 Line{100, 100, 600, 500},
                                 Line{600, 500, 900, 150},
                                 Line{900, 150, 100.5f, 100.25f},
                                 Translate{200, 50},
                                 SetColor{255, 40, 0, 150},
                                 Line{0, 0, 300, 600},
                                 Line{300, 600, 700, 10}};
    ofxCairo canvas;
    canvas.begin(w, h);
    replay(sketch, canvas);
    CanvasReference reference(w, h, ofBgColorPtr());
    reference.replay(sketch);

    const std::vector<unsigned char> expected = reference.pixels();
    EXPECT_TRUE(expectSamePixels(canvas.getPixels(), expected.data(), w, h, "sketch-script"));
    // The text is there at all: white pixels around the baseline's start.
    EXPECT_GT(countDiffering(expected.data(), solidImage(w, h, kGrey, kGrey, kGrey).data(), w, h),
              1000u);
    resetGlMatrix();
}

TEST_F(Canvas, RefusedSizesLeaveAnInertCanvas) {
    const struct {
        int w;
        int h;
    } sizes[] = {{0, 5}, {-1, 10}, {5, 0}, {70000, 70000}, {32768, 1}, {1, -32768}};
    const std::vector<unsigned char> grey = solidImage(20, 10, kGrey, kGrey, kGrey);

    for (const auto& size : sizes) {
        // Once on a fresh canvas, once on one that had begun: the refused begin has already
        // released the earlier canvas.
        for (bool begunBefore : {false, true}) {
            const std::string line = "OF_ERROR: canvas size " + std::to_string(size.w) + " x " +
                                     std::to_string(size.h) +
                                     " refused: each side must be 1 to 32767 pixels\n";
            SCOPED_TRACE(line + (begunBefore ? "after a begin" : "fresh"));
            resetGlMatrix();
            ofxCairo canvas;
            if (begunBefore) {
                canvas.begin(8, 8);
                canvas.translate(3, 3);
                resetGlMatrix();
            }
            CapturedStdout refused;
            canvas.begin(size.w, size.h);
            EXPECT_EQ(refused.finish(), line);

            EXPECT_EQ(canvas.getPixels(), nullptr);
            EXPECT_EQ(canvas.getWidth(), 0);
            EXPECT_EQ(canvas.getHeight(), 0);
            EXPECT_EQ(canvas.getStride(), 0);
            canvas.setColor(255, 0, 0, 255);
            canvas.line(0, 0, 10, 10);
            canvas.drawString("x", 1, 1, 10);
            canvas.background();
            EXPECT_EQ(canvas.getPixels(), nullptr);
            expectGlTranslation(0, 0, 1);

            // A later begin works, at its own size, on a fresh background and state.
            CapturedStdout accepted;
            canvas.begin(20, 10);
            EXPECT_EQ(accepted.finish(), "");
            EXPECT_EQ(canvas.getWidth(), 20);
            EXPECT_EQ(canvas.getHeight(), 10);
            EXPECT_EQ(canvas.getStride(), 80);
            expectSamePixels(canvas.getPixels(), grey.data(), 20, 10, "begin-after-refusal");
        }
    }
}

TEST_F(Canvas, SecondBeginStartsOverAtTheNewSize) {
    ofxCairo canvas;
    canvas.begin(32, 16);
    canvas.setColor(255, 0, 0, 255);
    canvas.setLineWidth(6);
    canvas.translate(5, 5);
    canvas.line(0, 0, 20, 8);
    unsigned char* old = canvas.getPixels();
    ASSERT_NE(old, nullptr);

    ofBackground(0, 60, 120);
    canvas.begin(20, 10);
    EXPECT_EQ(canvas.getWidth(), 20);
    EXPECT_EQ(canvas.getHeight(), 10);
    EXPECT_EQ(canvas.getStride(), 80);
    expectSamePixels(canvas.getPixels(), solidImage(20, 10, 0, 60, 120).data(), 20, 10,
                     "second-begin-background");

    // A new context: no translation and cairo's default width again.
    const CanvasScript yellowLine = {step::SetColor{255, 255, 0, 255}, step::Line{0, 0, 5, 5}};
    replay(yellowLine, canvas);
    CanvasReference expected(20, 10, ofBgColorPtr());
    expected.replay(yellowLine);
    expectSamePixels(canvas.getPixels(), expected.pixels().data(), 20, 10, "second-begin-line");
    resetGlMatrix();
}

// What a 40 x 30 canvas draws in the growth tests: a blue stroke cut at the right edge.
const CanvasScript beforeGrowth = {step::SetColor{0, 128, 255, 255}, step::SetLineWidth{5},
                                   step::Line{-5, 25, 50, 2}};

TEST_F(Canvas, GrowKeepsThePictureAndTheStateAndPaintsTheNewAreaWithTheBackground) {
    const struct {
        int w, h;
        int grownWidth, grownHeight;
    } cases[] = {
        {64, 50, 64, 50}, // both sides
        {30, 60, 40, 60}, // a narrower width is no shrink
        {57, 10, 57, 30}, // nor a lower height
        {41, 31, 41, 31}, // one column and one row
    };
    // The new area takes the host's colour at the time of the growth.
    const CanvasScript beforeAndState =
        beforeGrowth + CanvasScript{step::Translate{4, 3}, step::SetColor{255, 0, 0, 150},
                                    step::HostBackground{10, 20, 30}};
    // Colour, width and translation carry over: a stroke across old and new area.
    const CanvasScript afterGrowth = {step::Line{0, 0, 60, 45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        resetGlMatrix();
        ofBackground(kGrey, kGrey, kGrey);
        CanvasReference grown(40, 30, ofBgColorPtr());
        ofxCairo canvas;
        canvas.begin(40, 30);
        replay(beforeAndState, canvas);
        grown.replay(beforeAndState);

        CapturedStdout out;
        ASSERT_TRUE(canvas.grow(c.w, c.h));
        EXPECT_EQ(out.finish(), "");
        grown.grow(c.w, c.h);
        const int w = c.grownWidth;
        const int h = c.grownHeight;
        EXPECT_EQ(canvas.getWidth(), w);
        EXPECT_EQ(canvas.getHeight(), h);
        EXPECT_EQ(canvas.getStride(), 4 * w);
        ASSERT_TRUE(expectSamePixels(canvas.getPixels(), grown.pixels().data(), w, h, "grown"));

        replay(afterGrowth, canvas);
        grown.replay(afterGrowth);
        expectSamePixels(canvas.getPixels(), grown.pixels().data(), w, h, "grown-then-drawn");
        expectGlTranslation(4, 3, 1);
    }
    resetGlMatrix();
    ofBackground(kGrey, kGrey, kGrey);
}

TEST_F(Canvas, GrowToNoLargerSizeKeepsTheSameBuffers) {
    ofxCairo canvas;
    canvas.begin(40, 30);
    replay(beforeGrowth, canvas);
    unsigned char* before = canvas.getPixels();
    const std::vector<unsigned char> picture(before, before + 40 * 30 * 4);
    for (const auto& size : {std::pair<int, int>{40, 30}, {10, 10}, {0, 0}, {-5, 30}}) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        CapturedStdout out;
        EXPECT_TRUE(canvas.grow(size.first, size.second));
        EXPECT_EQ(out.finish(), "");
        EXPECT_EQ(canvas.getWidth(), 40);
        EXPECT_EQ(canvas.getHeight(), 30);
        EXPECT_EQ(canvas.getPixels(), before);
        expectSamePixels(canvas.getPixels(), picture.data(), 40, 30, "not-grown");
    }
}

TEST_F(Canvas, RefusedGrowthLeavesCanvasAndPictureAsTheyWere) {
    const struct {
        const char* name;
        bool brokenContext;
        int w, h;
        const char* line;
    } cases[] = {
        {"wider-than-cairo", false, 32768, 10,
         "canvas size 32768 x 30 refused: each side must be 1 to 32767 pixels"},
        {"largest-int", false, 100, 2147483647,
         "canvas size 100 x 2147483647 refused: each side must be 1 to 32767 pixels"},
        // Text that is not UTF-8 stops the context's drawing until the next begin; a grown
        // canvas must not start it again.
        {"context-stopped", true, 64, 50,
         "canvas size 64 x 50 refused: the canvas stopped drawing at input string not valid "
         "UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetGlMatrix();
        ofxCairo canvas;
        canvas.begin(40, 30);
        replay(beforeGrowth, canvas);
        if (c.brokenContext) {
            canvas.drawString("\xff", 5, 20, 12);
        }
        unsigned char* before = canvas.getPixels();
        const std::vector<unsigned char> picture(before, before + 40 * 30 * 4);

        CapturedStdout out;
        EXPECT_FALSE(canvas.grow(c.w, c.h));
        EXPECT_EQ(out.finish(), std::string("OF_ERROR: ") + c.line + "\n");
        EXPECT_EQ(canvas.getWidth(), 40);
        EXPECT_EQ(canvas.getHeight(), 30);
        EXPECT_EQ(canvas.getStride(), 160);
        EXPECT_EQ(canvas.getPixels(), before);
        expectSamePixels(canvas.getPixels(), picture.data(), 40, 30, "refused-growth");

        // The canvas draws on as before (or, stopped, still does not).
        const CanvasScript afterRefusal = {step::SetLineWidth{3}, step::Line{0, 15, 40, 15}};
        replay(afterRefusal, canvas);
        CanvasReference expected(40, 30, ofBgColorPtr());
        expected.replay(beforeGrowth);
        if (!c.brokenContext) {
            expected.replay(afterRefusal);
        }
        expectSamePixels(canvas.getPixels(), expected.pixels().data(), 40, 30, "after-refusal");
    }
    resetGlMatrix();

    // A fresh canvas has nothing to grow.
    ofxCairo fresh;
    CapturedStdout out;
    EXPECT_FALSE(fresh.grow(64, 50));
    EXPECT_EQ(out.finish(), "OF_ERROR: canvas size 64 x 50 refused: the canvas has not begun\n");
    EXPECT_EQ(fresh.getPixels(), nullptr);
    EXPECT_EQ(fresh.getWidth(), 0);
}

// Each buffer of a 16384 x 16384 canvas.
constexpr size_t gibibyteBuffer = size_t{4} * 16384 * 16384;

// With its address space capped at what it uses plus the spare bytes of the one argument, a
// canvas asks for two 1 GiB buffers. Status 0 when it is left fresh and kept no buffer.
const ChildCase beginUnderAddressCap(
    "canvas-begin-under-address-cap", [](const std::vector<std::string>& arguments) {
        if (arguments.size() != 1 || !limitAddressSpace(std::stoull(arguments[0]))) {
            return 2;
        }
        ofxCairo canvas;
        // Buffers this large are mapped on their own, so a kept one would show here.
        const size_t mappedBefore = mallinfo2().hblkhd;
        canvas.begin(16384, 16384);
        const size_t mappedAfter = mallinfo2().hblkhd;
        const bool fresh = canvas.getPixels() == nullptr && canvas.getWidth() == 0 &&
                           canvas.getHeight() == 0 && canvas.getStride() == 0;
        canvas.line(0, 0, 10, 10);
        if (mappedAfter != mappedBefore) {
            std::fprintf(stderr, "kept %zu bytes\n", mappedAfter - mappedBefore);
        }
        return fresh && mappedAfter == mappedBefore ? 0 : 1;
    });

// Runs the child case in a process whose address space is capped: with half a buffer to
// spare neither 1 GiB buffer can be had, with one and a half only the first, which must then be
// given back. Either way the one line says so. The halves are the margin either way for what
// else the process maps meanwhile, so the caps follow the buffers' size, not this machine's
// libraries.
void expectRefusedUnderAddressCaps(const ChildCase& childCase) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the cap allows";
#endif
    for (size_t spare : {gibibyteBuffer / 2, gibibyteBuffer + gibibyteBuffer / 2}) {
        SCOPED_TRACE(std::to_string(spare >> 20) + " MiB to spare");
        ChildProcess child = childCase.start({std::to_string(spare)});
        ASSERT_GT(child.pid(), 0);
        EXPECT_EQ(child.waitForExit(60.0), 0) << child.describeExit() << "\n" << child.stderrText();
        EXPECT_EQ(child.stdoutText(),
                  "OF_ERROR: canvas size 16384 x 16384 refused: could not allocate two buffers "
                  "of 1073741824 bytes\n");
    }
}

TEST(CanvasMemory, FailedAllocationIsLoggedAndLeavesTheCanvasFresh) {
    expectRefusedUnderAddressCaps(beginUnderAddressCap);
}

// As canvas-begin-under-address-cap, for a growth of a 1024 x 768 canvas with a red stroke to
// 16384 x 16384. Status 0 when the growth is refused, canvas and picture stay, the old context
// still draws, and no buffer is kept.
const ChildCase growUnderAddressCap(
    "canvas-grow-under-address-cap", [](const std::vector<std::string>& arguments) {
        if (arguments.size() != 1) {
            return 2;
        }
        // The canvas's translations reach the GL matrix too, which needs a context.
        ofAppEglWindow window;
        ofSetupOpenGL(&window, 64, 48, 0);
        ofxCairo canvas;
        canvas.begin(1024, 768);
        canvas.setColor(255, 0, 0, 255);
        canvas.setLineWidth(9);
        canvas.line(0, 0, 1024, 768);
        unsigned char* before = canvas.getPixels();
        const std::vector<unsigned char> picture(before, before + 1024 * 768 * 4);
        if (!limitAddressSpace(std::stoull(arguments[0]))) {
            return 2;
        }
        const size_t mappedBefore = mallinfo2().hblkhd;
        const bool grew = canvas.grow(16384, 16384);
        const size_t mappedAfter = mallinfo2().hblkhd;
        const bool kept = canvas.getWidth() == 1024 && canvas.getHeight() == 768 &&
                          canvas.getPixels() == before &&
                          std::equal(picture.begin(), picture.end(), before);
        canvas.line(0, 768, 1024, 0);
        const bool draws = canvas.getPixels()[(618 * 1024 + 200) * 4] == 255 &&
                           picture[(618 * 1024 + 200) * 4] != 255;
        if (mappedAfter != mappedBefore) {
            std::fprintf(stderr, "kept %zu bytes\n", mappedAfter - mappedBefore);
        }
        std::fprintf(stderr, "%s%s%s", grew ? "grew\n" : "", kept ? "" : "canvas changed\n",
                     draws ? "" : "canvas no longer draws\n");
        return !grew && kept && draws && mappedAfter == mappedBefore ? 0 : 1;
    });

TEST(CanvasMemory, FailedGrowthIsLoggedAndKeepsCanvasAndPicture) {
    expectRefusedUnderAddressCaps(growUnderAddressCap);
}

// A canvas whose two buffers can be had but not cairo's own small objects: the room for the
// buffers is set aside, everything else malloc could give is taken, then the room is given
// back and the canvas begins. Status 0 when that begin leaves the canvas fresh and keeps no
// buffer, and a begin once memory is back paints every pixel with the background.
const ChildCase
    beginWhenCairoFails("canvas-begin-when-cairo-fails", [](const std::vector<std::string>&) {
        constexpr int side = 256;
        constexpr size_t bytes = size_t{4} * side * side;
        // A fixed threshold: a freed buffer would otherwise raise it past the buffers' size,
        // and they would come from the heap, which has no room left.
        if (mallopt(M_MMAP_THRESHOLD, 128 * 1024) != 1) {
            return 2;
        }
        ofBackground(kGrey, kGrey, kGrey);
        ofxCairo canvas;
        void* room[2] = {std::malloc(bytes), std::malloc(bytes)};
        if (room[0] == nullptr || room[1] == nullptr || !limitAddressSpace(0)) {
            return 2;
        }
        bool fresh = false;
        bool kept = false;
        {
            HeapExhaustion exhaustion;
            std::free(room[0]);
            std::free(room[1]);
            const size_t mappedBefore = mallinfo2().hblkhd;
            canvas.begin(side, side);
            kept = mallinfo2().hblkhd != mappedBefore;
            fresh = canvas.getPixels() == nullptr && canvas.getWidth() == 0 &&
                    canvas.getHeight() == 0 && canvas.getStride() == 0;
            canvas.setColor(255, 0, 0, 255);
            canvas.line(0, 0, side, side);
            canvas.drawString("1", 10, 100, 80);
            canvas.background();
            fresh = fresh && canvas.getPixels() == nullptr;
        }
        if (!liftAddressSpaceLimit()) {
            return 2;
        }
        canvas.begin(side, side);
        const unsigned char* px = canvas.getPixels();
        const std::vector<unsigned char> grey = solidImage(side, side, kGrey, kGrey, kGrey);
        const bool painted = px != nullptr && std::equal(grey.begin(), grey.end(), px);
        std::fprintf(stderr, "%s%s%s", fresh ? "" : "canvas not fresh\n",
                     kept ? "kept a buffer\n" : "", painted ? "" : "not painted afterwards\n");
        return fresh && !kept && painted ? 0 : 1;
    });

TEST(CanvasMemory, CairoFailingAtBeginIsLoggedAndLeavesTheCanvasFresh) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the cap allows";
#endif
    ChildProcess child = beginWhenCairoFails.start();
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(child.waitForExit(60.0), 0) << child.describeExit() << "\n" << child.stderrText();
    EXPECT_EQ(child.stdoutText(), "OF_ERROR: canvas size 256 x 256 refused: out of memory\n");
}

} // namespace
