#include "descriptor/window_icon.hpp"

namespace ondrava {

// Replaced by the generated icon once the icon tool exists.
std::optional<IconImage> compiled_window_icon() { return std::nullopt; }

}  // namespace ondrava
