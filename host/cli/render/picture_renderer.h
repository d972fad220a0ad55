// The PNG and PDF renderer of the tool's pictures, a module of its own
// (zobekrun-render.so, beside the tool in the build tree, in the library
// directory's zobekrun/ when installed) that the tool loads only when a
// picture asks for it: the renderer brings librsvg, cairo, pango, glib and
// fontconfig, some forty libraries, which every other command would
// otherwise load at its start. The module exports one C function,
// PICTURE_RENDERER_SYMBOL, of the type picture_renderer_function.
#pragma once

#include <cstddef>

extern "C" {

// Takes `size` bytes of the picture; returns 0, or nonzero to stop.
typedef int (*picture_renderer_write)(void* context, const unsigned char* data, size_t size);

// Renders the SVG text `svg` (`svg_size` bytes) as PICTURE_RENDER_PNG
// (width x height pixels) or PICTURE_RENDER_PDF (a page of width x height
// points), handing the bytes to `write`. Returns 0, or nonzero with the
// reason in `why` (NUL-terminated, cut to `why_size`).
typedef int (*picture_renderer_function)(const char* svg, size_t svg_size, int type, int width, int height,
                                         picture_renderer_write write, void* context, char* why, size_t why_size);
}

namespace zbk::cli {

inline constexpr int PICTURE_RENDER_PNG = 1;
inline constexpr int PICTURE_RENDER_PDF = 2;
inline constexpr const char* PICTURE_RENDERER_SYMBOL = "zobekrun_render_picture_1";
inline constexpr const char* PICTURE_RENDERER_FILE_NAME = "zobekrun-render.so";

}  // namespace zbk::cli
