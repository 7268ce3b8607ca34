#pragma once

// A backend without a screen: records every call the shell makes and lets a
// test play the platform's part (page messages, local requests, drops, window
// destruction, screen facts, failures).

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.hpp"

namespace ondrava::shell::testing {

struct CreatedWindow {
  WindowId id = 0;
  WindowSpec window_spec;
};

struct EvaluatedScript {
  WindowId window = 0;
  std::string script;
};

class RecordingBackend final : public Backend {
 public:
  RecordingBackend();

  // What the shell did, in order: one entry per call ("create_event_loop",
  // "create_window main", ...).
  // Mutable: the const queries are logged too.
  mutable std::vector<std::string> log;
  std::vector<CreatedWindow> created_windows;
  std::vector<EvaluatedScript> scripts;
  std::map<std::string, std::string> environment_set;
  std::vector<std::pair<WindowId, MenuItemView>> popups;
  std::map<WindowId, std::optional<MenuItemView>> window_menus;
  std::vector<WindowId> toggled;
  std::optional<int> quit_status;

  // What the platform reports.
  std::vector<std::string> arguments = {"ondrava-manager"};
  std::optional<std::filesystem::path> exe_dir = std::filesystem::path("/opt/ondrava");
  std::map<std::string, std::string> existing_environment;
  std::map<UserDirectory, std::filesystem::path> directories;
  ScreenFacts screen;
  std::vector<MonitorDescription> monitor_list;
  std::optional<PhysicalPosition> cursor;
  std::map<WindowId, WindowState> states;
  bool https_local_origin_counts = true;

  // Failures to inject.
  std::optional<std::string> fail_create_event_loop;
  std::optional<std::string> fail_create_window;
  std::optional<std::string> fail_decode;

  // Runs inside run_event_loop after on_loop_started succeeded; the loop ends
  // when it returns (with the quit status, or 0 when quit was not called).
  std::function<void(ShellEvents&)> while_running;

  // The document each window shows; a window gets its first one when it is
  // created.
  std::map<WindowId, DocumentId> documents;

  // Plays a navigation: the window shows a new document, which the shell is
  // told of. Returns its id.
  DocumentId navigate(WindowId window);
  // Plays a page: the message arrives as the engine would deliver it, from
  // the document the window shows now.
  void post(WindowId window, std::string body, std::string document_url,
            bool from_top_level_document = true);
  // The same from a given document, which may be gone already.
  void post_from(WindowId window, DocumentId document, std::string body, std::string document_url);
  // The last script evaluated in `window`, or empty.
  std::string last_script(WindowId window) const;
  ShellEvents* events() const { return events_; }

  std::string ipc_script() const override;
  std::string local_origin(bool https) const override;
  std::vector<permissions::LocalOrigin> local_origins() const override;
  std::vector<std::string> command_line_arguments() const override;
  std::optional<std::filesystem::path> executable_dir() const override;
  void set_environment_if_unset(std::string_view name, std::string_view value) override;
  std::optional<std::filesystem::path> user_directory(UserDirectory which) const override;
  Result<void> create_event_loop() override;
  Result<int> run_event_loop(ShellEvents& events) override;
  void quit(int status) override;
  ScreenFacts screen_facts() override;
  std::vector<MonitorDescription> monitors() override;
  std::optional<PhysicalPosition> cursor_position() override;
  Result<void> create_window(WindowId id, const WindowSpec& window_spec) override;
  Result<WindowState> window_state(WindowId id) override;
  Result<void> toggle_maximize(WindowId id) override;
  void evaluate_script(WindowId id, std::string script) override;
  Result<void> popup_menu(WindowId id, const MenuItemView& menu,
                          std::optional<PhysicalPosition> at) override;
  Result<void> set_window_menu(WindowId id, const std::optional<MenuItemView>& menu) override;
  Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) override;

 private:
  ShellEvents* events_ = nullptr;
  DocumentId next_document_ = 1;
};

// Decodes the test picture format of decode_image: "RGBA" + width + height
// (one byte each) + width x height x 4 bytes.
std::vector<std::uint8_t> encode_test_picture(std::uint8_t width, std::uint8_t height,
                                              std::uint8_t fill);

}  // namespace ondrava::shell::testing
