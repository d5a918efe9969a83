/*
 * Turns recorded steps into live calls: replay visits the steps in order, and OnCanvas passes
 * their fields on unchecked, so non-finite values reach the canvas.
 */
#include "canvas_script.h"

#include "ofGraphics.h"
#include "ofxCairo.h"

namespace {

// Needs an overload for each type in CanvasStep, even one without fields, or the std::visit in
// replay does not compile.
struct OnCanvas {
    ofxCairo& canvas;

    void operator()(const step::SetColor& s) const { canvas.setColor(s.r, s.g, s.b, s.a); }
    void operator()(const step::SetLineWidth& s) const { canvas.setLineWidth(s.width); }
    void operator()(const step::Line& s) const { canvas.line(s.x1, s.y1, s.x2, s.y2); }
    void operator()(const step::Translate& s) const { canvas.translate(s.x, s.y); }
    void operator()(const step::PushMatrix&) const { canvas.pushMatrix(); }
    void operator()(const step::PopMatrix&) const { canvas.popMatrix(); }
    void operator()(const step::DrawString& s) const {
        canvas.drawString(s.text, s.x, s.y, s.size);
    }
    void operator()(const step::Background&) const { canvas.background(); }
    void operator()(const step::Fill&) const { canvas.fill(); }
    void operator()(const step::HostBackground& s) const { ofBackground(s.r, s.g, s.b); }
};

} // namespace

void replay(const CanvasScript& script, ofxCairo& canvas) {
    for (const CanvasStep& s : script) {
        std::visit(OnCanvas{canvas}, s);
    }
}

CanvasScript operator+(CanvasScript first, const CanvasScript& second) {
    // The left script is this function's own copy, so a named script can be joined repeatedly and
    // stays unchanged.
    first.insert(first.end(), second.begin(), second.end());
    return first;
}
