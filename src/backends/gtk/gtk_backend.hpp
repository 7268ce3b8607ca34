#pragma once

// The GTK 3 + WebKitGTK backend. Private to this folder: only its own .cpp
// files include this header, and the GTK types appear here only by name.
//
// Threads: everything here runs on the UI thread, the one that called
// create_event_loop, as GTK requires. The one exception is the map of browsing
// contexts, which is guarded by its own mutex.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "backends/gtk/gobject_ref.hpp"
#include "shell/backend.hpp"
#include "shell/browsing/focus_regions.hpp"
#include "shell/browsing/zoom.hpp"
#include "shell/document_tokens.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkDragContext GdkDragContext;
typedef struct _GdkEventSequence GdkEventSequence;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace ondrava::gtk {

class GtkBackend;
struct BrowsingState;  // browsing.hpp: error page, browser keys, find bar, downloads
void destroy_browsing_state(BrowsingState* state);
struct PermissionState;  // permissions.cpp: requests waiting for an answer, the bar
void destroy_permission_state(PermissionState* state);
struct InstanceState;  // single_instance.cpp: the bus name and the profile lock
void destroy_instance_state(InstanceState* state);

// Where a drag over the web view stands; GTK hands over the dragged paths only
// on request, so the phases are reported once the data has arrived.
struct DropState {
  bool entered = false;
  bool enter_reported = false;
  bool dropping = false;
  bool leave_pending = false;
  std::vector<FilePath> paths;
  double x = 0;
  double y = 0;
};

// One native window and what belongs to it. Owned by GtkBackend; every signal
// handler of the window's widgets gets a pointer to it and is disconnected
// before it goes.
struct NativeWindow {
  GtkBackend* backend = nullptr;
  shell::WindowId id = 0;
  GtkWidget* window = nullptr;    // owned by GTK's list of toplevels
  GtkWidget* layout = nullptr;    // vertical box: menu bar, then the web view
  GtkWidget* menu_bar = nullptr;  // absent until a window menu is set
  GtkWidget* web_view = nullptr;  // null once the page's window.close() ran
  GObjectRef<WebKitUserContentManager> content_manager;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  shell::UserZoom zoom = shell::UserZoom::held;
  bool shell_file_drop = true;
  DropState drop;
  shell::DocumentTokens documents;  // the relay tokens of page messages (page_relay.cpp)
  std::string committed_url;        // the address of documents.current, as committed
  // Answers and events waiting to run in the page, sent together once per
  // turn of the loop (see evaluate_script).
  std::string pending_scripts;
  unsigned int script_flush_source = 0;
  unsigned int drop_leave_source = 0;  // idle source that reports a held-back leave
  // The bars by their place in the keyboard's order (focus.cpp); null until
  // made, owned by the layout. The page's slot stays null: it is web_view.
  std::array<GtkWidget*, shell::focus_regions_top_down.size()> focus_regions{};
  // The time of the last Tab seen by the window, and of the one that took
  // the focus out of the page: the engine hands such a Tab back twice.
  std::uint32_t last_tab_time = 0;
  std::uint32_t page_exit_tab_time = 0;
  std::set<GdkEventSequence*> active_touches;
  std::set<GdkEventSequence*> blocked_touches;
  std::unique_ptr<BrowsingState, void (*)(BrowsingState*)> browsing{nullptr,
                                                                    &destroy_browsing_state};
  std::unique_ptr<PermissionState, void (*)(PermissionState*)> permissions{
      nullptr, &destroy_permission_state};
};

class GtkBackend final : public shell::Backend {
 public:
  GtkBackend() = default;
  ~GtkBackend() override;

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

  // For the signal handlers of this folder.
  shell::ShellEvents* events() const { return events_; }
  NativeWindow* find_window(shell::WindowId id);
  NativeWindow* find_window_by_web_view(const GtkWidget* web_view);
  void forget_window(NativeWindow* window);
  void finish_loop_start();
  void handle_start_handed_over(std::string startup_id, std::string activation_token);

 private:
  Result<void> create_web_view(NativeWindow& window, const shell::WebViewSpec& view_spec);
  Result<WebKitWebContext*> web_context_for(const shell::WebViewSpec& view_spec);

  struct ContextEntry {
    GObjectRef<WebKitWebContext> context;
  };

  bool loop_created_ = false;
  std::string application_id_;  // the identifier, the program's name on Wayland
  shell::ShellEvents* events_ = nullptr;
  std::optional<Error> loop_error_;
  int exit_status_ = 0;
  bool quit_requested_ = false;
  std::map<shell::WindowId, std::unique_ptr<NativeWindow>> windows_;
  // Contexts are looked up by profile folder; web views with the same folder
  // share one, and so its cookies, storage and cache.
  std::mutex contexts_mutex_;
  std::map<std::string, ContextEntry> contexts_;
  std::vector<GObjectRef<WebKitWebContext>> private_contexts_;
  std::unique_ptr<InstanceState, void (*)(InstanceState*)> instance_{nullptr,
                                                                     &destroy_instance_state};
};

// Pieces of the backend that live in their own files.
void install_local_scheme(GtkBackend& backend, WebKitWebContext* context,
                          const std::string& scheme);
void install_file_drop(NativeWindow& window);
void install_zoom_guard(NativeWindow& window);
// Tab, Shift+Tab and F6 between the page and the bars (focus.cpp). A bar
// joins the order when it is made and leaves through hide_focus_region,
// which gives the focus back to the page when the bar held it.
void install_focus_regions(NativeWindow& window);
void set_focus_region(NativeWindow& window, shell::FocusRegion region, GtkWidget* bar);
void hide_focus_region(NativeWindow& window, shell::FocusRegion region);
void return_focus_to_page(NativeWindow& window);
// The shell's Modifier bits (browser_keys.hpp) held in a GDK event's state.
std::uint8_t key_modifiers(unsigned int state);
void install_browsing(NativeWindow& window, const shell::WebViewSpec& view_spec);
void install_downloads(GtkBackend& backend, WebKitWebContext* context);
void install_permissions(NativeWindow& window);
void install_client_certificates(NativeWindow& window);
void configure_spelling(WebKitWebContext* context);
std::optional<FrameInsets> request_frame_extents();
// The page's `ipc` script, and the relay that carries its messages to the
// shell; the web view's commits as document changes.
std::string page_ipc_script();
Result<void> install_page_relay(NativeWindow& window, WebKitUserContentManager* manager);
void install_document_tracking(NativeWindow& window);
// Runs `script` in the top-level document (in `world`, or the page's own world
// for null) and wants no answer.
void run_script(GtkWidget* view, std::string script, const char* world);
enum class MenuPlace { menu_bar, popup };
GtkWidget* build_menu(NativeWindow& window, const shell::MenuItemView& menu, MenuPlace place);
// GDK's key value and modifier mask for an accelerator; 0 for no key.
unsigned int accelerator_keyval(const shell::Accelerator& accelerator);
unsigned int accelerator_modifier_mask(const shell::Accelerator& accelerator);
// The window's icon: `icon`, and the larger images of it that can be made.
std::optional<Error> apply_window_icon(GtkWidget* window, const IconImage& icon,
                                       std::span<const IconImage> larger = {});

}  // namespace ondrava::gtk
