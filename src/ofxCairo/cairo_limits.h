#pragma once

typedef struct _cairo cairo_t;

// What the canvas hands cairo stays inside the limits of cairo and its font engine:
// - device coordinates are 24.8 fixed point, good to +-2^23 pixels; past that they wrap around
//   onto another place of the surface. Strokes and texts are kept within half of that.
// - the font engine refuses pixel sizes above 65535, which puts the context into its error
//   state; and once a text has been drawn (a blank one at 1e30 will do), a refused size leaves
//   the font face that every context of the process shares unable to set up any new size.
// - cairo turns a non-finite coordinate into fixed point 0 (a line end at the origin), a
//   non-finite translation or font size into the context's error state, and strokes nothing
//   with a non-finite width.
// Beyond them the canvas draws nothing, or redraws a stroke cut to a disc around the surface.

// Both coordinates are finite: a point cairo can take.
bool finitePoint(double x, double y);

// Strokes the segment between two finite user-space points with the context's width: as given
// while it stays within fixed point, else cut to a disc around the w x h surface, or not at all
// when its band cannot reach the surface.
void strokeWithinLimits(cairo_t* cr, double surfaceWidth, double surfaceHeight, double x1,
                        double y1, double x2, double y2);

// Fills the text from the current origin at the given size, unless the size is beyond the
// font engine's (NaN included) or the text's ink would reach past fixed point.
void fillTextWithinLimits(cairo_t* cr, const char* text, double size);
