#pragma once

#include <cstddef>
#include <cstdint>

// The program's icon for the window, rendered by the build from data/cairo-sketch.svg at 16,
// 32, 48 and 64 pixels, in _NET_WM_ICON's layout: for each size its width, its height, then
// width x height pixels 0xAARRGGBB (straight alpha), rows from the top.
extern const std::uint32_t sketchIcon[];
extern const std::size_t sketchIconCount;
