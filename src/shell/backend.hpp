#pragma once

// The seam between the platform-neutral shell and a platform backend
// (GTK/WebKitGTK, Win32/WebView2, or the recording backend of the tests).
// Backends move strings, pixels and events; every decision is the shell's.
//
// Threads: every call in both directions happens on the UI thread, the thread
// that called create_event_loop, unless a comment says otherwise.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/local_request.hpp"
#include "descriptor/app_descriptor.hpp"
#include "descriptor/icon_image.hpp"
#include "descriptor/window_settings.hpp"
#include "permissions/check_call.hpp"
#include "shell/accelerator.hpp"
#include "shell/browsing/permission_prompts.hpp"
#include "shell/single_instance.hpp"
#include "support/file_path.hpp"
#include "support/result.hpp"
#include "window/engine_arguments.hpp"
#include "window/placement.hpp"
#include "window/window_attributes.hpp"

namespace ondrava::shell {

using WindowId = std::uint32_t;

enum class ScriptFrames { all_frames, top_level_only };

struct UserScript {
  std::string source;
  ScriptFrames frames = ScriptFrames::all_frames;
};

// The local origin over plain HTTP or over HTTPS (a window's local_https).
enum class LocalScheme { http, https };

// Everything a backend needs to set up one web view. The shell has already
// computed it from the window's settings.
struct WebViewSpec {
  std::string start_url;                // absolute URL to navigate to first
  std::optional<FilePath> profile_dir;  // absent: the engine's own default
  bool private_session = false;
  EngineSwitches engine;  // the argument line and what it asks for
  std::optional<std::string> user_agent;
  bool scripts_enabled = true;
  bool zoom_keys = false;
  bool form_autofill = true;
  bool extensions_enabled = false;
  bool shell_file_drop = true;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::engine_default;
  std::optional<Url> proxy_url;
  std::optional<Color> background_color;
  std::vector<UserScript> scripts;        // in the order they must run
  std::string window_origin;              // for local content answers
  permissions::LocalOrigin local_origin;  // where this web view's local content is served
  // The bundle's error page (see browsing/load_failure.hpp); empty keeps the
  // engine's own messages.
  std::string error_page_template;
};

struct WindowSpec {
  std::string label;
  WindowAttributes attributes;  // already placed by place_new_window
  std::optional<IconImage> icon;
  // Larger images of the same icon, smallest first, for a backend that gives a
  // window several sizes (none on Windows, which loads them from its icon group).
  std::vector<IconImage> larger_icons;
  WebViewSpec webview;
};

// One document shown in a window's web view, numbered by the backend from 1
// upwards in the order they appear; 0 means none.
using DocumentId = std::uint64_t;

// One message a page posted through `ipc.postMessage`.
struct IpcMessage {
  std::string body;
  // The document that posted the message: the id the backend gave it in
  // on_document_changed, or 0 when the backend cannot tell (the shell then
  // drops the message).
  DocumentId document = 0;
  // The URL of that document, read from the document itself when it posted,
  // by a means page code cannot change or race (never the view's current
  // address, which moves as soon as a navigation starts). The page's origin
  // is classified from this, never from the message.
  std::string document_url;
  bool from_top_level_document = true;
};

enum class DropPhase { enter, over, drop, leave };

struct FileDropEvent {
  DropPhase phase = DropPhase::drop;
  std::vector<FilePath> paths;  // empty for over and leave
  double x = 0;                 // logical pixels in the content area
  double y = 0;
};

// A snapshot of one native window, physical pixels.
struct WindowState {
  PhysicalRect inner;
  PhysicalRect outer;
  double scale_factor = 1.0;
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool enabled = true;
  bool always_on_top = false;
  std::string title;
  Theme theme = Theme::light;
};

struct MonitorDescription {
  std::optional<std::string> name;
  PhysicalRect bounds;
  PhysicalRect work_area;
  double scale_factor = 1.0;
};

struct PhysicalPosition {
  double x = 0;
  double y = 0;
};

struct DecodedImage {
  std::vector<std::uint8_t> rgba;  // straight RGBA, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A menu as the backend shows it: a snapshot taken from the shell's menu model.
struct MenuItemView {
  enum class Kind { item, check, separator, submenu };
  Kind kind = Kind::item;
  std::uint64_t id = 0;  // reported back by on_menu_activated
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::optional<DecodedImage> icon;
  std::vector<MenuItemView> children;  // for submenus
};

// A page's permission request as the engine reports it.
struct PagePermissionRequest {
  PermissionRequestId id = 0;  // the backend's number, unique within the window
  // The top-level document that asked: its number from on_document_changed
  // (0: the backend cannot tell) and, in top_level_url, its address as
  // committed. Both are recorded at the commit, never read from the engine's
  // current address, which names the page being loaded while the old one
  // still runs.
  DocumentId document = 0;
  // The address the permission is asked for: the top-level one, unless the
  // engine names another site (storage access names the frame's site).
  std::string requesting_url;
  std::string top_level_url;
  std::vector<PermissionKind> kinds;  // empty: a kind the shell has no name for
};

// The bar above the page that asks the user about one request. The backend
// reports the answer with `request`, and takes none for `input_delay` after
// the bar shows this request.
struct PermissionBarView {
  PermissionRequestId request = 0;
  std::string text;
  std::string allow_text;
  std::string block_text;
  std::chrono::milliseconds input_delay{0};
};

// Events a backend reports to the shell.
class ShellEvents {
 public:
  // The loop has started: the shell creates its start windows. An error stops
  // the loop and is returned from run_event_loop.
  virtual Result<void> on_loop_started() = 0;
  // A window's top-level document was replaced by `document`: every earlier
  // document of the window is gone, together with its listeners, channel data
  // and unanswered calls. Backends report it once per new document, before any
  // message of that document:
  //  - WebKitGTK: when a navigation commits (load-changed, committed), also for
  //    a document restored from the back-forward cache;
  //  - WebView2: on ContentLoading of a navigation, which numbers the document
  //    (shell::begin_document), and label each WebMessageReceived with the
  //    document its token was announced in and its Source as the document URL.
  virtual void on_document_changed(WindowId window, DocumentId document) = 0;
  virtual void on_ipc_message(WindowId window, const IpcMessage& message) = 0;
  // May be called for any request to the local origin, whatever its method.
  // The answer is final (checked_local_response): the backend hands status,
  // reason, headers and body to its engine as they are.
  virtual LocalResponse on_local_request(WindowId window, std::string_view url) = 0;
  virtual void on_file_drop(WindowId window, const FileDropEvent& event) = 0;
  virtual void on_menu_activated(WindowId window, std::uint64_t item_id) = 0;
  // The page's window.close() destroyed the web view; the window stays.
  virtual void on_webview_destroyed(WindowId window) = 0;
  // The native window is gone. When none is left the shell calls quit(0).
  virtual void on_window_destroyed(WindowId window) = 0;
  // A later start of the program handed itself over (see claim_instance).
  virtual void on_start_handed_over() = 0;
  // A page asked for a permission; the shell answers through
  // decide_permission, at once or once the user has answered on the bar.
  virtual void on_permission_request(WindowId window, const PagePermissionRequest& request) = 0;
  // The user pressed a button of the window's permission bar while it showed
  // `request`.
  virtual void on_permission_bar_answer(WindowId window, PermissionRequestId request,
                                        PermissionAnswer answer) = 0;
  // The user clicked a desktop notification the window's page showed.
  virtual void on_notification_clicked(WindowId window) = 0;

 protected:
  ~ShellEvents() = default;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Script that defines the frozen `ipc` object on this platform's engine. Its
  // postMessage takes every built-in it uses when the document starts and
  // carries the text by a path that page listeners and patched prototypes do
  // not see.
  virtual std::string ipc_script() const = 0;
  // The local content origin as pages see it (scheme "ondrava", host
  // "localhost" on Linux), and every scheme/host pair that counts as local
  // content.
  virtual permissions::LocalOrigin local_origin(LocalScheme scheme) const = 0;
  virtual std::vector<permissions::LocalOrigin> local_origins() const = 0;

  // Called once at start-up, before the event loop exists, with the way the
  // web engine was installed. An engine found through the environment reads
  // it here (see fixed_runtime_folder); others have nothing to do.
  virtual void prepare_engine_runtime(const EngineInstall& install) = 0;

  // Called once at start-up, first of all: finds out whether the program
  // already runs for this user and, if so, hands this start over to it (which
  // reports on_start_handed_over there). When this is the first program, the
  // backend keeps the claim until the process ends, so that later starts find
  // it. Nothing here may create or change anything in the profile folder
  // unless the claim is `first`.
  virtual Result<InstanceOutcome> claim_instance(const InstanceRequest& request) = 0;

  // Binds the native event loop to the calling thread.
  virtual Result<void> create_event_loop() = 0;
  // Called once at start-up for each window made at start, after the loop
  // exists and before any window: with the web view the window will get, so
  // that the engine can start what the first load needs (its processes, the
  // server's name, an environment) while the window is made. Shows nothing and
  // reports nothing: create_window reports any failure, in its own order.
  virtual void prepare_first_load(const WebViewSpec& view_spec) = 0;
  // Runs the loop; calls events.on_loop_started() first. Returns the exit
  // status given to quit(), or the error on_loop_started returned.
  virtual Result<int> run_event_loop(ShellEvents& events) = 0;
  virtual void quit(int status) = 0;

  virtual ScreenFacts screen_facts() = 0;
  virtual std::vector<MonitorDescription> monitors() = 0;
  virtual std::optional<PhysicalPosition> cursor_position() = 0;

  // Creates the native window with its web view, the scripts, the local content
  // handler and the first navigation.
  virtual Result<void> create_window(WindowId id, const WindowSpec& window_spec) = 0;
  virtual Result<WindowState> window_state(WindowId id) = 0;
  virtual Result<void> toggle_maximize(WindowId id) = 0;
  // Shows the window, restored if minimised, and makes it the active one.
  virtual void present_window(WindowId id) = 0;
  // Gives the engine the answer to a request reported by on_permission_request.
  virtual void decide_permission(WindowId id, PermissionRequestId request,
                                 PermissionAnswer answer) = 0;
  // Shows the permission bar above the page, or hides it (nullopt).
  virtual void show_permission_bar(WindowId id, const std::optional<PermissionBarView>& bar) = 0;
  // Runs script in the window's top-level document (answers and events). Each
  // script names the document it is meant for and the bridge script ignores
  // the others, so it may run in whichever document is current by then.
  virtual void evaluate_script(WindowId id, std::string script) = 0;

  virtual Result<void> popup_menu(WindowId id, const MenuItemView& menu,
                                  std::optional<PhysicalPosition> at) = 0;
  virtual Result<void> set_window_menu(WindowId id, const std::optional<MenuItemView>& menu) = 0;

  virtual Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace ondrava::shell
