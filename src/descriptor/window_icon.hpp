#pragma once

#include <optional>

#include "descriptor/icon_image.hpp"

namespace ondrava {

// The window icon generated at build time from the first image of the
// product's .ico file.
std::optional<IconImage> compiled_window_icon();

}  // namespace ondrava
