/*
 * Turns an SVG file into a square of straight RGBA pixels by having librsvg draw through cairo
 * into an in-memory surface. The finished pixels are then copied out row by row, with
 * unpremultiply undoing cairo's alpha scaling. Every failure leaves as an exception, and the smart
 * pointers release the library objects on each path.
 */
#include "render.hpp"

#include <cstring>
#include <memory>
#include <stdexcept>

#include <cairo.h>
#include <librsvg/rsvg.h>

namespace icongen {

namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
struct ObjectDeleter {
  void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};

// Takes ownership of the error: the text is copied before the GError that holds it is freed, so
// call this once per error. A null error gives "unknown error".
std::string take_message(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return message;
}

}  // namespace

Picture render_svg(const std::filesystem::path& svg, std::uint32_t size) {
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, ObjectDeleter> handle{rsvg_handle_new_from_file(svg.c_str(), &error)};
  if (!handle) throw std::runtime_error("cannot read " + svg.string() + ": " + take_message(error));

  const auto side = static_cast<int>(size);
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface{
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side)};
  // Cairo reports failure through a surface in an error state, not a null pointer, so the status
  // has to be checked.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot create a drawing surface of " + std::to_string(size) + " px");
  }
  {
    std::unique_ptr<cairo_t, ContextDeleter> context{cairo_create(surface.get())};
    const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(size), static_cast<double>(size)};
    if (!rsvg_handle_render_document(handle.get(), context.get(), &viewport, &error)) {
      throw std::runtime_error("cannot render " + svg.string() + ": " + take_message(error));
    }
  }
  // Pending drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(surface.get());

  Picture picture{size, std::vector<std::uint8_t>(std::size_t{size} * size * 4)};
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get()));
  for (std::size_t y = 0; y < size; ++y) {
    for (std::size_t x = 0; x < size; ++x) {
      std::uint32_t word = 0;
      // Rows are stride bytes apart, which may exceed size * 4. Each pixel is a native-endian
      // word, so shifting works on any byte order: 0x80402010 has alpha 0x80, red 0x40, green 0x20
      // and blue 0x10.
      std::memcpy(&word, data + y * stride + x * 4, sizeof word);
      const auto alpha = static_cast<std::uint8_t>(word >> 24);
      auto* out = &picture.rgba[(y * size + x) * 4];
      out[0] = unpremultiply(static_cast<std::uint8_t>(word >> 16), alpha);
      out[1] = unpremultiply(static_cast<std::uint8_t>(word >> 8), alpha);
      out[2] = unpremultiply(static_cast<std::uint8_t>(word), alpha);
      out[3] = alpha;
    }
  }
  return picture;
}

}  // namespace icongen
