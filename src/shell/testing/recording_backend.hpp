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
#include "shell/system_services.hpp"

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
  std::vector<EngineInstall> engine_installs;  // one per prepare_engine_runtime
  std::vector<WebViewSpec> prepared_loads;     // one per prepare_first_load
  std::vector<std::pair<WindowId, MenuItemView>> popups;
  std::map<WindowId, std::optional<MenuItemView>> window_menus;
  std::vector<WindowId> toggled;
  std::optional<int> quit_status;
  std::vector<InstanceRequest> instance_requests;  // one per claim_instance
  std::vector<WindowId> presented;
  struct Decision {
    WindowId window;
    PermissionRequestId request;
    PermissionAnswer answer;
    friend bool operator==(const Decision&, const Decision&) = default;
  };
  std::vector<Decision> permission_decisions;
  std::map<WindowId, std::optional<PermissionBarView>> permission_bars;

  // What the platform reports.
  ScreenFacts screen;
  std::vector<MonitorDescription> monitor_list;
  std::optional<PhysicalPosition> cursor;
  std::map<WindowId, WindowState> states;
  bool https_local_origin_counts = true;

  // What claim_instance finds, or the error it fails with.
  InstanceOutcome instance_outcome;
  std::optional<std::string> fail_claim_instance;

  // Failures to inject.
  std::optional<std::string> fail_create_event_loop;
  std::optional<std::string> fail_create_window;
  std::optional<std::string> fail_decode;
  // What decode_image hands back whatever the bytes, in place of the test format.
  std::optional<DecodedImage> decode_result;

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
  permissions::LocalOrigin local_origin(LocalScheme scheme) const override;
  std::vector<permissions::LocalOrigin> local_origins() const override;
  void prepare_engine_runtime(const EngineInstall& install) override;
  Result<InstanceOutcome> claim_instance(const InstanceRequest& request) override;
  Result<void> create_event_loop() override;
  void prepare_first_load(const WebViewSpec& view_spec) override;
  Result<int> run_event_loop(ShellEvents& events) override;
  void quit(int status) override;
  ScreenFacts screen_facts() override;
  std::vector<MonitorDescription> monitors() override;
  std::optional<PhysicalPosition> cursor_position() override;
  Result<void> create_window(WindowId id, const WindowSpec& window_spec) override;
  Result<WindowState> window_state(WindowId id) override;
  Result<void> toggle_maximize(WindowId id) override;
  void present_window(WindowId id) override;
  void decide_permission(WindowId id, PermissionRequestId request,
                         PermissionAnswer answer) override;
  void show_permission_bar(WindowId id, const std::optional<PermissionBarView>& bar) override;
  void evaluate_script(WindowId id, std::string script) override;
  Result<void> popup_menu(WindowId id, const MenuItemView& menu,
                          std::optional<PhysicalPosition> at) override;
  Result<void> set_window_menu(WindowId id, const std::optional<MenuItemView>& menu) override;
  Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) override;

 private:
  ShellEvents* events_ = nullptr;
  DocumentId next_document_ = 1;
};

// The operating system as a test wants it: its own command line and folders.
// With a log, reading the command line is logged there (to see it in order
// with a backend's calls).
class FakeSystem final : public SystemServices {
 public:
  explicit FakeSystem(std::vector<std::string>* log = nullptr);

  std::vector<std::string> arguments = {"ondrava-manager"};
  std::map<UserDirectory, FilePath> directories;

  std::vector<std::string> command_line() const override;
  std::optional<FilePath> user_directory(UserDirectory which) const override;

 private:
  std::vector<std::string>* log_;
};

// Decodes the test picture format of decode_image: "RGBA" + width + height
// (one byte each) + width x height x 4 bytes.
std::vector<std::uint8_t> encode_test_picture(std::uint8_t width, std::uint8_t height,
                                              std::uint8_t fill);

}  // namespace ondrava::shell::testing
