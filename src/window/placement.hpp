#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "descriptor/window_settings.hpp"
#include "window/window_attributes.hpp"

namespace ondrava {

// A rectangle in physical pixels.
struct PhysicalRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool contains(std::int32_t x, std::int32_t y) const {
    return x >= left && y >= top && x < left + width && y < top + height;
  }
  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

struct MonitorInfo {
  PhysicalRect bounds;
  std::optional<PhysicalRect> work_area;  // absent when it cannot be read
  double scale_factor = 1.0;
};

// The frame that a decorated window adds around a content rectangle placed at
// the origin: left and top are zero or negative, right and bottom positive.
struct FrameInsets {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// What the platform told us about the screen, in the system's monitor order.
struct ScreenFacts {
  std::vector<MonitorInfo> monitors;
  std::optional<FrameInsets> frame;  // absent when the platform call failed
};

// Fills in the content size (after fitting to the work area) and the centred
// outer position. Run only when `centered` is set or `fit_work_area` is
// present; otherwise returns the attributes unchanged.
WindowAttributes place_new_window(const WindowSettings& settings, WindowAttributes attributes,
                                  const ScreenFacts& screen);

}  // namespace ondrava
