#pragma once

// The Win32 + WebView2 backend. Private to this folder: only its own .cpp
// files include this header, and Win32 types appear here only by name.
//
// Threads: everything here runs on the UI thread, the one that called
// create_event_loop, which is also the thread of the single-threaded COM
// apartment the engine needs.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.hpp"
#include "shell/browsing/focus_order.hpp"
#include "shell/document_tokens.hpp"

struct HWND__;
struct HICON__;
struct IUnknown;

namespace ondrava::win32 {

namespace engine {
struct ICoreWebView2;
}

using WindowHandle = HWND__*;
using IconHandle = HICON__*;

class Win32Backend;
struct EngineRuntime;      // engine_loader.hpp
class PendingEnvironment;  // engine_loader.hpp

// Whether a web view set up again keeps the engine environment of its profile
// or needs another, its browser process being gone.
enum class EngineEnvironment { keep, replace };

// The program's running sign and its main window for later starts
// (single_instance.cpp).
struct InstanceState;
void destroy_instance_state(InstanceState* state);

// The engine's objects of one window (web_view.cpp).
struct EngineView;
struct EngineViewDeleter {
  void operator()(EngineView* view) const;
};

// What brings a window's page back after its engine process died or hung,
// with the "not responding" bar (page_recovery.cpp). Outlives the web view.
struct PageRecoveryState;
struct PageRecoveryDeleter {
  void operator()(PageRecoveryState* state) const;
};

// The offer to restart an updated engine, with its bar (engine_lifetime.cpp).
struct EngineLifetimeState;
struct EngineLifetimeDeleter {
  void operator()(EngineLifetimeState* state) const;
};

// One native window and what belongs to it. Owned by Win32Backend; the window
// procedure finds it through the window's user data.
struct NativeWindow {
  Win32Backend* backend = nullptr;
  shell::WindowId id = 0;
  WindowHandle window = nullptr;
  WindowHandle host = nullptr;  // the web view's host child; null once destroyed
  WindowAttributes attributes;  // logical sizes and limits, as created
  unsigned long style = 0;
  unsigned long extended_style = 0;
  unsigned int dpi = 96;            // the DPI the window's size was last computed for
  IconHandle small_icon = nullptr;  // made from the descriptor's window icon
  unsigned int small_icon_side = 0;
  IconHandle scaled_small_icon = nullptr;               // from the icon group, above 100 %
  IconHandle big_icon = nullptr;                        // from the icon group
  IUnknown* environment = nullptr;                      // the engine environment, once created
  std::unique_ptr<EngineView, EngineViewDeleter> view;  // null until created and once closed
  // Numbered at each ContentLoading, across the views recovery sets up, so that
  // no two documents the window showed share a number.
  shell::DocumentTokens documents;
  shell::WebViewSpec view_spec;  // as first set up; a dead view is set up again from it
  std::unique_ptr<PageRecoveryState, PageRecoveryDeleter> recovery;
  std::unique_ptr<EngineLifetimeState, EngineLifetimeDeleter> lifetime;
  bool announced = false;  // the shell hears of its destruction
  // The bar's button that had the keyboard when the window was deactivated;
  // it gets it back when the window is activated again.
  WindowHandle focused_button = nullptr;
};

class Win32Backend final : public shell::Backend {
 public:
  Win32Backend() = default;
  ~Win32Backend() override;

  std::string ipc_script() const override;
  permissions::LocalOrigin local_origin(shell::LocalScheme scheme) const override;
  std::vector<permissions::LocalOrigin> local_origins() const override;

  void prepare_engine_runtime(const EngineInstall& install) override;

  Result<shell::InstanceOutcome> claim_instance(const shell::InstanceRequest& request) override;
  Result<void> create_event_loop() override;
  void prepare_first_load(const shell::WebViewSpec& view_spec) override;
  Result<int> run_event_loop(shell::ShellEvents& events) override;
  void quit(int status) override;

  ScreenFacts screen_facts() override;
  std::vector<shell::MonitorDescription> monitors() override;
  std::optional<shell::PhysicalPosition> cursor_position() override;

  Result<void> create_window(shell::WindowId id, const shell::WindowSpec& window_spec) override;
  Result<shell::WindowState> window_state(shell::WindowId id) override;
  Result<void> toggle_maximize(shell::WindowId id) override;
  void present_window(shell::WindowId id) override;
  void decide_permission(shell::WindowId id, shell::PermissionRequestId request,
                         shell::PermissionAnswer answer) override;
  void show_permission_bar(shell::WindowId id,
                           const std::optional<shell::PermissionBarView>& bar) override;
  void evaluate_script(shell::WindowId id, std::string script) override;

  Result<void> popup_menu(shell::WindowId id, const shell::MenuItemView& menu,
                          std::optional<shell::PhysicalPosition> at) override;
  Result<void> set_window_menu(shell::WindowId id,
                               const std::optional<shell::MenuItemView>& menu) override;

  Result<shell::DecodedImage> decode_image(std::span<const std::uint8_t> bytes) override;

  // For the window procedure.
  void window_destroyed(NativeWindow& window);
  // A page's granted window.close(): the web view and its host window go,
  // the window stays.
  void close_web_view(NativeWindow& window);
  // A later start sent its message (see instance_message).
  void handle_start_handed_over();
  // The shell, while the loop runs; null otherwise.
  shell::ShellEvents* events() const { return events_; }
  // Null once the window is gone; a wait for the engine may outlive it.
  NativeWindow* find_window(shell::WindowId id);
  std::vector<shell::WindowId> window_ids() const;
  // Closes the window's web view and sets it up again as at start, loading
  // `url` first. With EngineEnvironment::replace the old environment is
  // dropped (its browser process is gone) and another is created. Pumps
  // messages: the window may be gone on return, which is no failure.
  Result<void> set_up_web_view_again(NativeWindow& window, const std::string& url,
                                     EngineEnvironment environment);

 private:
  Result<void> closed_during_set_up(shell::WindowId id);
  // The environment of the web view's profile folder, shared by every web
  // view that uses it; created and kept when there is none. Pumps messages.
  Result<IUnknown*> profile_environment(const EngineRuntime& runtime,
                                        const shell::WebViewSpec& view_spec);
  // The first window created is the one later starts send their message to.
  void publish_main_window(WindowHandle window);
  // Joins the main thread to a single-threaded apartment with OLE (drag and
  // drop needs it) once.
  Result<void> join_com();

  bool loop_created_ = false;
  bool com_joined_ = false;
  shell::ShellEvents* events_ = nullptr;
  std::map<shell::WindowId, std::unique_ptr<NativeWindow>> windows_;
  // One engine environment per profile folder, shared by the web views that
  // use it.
  std::mutex environments_lock_;
  std::map<std::wstring, IUnknown*> environments_;
  std::vector<IUnknown*> retired_environments_;  // of browser processes that exited
  // Environments begun before their window, by profile folder.
  std::map<std::wstring, std::unique_ptr<PendingEnvironment>> pending_environments_;
  std::unique_ptr<InstanceState, void (*)(InstanceState*)> instance_{nullptr,
                                                                     &destroy_instance_state};
};

// Pieces of the backend that live in their own files.

// Makes the process per-monitor DPI aware with the newest call the system
// offers; a refusal is not an error (the system may already have decided).
void make_process_dpi_aware();
ScreenFacts read_screen_facts();
std::vector<shell::MonitorDescription> read_monitors();
unsigned int window_dpi(WindowHandle window);
unsigned int dpi_at(std::int32_t x, std::int32_t y);
// A system metric (SM_CXICON, ...) at `dpi`.
int system_metric_at(int index, unsigned int dpi);
// The window's icons at its DPI: the descriptor's icon at 100 %, and above it
// the executable's icon group in the sizes the system asks for.
void apply_icons_for_dpi(NativeWindow& window, unsigned int dpi);
void release_window_icons(NativeWindow& window);
// The frame that `style` adds around a client rectangle at the origin at `dpi`.
std::optional<FrameInsets> frame_for(unsigned long style, unsigned long extended_style,
                                     unsigned int dpi);

Result<void> create_main_window(NativeWindow& window, const shell::WindowSpec& window_spec);
Result<void> create_host_window(NativeWindow& window);
// Light or dark title bar: `theme`, or the system's app setting when absent.
void apply_title_bar_theme(WindowHandle window, std::optional<Theme> theme);

// Creates the controller and web view in the window's host child with
// `environment` and sets them up as `view_spec` asks, up to the first
// navigation. Pumps messages while the engine completes; the window may be
// closed meanwhile, so after each wait it is looked up again by id and, when
// it is gone, set-up stops with an error (the caller finds the window gone).
Result<void> create_engine_view(NativeWindow& window, IUnknown* environment,
                                const shell::WebViewSpec& view_spec,
                                std::vector<permissions::LocalOrigin> local_origins);
// Waits for one message of this thread's queue and dispatches it, the notice
// bar's keys first. Returns the status of a quit message, which ends the loop,
// or nothing for any other message.
Result<std::optional<int>> pump_one_message();

// Page recovery (page_recovery.cpp), fed by the web view's events.
void install_page_recovery(NativeWindow& window);
// From the engine's ProcessFailed, posted to the main window so that the
// engine's call has returned before the view is replaced.
void page_process_failed(NativeWindow& window, int kind, int reason);
void page_document_started(NativeWindow& window);
void page_notice_timer_fired(NativeWindow& window);
// Takes the notice bar's keys (a MSG): Tab and Shift+Tab among the bars'
// buttons and into the page, the access keys, Enter and Space on a button.
// True when the message was used.
bool notice_bar_key(void* message);
// Tab or Shift+Tab went past the page's last or first element: the first or
// last button shown takes the keyboard. False when no bar shows one (the page
// keeps it then).
bool notice_bar_focus_from_page(NativeWindow& window, shell::TabDirection direction);
// Whether `control` is a button of one of the window's bars.
bool is_notice_bar_button(const NativeWindow& window, WindowHandle control);
// The notice bar's height in physical pixels; 0 while it is hidden.
int notice_bar_height(const NativeWindow& window);
// The bar and the host window, one above the other, fill the client area.
void lay_out_children(NativeWindow& window);
// The engine over a long run (engine_lifetime.cpp). After each set-up of the
// window's view: hears its environment's update event, and tells the offer
// when the environment was replaced.
void watch_engine_updates(NativeWindow& window);
// Closes the web views of the windows `ids` and waits, at most `bound`, for
// the browser processes of their environments to end (their profiles are
// written then). Pumps messages.
void close_views_and_wait(Win32Backend& backend, const std::vector<shell::WindowId>& ids,
                          std::chrono::milliseconds bound);
// The user's session ends (WM_ENDSESSION): the process may be ended at once
// afterwards.
void end_session(Win32Backend& backend);
// Windows starts the program again after restarting for an update.
void register_for_restart_after_update();
// The dots per inch of a display at 100 % scale, from which sizes are scaled.
inline constexpr double default_dpi = 96.0;
// Messages to the main window.
inline constexpr unsigned int process_failed_message = 0x8000 + 0x41;  // WM_APP + 0x41
inline constexpr std::uintptr_t notice_timer_id = 0x4e54;

// Closes the window's web view while the window stays, to set another up: the
// shell hears that the view's documents are gone.
void discard_engine_view(NativeWindow& window);
// Revokes the shell's drop target from the engine's windows; the main window
// does so on WM_DESTROY, while its children still exist.
void withdraw_drop_target(NativeWindow& window);
// Gives the page the keyboard: at its first or last element after Tab or
// Shift+Tab, else where it was left. Without a web view the host window takes
// it.
enum class PageEntry { as_left, first_element, last_element };
void move_focus_into_page(NativeWindow& window, PageEntry entry);
// The web view follows the host window's client area.
void resize_engine_view(NativeWindow& window);
void run_engine_script(NativeWindow& window, const std::string& script);
// The window's web view, or null while it has none. Typed by name only here.
engine::ICoreWebView2* engine_web_view(const NativeWindow& window);

// The registered message a later start sends to the main window, and the
// window procedure's answer to it.
unsigned int instance_message();
std::uintptr_t answer_start_handed_over(Win32Backend& backend);

// Shows the missing-runtime task dialog and returns when the user closed it.
void show_missing_runtime_dialog();

}  // namespace ondrava::win32
