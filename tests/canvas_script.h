#pragma once

#include <string>
#include <variant>
#include <vector>

class ofxCairo;

// The canvas's calls as data, so that a test says a drawing once and replays it both on the
// canvas and on its plain-cairo reference (canvas_reference.h).
namespace step {

struct SetColor {
    int r, g, b, a;
};
struct SetLineWidth {
    float width;
};
struct Line {
    float x1, y1, x2, y2;
};
struct Translate {
    float x, y;
};
struct PushMatrix {};
struct PopMatrix {};
struct DrawString {
    std::string text;
    float x, y, size;
};
struct Background {};
struct Fill {};
// The host's background colour (ofBackground), which background and growth paint with.
struct HostBackground {
    int r, g, b;
};

} // namespace step

using CanvasStep = std::variant<step::SetColor, step::SetLineWidth, step::Line, step::Translate,
                                step::PushMatrix, step::PopMatrix, step::DrawString,
                                step::Background, step::Fill, step::HostBackground>;
using CanvasScript = std::vector<CanvasStep>;

// The steps, in order, as calls of the canvas (and, for HostBackground, of the host).
void replay(const CanvasScript& script, ofxCairo& canvas);

// The two scripts one after the other.
CanvasScript operator+(CanvasScript first, const CanvasScript& second);
