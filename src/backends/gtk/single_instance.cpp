// One program per user: the desktop's application identity on the session bus
// (the reverse-DNS identifier as a well-known name, with the freedesktop
// Application interface's Activate on the matching object path), and a lock
// file in the profile folder for when there is no session bus to meet on.

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <unistd.h>

#include "backends/gtk/glib_errors.hpp"
#include "backends/gtk/gtk_backend.hpp"

namespace ondrava::gtk {

struct InstanceState {
  GDBusConnection* bus = nullptr;
  unsigned int registration = 0;
  int profile_lock = -1;
  // Of the last start handed over, for focus-stealing rules: the X11
  // start-up id and the Wayland activation token.
  std::string startup_id;
  std::string activation_token;
};

void destroy_instance_state(InstanceState* state) {
  if (state == nullptr) return;
  if (state->bus != nullptr) {
    if (state->registration != 0) {
      g_dbus_connection_unregister_object(state->bus, state->registration);
    }
    g_object_unref(state->bus);
  }
  if (state->profile_lock >= 0) close(state->profile_lock);
  delete state;
}

namespace {

constexpr const char* application_interface = "org.freedesktop.Application";
constexpr const char* introspection_xml =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";

// The path the desktop derives from the identifier: dots become slashes, and
// a dash, which a path may not hold, an underscore.
std::string object_path_for(const std::string& identifier) {
  std::string path = "/" + identifier;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

void on_method_call(GDBusConnection* /*connection*/, const char* /*sender*/, const char* /*path*/,
                    const char* /*interface*/, const char* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  if (std::strcmp(method, "Activate") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "unknown method");
    return;
  }
  GVariant* platform_data = nullptr;
  g_variant_get(parameters, "(@a{sv})", &platform_data);
  const char* startup_id = nullptr;
  if (!g_variant_lookup(platform_data, "desktop-startup-id", "&s", &startup_id)) {
    startup_id = nullptr;
  }
  const char* activation_token = nullptr;
  if (!g_variant_lookup(platform_data, "activation-token", "&s", &activation_token)) {
    activation_token = nullptr;
  }
  backend->handle_start_handed_over(startup_id != nullptr ? startup_id : "",
                                    activation_token != nullptr ? activation_token : "");
  g_variant_unref(platform_data);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable application_vtable = {on_method_call, nullptr, nullptr, {}};

enum class LockResult { taken, held_elsewhere };

Result<LockResult> take_profile_lock(const FilePath& folder, int& descriptor) {
  const std::string path = folder.native();
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
    const int error = errno;
    return fail("cannot create the profile folder " + path + ": " + std::strerror(error));
  }
  const std::string lock_path = (folder / "instance.lock").native();
  const int opened = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (opened < 0) {
    const int error = errno;
    return fail("cannot open " + lock_path + ": " + std::strerror(error));
  }
  if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(opened);
    if (error == EWOULDBLOCK) return LockResult::held_elsewhere;
    return fail("cannot lock " + lock_path + ": " + std::strerror(error));
  }
  descriptor = opened;
  return LockResult::taken;
}

// What the desktop gave this start to prove the user asked for it, passed on
// so that the program that runs may come forward with it. GTK has not read
// the environment yet: that happens when it opens the display.
GVariant* activate_parameters() {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [variable, key] : {std::pair{"DESKTOP_STARTUP_ID", "desktop-startup-id"},
                                      std::pair{"XDG_ACTIVATION_TOKEN", "activation-token"}}) {
    const char* value = g_getenv(variable);
    if (value != nullptr && *value != '\0' && g_utf8_validate(value, -1, nullptr)) {
      g_variant_builder_add(&builder, "{sv}", key, g_variant_new_string(value));
    }
  }
  return g_variant_new("(a{sv})", &builder);
}

}  // namespace

Result<shell::InstanceOutcome> GtkBackend::claim_instance(const shell::InstanceRequest& request) {
  application_id_ = request.identifier;
  auto state = std::unique_ptr<InstanceState, void (*)(InstanceState*)>(new InstanceState,
                                                                        &destroy_instance_state);
  std::string no_bus_reason;
  GError* error = nullptr;
  if (!g_dbus_is_name(request.identifier.c_str()) ||
      g_dbus_is_unique_name(request.identifier.c_str())) {
    no_bus_reason = "the identifier is not a bus name";
  } else if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
    state->bus = bus;
  } else {
    no_bus_reason = take_gerror(error, "no session bus").description;
  }

  if (state->bus != nullptr) {
    const std::string path = object_path_for(request.identifier);
    // Registered before the name is asked for, so that no start handed over
    // finds the name without the object. Calls wait in the main context until
    // the loop runs; a start that comes meanwhile waits for its answer.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml, nullptr);
    state->registration = g_dbus_connection_register_object(
        state->bus, path.c_str(), node->interfaces[0], &application_vtable, this, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (state->registration == 0) {
      return std::unexpected(take_gerror(error, "cannot offer the program on the session bus"));
    }
    // A program that ends between our request and our call leaves the name
    // free again: ask once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
      GVariant* reply = g_dbus_connection_call_sync(
          state->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", request.identifier.c_str(), 4u /* DO_NOT_QUEUE */),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
      if (reply == nullptr) {
        return std::unexpected(
            take_gerror(error, "cannot ask the session bus for the program's name"));
      }
      guint32 answer = 0;
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
      if (answer == 1 /* PRIMARY_OWNER */ || answer == 4 /* ALREADY_OWNER */) break;

      GVariant* activated = g_dbus_connection_call_sync(
          state->bus, request.identifier.c_str(), path.c_str(), application_interface, "Activate",
          activate_parameters(), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
          static_cast<int>(request.answer_wait.count()), nullptr, &error);
      if (activated != nullptr) {
        g_variant_unref(activated);
        return shell::InstanceOutcome{shell::InstanceClaim::handed_over, {}};
      }
      const bool owner_gone = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                              g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
      if (!owner_gone || attempt == 1) {
        const bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                               g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                               g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT);
        std::string detail = take_gerror(error, "its answer").description;
        return shell::InstanceOutcome{shell::InstanceClaim::not_answering,
                                      timed_out ? std::string() : std::move(detail)};
      }
      g_clear_error(&error);
    }
  }

  if (request.profile_dir) {
    auto locked = take_profile_lock(*request.profile_dir, state->profile_lock);
    if (!locked) return std::unexpected(locked.error());
    if (*locked == LockResult::held_elsewhere) {
      return shell::InstanceOutcome{
          shell::InstanceClaim::profile_in_use,
          no_bus_reason.empty() ? "it is not on this session bus" : no_bus_reason};
    }
  }
  instance_ = std::move(state);
  return shell::InstanceOutcome{shell::InstanceClaim::first, {}};
}

void GtkBackend::handle_start_handed_over(std::string startup_id, std::string activation_token) {
  if (instance_) {
    instance_->startup_id = std::move(startup_id);
    instance_->activation_token = std::move(activation_token);
  }
  if (events_ != nullptr) events_->on_start_handed_over();
}

void GtkBackend::present_window(shell::WindowId id) {
  NativeWindow* window = find_window(id);
  if (window == nullptr || window->window == nullptr) return;
  GtkWindow* native = GTK_WINDOW(window->window);
  gtk_window_deiconify(native);
  GdkDisplay* display = gtk_widget_get_display(window->window);
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    // A compositor brings a window forward only for a token it gave out for
    // the user's action; GDK spends the token on the next focus request.
    std::string token;
    if (instance_) {
      token = !instance_->activation_token.empty() ? std::move(instance_->activation_token)
                                                   : std::move(instance_->startup_id);
      instance_->activation_token.clear();
      instance_->startup_id.clear();
    }
    if (!token.empty()) gdk_wayland_display_set_startup_notification_id(display, token.c_str());
    gtk_window_present_with_time(native, GDK_CURRENT_TIME);
    return;
  }
  if (instance_ && !instance_->startup_id.empty()) {
    // Carries the later start's time stamp, which the window manager weighs
    // against the user's last action elsewhere.
    gtk_window_set_startup_id(native, instance_->startup_id.c_str());
    instance_->startup_id.clear();
    return;
  }
  guint32 time_stamp = GDK_CURRENT_TIME;
  GdkWindow* surface = gtk_widget_get_window(window->window);
  // Without a start-up id the request is the program's own; the server's time
  // tells the window manager it is current rather than decades old.
  if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) {
    time_stamp = gdk_x11_get_server_time(surface);
  }
  gtk_window_present_with_time(native, time_stamp);
}

}  // namespace ondrava::gtk
