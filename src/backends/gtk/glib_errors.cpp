/*
 * Keeps the GLib calls that drop object references and free errors out of the headers.
 */
#include "backends/gtk/glib_errors.hpp"

#include <string>

#include <glib-object.h>

#include "backends/gtk/gobject_ref.hpp"

namespace ondrava::gtk {

// Needs a non-null object; GObjectRef::reset checks before calling.
void release_gobject(void* object) {
  g_object_unref(object);
}

Error take_gerror(GError* error, std::string_view what) {
  std::string description(what);
  if (error != nullptr) {
    description += ": ";
    description += error->message != nullptr ? error->message : "unknown error";
    // Freed only now, since the message copied above belongs to it.
    g_error_free(error);
  } else {
    description += ": the platform gave no reason";
  }
  return Error{std::move(description)};
}

}  // namespace ondrava::gtk
