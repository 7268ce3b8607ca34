#include "window/placement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <variant>

namespace ondrava {

namespace {

using Int32Limits = std::numeric_limits<std::int32_t>;

// Rounds to the nearest pixel and saturates, so that NaN, infinities and sizes
// beyond the 32-bit range from settings or the platform give a defined value.
std::int64_t to_pixels(double value) {
  if (std::isnan(value)) return 0;
  const double clamped = std::clamp(value, static_cast<double>(Int32Limits::min()),
                                    static_cast<double>(Int32Limits::max()));
  return std::llround(clamped);
}

std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(value, Int32Limits::min(), Int32Limits::max()));
}

double usable_scale(double scale_factor) {
  return std::isfinite(scale_factor) && scale_factor > 0 ? scale_factor : 1.0;
}

double clamp_to_limits(double value, const std::optional<double>& minimum,
                       const std::optional<double>& maximum) {
  if (minimum && value < *minimum) value = *minimum;
  if (maximum && value > *maximum) value = *maximum;
  return value;
}

const MonitorInfo* choose_monitor(const WindowAttributes& attributes, const ScreenFacts& screen) {
  for (const MonitorInfo& monitor : screen.monitors) {
    std::int64_t x = 0;
    std::int64_t y = 0;
    if (attributes.outer_position) {
      // The position is logical; the monitor's rectangle is physical, so the
      // position is read at the scale of the monitor it would land on.
      const double scale = usable_scale(monitor.scale_factor);
      x = to_pixels(attributes.outer_position->x * scale);
      y = to_pixels(attributes.outer_position->y * scale);
    }
    if (monitor.bounds.contains(saturate(x), saturate(y))) return &monitor;
  }
  return nullptr;
}

// The margin to fit within, or nothing when no fitting was asked for.
std::optional<WorkAreaMargin> fit_margin(const std::optional<WorkAreaFit>& fit) {
  if (!fit) return std::nullopt;
  if (const bool* flag = std::get_if<bool>(&*fit)) {
    return *flag ? std::optional<WorkAreaMargin>(WorkAreaMargin{}) : std::nullopt;
  }
  return std::get<WorkAreaMargin>(*fit);
}

struct Extent {
  std::int64_t content = 0;
  std::int64_t outer = 0;
};

// Shrinks the content by however much the outer size passes the limit.
bool fit_to_limit(Extent& extent, std::int64_t available, std::uint32_t margin) {
  const std::int64_t limit = std::max<std::int64_t>(0, available - margin);
  if (extent.outer <= limit) return false;
  extent.content = std::max<std::int64_t>(0, extent.content - (extent.outer - limit));
  extent.outer = limit;
  return true;
}

}  // namespace

WindowAttributes place_new_window(const WindowSettings& settings, WindowAttributes attributes,
                                  const ScreenFacts& screen) {
  const std::optional<WorkAreaMargin> margin = fit_margin(settings.fit_work_area);
  if (!settings.centered && !settings.fit_work_area) return attributes;

  const MonitorInfo* monitor = choose_monitor(attributes, screen);
  if (monitor == nullptr) return attributes;
  const double scale = usable_scale(monitor->scale_factor);

  // A size of 0 x 0 means none was given: 800 x 600 physical pixels then.
  LogicalSize logical = attributes.content_size;
  if (logical.width == 0 && logical.height == 0) {
    logical = LogicalSize{800.0 / scale, 600.0 / scale};
  }
  logical.width = clamp_to_limits(logical.width, attributes.min_width, attributes.max_width);
  logical.height = clamp_to_limits(logical.height, attributes.min_height, attributes.max_height);

  Extent horizontal{std::max<std::int64_t>(0, to_pixels(logical.width * scale)), 0};
  Extent vertical{std::max<std::int64_t>(0, to_pixels(logical.height * scale)), 0};
  horizontal.outer = horizontal.content;
  vertical.outer = vertical.content;
  // The bottom edge of the frame is left out, as the window system does when it
  // reports where a window of this content size starts.
  if (attributes.decorated && screen.frame) {
    horizontal.outer += std::int64_t{screen.frame->right} - screen.frame->left;
    vertical.outer += -std::int64_t{screen.frame->top};
  }

  const PhysicalRect area = monitor->work_area.value_or(monitor->bounds);
  if (margin) {
    if (fit_to_limit(horizontal, area.width, margin->width)) {
      logical.width = static_cast<double>(horizontal.content) / scale;
    }
    if (fit_to_limit(vertical, area.height, margin->height)) {
      logical.height = static_cast<double>(vertical.content) / scale;
    }
  }
  attributes.content_size = logical;

  if (settings.centered) {
    // Signed arithmetic that truncates toward zero: a window taller than the
    // work area gets a negative offset rather than being moved or shrunk.
    const std::int64_t left = area.left + (std::int64_t{area.width} - horizontal.outer) / 2;
    const std::int64_t top = area.top + (std::int64_t{area.height} - vertical.outer) / 2;
    attributes.outer_position = LogicalPosition{static_cast<double>(saturate(left)) / scale,
                                                static_cast<double>(saturate(top)) / scale};
  }
  return attributes;
}

}  // namespace ondrava
