// The canvas against the faults it once had at the edges of cairo's and the font engine's
// limits, one named row per fault, each checked on the exported pixels: against a plain-cairo
// picture of what must be there, or against the background colour when nothing may be drawn.
#include "ofAppEglWindow.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofxCairo.h"
#include "pixel_compare.h"

#include <GL/gl.h>
#include <cairo.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kGrey = 90;
constexpr int kWidth = 160;
constexpr int kHeight = 120;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Past 2^24 pixels: wraps around onto the surface in 24.8 fixed point if nothing stops it.
constexpr float kWrapsToTen = 16777226.0f;

// A canvas-sized image of one opaque colour, as the canvas exports it.
std::vector<unsigned char> solid(int r, int g, int b) {
    std::vector<unsigned char> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i + 0] = static_cast<unsigned char>(r);
        rgba[i + 1] = static_cast<unsigned char>(g);
        rgba[i + 2] = static_cast<unsigned char>(b);
        rgba[i + 3] = 255;
    }
    return rgba;
}

// The expected picture, drawn here with plain cairo on a surface of its own, over the host's
// background colour as a fresh canvas is.
class Reference {
  public:
    Reference()
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight)),
          cr(cairo_create(surface)) {
        const float* bg = ofBgColorPtr();
        cairo_set_source_rgb(cr, bg[0], bg[1], bg[2]);
        cairo_paint(cr);
    }
    ~Reference() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    cairo_t* context() const { return cr; }
    std::vector<unsigned char> pixels() const { return rgbaFromCairo(surface); }

  private:
    cairo_surface_t* surface;
    cairo_t* cr;
};

// What a row draws on: one begun canvas, which the row may replace by a new one, as a later
// canvas of the same process.
class Session {
  public:
    Session() { renew(); }

    ofxCairo& canvas() { return *current; }
    ofxCairo& renew() {
        current = std::make_unique<ofxCairo>();
        current->begin(kWidth, kHeight);
        return *current;
    }

  private:
    std::unique_ptr<ofxCairo> current;
};

void strokeLine(cairo_t* cr, double x1, double y1, double x2, double y2) {
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
}

void textAt(cairo_t* cr, const char* text, double x, double y, double size) {
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, text);
    cairo_fill(cr);
}

// The drawing each row does after its fault, to show the canvas still draws: a red line at
// cairo's default width, and a white text at a size no other row uses.
void drawAfter(ofxCairo& c) {
    c.setColor(255, 0, 0, 255);
    c.line(5, 100, 150, 100);
    c.setColor(255, 255, 255, 255);
    c.drawString("Hg8", 8, 60, 30);
}

void expectAfter(cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 0, 0);
    strokeLine(cr, 5, 100, 150, 100);
    cairo_set_source_rgb(cr, 1, 1, 1);
    textAt(cr, "Hg8", 8, 60, 30);
}

struct FaultRow {
    const char* name;
    std::function<void(Session&)> draw;
    // The plain-cairo picture; none: the canvas must keep the background colour everywhere.
    std::function<void(cairo_t*)> expect;
};

std::ostream& operator<<(std::ostream& out, const FaultRow& row) {
    return out << row.name;
}

// A line with a non-finite end drew from the origin.
FaultRow nonFiniteEnd(const char* name, float v, bool atStart) {
    return {name,
            [v, atStart](Session& s) {
                ofxCairo& c = s.canvas();
                c.setColor(0, 0, 255, 255);
                if (atStart) {
                    c.line(v, v, 60, 40);
                } else {
                    c.line(60, 40, v, v);
                }
                drawAfter(c);
            },
            expectAfter};
}

// A non-finite translation, or a text at a non-finite position or size, put the context into
// its error state: nothing drew from then on, not even the background.
FaultRow nonFiniteThenDraw(const char* name, std::function<void(ofxCairo&)> fault) {
    return {name,
            [fault](Session& s) {
                fault(s.canvas());
                drawAfter(s.canvas());
            },
            expectAfter};
}

FaultRow nonFiniteThenBackground(const char* name, std::function<void(ofxCairo&)> fault) {
    return {name,
            [fault](Session& s) {
                fault(s.canvas());
                ofBackground(10, 200, 30);
                s.canvas().background();
            },
            [](cairo_t* cr) {
                cairo_set_source_rgb(cr, 10 / 255.0, 200 / 255.0, 30 / 255.0);
                cairo_paint(cr);
            }};
}

// A font size the font engine refuses ended the canvas's drawing.
FaultRow fontSizePastCeiling(const char* name, float size) {
    return nonFiniteThenDraw(name, [size](ofxCairo& c) {
        c.setColor(255, 255, 255, 255);
        c.drawString("Hg", 10, 50, size);
    });
}

// Huge widths across the surface left the pixels under them untouched.
FaultRow hugeWidth(const char* name, float width) {
    return {name,
            [width](Session& s) {
                ofxCairo& c = s.canvas();
                c.setColor(0, 0, 255, 255);
                c.setLineWidth(width);
                c.line(-10, 60, 170, 70);
            },
            [](cairo_t* cr) {
                cairo_set_source_rgb(cr, 0, 0, 1);
                cairo_paint(cr);
            }};
}

// cairo took a non-finite width and stroked nothing with it: the last finite width stays.
FaultRow nonFiniteWidth(const char* name, float width) {
    return {name,
            [width](Session& s) {
                ofxCairo& c = s.canvas();
                c.setColor(0, 0, 255, 255);
                c.setLineWidth(7);
                c.setLineWidth(width);
                c.line(10, 20, 150, 90);
            },
            [](cairo_t* cr) {
                cairo_set_source_rgb(cr, 0, 0, 1);
                cairo_set_line_width(cr, 7);
                strokeLine(cr, 10, 20, 150, 90);
            }};
}

const FaultRow kFaultRows[] = {
    nonFiniteEnd("NonFiniteLineEnd_NaNAtStart", kNaN, true),
    nonFiniteEnd("NonFiniteLineEnd_NaNAtEnd", kNaN, false),
    nonFiniteEnd("NonFiniteLineEnd_InfAtStart", kInf, true),
    nonFiniteEnd("NonFiniteLineEnd_InfAtEnd", kInf, false),
    nonFiniteEnd("NonFiniteLineEnd_MinusInfAtStart", -kInf, true),
    nonFiniteEnd("NonFiniteLineEnd_MinusInfAtEnd", -kInf, false),

    nonFiniteThenDraw("NonFiniteTranslation_NaN_LaterDrawingWorks",
                      [](ofxCairo& c) { c.translate(kNaN, 5); }),
    nonFiniteThenDraw("NonFiniteTranslation_Inf_LaterDrawingWorks",
                      [](ofxCairo& c) { c.translate(3, kInf); }),
    nonFiniteThenBackground("NonFiniteTranslation_BackgroundStillPaints",
                            [](ofxCairo& c) { c.translate(-kInf, kNaN); }),
    // The earlier translation is still in force inside drawString: text drawn without its
    // own would show up at (30, 40).
    nonFiniteThenDraw("NonFiniteTextPosition_LaterDrawingWorks",
                      [](ofxCairo& c) {
                          c.setColor(255, 255, 0, 255);
                          c.translate(30, 40);
                          c.drawString("Hg", kNaN, 0, 20);
                      }),
    nonFiniteThenBackground("NonFiniteTextPosition_BackgroundStillPaints",
                            [](ofxCairo& c) { c.drawString("Hg", 10, kInf, 20); }),
    fontSizePastCeiling("NonFiniteFontSize_NaN", kNaN),
    fontSizePastCeiling("NonFiniteFontSize_Inf", kInf),

    fontSizePastCeiling("FontSizePastCeiling_65535_5", 65535.5f),
    fontSizePastCeiling("FontSizePastCeiling_1e5", 1e5f),
    fontSizePastCeiling("FontSizePastCeiling_Minus1e5", -1e5f),
    // After a text at 1e30, even a blank one, and any refused size, the font face every
    // canvas shares set up no new size again: the next canvas's counter was not drawn.
    {"SharedFontFace_BlankTextAt1e30ThenRefusedSize",
     [](Session& s) {
         s.canvas().setColor(255, 255, 255, 255);
         s.canvas().drawString(" ", 10, 50, 1e30f);
         s.canvas().drawString("1", 10, 50, 1e5f);
         ofxCairo& next = s.renew();
         next.setColor(255, 255, 255, 255);
         next.drawString("1", 20, 110, 125);
     },
     [](cairo_t* cr) {
         cairo_set_source_rgb(cr, 1, 1, 1);
         textAt(cr, "1", 20, 110, 125);
     }},

    {"FixedPointWrap_LineFarBelowLeavesSurface",
     [](Session& s) {
         s.canvas().setColor(255, 0, 0, 255);
         s.canvas().line(10, kWrapsToTen, 50, kWrapsToTen);
     },
     nullptr},
    {"FixedPointWrap_LineAcrossDraws",
     [](Session& s) {
         s.canvas().setColor(255, 0, 0, 255);
         s.canvas().line(10, 24, kWrapsToTen, 24);
     },
     [](cairo_t* cr) {
         cairo_set_source_rgb(cr, 1, 0, 0);
         strokeLine(cr, 10, 24, 1000, 24);
     }},
    {"FixedPointWrap_TranslatedLineFarBelowLeavesSurface",
     [](Session& s) {
         s.canvas().setColor(255, 0, 0, 255);
         s.canvas().translate(0, kWrapsToTen);
         s.canvas().line(10, 0, 50, 0);
     },
     nullptr},
    {"FixedPointWrap_TextFarRightLeavesSurface",
     [](Session& s) {
         s.canvas().setColor(255, 255, 255, 255);
         s.canvas().drawString("88", kWrapsToTen, 60, 40);
     },
     nullptr},

    hugeWidth("HugeWidth_8_7e9", 8.7e9f),
    hugeWidth("HugeWidth_1e30", 1e30f),
    nonFiniteWidth("NonFiniteWidth_NaNKeepsLastFinite", kNaN),
    nonFiniteWidth("NonFiniteWidth_InfKeepsLastFinite", kInf),

    {"FarEndRounding_StrokeAboveSurfaceLeavesIt",
     [](Session& s) {
         s.canvas().setColor(255, 0, 0, 255);
         s.canvas().line(10, -2.7e33f, 40, -2432);
     },
     nullptr},
};

void resetGlMatrix() {
    glMatrixMode(GL_MODELVIEW);
    GLint depth = 1;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    for (; depth > 1; --depth) {
        glPopMatrix();
    }
    glLoadIdentity();
}

// Every row runs with a current GL context and the sketch's grey as the host's background.
class CanvasLimits : public ::testing::TestWithParam<FaultRow> {
  protected:
    void SetUp() override {
        ofSetupOpenGL(&window, 64, 48, 0);
        ASSERT_TRUE(window.isReady());
        ofBackground(kGrey, kGrey, kGrey);
        resetGlMatrix();
    }
    void TearDown() override { resetGlMatrix(); }

    ofAppEglWindow window;
};

TEST_P(CanvasLimits, StaysFixed) {
    const FaultRow& row = GetParam();
    const std::vector<unsigned char> untouched = solid(kGrey, kGrey, kGrey);
    std::vector<unsigned char> expected = untouched;
    if (row.expect) {
        Reference reference;
        row.expect(reference.context());
        expected = reference.pixels();
        // A picture that shows nothing (no font found, say) would make the row vacuous.
        ASSERT_NE(expected, untouched) << "the expected picture shows nothing";
    }

    Session session;
    row.draw(session);
    const unsigned char* px = session.canvas().getPixels();
    ASSERT_NE(px, nullptr);
    expectSamePixels(px, expected.data(), kWidth, kHeight, row.name);
}

INSTANTIATE_TEST_SUITE_P(Fault, CanvasLimits, ::testing::ValuesIn(kFaultRows),
                         [](const ::testing::TestParamInfo<FaultRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
