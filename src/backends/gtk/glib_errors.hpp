#pragma once

#include <string_view>

#include "support/result.hpp"

typedef struct _GError GError;

namespace ondrava::gtk {

// Turns a GError into an Error that says what failed and why, and frees it.
// A null error (a call that failed without saying why) is described as such.
Error take_gerror(GError* error, std::string_view what);

}  // namespace ondrava::gtk
