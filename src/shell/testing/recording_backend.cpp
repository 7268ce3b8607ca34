#include "shell/testing/recording_backend.hpp"

#include <algorithm>
#include <iterator>

#include "content/local_request.hpp"

namespace ondrava::shell::testing {

RecordingBackend::RecordingBackend() {
  screen.monitors.push_back({PhysicalRect{0, 0, 1920, 1080}, PhysicalRect{0, 0, 1920, 1040}, 1.0});
  screen.frame = FrameInsets{-8, -31, 8, 8};
  monitor_list.push_back({std::string("Primary"), PhysicalRect{0, 0, 1920, 1080},
                          PhysicalRect{0, 0, 1920, 1040}, 1.0});
}

FakeSystem::FakeSystem(std::vector<std::string>* log) : log_(log) {
  directories[UserDirectory::local_data] = "/home/user/.local/share";
  directories[UserDirectory::home] = "/home/user";
}

std::vector<std::string> FakeSystem::command_line() const {
  if (log_ != nullptr) log_->push_back("command_line");
  return arguments;
}

std::optional<FilePath> FakeSystem::user_directory(UserDirectory which) const {
  auto found = directories.find(which);
  if (found == directories.end()) return std::nullopt;
  return found->second;
}

DocumentId RecordingBackend::navigate(WindowId window) {
  DocumentId document = next_document_++;
  documents[window] = document;
  if (events_ != nullptr) events_->on_document_changed(window, document);
  return document;
}

void RecordingBackend::post(WindowId window, std::string body, std::string document_url,
                            bool from_top_level_document) {
  if (events_ == nullptr) return;
  auto shown = documents.find(window);
  DocumentId document = shown == documents.end() ? 0 : shown->second;
  events_->on_ipc_message(window, IpcMessage{std::move(body), document, std::move(document_url),
                                             from_top_level_document});
}

void RecordingBackend::post_from(WindowId window, DocumentId document, std::string body,
                                 std::string document_url) {
  if (events_ == nullptr) return;
  events_->on_ipc_message(window, IpcMessage{std::move(body), document, std::move(document_url)});
}

std::string RecordingBackend::last_script(WindowId window) const {
  for (auto entry = scripts.rbegin(); entry != scripts.rend(); ++entry) {
    if (entry->window == window) return entry->script;
  }
  return {};
}

std::string RecordingBackend::ipc_script() const {
  return "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s=> "
         "window.recording.postMessage(s) }) });";
}

permissions::LocalOrigin RecordingBackend::local_origin(LocalScheme scheme) const {
  return {scheme == LocalScheme::https ? "https" : "http",
          std::string(local_scheme_name) + ".localhost"};
}

std::vector<permissions::LocalOrigin> RecordingBackend::local_origins() const {
  std::vector<permissions::LocalOrigin> origins{
      {"http", std::string(local_scheme_name) + ".localhost"}};
  if (https_local_origin_counts) {
    origins.push_back({"https", std::string(local_scheme_name) + ".localhost"});
  }
  return origins;
}

void RecordingBackend::prepare_engine_runtime(const EngineInstall& install) {
  log.push_back("prepare_engine_runtime");
  engine_installs.push_back(install);
}

Result<InstanceOutcome> RecordingBackend::claim_instance(const InstanceRequest& request) {
  log.push_back("claim_instance");
  instance_requests.push_back(request);
  if (fail_claim_instance) return fail(*fail_claim_instance);
  return instance_outcome;
}

Result<void> RecordingBackend::create_event_loop() {
  log.push_back("create_event_loop");
  if (fail_create_event_loop) return fail(*fail_create_event_loop);
  return {};
}

void RecordingBackend::prepare_first_load(const WebViewSpec& view_spec) {
  log.push_back("prepare_first_load " + view_spec.start_url);
  prepared_loads.push_back(view_spec);
}

Result<int> RecordingBackend::run_event_loop(ShellEvents& events) {
  log.push_back("run_event_loop");
  events_ = &events;
  if (auto started = events.on_loop_started(); !started) return std::unexpected(started.error());
  if (while_running) while_running(events);
  return quit_status.value_or(0);
}

void RecordingBackend::quit(int status) {
  log.push_back("quit " + std::to_string(status));
  quit_status = status;
}

ScreenFacts RecordingBackend::screen_facts() {
  log.push_back("screen_facts");
  return screen;
}

std::vector<MonitorDescription> RecordingBackend::monitors() {
  return monitor_list;
}

std::optional<PhysicalPosition> RecordingBackend::cursor_position() {
  return cursor;
}

Result<void> RecordingBackend::create_window(WindowId id, const WindowSpec& window_spec) {
  log.push_back("create_window " + window_spec.label);
  if (fail_create_window) return fail(*fail_create_window);
  created_windows.push_back({id, window_spec});
  WindowState state;
  state.title = window_spec.attributes.title;
  state.inner =
      PhysicalRect{0, 0, static_cast<std::int32_t>(window_spec.attributes.content_size.width),
                   static_cast<std::int32_t>(window_spec.attributes.content_size.height)};
  state.outer = state.inner;
  states.emplace(id, state);
  navigate(id);
  return {};
}

Result<WindowState> RecordingBackend::window_state(WindowId id) {
  auto found = states.find(id);
  if (found == states.end()) return fail("no window " + std::to_string(id));
  return found->second;
}

Result<void> RecordingBackend::toggle_maximize(WindowId id) {
  auto found = states.find(id);
  if (found == states.end()) return fail("no window " + std::to_string(id));
  toggled.push_back(id);
  found->second.maximized = !found->second.maximized;
  return {};
}

void RecordingBackend::present_window(WindowId id) {
  presented.push_back(id);
}

void RecordingBackend::decide_permission(WindowId id, PermissionRequestId request,
                                         PermissionAnswer answer) {
  permission_decisions.push_back({id, request, answer});
}

void RecordingBackend::show_permission_bar(WindowId id,
                                           const std::optional<PermissionBarView>& bar) {
  permission_bars[id] = bar;
}

void RecordingBackend::evaluate_script(WindowId id, std::string script) {
  scripts.push_back({id, std::move(script)});
}

Result<void> RecordingBackend::popup_menu(WindowId id, const MenuItemView& menu,
                                          std::optional<PhysicalPosition>) {
  popups.emplace_back(id, menu);
  return {};
}

Result<void> RecordingBackend::set_window_menu(WindowId id,
                                               const std::optional<MenuItemView>& menu) {
  window_menus[id] = menu;
  return {};
}

Result<DecodedImage> RecordingBackend::decode_image(std::span<const std::uint8_t> bytes) {
  if (fail_decode) return fail(*fail_decode);
  if (decode_result) return *decode_result;
  if (bytes.size() < 6 || bytes[0] != 'R' || bytes[1] != 'G' || bytes[2] != 'B' ||
      bytes[3] != 'A') {
    return fail("not a picture in the test format");
  }
  DecodedImage image;
  image.width = bytes[4];
  image.height = bytes[5];
  if (bytes.size() != 6 + std::size_t{image.width} * image.height * 4) {
    return fail("truncated picture");
  }
  image.rgba.assign(bytes.begin() + 6, bytes.end());
  return image;
}

std::vector<std::uint8_t> encode_test_picture(std::uint8_t width, std::uint8_t height,
                                              std::uint8_t fill) {
  std::vector<std::uint8_t> bytes(6 + std::size_t{width} * height * 4, fill);
  const std::uint8_t header[] = {'R', 'G', 'B', 'A', width, height};
  std::copy(std::begin(header), std::end(header), bytes.begin());
  return bytes;
}

}  // namespace ondrava::shell::testing
