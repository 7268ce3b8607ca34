#include <cstring>

#include <gtk/gtk.h>

#include "backends/gtk/glib_errors.hpp"
#include "backends/gtk/gtk_backend.hpp"
#include "shell/image_limits.hpp"

namespace ondrava::gtk {

namespace {

bool too_large(int width, int height) {
  return width <= 0 || height <= 0 ||
         shell::image_size_refusal(static_cast<std::uint64_t>(width),
                                   static_cast<std::uint64_t>(height))
             .has_value();
}

struct SizeCheck {
  bool refused = false;
};

// The loader announces the size before it decodes: an image that is too large
// is then shrunk to one pixel so that nothing big is allocated, and refused.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  if (too_large(width, height)) {
    static_cast<SizeCheck*>(data)->refused = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

}  // namespace

Result<shell::DecodedImage> GtkBackend::decode_image(std::span<const std::uint8_t> bytes) {
  if (auto refusal = shell::encoded_image_refusal(bytes.size())) return fail(*refusal);

  auto loader = GObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  SizeCheck check;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check);
  GError* error = nullptr;
  if (!gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error)) {
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return std::unexpected(take_gerror(error, "cannot decode the image"));
  }
  if (!gdk_pixbuf_loader_close(loader.get(), &error)) {
    return std::unexpected(take_gerror(error, "cannot decode the image"));
  }
  if (check.refused) {
    return fail("the image is larger than " + std::to_string(shell::ImageLimits::max_side) +
                " pixels a side or " + std::to_string(shell::ImageLimits::max_pixels) + " pixels");
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return fail("cannot decode the image: no picture in it");

  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (too_large(width, height)) return fail("the image has an unusable size");
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) {
    return fail("the image has a pixel format that cannot be read");
  }
  const bool has_alpha = gdk_pixbuf_get_has_alpha(pixbuf) && channels == 4;
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);

  shell::DecodedImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  // GdkPixbuf keeps straight (not premultiplied) alpha, as the result wants.
  std::uint8_t* out = image.rgba.data();
  for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
    const guint8* in = pixels + row * stride;
    for (int column = 0; column < width; ++column) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = has_alpha ? in[3] : 255;
      out += 4;
      in += channels;
    }
  }
  return image;
}

namespace {

Result<GdkPixbuf*> icon_pixbuf(const IconImage& icon) {
  Result<IconImage> valid = validate_icon_image(icon);
  if (!valid) return std::unexpected(valid.error());
  if (shell::image_size_refusal(icon.width, icon.height)) {
    return std::unexpected(Error{"the window icon is too large"});
  }
  // An icon's bytes are the executable's read-only data (icon_image.hpp): the
  // pixbuf points at them rather than holding a copy of every size.
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width) * 4);
  g_bytes_unref(bytes);
  if (pixbuf == nullptr) return std::unexpected(Error{"the window icon could not be made"});
  return pixbuf;
}

}  // namespace

std::optional<Error> apply_window_icon(GtkWidget* window, const IconImage& icon,
                                       std::span<const IconImage> larger) {
  Result<GdkPixbuf*> first = icon_pixbuf(icon);
  if (!first) return first.error();
  // Every size goes to the window (_NET_WM_ICON on X11): the title bar at a
  // higher scale and the task switcher take the larger ones. A larger image
  // that cannot be made is left out; the small one still shows.
  GList* pixbufs = g_list_append(nullptr, *first);
  for (const IconImage& image : larger) {
    if (Result<GdkPixbuf*> pixbuf = icon_pixbuf(image)) pixbufs = g_list_append(pixbufs, *pixbuf);
  }
  gtk_window_set_icon_list(GTK_WINDOW(window), pixbufs);
  g_list_free_full(pixbufs, g_object_unref);
  return std::nullopt;
}

}  // namespace ondrava::gtk
