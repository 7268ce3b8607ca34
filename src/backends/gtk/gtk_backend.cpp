#include "backends/gtk/gtk_backend.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "shell/platform_backend.hpp"

namespace ondrava::shell {

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<gtk::GtkBackend>(); }

}  // namespace ondrava::shell

namespace ondrava::gtk {

namespace {

std::optional<std::filesystem::path> path_from(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::filesystem::path(text);
}

std::optional<std::filesystem::path> special_dir(GUserDirectory which) {
  return path_from(g_get_user_special_dir(which));
}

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

std::string GtkBackend::local_origin(bool /*https*/) const {
  // A scheme of our own has no http/https variants on this engine.
  return std::string(local_scheme_name) + "://localhost";
}

std::vector<permissions::LocalOrigin> GtkBackend::local_origins() const {
  return {{std::string(local_scheme_name), "localhost"}};
}

std::vector<std::string> GtkBackend::command_line_arguments() const {
  // The kernel keeps the arguments as given, each ended by a NUL byte.
  // Read in blocks: GCC 12 warns falsely about stream iterators at -O2.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string text;
  char block[4096];
  while (file.read(block, sizeof block) || file.gcount() > 0) {
    text.append(block, static_cast<std::size_t>(file.gcount()));
  }
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    arguments.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

std::optional<std::filesystem::path> GtkBackend::executable_dir() const {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) return std::nullopt;
  return executable.parent_path();
}

void GtkBackend::set_environment_if_unset(std::string_view name, std::string_view value) {
  const std::string name_text(name);
  const std::string value_text(value);
  ::setenv(name_text.c_str(), value_text.c_str(), 0);
}

std::optional<std::filesystem::path> GtkBackend::user_directory(shell::UserDirectory which) const {
  using shell::UserDirectory;
  switch (which) {
    case UserDirectory::home: return path_from(g_get_home_dir());
    case UserDirectory::desktop: return special_dir(G_USER_DIRECTORY_DESKTOP);
    case UserDirectory::documents: return special_dir(G_USER_DIRECTORY_DOCUMENTS);
    case UserDirectory::downloads: return special_dir(G_USER_DIRECTORY_DOWNLOAD);
    case UserDirectory::music: return special_dir(G_USER_DIRECTORY_MUSIC);
    case UserDirectory::pictures: return special_dir(G_USER_DIRECTORY_PICTURES);
    case UserDirectory::videos: return special_dir(G_USER_DIRECTORY_VIDEOS);
    case UserDirectory::public_share: return special_dir(G_USER_DIRECTORY_PUBLIC_SHARE);
    case UserDirectory::templates: return special_dir(G_USER_DIRECTORY_TEMPLATES);
    case UserDirectory::cache: return path_from(g_get_user_cache_dir());
    case UserDirectory::config: return path_from(g_get_user_config_dir());
    // XDG has one per-user data folder; it serves for both.
    case UserDirectory::data:
    case UserDirectory::local_data: return path_from(g_get_user_data_dir());
    case UserDirectory::runtime: return path_from(g_get_user_runtime_dir());
    case UserDirectory::temp: return path_from(g_get_tmp_dir());
    case UserDirectory::fonts: {
      auto data = path_from(g_get_user_data_dir());
      if (!data) return std::nullopt;
      return *data / "fonts";
    }
    case UserDirectory::executable: {
      // XDG_BIN_HOME, or the folder the base directory layout suggests.
      if (auto bin = path_from(g_getenv("XDG_BIN_HOME"))) return bin;
      auto home = path_from(g_get_home_dir());
      if (!home) return std::nullopt;
      return *home / ".local" / "bin";
    }
  }
  return std::nullopt;
}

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
