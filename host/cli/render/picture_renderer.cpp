// The renderer module (picture_renderer.h): the tool's SVG drawn by librsvg
// on a cairo surface, an image surface written as PNG or a PDF surface.
#include "host/cli/render/picture_renderer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

namespace {

// Carries the caller's writer and its context through cairo's single closure pointer. It lives on
// render()'s stack, so a surface that streams to it must be finished before render() returns.
struct sink {
  picture_renderer_write write;
  void* context;
};

// cairo's stream writer onto the caller's.
cairo_status_t pass_bytes(void* closure, const unsigned char* data, unsigned int length) {
  const auto* s = static_cast<const sink*>(closure);
  // A nonzero answer from the caller becomes a cairo write error, which the later status checks
  // turn into the reason for the failure.
  return s->write(s->context, data, length) == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// The handle of librsvg on the SVG text, and what went wrong.
struct svg_document {
  RsvgHandle* handle = nullptr;
  std::string why;
  svg_document(const char* svg, size_t size) {
    GError* error = nullptr;
    handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), size, &error);
    if (handle == nullptr) take(error, "the SVG renderer refused the picture");
  }
  ~svg_document() {
    if (handle != nullptr) g_object_unref(handle);
  }
  // A copy would release the same handle twice, since the destructor drops the one reference held.
  svg_document(const svg_document&) = delete;
  svg_document& operator=(const svg_document&) = delete;
  void take(GError* error, const char* fallback) {
    // The message is copied into why before the error that owns it is freed; without a message the
    // fallback stands alone.
    why = error != nullptr && error->message != nullptr ? std::string(fallback) + ": " + error->message : fallback;
    if (error != nullptr) g_error_free(error);
  }
  // Draws the document into width x height units of `cr`.
  bool draw(cairo_t* cr, int width, int height) {
    const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
    GError* error = nullptr;
    if (rsvg_handle_render_document(handle, cr, &viewport, &error) == FALSE) {
      take(error, "the SVG renderer failed");
      return false;
    }
    return true;
  }
};

// Leaves why untouched on success, so draw_on() can tell by an empty why that cairo gave no
// reason.
bool cairo_failed(cairo_status_t status, std::string& why) {
  if (status == CAIRO_STATUS_SUCCESS) return false;
  why = std::string("cairo: ") + cairo_status_to_string(status);
  return true;
}

// Draws the document on `surface` and finishes it (a PDF's end is written
// then); false with the reason.
bool draw_on(svg_document& doc, cairo_surface_t* surface, int width, int height, std::string& why) {
  // cairo reports a failed creation through the surface's status and not by a null pointer, so it
  // is checked before anything is drawn.
  bool ok = !cairo_failed(cairo_surface_status(surface), why);
  if (ok) {
    cairo_t* cr = cairo_create(surface);
    ok = doc.draw(cr, width, height) && !cairo_failed(cairo_status(cr), why);
    cairo_destroy(cr);
  }
  // Flushing completes pending drawing only; the end of a PDF is written by cairo_surface_finish()
  // in render().
  cairo_surface_flush(surface);
  // An empty why here means that the SVG renderer failed, not cairo, so its reason is taken from
  // the document.
  if (!ok && why.empty()) why = doc.why;
  return ok;
}

// The picture as `type`, its bytes handed to `write`; false with the reason.
bool render(const char* svg, size_t svg_size, int type, int width, int height, picture_renderer_write write,
            void* context, std::string& reason) {
  bool ok = false;
  svg_document doc(svg, svg_size);
  sink s{write, context};
  if (doc.handle == nullptr) {
    reason = doc.why;
  } else if (type == zbk::cli::PICTURE_RENDER_PNG) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // The PNG is encoded only after the whole drawing succeeded, so a failed drawing hands no
    // bytes to the writer.
    ok = draw_on(doc, surface, width, height, reason) &&
         !cairo_failed(cairo_surface_write_to_png_stream(surface, pass_bytes, &s), reason);
    cairo_surface_destroy(surface);
  } else if (type == zbk::cli::PICTURE_RENDER_PDF) {
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(pass_bytes, &s, width, height);
    ok = draw_on(doc, surface, width, height, reason);
    // Finishing writes the rest of the PDF through pass_bytes, so the status is read afterwards: a
    // write that fails this late would otherwise pass as success. It also runs after a failed
    // drawing, while s is still alive.
    cairo_surface_finish(surface);
    ok = ok && !cairo_failed(cairo_surface_status(surface), reason);
    cairo_surface_destroy(surface);
  } else {
    reason = "no such picture type";
  }
  return ok;
}

}  // namespace

// The module's C entry point: runs render() and turns its result into an exit code and a C string.
// Every exception is caught here, because none may cross into a caller that sees a plain C
// function.
extern "C" __attribute__((visibility("default"))) int zobekrun_render_picture_1(const char* svg, size_t svg_size,
                                                                                int type, int width, int height,
                                                                                picture_renderer_write write,
                                                                                void* context, char* why,
                                                                                size_t why_size) {
  std::string reason;
  bool ok = false;
  try {
    ok = render(svg, svg_size, type, width, height, write, context, reason);
  } catch (...) {
    reason = "out of memory";
    ok = false;
  }
  if (!ok && why != nullptr && why_size > 0) {
    // One byte is kept for the NUL: with why_size 16, at most 15 bytes of the reason are copied.
    const size_t n = std::min(reason.size(), why_size - 1);
    std::memcpy(why, reason.data(), n);
    why[n] = '\0';
  }
  return ok ? 0 : 1;
}

// A symbol looked up by name carries no type, so this stops the build if the function and the
// header's pointer type drift apart.
static_assert(std::is_same_v<decltype(&zobekrun_render_picture_1), picture_renderer_function>);
