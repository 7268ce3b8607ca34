#pragma once

#include <optional>
#include <vector>

#include "descriptor/icon_image.hpp"

namespace ondrava {

// The window icon generated at build time from the first image of the
// product's .ico file.
std::optional<IconImage> compiled_window_icon();

// Larger images of the same file, smallest first, for screens at a higher
// scale and for task switchers. Empty where the executable's icon group
// already carries them for the platform to load (Windows).
std::vector<IconImage> compiled_larger_window_icons();

}  // namespace ondrava
