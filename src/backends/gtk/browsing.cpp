/*
 * Connects one web view's signals to the toolkit-free browsing logic. Load, navigation and network
 * events go to error_pages, which answers with commands that run_browsing_commands carries out on
 * the view or on the retry timer. Keys and mouse buttons are translated into the shell's own
 * types, and an action that results goes through run_browser_action. The handlers share one
 * BrowsingState by raw pointer, so install_browsing must fill it before events arrive and
 * destroy_browsing_state must cut the connections and the timer before freeing it.
 */
#include "backends/gtk/browsing.hpp"

#include <array>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/browsing/browser_keys.hpp"
#include "shell/browsing/context_menu.hpp"
#include "shell/browsing/texts.hpp"

namespace ondrava::gtk {

namespace {

// Null when the window has no web view; callers check for that before touching the engine.
WebKitWebView* view_of(const BrowsingState& state) {
  return state.window->web_view != nullptr ? WEBKIT_WEB_VIEW(state.window->web_view) : nullptr;
}

// ---- Error page ----

shell::LoadFailureKind classify(const GError* error, GNetworkMonitor* monitor) {
  using shell::LoadFailureKind;
  if (error == nullptr) return LoadFailureKind::other_network;
  // Cancelled loads and those handled elsewhere are settled before the network is looked at.
  // Otherwise, stopping a load while offline would count as an offline failure.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return LoadFailureKind::cancelled;
  }
  // Downloads and content the engine hands elsewhere end the page load with
  // these; the engine's behaviour is the right one for them.
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
      error->domain == WEBKIT_DOWNLOAD_ERROR ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST)) {
    return LoadFailureKind::handled_elsewhere;
  }
  // Asked before the error's own domain, because without a network a failed name lookup is only a
  // symptom: it should read as offline, not as name_not_found.
  if (monitor != nullptr && !g_network_monitor_get_network_available(monitor)) {
    return LoadFailureKind::offline;
  }
  if (error->domain == G_RESOLVER_ERROR) return LoadFailureKind::name_not_found;
  if (error->domain == G_TLS_ERROR) return LoadFailureKind::tls;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailureKind::connection_refused;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailureKind::timed_out;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadFailureKind::offline;
      case G_IO_ERROR_CONNECTION_CLOSED:  // the same code as G_IO_ERROR_BROKEN_PIPE
      case G_IO_ERROR_NOT_CONNECTED:
        return LoadFailureKind::connection_reset;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailureKind::name_not_found;
      default:
        break;
    }
  }
  // Also reached by the G_IO_ERROR codes that the switch leaves out.
  return LoadFailureKind::other_network;
}

// Zero means that no timer is pending. The id is cleared after removal because GLib complains when
// a source that is already gone is removed again.
void cancel_retry(BrowsingState& state) {
  if (state.retry_source != 0) g_source_remove(state.retry_source);
  state.retry_source = 0;
}

// Declared ahead because the two functions need each other: a command schedules this callback, and
// the callback runs commands.
gboolean on_retry_due(gpointer data);

}  // namespace

// Carries out the commands in the order given. Without a view the page commands are skipped, but
// the retry timer is still set or cancelled.
void run_browsing_commands(BrowsingState& state, const shell::BrowsingCommands& commands) {
  WebKitWebView* view = view_of(state);
  using Kind = shell::BrowsingCommand::Kind;
  for (const shell::BrowsingCommand& command : commands) {
    switch (command.kind) {
      case Kind::show_page:
        if (view != nullptr) {
          // The error page is loaded under command.url, so the view reports that address as its
          // own instead of a blank one.
          webkit_web_view_load_alternate_html(view, command.html.c_str(), command.url.c_str(),
                                              nullptr);
        }
        break;
      case Kind::load:
        if (view != nullptr) webkit_web_view_load_uri(view, command.url.c_str());
        break;
      case Kind::reload:
        if (view != nullptr) webkit_web_view_reload(view);
        break;
      case Kind::reload_bypassing_cache:
        if (view != nullptr) webkit_web_view_reload_bypass_cache(view);
        break;
      case Kind::schedule_retry:
        // At most one retry is pending. Overwriting the id without this would leave the earlier
        // timer running with nothing left to cancel it by, even after the state is freed.
        cancel_retry(state);
        // g_timeout_add counts in milliseconds, so a delay whose count is 5000 fires after five
        // seconds. The timer keeps the state's address, so the state must neither move nor go
        // before cancel_retry.
        state.retry_source =
            g_timeout_add(static_cast<guint>(command.delay.count()), on_retry_due, &state);
        break;
      case Kind::cancel_retry:
        cancel_retry(state);
        break;
    }
  }
}

namespace {

gboolean on_retry_due(gpointer data) {
  auto* state = static_cast<BrowsingState*>(data);
  // Cleared before the commands run. If they schedule another retry, cancel_retry must not remove
  // the source that is firing now, and the new id must not be wiped afterwards.
  state->retry_source = 0;
  run_browsing_commands(*state, state->error_pages->retry_due());
  return G_SOURCE_REMOVE;
}

gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* state = static_cast<BrowsingState*>(data);
  // New windows and response decisions are left to other handlers or to the engine's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  shell::NavigationAnswer answer =
      state->error_pages->navigation_requested(uri != nullptr ? uri : "");
  if (answer.verdict == shell::NavigationVerdict::allow) return FALSE;
  // The refused navigation is settled first, since the commands may start another load in the same
  // view. TRUE then tells the engine that the decision has been made.
  webkit_policy_decision_ignore(decision);
  run_browsing_commands(*state, answer.commands);
  return TRUE;
}

gboolean on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/, gchar* uri,
                        GError* error, gpointer data) {
  auto* state = static_cast<BrowsingState*>(data);
  shell::LoadFailure failure;
  failure.kind = classify(error, state->network_monitor);
  failure.url = uri != nullptr ? uri : "";
  failure.engine_message = error != nullptr && error->message != nullptr ? error->message : "";
  const shell::BrowsingCommands commands = state->error_pages->load_failed(failure);
  run_browsing_commands(*state, commands);
  // TRUE keeps the engine from showing its own error page. With no commands nothing has replaced
  // the page, so the engine goes on as usual.
  return commands.empty() ? FALSE : TRUE;
}

std::string describe_tls_errors(GTlsCertificateFlags errors) {
  using shell::texts::CertificateProblem;
  struct Flag {
    GTlsCertificateFlags flag;
    CertificateProblem problem;
  };
  // The result follows the order of this table. A certificate that is both expired and from an
  // unknown issuer yields unknown_issuer, then expired.
  static constexpr std::array flags{
      Flag{G_TLS_CERTIFICATE_UNKNOWN_CA, CertificateProblem::unknown_issuer},
      Flag{G_TLS_CERTIFICATE_BAD_IDENTITY, CertificateProblem::other_site},
      Flag{G_TLS_CERTIFICATE_NOT_ACTIVATED, CertificateProblem::not_valid_yet},
      Flag{G_TLS_CERTIFICATE_EXPIRED, CertificateProblem::expired},
      Flag{G_TLS_CERTIFICATE_REVOKED, CertificateProblem::revoked},
      Flag{G_TLS_CERTIFICATE_INSECURE, CertificateProblem::insecure_algorithm},
      Flag{G_TLS_CERTIFICATE_GENERIC_ERROR, CertificateProblem::not_checked},
  };
  std::vector<CertificateProblem> problems;
  for (const Flag& flag : flags) {
    if ((errors & flag.flag) != 0) problems.push_back(flag.problem);
  }
  return shell::texts::certificate_problems(problems);
}

gboolean on_load_failed_tls(WebKitWebView* /*view*/, gchar* uri, GTlsCertificate* /*certificate*/,
                            GTlsCertificateFlags errors, gpointer data) {
  auto* state = static_cast<BrowsingState*>(data);
  shell::LoadFailure failure;
  // This signal carries certificate flags rather than a GError, so the kind is set directly and
  // classify, with its offline test, is not involved.
  failure.kind = shell::LoadFailureKind::tls;
  failure.url = uri != nullptr ? uri : "";
  failure.engine_message = describe_tls_errors(errors);
  // Handled: the engine's own handling (which ends in load-failed) is not
  // needed, and nothing here ever accepts the certificate.
  const shell::BrowsingCommands commands = state->error_pages->load_failed(failure);
  run_browsing_commands(*state, commands);
  return commands.empty() ? FALSE : TRUE;
}

void on_browsing_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<BrowsingState*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    run_browsing_commands(*state, state->error_pages->load_started());
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    // Read at commit because redirects are over by then; the address now belongs to the page that
    // is really being shown.
    const char* uri = webkit_web_view_get_uri(view);
    run_browsing_commands(*state, state->error_pages->load_committed(uri != nullptr ? uri : ""));
  }
}

void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer data) {
  auto* state = static_cast<BrowsingState*>(data);
  // The monitor reports changes of any route, so only a usable network counts.
  if (!available || g_network_monitor_get_connectivity(monitor) == G_NETWORK_CONNECTIVITY_LOCAL) {
    return;
  }
  run_browsing_commands(*state, state->error_pages->network_available());
}

// ---- Browser keys ----

shell::KeyChord chord_of(const GdkEventKey* event) {
  using shell::BrowserKey;
  shell::KeyChord chord;
  // With Shift or Caps Lock the key arrives as a capital, so lowering it lets Ctrl+Shift+R match
  // GDK_KEY_r. Shift itself is not lost, as it stays in the modifiers.
  switch (gdk_keyval_to_lower(event->keyval)) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      chord.key = BrowserKey::left;
      break;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      chord.key = BrowserKey::right;
      break;
    case GDK_KEY_F3:
      chord.key = BrowserKey::f3;
      break;
    case GDK_KEY_F5:
      chord.key = BrowserKey::f5;
      break;
    case GDK_KEY_Escape:
      chord.key = BrowserKey::escape;
      break;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      chord.key = BrowserKey::enter;
      break;
    case GDK_KEY_f:
      chord.key = BrowserKey::letter_f;
      break;
    case GDK_KEY_p:
      chord.key = BrowserKey::letter_p;
      break;
    case GDK_KEY_r:
      chord.key = BrowserKey::letter_r;
      break;
    default:
      // The modifiers are still filled in below, so the shell gets a complete chord for unlisted
      // keys too.
      chord.key = BrowserKey::other;
      break;
  }
  chord.modifiers = key_modifiers(event->state);
  return chord;
}

void print_page(BrowsingState& state) {
  WebKitWebView* view = view_of(state);
  if (view == nullptr) return;
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  // The dialog is modal to the window; printing itself runs afterwards.
  webkit_print_operation_run_dialog(operation, GTK_WINDOW(state.window->window));
  // Gives back the reference that webkit_print_operation_new handed over.
  g_object_unref(operation);
}

}  // namespace

// The common end of the key and mouse handlers. Without a view, no action does anything, the find
// bar included.
void run_browser_action(BrowsingState& state, shell::BrowserAction action) {
  WebKitWebView* view = view_of(state);
  if (view == nullptr) return;
  using shell::BrowserAction;
  switch (action) {
    case BrowserAction::back:
      webkit_web_view_go_back(view);
      break;
    case BrowserAction::forward:
      webkit_web_view_go_forward(view);
      break;
    case BrowserAction::reload:
      // Reloading goes through error_pages rather than straight to the engine, so that the error
      // page cycle knows of it and chooses the commands. Back, forward and stop need no such
      // answer.
      run_browsing_commands(state, state.error_pages->reload_requested(shell::ReloadKind::normal));
      break;
    case BrowserAction::reload_bypassing_cache:
      run_browsing_commands(
          state, state.error_pages->reload_requested(shell::ReloadKind::bypassing_cache));
      break;
    case BrowserAction::stop:
      webkit_web_view_stop_loading(view);
      break;
    case BrowserAction::print:
      print_page(state);
      break;
    case BrowserAction::open_find_bar:
      open_find_bar(state);
      break;
    case BrowserAction::find_next:
      find_again(state, FindDirection::next);
      break;
    case BrowserAction::find_previous:
      find_again(state, FindDirection::previous);
      break;
    case BrowserAction::close_find_bar:
      break;  // a key of the find bar only
  }
}

namespace {

// X11's numbering, which GDK passes on.
shell::MouseButton mouse_button_of(guint button) {
  // X11 uses 4 to 7 for scrolling, which is why the side buttons start at 8; those four fall under
  // other.
  switch (button) {
    case 1:
      return shell::MouseButton::primary;
    case 2:
      return shell::MouseButton::middle;
    case 3:
      return shell::MouseButton::secondary;
    case 8:
      return shell::MouseButton::back;
    case 9:
      return shell::MouseButton::forward;
    default:
      return shell::MouseButton::other;
  }
}

// Connected after the web view's own handler: a key reaches it only when the
// page did not handle it (the engine hands unhandled keys back to GTK).
gboolean on_browsing_key_press(GtkWidget* view, GdkEventKey* event, gpointer data) {
  auto* state = static_cast<BrowsingState*>(data);
  const shell::PageLoading loading = webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view))
                                         ? shell::PageLoading::loading
                                         : shell::PageLoading::idle;
  const std::optional<shell::BrowserAction> action =
      shell::page_key_action(chord_of(event), loading);
  // FALSE lets the key travel on through GTK, while TRUE below ends its handling here.
  if (!action) return FALSE;
  run_browser_action(*state, *action);
  return TRUE;
}

// Connected before the web view's own handler.
gboolean on_reserved_key_press(GtkWidget* /*view*/, GdkEventKey* event, gpointer data) {
  const std::optional<shell::BrowserAction> action = shell::reserved_key_action(chord_of(event));
  // A reserved key that has an action never reaches the page, because TRUE stops the signal before
  // the view's own handler. Other keys go on to the page and may come back through
  // on_browsing_key_press.
  if (!action) return FALSE;
  run_browser_action(*static_cast<BrowsingState*>(data), *action);
  return TRUE;
}

gboolean on_button_press(GtkWidget* /*view*/, GdkEventButton* event, gpointer data) {
  // GDK adds a double-click event on top of the two plain presses. Without this test, two quick
  // presses of the back button would go back three pages instead of two.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  const std::optional<shell::BrowserAction> action =
      shell::mouse_button_action(mouse_button_of(event->button));
  if (!action) return FALSE;
  run_browser_action(*static_cast<BrowsingState*>(data), *action);
  return TRUE;
}

// ---- Context menu ----

shell::ContextMenuAction context_menu_action(WebKitContextMenuAction action) {
  using shell::ContextMenuAction;
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      return ContextMenuAction::open_link_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      return ContextMenuAction::open_image_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      return ContextMenuAction::open_frame_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      return ContextMenuAction::open_video_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return ContextMenuAction::open_audio_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return ContextMenuAction::inspect_element;
    default:
      return ContextMenuAction::other;
  }
}

gboolean on_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* menu, GdkEvent* /*event*/,
                         WebKitHitTestResult* /*hit*/, gpointer /*data*/) {
  // Removing an entry changes the menu's own list, so the loop walks a copy. The copy is shallow:
  // only its links are freed below, not the items.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* link = items; link != nullptr; link = link->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(link->data);
    const shell::ContextMenuAction action =
        context_menu_action(webkit_context_menu_item_get_stock_action(item));
    if (shell::context_menu_entry(action) == shell::ContextMenuEntry::remove) {
      webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  // FALSE lets the menu appear with what is left; TRUE would suppress it.
  return FALSE;
}

}  // namespace

void disconnect_widget_tree(GtkWidget* widget, void* data) {
  // Matches on the data pointer alone, so handlers connected with another pointer stay, even on
  // the same widget.
  g_signal_handlers_disconnect_by_data(widget, data);
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* link = children; link != nullptr; link = link->next) {
      disconnect_widget_tree(GTK_WIDGET(link->data), data);
    }
    // The container returns a fresh list on each call; its links are ours to free, the widgets are
    // not.
    g_list_free(children);
  }
}

// Needs window.web_view to exist already. The state gets its deleter at once, so letting go of the
// pointer at any point runs the full teardown.
void install_browsing(NativeWindow& window, const shell::WebViewSpec& view_spec) {
  auto state = std::unique_ptr<BrowsingState, void (*)(BrowsingState*)>(new BrowsingState,
                                                                        &destroy_browsing_state);
  state->window = &window;
  // Filled before any signal is connected, because the handlers use error_pages without checking
  // that it holds a value.
  state->error_pages.emplace(view_spec.error_page_template);
  GtkWidget* view = window.web_view;
  BrowsingState* data = state.get();
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), data);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_tls), data);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_browsing_load_changed), data);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), data);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_reserved_key_press), data);
  // The two key handlers differ by when they run: the one above sees a key before the page, this
  // one after the page has declined it.
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_browsing_key_press), data);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), data);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), data);
  state->network_monitor = g_network_monitor_get_default();
  if (state->network_monitor != nullptr) {
    state->network_handler = g_signal_connect(state->network_monitor, "network-changed",
                                              G_CALLBACK(on_network_changed), data);
  }
  // The find bar, with its icons, is made when first needed; the download bar
  // is an empty box until a download comes.
  build_download_bar(*state);
  install_page_recovery(*state, view_spec.start_url);
  // Only the ownership moves. The state stays at the same heap address, so the pointers handed to
  // the signals above remain valid.
  window.browsing = std::move(state);
}

void destroy_browsing_state(BrowsingState* state) {
  if (state == nullptr) return;
  // The timer holds a pointer to the state and would otherwise fire after the delete.
  cancel_retry(*state);
  // The monitor belongs to the process and outlives the window, so its handler must be cut
  // explicitly; no widget's destruction would do it.
  if (state->network_monitor != nullptr && state->network_handler != 0) {
    g_signal_handler_disconnect(state->network_monitor, state->network_handler);
  }
  disconnect_page_recovery(*state);
  disconnect_find_bar(*state);
  disconnect_downloads(*state);
  // The view may be gone before the state, in which case its pointer must already be null here.
  // While it exists, one call removes the handlers that carry this state as their data.
  if (state->window != nullptr && state->window->web_view != nullptr) {
    g_signal_handlers_disconnect_by_data(state->window->web_view, state);
  }
  delete state;
}

}  // namespace ondrava::gtk
