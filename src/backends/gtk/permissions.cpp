// A page's permission requests, the bar that asks the user about them, the
// clicks on the page's desktop notifications, and spell checking. WebKitGTK
// refuses a request nobody handles, and shows an allowed page's notifications
// on the session bus's notification service by itself.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "backends/gtk/gtk_backend.hpp"

namespace ondrava::gtk {

struct PermissionState {
  shell::PermissionRequestId last_id = 0;
  std::map<shell::PermissionRequestId, GObjectRef<WebKitPermissionRequest>> pending;
  GtkWidget* bar = nullptr;  // owned by the window's layout
  GtkWidget* text = nullptr;
  GtkWidget* allow = nullptr;
  GtkWidget* block = nullptr;
  shell::PermissionRequestId shown = 0;  // the request the bar asks about
  bool answerable = false;               // the bar's input delay has passed
  unsigned int delay_source = 0;         // ends the input delay
};

void destroy_permission_state(PermissionState* state) {
  if (state == nullptr) return;
  if (state->delay_source != 0) g_source_remove(state->delay_source);
  // Requests let go unanswered are refused by the engine.
  delete state;
}

namespace {

std::vector<shell::PermissionKind> kinds_of(WebKitPermissionRequest* request) {
  using shell::PermissionKind;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PermissionKind::notifications};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::location};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) {
      return {PermissionKind::screen_sharing};
    }
    std::vector<PermissionKind> kinds;
    if (webkit_user_media_permission_is_for_video_device(media)) {
      kinds.push_back(PermissionKind::camera);
    }
    if (webkit_user_media_permission_is_for_audio_device(media)) {
      kinds.push_back(PermissionKind::microphone);
    }
    return kinds;
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::clipboard_read};
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    return {PermissionKind::storage_access};
  }
  return {};
}

gboolean on_permission_request(WebKitWebView* /*view*/, WebKitPermissionRequest* request,
                               gpointer data) {
  auto* window = static_cast<NativeWindow*>(data);
  shell::ShellEvents* events = window->backend->events();
  if (events == nullptr || !window->permissions) return FALSE;  // refused by the engine
  shell::PagePermissionRequest asked;
  // The engine names no document either: the one that asked is the one
  // committed last, as recorded then.
  asked.document = window->documents.current;
  asked.top_level_url = window->committed_url;
  // The engine names no frame for most requests: it keeps a frame of another
  // origin from asking unless the page delegated the feature to it. Storage
  // access is asked by a frame of another site by its nature, and says which.
  asked.requesting_url = asked.top_level_url;
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    auto* access = WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request);
    const char* requesting =
        webkit_website_data_access_permission_request_get_requesting_domain(access);
    asked.requesting_url = std::string("https://") + (requesting != nullptr ? requesting : "");
  }
  asked.kinds = kinds_of(request);
  asked.id = ++window->permissions->last_id;
  window->permissions->pending.emplace(
      asked.id, GObjectRef<WebKitPermissionRequest>::adopt(
                    static_cast<WebKitPermissionRequest*>(g_object_ref(request))));
  events->on_permission_request(window->id, asked);
  return TRUE;
}

void on_bar_response(GtkInfoBar* /*bar*/, int response, gpointer data) {
  auto* window = static_cast<NativeWindow*>(data);
  shell::ShellEvents* events = window->backend->events();
  const PermissionState& state = *window->permissions;
  if (events == nullptr || !state.answerable) return;
  if (response == GTK_RESPONSE_ACCEPT) {
    events->on_permission_bar_answer(window->id, state.shown, shell::PermissionAnswer::allow);
  } else if (response == GTK_RESPONSE_REJECT) {
    events->on_permission_bar_answer(window->id, state.shown, shell::PermissionAnswer::block);
  }
}

gboolean end_input_delay(gpointer data) {
  auto* state = static_cast<PermissionState*>(data);
  state->delay_source = 0;
  state->answerable = true;
  return G_SOURCE_REMOVE;
}

// Until the delay is over a click or a mnemonic key on the bar does nothing.
// The buttons stay sensitive, as browsers keep theirs: an insensitive button
// would lose the keyboard focus and drop it nowhere.
void start_input_delay(PermissionState& state, std::chrono::milliseconds delay) {
  if (state.delay_source != 0) g_source_remove(state.delay_source);
  state.answerable = false;
  state.delay_source = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(delay.count(), 0)),
                                     end_input_delay, &state);
}

struct NotificationOwner {
  GtkBackend* backend;
  shell::WindowId window;
};

void on_notification_clicked(WebKitNotification* /*notification*/, gpointer data) {
  const auto* owner = static_cast<const NotificationOwner*>(data);
  if (owner->backend->find_window(owner->window) == nullptr) return;
  if (shell::ShellEvents* events = owner->backend->events()) {
    events->on_notification_clicked(owner->window);
  }
}

void forget_owner(gpointer data, GClosure* /*closure*/) {
  delete static_cast<NotificationOwner*>(data);
}

gboolean on_show_notification(WebKitWebView* /*view*/, WebKitNotification* notification,
                              gpointer data) {
  auto* window = static_cast<NativeWindow*>(data);
  // The notification may outlive the window: its handler finds the window by id.
  g_signal_connect_data(notification, "clicked", G_CALLBACK(on_notification_clicked),
                        new NotificationOwner{window->backend, window->id}, forget_owner,
                        GConnectFlags(0));
  return FALSE;  // the engine shows it
}

// "_Allow" from "Allow": the bar's buttons answer Alt and their first letter,
// so that the keyboard reaches them while the page has the focus.
std::string with_mnemonic(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '_') escaped += '_';
    escaped += c;
  }
  return "_" + escaped;
}

void build_bar(NativeWindow& window) {
  PermissionState& state = *window.permissions;
  state.bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(state.bar), GTK_MESSAGE_QUESTION);
  state.text = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(state.text), TRUE);
  gtk_label_set_xalign(GTK_LABEL(state.text), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(state.bar))),
                    state.text);
  state.allow = gtk_info_bar_add_button(GTK_INFO_BAR(state.bar), "", GTK_RESPONSE_ACCEPT);
  state.block = gtk_info_bar_add_button(GTK_INFO_BAR(state.bar), "", GTK_RESPONSE_REJECT);
  g_signal_connect(state.bar, "response", G_CALLBACK(on_bar_response), &window);
  // A notification, named by its question, is what a screen reader reads out
  // when it appears; an info bar is named only by its message type.
  if (AtkObject* accessible = gtk_widget_get_accessible(state.bar)) {
    atk_object_set_role(accessible, ATK_ROLE_NOTIFICATION);
  }
  gtk_box_pack_start(GTK_BOX(window.layout), state.bar, FALSE, FALSE, 0);
  set_focus_region(window, shell::FocusRegion::permission_bar, state.bar);
  // Below the menu bar, above the page.
  gtk_box_reorder_child(GTK_BOX(window.layout), state.bar, window.menu_bar != nullptr ? 1 : 0);
}

}  // namespace

void install_permissions(NativeWindow& window) {
  window.permissions.reset(new PermissionState);
  g_signal_connect(window.web_view, "permission-request", G_CALLBACK(on_permission_request),
                   &window);
  g_signal_connect(window.web_view, "show-notification", G_CALLBACK(on_show_notification), &window);
}

void configure_spelling(WebKitWebContext* context) {
  // Every language the locale names, most specific first ("de_AT", "de");
  // the engine skips those without a dictionary, and with none installed it
  // checks nothing.
  std::vector<std::string> languages;
  for (const char* const* name = g_get_language_names(); name != nullptr && *name != nullptr;
       ++name) {
    std::string language(*name);
    if (language == "C" || language == "POSIX" ||
        language.find_first_of(".@") != std::string::npos) {
      continue;
    }
    languages.push_back(std::move(language));
  }
  if (languages.empty()) return;
  std::vector<const char*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

void GtkBackend::decide_permission(shell::WindowId id, shell::PermissionRequestId request,
                                   shell::PermissionAnswer answer) {
  NativeWindow* window = find_window(id);
  if (window == nullptr || !window->permissions) return;
  auto found = window->permissions->pending.find(request);
  if (found == window->permissions->pending.end()) return;
  GObjectRef<WebKitPermissionRequest> held = std::move(found->second);
  window->permissions->pending.erase(found);
  if (answer == shell::PermissionAnswer::allow) {
    webkit_permission_request_allow(held.get());
  } else {
    webkit_permission_request_deny(held.get());
  }
}

void GtkBackend::show_permission_bar(shell::WindowId id,
                                     const std::optional<shell::PermissionBarView>& bar) {
  NativeWindow* window = find_window(id);
  if (window == nullptr || !window->permissions || window->layout == nullptr) return;
  PermissionState& state = *window->permissions;
  if (!bar) {
    if (state.delay_source != 0) g_source_remove(state.delay_source);
    state.delay_source = 0;
    state.answerable = false;
    state.shown = 0;
    hide_focus_region(*window, shell::FocusRegion::permission_bar);
    return;
  }
  if (state.bar == nullptr) build_bar(*window);
  state.shown = bar->request;
  start_input_delay(state, bar->input_delay);
  gtk_label_set_text(GTK_LABEL(state.text), bar->text.c_str());
  if (AtkObject* accessible = gtk_widget_get_accessible(state.bar)) {
    atk_object_set_name(accessible, bar->text.c_str());
  }
  gtk_button_set_label(GTK_BUTTON(state.allow), with_mnemonic(bar->allow_text).c_str());
  gtk_button_set_use_underline(GTK_BUTTON(state.allow), TRUE);
  gtk_button_set_label(GTK_BUTTON(state.block), with_mnemonic(bar->block_text).c_str());
  gtk_button_set_use_underline(GTK_BUTTON(state.block), TRUE);
  gtk_widget_show_all(state.bar);
}

}  // namespace ondrava::gtk
