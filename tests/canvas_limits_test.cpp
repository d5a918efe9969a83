// The canvas against the faults it once had at the edges of cairo's and the font engine's
// limits, one named row per fault, each checked on the exported pixels: against a plain-cairo
// picture of what must be there, or against the background colour when nothing may be drawn.
#include "canvas_host.h"
#include "ofAppEglWindow.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofxCairo.h"
#include "pixel_compare.h"
#include "reference_surface.h"

#include <GL/gl.h>
#include <cairo.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kGrey = CanvasHost::grey;
constexpr int kWidth = 160;
constexpr int kHeight = 120;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Past 2^24 pixels: wraps around onto the surface in 24.8 fixed point if nothing stops it.
constexpr float kWrapsToTen = 16777226.0f;

// A canvas-sized image of one opaque colour, as the canvas exports it.
std::vector<unsigned char> solid(int r, int g, int b) {
    return solidImage(kWidth, kHeight, r, g, b);
}

// The expected picture, over the background colour a fresh canvas starts with.
class Reference : public ReferenceSurface {
  public:
    explicit Reference(const float* bg) : ReferenceSurface(kWidth, kHeight, bg) {}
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

// The drawing each row does after its fault, to show the canvas still draws: a red line at
// cairo's default width and a white text.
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

// Names the row in failure messages.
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

FaultRow sharedFontFace(const char* name, const char* text, float size, float refused) {
    return {name,
            [=](Session& s) {
                s.canvas().setColor(255, 255, 255, 255);
                s.canvas().drawString(text, 10, 50, size);
                s.canvas().drawString("1", 10, 50, refused);
                ofxCairo& next = s.renew();
                next.setColor(255, 255, 255, 255);
                next.drawString("1", 20, 110, 125);
            },
            [](cairo_t* cr) {
                cairo_set_source_rgb(cr, 1, 1, 1);
                textAt(cr, "1", 20, 110, 125);
            }};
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

// An opaque red stroke of the given width; expected, a plain-cairo stroke of the same width
// between other ends, or (with none) nothing at all.
FaultRow redStroke(const char* name, float width, float x1, float y1, float x2, float y2) {
    return {name,
            [=](Session& s) {
                s.canvas().setColor(255, 0, 0, 255);
                s.canvas().setLineWidth(width);
                s.canvas().line(x1, y1, x2, y2);
            },
            nullptr};
}

FaultRow redStroke(const char* name, float width, float x1, float y1, float x2, float y2,
                   double ex1, double ey1, double ex2, double ey2) {
    FaultRow row = redStroke(name, width, x1, y1, x2, y2);
    row.expect = [=](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_set_line_width(cr, width);
        strokeLine(cr, ex1, ey1, ex2, ey2);
    };
    return row;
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
    // drawString's own translation is refused and the earlier one stays in force: a text drawn
    // all the same would show at (30, 40).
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
    // After a text, even a blank one at 1e30, and then a refused size, the font face every
    // canvas shares set up no new size again: the next canvas's counter was not drawn.
    sharedFontFace("SharedFontFace_BlankTextAt1e30ThenRefusedSize", " ", 1e30f, 1e5f),
    sharedFontFace("SharedFontFace_TextThenRefusedSize", "Hg", 30, 65535.5f),

    // Coordinates past fixed point wrapped around: far below, the stroke drew on the surface;
    // across it, it drew nothing there.
    redStroke("FixedPointWrap_LineFarBelowLeavesSurface", 2, 10, kWrapsToTen, 50, kWrapsToTen),
    redStroke("FixedPointWrap_LineAcrossDraws", 2, 10, 24, kWrapsToTen, 24, 10, 24, 1000, 24),
    {"FixedPointWrap_TranslatedLineFarBelowLeavesSurface",
     [](Session& s) {
         s.canvas().setColor(255, 0, 0, 255);
         s.canvas().translate(0, kWrapsToTen);
         s.canvas().line(10, 0, 50, 0);
     },
     nullptr},

    hugeWidth("HugeWidth_8_7e9", 8.7e9f),
    hugeWidth("HugeWidth_1e30", 1e30f),
    nonFiniteWidth("NonFiniteWidth_NaNKeepsLastFinite", kNaN),
    nonFiniteWidth("NonFiniteWidth_InfKeepsLastFinite", kInf),

    // The first cut measured from one end only: the far end's rounding swamped the near end,
    // which then landed on the surface, and moved the band across.
    redStroke("FarEndRounding_StrokeAboveSurfaceLeavesIt", 2, 10, -2.7e33f, 40, -2432),
    redStroke("FarEndRounding_NearEndJustOffTheLeftEdgeLeavesSurface", 2, -2.7e33f, 60, -1.5f, 60),
    redStroke("FarEndRounding_BandPlacedFromTheNearEnd_FarEndFirst", 3, -2.7e33f, -2.7e33f, 40, 40,
              -1000, -1000, 40, 40),
    redStroke("FarEndRounding_BandPlacedFromTheNearEnd_NearEndFirst", 3, 40, 110, 2.7e33f, -2.7e33f,
              40, 110, 1040, -890),
};

// Every row runs with a current GL context and the sketch's grey as the host's background.
class CanvasLimits : public ::testing::TestWithParam<FaultRow>, protected CanvasHost {
  protected:
    void SetUp() override { ASSERT_TRUE(start()); }
    void TearDown() override { resetGlMatrix(); }
};

TEST_P(CanvasLimits, StaysFixed) {
    const FaultRow& row = GetParam();
    const float* host = ofBgColorPtr();
    const float background[3] = {host[0], host[1], host[2]};

    // The canvas draws first: a reference drawn before it would put the text sizes it uses
    // into cairo's cache, where a broken font face still finds them.
    Session session;
    row.draw(session);
    const unsigned char* px = session.canvas().getPixels();
    ASSERT_NE(px, nullptr);

    const std::vector<unsigned char> untouched = solid(kGrey, kGrey, kGrey);
    std::vector<unsigned char> expected = untouched;
    if (row.expect) {
        Reference reference(background);
        row.expect(reference.context());
        expected = reference.pixels();
        // Guards against a row passing because neither side drew.
        ASSERT_TRUE(expected != untouched)
            << "the plain-cairo picture shows nothing: no font was found, or the drawing "
               "before it left cairo's shared font face broken";
    }
    expectSamePixels(px, expected.data(), kWidth, kHeight, row.name);
}

INSTANTIATE_TEST_SUITE_P(Fault, CanvasLimits, ::testing::ValuesIn(kFaultRows),
                         [](const ::testing::TestParamInfo<FaultRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
