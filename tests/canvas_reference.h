#pragma once

#include "canvas_script.h"
#include "reference_surface.h"

#include <memory>
#include <vector>

// What a begun canvas shows after a script, drawn with plain cairo calls of its own, never
// through the canvas: every stroke and text placed in surface coordinates from the
// translation this class keeps, on an image surface that cairo allocates. It states the
// canvas's rules as the tests expect them:
// - begin paints the host's background, which also becomes the source; the width is cairo's
//   default, 2;
// - colour components are taken within 0 to 255;
// - translations add up; a pop, or a text (which draws at its position from the translation),
//   returns to none; a push changes nothing;
// - background paints the host's background over everything, whatever the translation, and
//   leaves it as the source;
// - fill changes nothing.
// Its scripts hold finite values only: what the canvas makes of others is for each test to
// state as the finite script it must draw like.
class CanvasReference {
  public:
    // A canvas begun at w x h with the host's background (red, green, blue on 0..1).
    CanvasReference(int w, int h, const float* background);
    CanvasReference(const CanvasReference&) = delete;
    CanvasReference& operator=(const CanvasReference&) = delete;

    void replay(const CanvasScript& script);
    // A growth to max(width, w) x max(height, h): the new area in the host's background, the
    // picture at the top-left, the state unchanged.
    void grow(int w, int h);
    // The picture as opaque RGBA, rows tightly packed, as the canvas exports it.
    std::vector<unsigned char> pixels() const;

  private:
    void apply(const step::SetColor& s);
    void apply(const step::SetLineWidth& s);
    void apply(const step::Line& s);
    void apply(const step::Translate& s);
    void apply(const step::PushMatrix&) {}
    void apply(const step::PopMatrix&);
    void apply(const step::DrawString& s);
    void apply(const step::Background&);
    void apply(const step::Fill&) {}
    void apply(const step::HostBackground& s);

    int width;
    int height;
    float background[3];
    std::unique_ptr<ReferenceSurface> surface;
    double source[4] = {};
    double lineWidth = 2.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
};
