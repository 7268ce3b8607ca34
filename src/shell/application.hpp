#pragma once

// The window shell: owns the descriptor, creates the windows it names, serves
// local content and runs bridge calls through the permission table and the
// command groups.
//
// Threads: everything runs on the UI thread (the thread that called start),
// except check_call, which any thread may call.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "descriptor/app_descriptor.hpp"
#include "permissions/check_call.hpp"
#include "shell/backend.hpp"
#include "shell/command_group.hpp"
#include "shell/event_bus.hpp"
#include "shell/resources.hpp"
#include "shell/single_instance.hpp"
#include "shell/system_services.hpp"
#include "support/result.hpp"

namespace ondrava::shell {

// The shell's version, reported by the app group's shell_version command.
inline constexpr std::string_view shell_version_text = "1.0.0";

// The event a window's file drops are sent as, to that window's listeners.
inline constexpr std::string_view file_drop_event = "ondrava://file-drop";
// The event a chosen menu item is sent as, to the window it was chosen in.
inline constexpr std::string_view menu_event = "ondrava://menu";

// The remembered permission answers, in the profile folder.
inline constexpr std::string_view permission_answers_file = "permissions.tsv";
inline constexpr std::size_t max_permission_answers_size = PermissionStore::max_file_size;

// One window the shell created.
struct ShellWindow {
  WindowId id = 0;
  std::string label;
  bool local_https = false;
  std::string window_origin;
  bool webview_alive = true;
  bool dragging = false;  // a file drag has entered and not yet ended
  // The document the web view shows now; 0 until the backend reports one.
  DocumentId document = 0;
};

// A drop carries at most this many paths; the rest are cut, as a drag can
// carry any amount of text.
inline constexpr std::size_t max_dropped_paths = 4096;

// Data waiting for a page to fetch it through the data-channel group.
class ChannelQueue {
 public:
  static constexpr std::size_t max_pending = 1024;
  Result<std::uint64_t> push(WindowId window, DocumentId document, nlohmann::json data);
  // Only the document the data was queued for can take it, once.
  Result<nlohmann::json> take(WindowId window, DocumentId document, std::uint64_t id);
  // Drops the window's data: its web view is gone or shows another document.
  void forget_window(WindowId window);
  std::size_t size() const { return pending_.size(); }

 private:
  struct Entry {
    WindowId window;
    DocumentId document;
    nlohmann::json data;
  };
  std::map<std::uint64_t, Entry> pending_;
  std::uint64_t next_id_ = 1;
};

class MenuGroup;

class Application final : public ShellEvents {
 public:
  // The shell with default settings: draws the per-launch invocation key and
  // prepares the bridge script. Fails only if the OS gives no random bytes.
  static Result<std::unique_ptr<Application>> create_with_defaults();
  ~Application();

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Takes the descriptor and, in this order: lets the backend prepare its web
  // engine for the install mode, creates the event loop, registers the
  // built-in groups, records the command line, registers the data-channel
  // group and initialises every group with its settings. `system` must
  // outlive the application.
  Result<void> start(AppDescriptor descriptor, Backend& backend,
                     const SystemServices& system = platform_system());
  // Runs the loop; its exit status, or the error that stopped the start windows.
  // When the start was handed over to a program that already runs, returns the
  // start's exit status without a loop.
  Result<int> run();
  // Why this start ends before its loop, or goes on without its check for a
  // running copy, for standard error; empty when there is nothing to say.
  const std::string& start_message() const { return start_verdict_.message; }

  // ShellEvents.
  Result<void> on_loop_started() override;
  void on_document_changed(WindowId window, DocumentId document) override;
  void on_ipc_message(WindowId window, const IpcMessage& message) override;
  LocalResponse on_local_request(WindowId window, std::string_view url) override;
  void on_file_drop(WindowId window, const FileDropEvent& event) override;
  void on_menu_activated(WindowId window, std::uint64_t item_id) override;
  void on_webview_destroyed(WindowId window) override;
  void on_window_destroyed(WindowId window) override;
  void on_start_handed_over() override;
  void on_permission_request(WindowId window, const PagePermissionRequest& request) override;
  void on_permission_bar_answer(WindowId window, PermissionRequestId request,
                                PermissionAnswer answer) override;
  void on_notification_clicked(WindowId window) override;

  // Any thread: the table under its lock.
  std::optional<std::vector<const permissions::CommandGrant*>> check_call(
      std::string_view identifier, std::string_view window_label, std::string_view webview_label,
      const permissions::CallOrigin& origin) const;

  // For the groups. UI thread.
  const AppDescriptor& descriptor() const { return *descriptor_; }
  bool started() const { return descriptor_.has_value(); }
  Backend& backend() { return *backend_; }
  const SystemServices& system() const { return *system_; }
  ResourceTable& resources() { return resources_; }
  EventBus& events() { return events_; }
  ChannelQueue& channels() { return channels_; }
  const std::vector<ShellWindow>& windows() const { return windows_; }
  const ShellWindow* window(WindowId id) const;
  ShellWindow* window(WindowId id);
  const ShellWindow* window_by_label(std::string_view label) const;
  const std::vector<std::string>& command_line() const { return command_line_; }
  std::vector<std::string_view> group_names() const;
  const CommandGroup* group(std::string_view name) const;

  // Sends an event and delivers it to the page listeners that hear it.
  void emit(std::string_view event, const EventTarget& target, const nlohmann::json& payload);

  // The bridge script with this launch's key, as added to top-level documents.
  const std::string& bridge_script() const { return bridge_script_; }
  // The key itself is for the bridge script only; tests and the benchmark read
  // it to act as a page. Never log or show it.
  std::string_view invocation_key() const { return invocation_key_; }

 private:
  explicit Application(std::string invocation_key);

  Result<void> create_start_window(const WindowSettings& settings);
  // The web view a start window gets; needs no screen.
  Result<WebViewSpec> start_web_view(const WindowSettings& settings) const;
  std::optional<FilePath> profile_folder(const WindowSettings& settings) const;
  void open_permission_prompts(WindowId window, const std::optional<FilePath>& profile);
  void carry_out(WindowId window, PermissionCommands commands);
  void answer(WindowId window, std::string_view document_token, std::uint64_t callback,
              Result<nlohmann::json> result);
  void register_group(std::unique_ptr<CommandGroup> group);

  std::string invocation_key_;
  std::string bridge_script_;
  std::optional<AppDescriptor> descriptor_;
  Backend* backend_ = nullptr;
  const SystemServices* system_ = nullptr;

  mutable std::mutex permissions_lock_;

  std::vector<std::unique_ptr<CommandGroup>> groups_;
  MenuGroup* menus_ = nullptr;  // one of groups_
  std::vector<std::string_view> group_name_list_;
  std::vector<permissions::RegisteredGroup> registered_;

  std::vector<std::string> command_line_;
  StartVerdict start_verdict_;

  // Remembered permission answers, one store per profile folder (a private
  // window's own store is kept in memory only), and each window's prompts.
  // The file is read when a page first asks: a backend whose engine answers
  // pages itself never reports a request, and its windows read nothing.
  struct PermissionFile {
    enum class State { not_read, read, unreadable };
    std::optional<FilePath> path;
    State state = State::not_read;
    PermissionStore store;
  };
  static void read_permission_file(PermissionFile& file);
  std::map<std::string, std::unique_ptr<PermissionFile>> permission_files_;
  struct WindowPrompts {
    PermissionFile* file = nullptr;
    std::unique_ptr<PermissionPrompts> prompts;
  };
  std::map<WindowId, WindowPrompts> prompts_;
  std::vector<ShellWindow> windows_;
  WindowId next_window_id_ = 1;
  ResourceTable resources_;
  EventBus events_;
  ChannelQueue channels_;
};

}  // namespace ondrava::shell
