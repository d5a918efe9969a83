// The canvas against the faults it once had at the edges of cairo's and the font engine's
// limits, one named row per fault, each checked on the exported pixels: against a plain-cairo
// picture of what must be there, or against the background colour when nothing may be drawn.
#include "canvas_host.h"
#include "canvas_reference.h"
#include "canvas_script.h"
#include "ofAppEglWindow.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofxCairo.h"
#include "pixel_compare.h"

#include <GL/gl.h>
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

// A row: what the canvas draws, with its fault; what a new canvas of the same process then
// draws, if anything; and the finite script whose plain-cairo replay the last canvas must show
// (none: the background colour everywhere).
struct FaultRow {
    const char* name;
    CanvasScript draw;
    CanvasScript next;
    CanvasScript expect;
};

// Names the row in failure messages.
std::ostream& operator<<(std::ostream& out, const FaultRow& row) {
    return out << row.name;
}

using namespace step;

// The drawing each row does after its fault, to show the canvas still draws: a red line at
// cairo's default width and a white text.
const CanvasScript drawAfter = {SetColor{255, 0, 0, 255}, Line{5, 100, 150, 100},
                                SetColor{255, 255, 255, 255}, DrawString{"Hg8", 8, 60, 30}};

// A line with a non-finite end drew from the origin.
FaultRow nonFiniteEnd(const char* name, float v, bool atStart) {
    const Line line = atStart ? Line{v, v, 60, 40} : Line{60, 40, v, v};
    return {name, CanvasScript{SetColor{0, 0, 255, 255}, line} + drawAfter, {}, drawAfter};
}

// A non-finite translation, or a text at a non-finite position or size, put the context into
// its error state: nothing drew from then on, not even the background.
FaultRow nonFiniteThenDraw(const char* name, const CanvasScript& fault) {
    return {name, fault + drawAfter, {}, drawAfter};
}

FaultRow nonFiniteThenBackground(const char* name, const CanvasScript& fault) {
    const CanvasScript background = {HostBackground{10, 200, 30}, Background{}};
    return {name, fault + background, {}, background};
}

// A font size the font engine refuses ended the canvas's drawing.
FaultRow fontSizePastCeiling(const char* name, float size) {
    return nonFiniteThenDraw(name, {SetColor{255, 255, 255, 255}, DrawString{"Hg", 10, 50, size}});
}

FaultRow sharedFontFace(const char* name, const char* text, float size, float refused) {
    const CanvasScript counter = {SetColor{255, 255, 255, 255}, DrawString{"1", 20, 110, 125}};
    return {name,
            {SetColor{255, 255, 255, 255}, DrawString{text, 10, 50, size},
             DrawString{"1", 10, 50, refused}},
            counter,
            counter};
}

// Huge widths across the surface left the pixels under them untouched: the band covers the
// whole surface, as a background of its colour would.
FaultRow hugeWidth(const char* name, float width) {
    return {name,
            {SetColor{0, 0, 255, 255}, SetLineWidth{width}, Line{-10, 60, 170, 70}},
            {},
            {HostBackground{0, 0, 255}, Background{}}};
}

// An opaque red stroke of the given width; expected, a stroke of the same width between
// other ends, or (with none) nothing at all.
FaultRow redStroke(const char* name, float width, const Line& given) {
    return {name, {SetColor{255, 0, 0, 255}, SetLineWidth{width}, given}, {}, {}};
}

FaultRow redStroke(const char* name, float width, const Line& given, const Line& drawn) {
    FaultRow row = redStroke(name, width, given);
    row.expect = {SetColor{255, 0, 0, 255}, SetLineWidth{width}, drawn};
    return row;
}

// cairo took a non-finite width and stroked nothing with it: the last finite width stays.
FaultRow nonFiniteWidth(const char* name, float width) {
    const CanvasScript blueAt7 = {SetColor{0, 0, 255, 255}, SetLineWidth{7}};
    const Line line{10, 20, 150, 90};
    return {
        name, blueAt7 + CanvasScript{SetLineWidth{width}, line}, {}, blueAt7 + CanvasScript{line}};
}

const FaultRow kFaultRows[] = {
    nonFiniteEnd("NonFiniteLineEnd_NaNAtStart", kNaN, true),
    nonFiniteEnd("NonFiniteLineEnd_NaNAtEnd", kNaN, false),
    nonFiniteEnd("NonFiniteLineEnd_InfAtStart", kInf, true),
    nonFiniteEnd("NonFiniteLineEnd_InfAtEnd", kInf, false),
    nonFiniteEnd("NonFiniteLineEnd_MinusInfAtStart", -kInf, true),
    nonFiniteEnd("NonFiniteLineEnd_MinusInfAtEnd", -kInf, false),

    nonFiniteThenDraw("NonFiniteTranslation_NaN_LaterDrawingWorks", {Translate{kNaN, 5}}),
    nonFiniteThenDraw("NonFiniteTranslation_Inf_LaterDrawingWorks", {Translate{3, kInf}}),
    nonFiniteThenBackground("NonFiniteTranslation_BackgroundStillPaints", {Translate{-kInf, kNaN}}),
    // drawString's own translation is refused and the earlier one stays in force: a text drawn
    // all the same would show at (30, 40).
    nonFiniteThenDraw(
        "NonFiniteTextPosition_LaterDrawingWorks",
        {SetColor{255, 255, 0, 255}, Translate{30, 40}, DrawString{"Hg", kNaN, 0, 20}}),
    nonFiniteThenBackground("NonFiniteTextPosition_BackgroundStillPaints",
                            {DrawString{"Hg", 10, kInf, 20}}),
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
    redStroke("FixedPointWrap_LineFarBelowLeavesSurface", 2,
              Line{10, kWrapsToTen, 50, kWrapsToTen}),
    redStroke("FixedPointWrap_LineAcrossDraws", 2, Line{10, 24, kWrapsToTen, 24},
              Line{10, 24, 1000, 24}),
    {"FixedPointWrap_TranslatedLineFarBelowLeavesSurface",
     {SetColor{255, 0, 0, 255}, Translate{0, kWrapsToTen}, Line{10, 0, 50, 0}},
     {},
     {}},

    hugeWidth("HugeWidth_8_7e9", 8.7e9f),
    hugeWidth("HugeWidth_1e30", 1e30f),
    nonFiniteWidth("NonFiniteWidth_NaNKeepsLastFinite", kNaN),
    nonFiniteWidth("NonFiniteWidth_InfKeepsLastFinite", kInf),

    // The first cut measured from one end only: the far end's rounding swamped the near end,
    // which then landed on the surface, and moved the band across.
    redStroke("FarEndRounding_StrokeAboveSurfaceLeavesIt", 2, Line{10, -2.7e33f, 40, -2432}),
    redStroke("FarEndRounding_NearEndJustOffTheLeftEdgeLeavesSurface", 2,
              Line{-2.7e33f, 60, -1.5f, 60}),
    redStroke("FarEndRounding_BandPlacedFromTheNearEnd_FarEndFirst", 3,
              Line{-2.7e33f, -2.7e33f, 40, 40}, Line{-1000, -1000, 40, 40}),
    redStroke("FarEndRounding_BandPlacedFromTheNearEnd_NearEndFirst", 3,
              Line{40, 110, 2.7e33f, -2.7e33f}, Line{40, 110, 1040, -890}),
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
    auto canvas = std::make_unique<ofxCairo>();
    canvas->begin(kWidth, kHeight);
    replay(row.draw, *canvas);
    if (!row.next.empty()) {
        canvas = std::make_unique<ofxCairo>();
        canvas->begin(kWidth, kHeight);
        replay(row.next, *canvas);
    }
    const unsigned char* px = canvas->getPixels();
    ASSERT_NE(px, nullptr);

    const std::vector<unsigned char> untouched = solid(kGrey, kGrey, kGrey);
    std::vector<unsigned char> expected = untouched;
    if (!row.expect.empty()) {
        CanvasReference reference(kWidth, kHeight, background);
        reference.replay(row.expect);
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
