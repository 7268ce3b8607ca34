#include <algorithm>
#include <limits>

#include <gtk/gtk.h>

#include "backends/gtk/gtk_backend.hpp"

namespace ondrava::gtk {

namespace {

// GDK reports monitors in application pixels, which are physical pixels
// divided by the monitor's (integer) scale factor.
PhysicalRect physical(const GdkRectangle& rect, int scale) {
  auto scaled = [scale](int value) {
    return static_cast<std::int32_t>(std::clamp<long long>(
        static_cast<long long>(value) * scale, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max()));
  };
  return PhysicalRect{scaled(rect.x), scaled(rect.y), scaled(rect.width), scaled(rect.height)};
}

struct MonitorFacts {
  GdkMonitor* monitor;
  PhysicalRect bounds;
  PhysicalRect work_area;
  int scale;
};

std::vector<MonitorFacts> read_monitors() {
  std::vector<MonitorFacts> facts;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return facts;
  const int count = gdk_display_get_n_monitors(display);
  for (int index = 0; index < count; ++index) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, index);
    if (monitor == nullptr) continue;
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    GdkRectangle geometry{};
    GdkRectangle work_area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    facts.push_back({monitor, physical(geometry, scale), physical(work_area, scale), scale});
  }
  return facts;
}

}  // namespace

ScreenFacts GtkBackend::screen_facts() {
  ScreenFacts facts;
  for (const MonitorFacts& monitor : read_monitors()) {
    // GDK falls back to the full monitor when the work area is unknown; an
    // empty one is treated as unreadable.
    std::optional<PhysicalRect> work_area;
    if (monitor.work_area.width > 0 && monitor.work_area.height > 0) work_area = monitor.work_area;
    facts.monitors.push_back(
        MonitorInfo{monitor.bounds, work_area, static_cast<double>(monitor.scale)});
  }
  // Under X11 the window manager draws the frame of a decorated window; it
  // tells its size before mapping when asked (frame_extents.cpp). Without a
  // window manager or an answer the frame stays absent and the content alone
  // is centred.
  facts.frame = request_frame_extents();
  return facts;
}

std::vector<shell::MonitorDescription> GtkBackend::monitors() {
  std::vector<shell::MonitorDescription> descriptions;
  for (const MonitorFacts& monitor : read_monitors()) {
    shell::MonitorDescription description;
    if (const char* model = gdk_monitor_get_model(monitor.monitor)) description.name = model;
    description.bounds = monitor.bounds;
    description.work_area = monitor.work_area;
    description.scale_factor = monitor.scale;
    descriptions.push_back(std::move(description));
  }
  return descriptions;
}

std::optional<shell::PhysicalPosition> GtkBackend::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const double scale = monitor != nullptr ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
  return shell::PhysicalPosition{x * scale, y * scale};
}

}  // namespace ondrava::gtk
