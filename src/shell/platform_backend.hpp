#pragma once

#include <memory>

#include "shell/backend.hpp"

namespace ondrava::shell {

// Made by the backend target linked into the executable (GTK on Linux, Win32
// on Windows). Creating it touches no display; create_event_loop does.
std::unique_ptr<Backend> make_platform_backend();

}  // namespace ondrava::shell
