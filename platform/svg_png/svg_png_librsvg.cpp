// SVG to PNG through librsvg onto a cairo image surface, as rsvg-convert
// does, so that a chart's PNG shows what a browser shows of its SVG.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <memory>

#include "platform/fpu.h"
#include "platform/svg_png/svg_png.h"

namespace quibex {

namespace {

struct HandleRelease {
  void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
struct SurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextRelease {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string MessageOf(GError* error, const char* otherwise) {
  std::string message = error != nullptr && error->message != nullptr ? error->message : otherwise;
  if (error != nullptr) g_error_free(error);
  // One line, as every message of the program is.
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!message.empty() && message.back() == ' ') message.pop_back();
  return message;
}

// The largest side drawn: a chart is under a few thousand pixels, and a
// document that claims more is not drawn into gigabytes of memory.
constexpr double kMaxSide = 16384;

}  // namespace

bool SvgToPngAvailable() { return true; }

std::optional<std::string> PngOfSvg(std::string_view svg, std::string& error) {
  // The libraries' own arithmetic, and any thread they start, run with
  // every x87 exception masked, as a thread of the system's starts.
  FpuControlScope masked(kFpuControlMasked);
  GError* failure = nullptr;
  const std::unique_ptr<RsvgHandle, HandleRelease> handle(rsvg_handle_new_from_data(
      reinterpret_cast<const guint8*>(svg.data()), svg.size(), &failure));
  if (!handle) {
    error = "cannot read the SVG: " + MessageOf(failure, "not a document");
    return std::nullopt;
  }
  gdouble width = 0;
  gdouble height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height) ||
      !(width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide)) {
    error = "the SVG has no size in pixels that can be drawn";
    return std::nullopt;
  }
  const std::unique_ptr<cairo_surface_t, SurfaceRelease> surface(cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    error = std::string("cannot make the picture: ") +
            cairo_status_to_string(cairo_surface_status(surface.get()));
    return std::nullopt;
  }
  const std::unique_ptr<cairo_t, ContextRelease> context(cairo_create(surface.get()));
  const RsvgRectangle viewport = {0, 0, width, height};
  if (!rsvg_handle_render_document(handle.get(), context.get(), &viewport, &failure)) {
    error = "cannot draw the SVG: " + MessageOf(failure, "librsvg failed");
    return std::nullopt;
  }
  cairo_surface_flush(surface.get());
  std::string png;
  const cairo_status_t written =
      cairo_surface_write_to_png_stream(surface.get(), AppendBytes, &png);
  if (written != CAIRO_STATUS_SUCCESS) {
    error = std::string("cannot encode the PNG: ") + cairo_status_to_string(written);
    return std::nullopt;
  }
  return png;
}

}  // namespace quibex
