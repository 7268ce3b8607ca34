#include "backends/win32/win32_backend.hpp"

// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "backends/win32/engine_loader.hpp"
#include "backends/win32/win32_text.hpp"
#include "content/local_request.hpp"
#include "shell/page_scripts.hpp"
#include "shell/platform_backend.hpp"
#include "shell/system.hpp"
#include "shell/system_services.hpp"
#include "window/engine_runtime.hpp"

namespace ondrava::shell {

std::unique_ptr<Backend> make_platform_backend() {
  return std::make_unique<win32::Win32Backend>();
}

}  // namespace ondrava::shell

namespace ondrava::win32 {

namespace {

std::string local_host() {
  return std::string(local_scheme_name) + ".localhost";
}

PhysicalRect rect_of(const RECT& rect) {
  return {static_cast<std::int32_t>(rect.left), static_cast<std::int32_t>(rect.top),
          static_cast<std::int32_t>(rect.right - rect.left),
          static_cast<std::int32_t>(rect.bottom - rect.top)};
}

std::string not_available(std::string_view what) {
  return std::string(what) + " is not available in the Windows program yet";
}

}  // namespace

Win32Backend::~Win32Backend() {
  for (auto& [id, window] : windows_) {
    release_window_icons(*window);
  }
  // The engine's objects go before the environments they came from.
  for (auto& [id, window] : windows_) window->view.reset();
  pending_environments_.clear();
  for (auto& [folder, environment] : environments_) environment->Release();
  for (IUnknown* environment : retired_environments_) environment->Release();
  if (com_joined_) OleUninitialize();
}

std::string Win32Backend::ipc_script() const {
  return shell::chrome_webview_ipc_script();
}

permissions::LocalOrigin Win32Backend::local_origin(shell::LocalScheme scheme) const {
  return {scheme == shell::LocalScheme::https ? "https" : "http", local_host()};
}

std::vector<permissions::LocalOrigin> Win32Backend::local_origins() const {
  return {{"http", local_host()}, {"https", local_host()}};
}

void Win32Backend::prepare_engine_runtime(const EngineInstall& install) {
  // The engine's loader finds a fixed runtime through this variable; one the
  // user already set wins.
  if (auto folder = shell::fixed_runtime_folder(install, system::executable_dir())) {
    system::set_environment_if_unset(shell::fixed_runtime_variable, folder->utf8());
  }
}

Result<void> Win32Backend::create_event_loop() {
  if (loop_created_) return fail("the event loop has already been created");
  // Before the first window: sizes at 125 % and 150 % depend on it.
  make_process_dpi_aware();
  // Makes sure this thread has a message queue before anything posts to it.
  MSG message;
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  register_for_restart_after_update();
  loop_created_ = true;
  return {};
}

Result<int> Win32Backend::run_event_loop(shell::ShellEvents& events) {
  if (!loop_created_) return fail("the event loop has not been created");
  events_ = &events;
  if (auto started = events.on_loop_started(); !started) {
    events_ = nullptr;
    return std::unexpected(started.error());
  }
  for (;;) {
    auto pumped = pump_one_message();
    if (!pumped || *pumped) {
      events_ = nullptr;
      if (!pumped) return std::unexpected(pumped.error());
      return **pumped;
    }
  }
}

Result<std::optional<int>> pump_one_message() {
  MSG message;
  const BOOL got = GetMessageW(&message, nullptr, 0, 0);
  if (got == 0) return static_cast<int>(message.wParam);
  if (got == -1) return fail("reading the message queue failed: " + os_error_text(GetLastError()));
  if (notice_bar_key(&message)) return std::nullopt;
  TranslateMessage(&message);
  DispatchMessageW(&message);
  return std::nullopt;
}

void Win32Backend::quit(int status) {
  PostQuitMessage(status);
}

ScreenFacts Win32Backend::screen_facts() {
  return read_screen_facts();
}

std::vector<shell::MonitorDescription> Win32Backend::monitors() {
  return read_monitors();
}

std::optional<shell::PhysicalPosition> Win32Backend::cursor_position() {
  POINT point;
  if (!GetCursorPos(&point)) return std::nullopt;
  return shell::PhysicalPosition{static_cast<double>(point.x), static_cast<double>(point.y)};
}

Result<void> Win32Backend::create_window(shell::WindowId id, const shell::WindowSpec& window_spec) {
  if (!loop_created_) return fail("the event loop has not been created");
  if (windows_.contains(id)) return fail("window " + std::to_string(id) + " already exists");

  // The runtime is looked for before any window exists, so that nothing but
  // the dialog is on screen when there is none.
  auto runtime = find_engine_runtime();
  if (!runtime) {
    show_missing_runtime_dialog();
    return fail(std::string(missing_engine_error));
  }
  if (auto joined = join_com(); !joined) return joined;

  auto window = std::make_unique<NativeWindow>();
  window->backend = this;
  window->id = id;
  window->view_spec = window_spec.webview;
  NativeWindow& native = *window;
  windows_.emplace(id, std::move(window));
  // Destroys the window again on any failure below: no partial window stays.
  auto abandon = [&](Error error) -> Result<void> {
    if (NativeWindow* left = find_window(id); left != nullptr && left->window != nullptr) {
      DestroyWindow(left->window);
    }
    if (auto entry = windows_.find(id); entry != windows_.end()) {
      entry->second->view.reset();
      release_window_icons(*entry->second);
      windows_.erase(entry);
    }
    return std::unexpected(std::move(error));
  };

  if (auto created = create_main_window(native, window_spec); !created)
    return abandon(created.error());
  publish_main_window(native.window);
  if (auto hosted = create_host_window(native); !hosted) return abandon(hosted.error());
  if (window_spec.attributes.visible_at_start) {
    int show = window_spec.attributes.maximized_at_start ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    if (!window_spec.attributes.focused_at_start || !window_spec.attributes.focusable) {
      show = window_spec.attributes.maximized_at_start ? SW_SHOWMAXIMIZED : SW_SHOWNOACTIVATE;
    }
    ShowWindow(native.window, show);
    UpdateWindow(native.window);
    if (window_spec.attributes.focused_at_start && window_spec.attributes.focusable) {
      SetForegroundWindow(native.window);
      SetFocus(native.host);
    }
  }

  auto environment = profile_environment(*runtime, window_spec.webview);
  // The user may have closed the window while the engine worked: `native` is
  // gone then.
  if (find_window(id) == nullptr) return closed_during_set_up(id);
  if (!environment) return abandon(environment.error());
  native.environment = *environment;
  install_page_recovery(native);
  auto viewed =
      create_engine_view(native, native.environment, window_spec.webview, local_origins());
  if (find_window(id) == nullptr) return closed_during_set_up(id);
  if (!viewed) return abandon(viewed.error());
  watch_engine_updates(native);
  native.announced = true;
  return {};
}

Result<void> Win32Backend::join_com() {
  if (com_joined_) return {};
  const HRESULT joined = OleInitialize(nullptr);
  if (FAILED(joined)) return fail("could not join a COM apartment: " + hresult_text(joined));
  com_joined_ = true;
  return {};
}

namespace {

// Web views of one profile folder share an environment.
std::wstring profile_key(const shell::WebViewSpec& view_spec) {
  return view_spec.profile_dir ? view_spec.profile_dir->native() : std::wstring();
}

}  // namespace

void Win32Backend::prepare_first_load(const shell::WebViewSpec& view_spec) {
  // The engine starts its browser process while the window is made. Without
  // a runtime nothing starts: create_window shows the dialog before anything
  // else. A failure here is met again, and reported, when the window asks.
  auto runtime = find_engine_runtime();
  if (!runtime || !join_com()) return;
  const std::wstring folder = profile_key(view_spec);
  {
    std::lock_guard lock(environments_lock_);
    if (environments_.contains(folder) || pending_environments_.contains(folder)) return;
  }
  auto begun = begin_engine_environment(*runtime, view_spec);
  if (!begun) return;
  std::lock_guard lock(environments_lock_);
  pending_environments_.emplace(folder, std::move(*begun));
}

Result<IUnknown*> Win32Backend::profile_environment(const EngineRuntime& runtime,
                                                    const shell::WebViewSpec& view_spec) {
  const std::wstring folder = profile_key(view_spec);
  std::unique_ptr<PendingEnvironment> pending;
  {
    std::lock_guard lock(environments_lock_);
    if (auto known = environments_.find(folder); known != environments_.end()) return known->second;
    if (auto begun = pending_environments_.find(folder); begun != pending_environments_.end()) {
      pending = std::move(begun->second);
      pending_environments_.erase(begun);
    }
  }
  auto created = pending ? pending->finish() : create_engine_environment(runtime, view_spec);
  if (!created) return created;
  // Another window of the profile may have made one while this one waited.
  std::lock_guard lock(environments_lock_);
  auto [entry, added] = environments_.try_emplace(folder, *created);
  if (!added) (*created)->Release();
  return entry->second;
}

Result<void> Win32Backend::set_up_web_view_again(NativeWindow& window, const std::string& url,
                                                 EngineEnvironment environment) {
  const shell::WindowId id = window.id;
  if (window.host == nullptr) return fail("the web view's host window is gone");
  discard_engine_view(window);
  shell::WebViewSpec view_spec = window.view_spec;
  view_spec.start_url = url;
  if (environment == EngineEnvironment::replace || window.environment == nullptr) {
    // The environment of a browser process that exited makes nothing more:
    // the window (and any other of the same profile) gets a new one.
    {
      std::lock_guard lock(environments_lock_);
      if (auto known = environments_.find(profile_key(view_spec)); known != environments_.end()) {
        // Other windows may still hold it: it is released at the end.
        if (known->second == window.environment) {
          retired_environments_.push_back(known->second);
          environments_.erase(known);
        }
      }
    }
    window.environment = nullptr;
    auto runtime = find_engine_runtime();
    if (!runtime) return fail(std::string(missing_engine_error));
    auto created = profile_environment(*runtime, view_spec);
    // As at start, the user may have closed the window while the engine
    // worked; the shell has heard of it from window_destroyed then.
    NativeWindow* still = find_window(id);
    if (still == nullptr) return {};
    if (!created) return std::unexpected(created.error());
    still->environment = *created;
  }
  NativeWindow* still = find_window(id);
  if (still == nullptr) return {};
  auto viewed = create_engine_view(*still, still->environment, view_spec, local_origins());
  still = find_window(id);
  if (still == nullptr) return {};
  if (viewed) watch_engine_updates(*still);
  return viewed;
}

Result<void> Win32Backend::closed_during_set_up(shell::WindowId id) {
  // Not a failure: the shell hears of the window's end as of any close.
  if (events_ != nullptr) events_->on_window_destroyed(id);
  return {};
}

NativeWindow* Win32Backend::find_window(shell::WindowId id) {
  auto entry = windows_.find(id);
  return entry == windows_.end() ? nullptr : entry->second.get();
}

std::vector<shell::WindowId> Win32Backend::window_ids() const {
  std::vector<shell::WindowId> ids;
  for (const auto& [id, window] : windows_) ids.push_back(id);
  return ids;
}

void Win32Backend::close_web_view(NativeWindow& window) {
  if (!window.view && window.host == nullptr) return;
  window.view.reset();
  if (window.host != nullptr) DestroyWindow(window.host);  // clears window.host
  if (window.announced && events_ != nullptr) events_->on_webview_destroyed(window.id);
}

void Win32Backend::window_destroyed(NativeWindow& window) {
  const shell::WindowId id = window.id;
  const bool announced = window.announced;
  window.view.reset();
  release_window_icons(window);
  windows_.erase(id);
  // A window abandoned during its creation is reported by the failure.
  if (announced && events_ != nullptr) events_->on_window_destroyed(id);
}

Result<shell::WindowState> Win32Backend::window_state(shell::WindowId id) {
  NativeWindow* window = find_window(id);
  if (window == nullptr || window->window == nullptr) {
    return fail("window " + std::to_string(id) + " does not exist");
  }
  HWND handle = window->window;
  shell::WindowState state;
  RECT outer{};
  GetWindowRect(handle, &outer);
  state.outer = rect_of(outer);
  RECT client{};
  GetClientRect(handle, &client);
  POINT origin{0, 0};
  ClientToScreen(handle, &origin);
  state.inner = {static_cast<std::int32_t>(origin.x), static_cast<std::int32_t>(origin.y),
                 static_cast<std::int32_t>(client.right), static_cast<std::int32_t>(client.bottom)};
  state.scale_factor = window_dpi(handle) / default_dpi;
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
  const auto extended_style = static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_EXSTYLE));
  state.minimized = IsIconic(handle) != 0;
  state.maximized = IsZoomed(handle) != 0;
  state.focused = GetForegroundWindow() == handle;
  state.decorated = (style & WS_CAPTION) == WS_CAPTION;
  state.resizable = (style & WS_THICKFRAME) != 0;
  state.maximizable = (style & WS_MAXIMIZEBOX) != 0;
  state.minimizable = (style & WS_MINIMIZEBOX) != 0;
  state.closable = window->attributes.closable;
  state.visible = IsWindowVisible(handle) != 0;
  state.enabled = IsWindowEnabled(handle) != 0;
  state.always_on_top = (extended_style & WS_EX_TOPMOST) != 0;
  const int length = GetWindowTextLengthW(handle);
  std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(handle, title.data(), length + 1)));
  state.title = to_utf8(title);
  state.theme = window->attributes.theme.value_or(Theme::light);
  return state;
}

Result<void> Win32Backend::toggle_maximize(shell::WindowId id) {
  NativeWindow* window = find_window(id);
  if (window == nullptr || window->window == nullptr) {
    return fail("window " + std::to_string(id) + " does not exist");
  }
  ShowWindow(window->window, IsZoomed(window->window) ? SW_RESTORE : SW_MAXIMIZE);
  return {};
}

void Win32Backend::evaluate_script(shell::WindowId id, std::string script) {
  if (NativeWindow* window = find_window(id); window != nullptr) run_engine_script(*window, script);
}

// The engine asks the user itself, remembers the answer in the profile and
// refuses frames of other origins that were not delegated the feature, so
// this backend reports no request and has none to decide or to ask about.
void Win32Backend::decide_permission(shell::WindowId, shell::PermissionRequestId,
                                     shell::PermissionAnswer) {}

void Win32Backend::show_permission_bar(shell::WindowId,
                                       const std::optional<shell::PermissionBarView>&) {}

Result<void> Win32Backend::popup_menu(shell::WindowId, const shell::MenuItemView&,
                                      std::optional<shell::PhysicalPosition>) {
  return fail(not_available("a pop-up menu"));
}

Result<void> Win32Backend::set_window_menu(shell::WindowId,
                                           const std::optional<shell::MenuItemView>&) {
  return fail(not_available("a window menu"));
}

Result<shell::DecodedImage> Win32Backend::decode_image(std::span<const std::uint8_t>) {
  return fail(not_available("decoding an image"));
}

}  // namespace ondrava::win32
