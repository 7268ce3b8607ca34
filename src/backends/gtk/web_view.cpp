#include <string>

#include <webkit2/webkit2.h>

#include "backends/gtk/glib_errors.hpp"
#include "backends/gtk/gtk_backend.hpp"
#include "parsers/url.hpp"
#include "shell/engine_setup.hpp"
#include "window/engine_arguments.hpp"

namespace ondrava::gtk {

namespace {

// New-window requests open nothing: returning no web view refuses them.
GtkWidget* on_create(WebKitWebView* /*view*/, WebKitNavigationAction* /*action*/,
                     gpointer /*data*/) {
  return nullptr;
}

// The page's window.close() takes the web view away and leaves the window.
void on_close(WebKitWebView* view, gpointer data) {
  auto* window = static_cast<NativeWindow*>(data);
  if (window->web_view != GTK_WIDGET(view)) return;
  g_signal_handlers_disconnect_by_data(view, window);
  window->web_view = nullptr;
  gtk_widget_destroy(GTK_WIDGET(view));
  if (shell::ShellEvents* events = window->backend->events()) {
    events->on_webview_destroyed(window->id);
  }
}

WebKitUserScript* make_script(const std::string& source, WebKitUserContentInjectedFrames frames,
                              const char* world) {
  if (world != nullptr) {
    return webkit_user_script_new_for_world(source.c_str(), frames,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                            nullptr, nullptr);
  }
  return webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                nullptr, nullptr);
}

void add_script(WebKitUserContentManager* manager, const std::string& source,
                WebKitUserContentInjectedFrames frames, const char* world = nullptr) {
  WebKitUserScript* script = make_script(source, frames, world);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// The user's UI language, as the engine's preferred language.
void set_preferred_language(WebKitWebContext* context) {
  const char* const* names = g_get_language_names();
  if (names == nullptr || names[0] == nullptr) return;
  const std::optional<std::string> tag = language_tag_from_locale(names[0]);
  if (!tag) return;
  const char* languages[] = {tag->c_str(), nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
}

WebKitWebsiteDataManager* data_manager_for(const FilePath& folder) {
  const std::string data = folder.native();
  const std::string cache = (folder / "cache").native();
  // Nothing is created here: the engine makes the folders when it first
  // writes to them.
  auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                   "base-cache-directory", cache.c_str(), nullptr));
  // Cookies are kept in memory unless given a file of their own.
  const std::string cookies = (folder / "cookies.sqlite").native();
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return manager;
}

}  // namespace

Result<WebKitWebContext*> GtkBackend::web_context_for(const shell::WebViewSpec& view_spec) {
  const EngineSwitches& switches = view_spec.engine;
  auto configure = [&](WebKitWebContext* context) {
    // Certificate errors end the load; said explicitly so no default can
    // ever weaken it.
    webkit_website_data_manager_set_tls_errors_policy(
        webkit_web_context_get_website_data_manager(context), WEBKIT_TLS_ERRORS_POLICY_FAIL);
    set_preferred_language(context);
    install_local_scheme(*this, context, view_spec.local_origin.scheme);
    install_downloads(*this, context);
    configure_spelling(context);
    // The Chromium feature switches of the argument line have no counterpart
    // in this engine; the proxy is the one switch it can honour here.
    if (switches.proxy) {
      const std::string address = switches.proxy->text();
      WebKitNetworkProxySettings* proxy =
          webkit_network_proxy_settings_new(address.c_str(), nullptr);
      webkit_website_data_manager_set_network_proxy_settings(
          webkit_web_context_get_website_data_manager(context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
          proxy);
      webkit_network_proxy_settings_free(proxy);
    }
  };

  if (view_spec.private_session) {
    GObjectRef<WebKitWebsiteDataManager> manager =
        GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    auto context = GObjectRef<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
    if (!context) return fail("the web engine could not create a private browsing context");
    configure(context.get());
    WebKitWebContext* result = context.get();
    std::lock_guard lock(contexts_mutex_);
    private_contexts_.push_back(std::move(context));
    return result;
  }

  const std::string key = view_spec.profile_dir ? view_spec.profile_dir->native() : std::string();
  std::lock_guard lock(contexts_mutex_);
  if (auto found = contexts_.find(key); found != contexts_.end()) {
    // Settings of the first web view of a profile stay in force for the
    // profile: the engine keeps proxy and language per context.
    return found->second.context.get();
  }
  GObjectRef<WebKitWebContext> context;
  if (view_spec.profile_dir) {
    auto manager =
        GObjectRef<WebKitWebsiteDataManager>::adopt(data_manager_for(*view_spec.profile_dir));
    context = GObjectRef<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
  } else {
    context = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new());
  }
  if (!context) return fail("the web engine could not create a browsing context");
  configure(context.get());
  WebKitWebContext* result = context.get();
  contexts_.emplace(key, ContextEntry{std::move(context)});
  return result;
}

void GtkBackend::prepare_first_load(const shell::WebViewSpec& view_spec) {
  // A private context made now would not be the one the window gets.
  if (view_spec.private_session) return;
  auto url = parse_url(view_spec.start_url);
  if (!url || (url->protocol() != "https:" && url->protocol() != "http:")) return;
  // The context, its network process and the name of the server come up
  // while the window is made; the bare engine would wait for the view.
  Result<WebKitWebContext*> context = web_context_for(view_spec);
  if (!context) return;
  webkit_web_context_prefetch_dns(*context, url->hostname().c_str());
}

Result<void> GtkBackend::create_web_view(NativeWindow& window,
                                         const shell::WebViewSpec& view_spec) {
  Result<WebKitWebContext*> context = web_context_for(view_spec);
  if (!context) return std::unexpected(context.error());

  window.content_manager =
      GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  WebKitUserContentManager* manager = window.content_manager.get();
  for (const shell::UserScript& script : view_spec.scripts) {
    add_script(manager, script.source,
               script.frames == shell::ScriptFrames::all_frames
                   ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                   : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  }
  if (auto relayed = install_page_relay(window, manager); !relayed) return relayed;

  const shell::EngineSettings decided = shell::decide_engine_settings(view_spec);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, decided.developer_tools);
  webkit_settings_set_enable_javascript(settings, decided.scripts);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, decided.swipe_navigation);
  webkit_settings_set_javascript_can_open_windows_automatically(settings,
                                                                decided.page_opens_windows);
  if (decided.user_agent) webkit_settings_set_user_agent(settings, decided.user_agent->c_str());
  // The status bar, form autofill, extensions and title-bar regions have no
  // switch in this engine; its context menu is trimmed in browsing.cpp and
  // its zoom held in zoom_guard.cpp.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
      "autoplay",
      decided.autoplay == shell::Autoplay::with_sound ? WEBKIT_AUTOPLAY_ALLOW
                                                      : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
      nullptr);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context,
                                            "user-content-manager", manager, "settings", settings,
                                            "website-policies", policies, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  if (view == nullptr) return fail("the web engine could not create a web view");
  window.web_view = view;
  window.zoom = decided.user_zoom ? shell::UserZoom::allowed : shell::UserZoom::held;
  window.shell_file_drop = view_spec.shell_file_drop;

  if (view_spec.background_color) {
    const Color& color = *view_spec.background_color;
    const GdkRGBA rgba{color.red / 255.0, color.green / 255.0, color.blue / 255.0,
                       color.alpha / 255.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &rgba);
  }

  g_signal_connect(view, "create", G_CALLBACK(on_create), &window);
  g_signal_connect(view, "close", G_CALLBACK(on_close), &window);
  install_zoom_guard(window);
  install_document_tracking(window);
  install_browsing(window, view_spec);
  install_permissions(window);
  install_focus_regions(window);
  install_client_certificates(window);
  if (view_spec.shell_file_drop) install_file_drop(window);

  gtk_box_pack_end(GTK_BOX(window.layout), view, TRUE, TRUE, 0);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), view_spec.start_url.c_str());
  return {};
}

namespace {

gboolean flush_scripts(gpointer data) {
  auto* window = static_cast<NativeWindow*>(data);
  window->script_flush_source = 0;
  std::string scripts = std::move(window->pending_scripts);
  window->pending_scripts.clear();
  if (window->web_view == nullptr || scripts.empty()) return G_SOURCE_REMOVE;
  // The page's own world of the top-level document.
  run_script(window->web_view, std::move(scripts), nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

void GtkBackend::evaluate_script(shell::WindowId id, std::string script) {
  NativeWindow* window = find_window(id);
  if (window == nullptr || window->web_view == nullptr) return;
  // Every evaluation is a message to the web process and a script to compile,
  // so what one turn of the loop produces (many answers when a page sends a
  // burst of calls) goes as one. Each part stands alone: a page listener that
  // throws stops only its own delivery.
  window->pending_scripts += "try{";
  window->pending_scripts += script;
  window->pending_scripts += "}catch(e){}\n";
  if (window->script_flush_source == 0) {
    window->script_flush_source =
        g_idle_add_full(G_PRIORITY_DEFAULT, flush_scripts, window, nullptr);
  }
}

}  // namespace ondrava::gtk
