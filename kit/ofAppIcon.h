#pragma once

#include <cstdint>
#include <vector>

// The program's icon, painted here to look like data/cairo-sketch.svg (the desktop entry's
// icon), for window systems that take a window's icon as pixels: the grey canvas with rounded
// corners, transparent around them, a translucent white stroke and a white digit one.

// The sizes offered, smallest first.
constexpr int ofAppIconSizes[] = {16, 32, 48, 64};

// The icon at size x size pixels, rows top first, each 0xAARRGGBB with straight (not
// premultiplied) alpha.
std::vector<std::uint32_t> ofAppIconPixels(int size);

// The _NET_WM_ICON property: for each size in ofAppIconSizes, its width, its height, then its
// pixels; one value per unsigned long, as Xlib's format 32 takes them.
std::vector<unsigned long> ofAppIconProperty();
