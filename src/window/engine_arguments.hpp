#pragma once

#include <string>

#include "descriptor/window_settings.hpp"

namespace ondrava {

// The web engine's additional command line for a window's web view.
std::string engine_argument_line(const WindowSettings& settings);

}  // namespace ondrava
