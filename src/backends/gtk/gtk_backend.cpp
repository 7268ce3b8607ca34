#include "backends/gtk/gtk_backend.hpp"

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>

#include "shell/platform_backend.hpp"

namespace ondrava::shell {

std::unique_ptr<Backend> make_platform_backend() {
  return std::make_unique<gtk::GtkBackend>();
}

}  // namespace ondrava::shell

namespace ondrava::gtk {

namespace {

gboolean start_loop(gpointer data) {
  static_cast<GtkBackend*>(data)->finish_loop_start();
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkBackend::~GtkBackend() {
  // Windows still open belong to GTK; only our side of them is let go.
  while (!windows_.empty()) forget_window(windows_.begin()->second.get());
}

std::string GtkBackend::ipc_script() const {
  return page_ipc_script();
}

permissions::LocalOrigin GtkBackend::local_origin(shell::LocalScheme /*scheme*/) const {
  // A scheme of our own has no http/https variants on this engine.
  return {std::string(local_scheme_name), "localhost"};
}

std::vector<permissions::LocalOrigin> GtkBackend::local_origins() const {
  return {{std::string(local_scheme_name), "localhost"}};
}

// WebKitGTK is found by the dynamic linker; no install mode changes that.
void GtkBackend::prepare_engine_runtime(const EngineInstall& /*install*/) {}

Result<void> GtkBackend::create_event_loop() {
  if (loop_created_) return {};
  if (!gtk_init_check(nullptr, nullptr)) {
    std::string description = "cannot open the display";
    if (const char* display = g_getenv("DISPLAY"); display != nullptr && *display != '\0') {
      description += " \"";
      description += display;
      description += '"';
    } else if (const char* wayland = g_getenv("WAYLAND_DISPLAY"); wayland != nullptr) {
      description += " \"";
      description += wayland;
      description += '"';
    } else {
      description += ": neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    return fail(std::move(description));
  }
  loop_created_ = true;
  // Wayland compositors match each window of the program (dialogs too) to its
  // launcher, name and icon by the app id, which GTK takes from the program
  // name: there it is the identifier, the desktop file's name. X11 keeps the
  // executable's name as the window class that the entry's StartupWMClass names.
  if (!application_id_.empty() && GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) {
    g_set_prgname(application_id_.c_str());
  }
  return {};
}

Result<int> GtkBackend::run_event_loop(shell::ShellEvents& events) {
  if (!loop_created_) return fail("the event loop was not created before it was run");
  events_ = &events;
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, start_loop, this, nullptr);
  gtk_main();
  events_ = nullptr;
  if (loop_error_) return std::unexpected(*loop_error_);
  return exit_status_;
}

void GtkBackend::finish_loop_start() {
  if (events_ == nullptr) return;
  Result<void> started = events_->on_loop_started();
  if (!started) {
    loop_error_ = started.error();
    if (gtk_main_level() > 0) gtk_main_quit();
    return;
  }
  if (quit_requested_ && gtk_main_level() > 0) gtk_main_quit();
}

void GtkBackend::quit(int status) {
  exit_status_ = status;
  quit_requested_ = true;
  if (gtk_main_level() > 0) gtk_main_quit();
}

NativeWindow* GtkBackend::find_window(shell::WindowId id) {
  auto found = windows_.find(id);
  return found == windows_.end() ? nullptr : found->second.get();
}

NativeWindow* GtkBackend::find_window_by_web_view(const GtkWidget* web_view) {
  for (auto& [id, window] : windows_) {
    if (window->web_view == web_view && web_view != nullptr) return window.get();
  }
  return nullptr;
}

void GtkBackend::forget_window(NativeWindow* window) {
  window->browsing.reset();
  window->permissions.reset();
  if (window->drop_leave_source != 0) g_source_remove(window->drop_leave_source);
  if (window->script_flush_source != 0) g_source_remove(window->script_flush_source);
  if (window->web_view != nullptr) g_signal_handlers_disconnect_by_data(window->web_view, window);
  if (window->content_manager) {
    g_signal_handlers_disconnect_by_data(window->content_manager.get(), window);
  }
  if (window->window != nullptr) g_signal_handlers_disconnect_by_data(window->window, window);
  windows_.erase(window->id);
}

}  // namespace ondrava::gtk
