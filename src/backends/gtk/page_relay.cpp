#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "backends/gtk/gtk_backend.hpp"

namespace ondrava::gtk {

namespace {

// How a message travels from a page to the shell on this engine:
//
// 1. `ipc.postMessage`, in the page's own world, dispatches an event on a
//    comment node that belongs to no document. No page listener is on its
//    path, and the built-ins used were taken before any page script ran.
// 2. The relay, in a script world of its own that only the top-level document
//    gets, listens on that node and hands the text to the engine's message
//    handler together with the document's URL, read from the document itself
//    when it posted, and the token the window gave the document.
//
// Both scripts run at document start, in an order the engine does not fix; the
// first to run leaves the node as the document's last child, and the second
// takes it away again before the page's own scripts can see it.
//
// The window draws a token at each commit and hands it to the relay of the
// current document (see shell::begin_document_with_token). A document that
// never posts therefore sends the window nothing: the first message makes the
// engine set up a script engine in this process, which costs several
// megabytes, and most pages never use the bridge.
//
// Embedded frames get `ipc` but no relay: what they post goes nowhere.
constexpr const char* relay_world = "ondrava-ipc-relay";
constexpr const char* relay_handler = "ipc";

// @MARK@, @EVENT@ and @ADOPT@ are the same in every script.
constexpr std::string_view relay_marker = "ondrava-ipc-relay";
constexpr std::string_view relay_event = "ondrava-ipc-message";
constexpr std::string_view relay_adopt = "ondravaAdoptToken";

constexpr std::string_view relay_template = R"JS((function () {
  var handler = window.webkit.messageHandlers.ipc;
  var doc = document;
  var token = null;
  var waiting = [];
  var waitingLimit = 4096;  // messages posted before the token arrives; more are dropped
  function send(message) {
    handler.postMessage({ document: token, url: message.url, body: message.body });
  }
  // Only this world sees the property; the page's world has a window of its own.
  Object.defineProperty(window, '@ADOPT@', {
    value: function (given) {
      token = given;
      var queued = waiting;
      waiting = [];
      queued.forEach(send);
    }
  });
  var node = doc.lastChild;
  if (node && node.nodeType === Node.COMMENT_NODE && node.data === '@MARK@') {
    doc.removeChild(node);
  } else {
    node = doc.createComment('@MARK@');
    doc.appendChild(node);
  }
  // The engine hands a string to the program cut at its first unpaired
  // surrogate; each becomes U+FFFD here, as the program's rule for engine text
  // has it (support/path_text.hpp). This world's built-ins are its own.
  var loneSurrogate = /\p{Surrogate}/gu;
  node.addEventListener('@EVENT@', function (event) {
    if (typeof event.detail !== 'string') return;
    var message = { url: doc.URL, body: event.detail.replace(loneSurrogate, '\uFFFD') };
    if (token !== null) {
      send(message);
    } else if (waiting.length < waitingLimit) {
      waiting.push(message);
    }
  });
  // A document restored from the back-forward cache is committed again and
  // gets a new token; until then its messages wait.
  window.addEventListener('pageshow', function (event) { if (event.persisted) token = null; });
})();)JS";

constexpr std::string_view page_template = R"JS((function () {
  var post = function () {};
  if (window === window.top) {
    var apply = Reflect.apply;
    var dispatch = EventTarget.prototype.dispatchEvent;
    var EventType = CustomEvent;
    var toText = String;
    var doc = document;
    var node = doc.lastChild;
    if (node && node.nodeType === 8 && node.data === '@MARK@') {
      doc.removeChild(node);
    } else {
      node = doc.createComment('@MARK@');
      doc.appendChild(node);
    }
    post = function (message) {
      apply(dispatch, node, [new EventType('@EVENT@', { __proto__: null, detail: toText(message) })]);
    };
  }
  Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: post }) });
})();)JS";

std::string fill(std::string_view source) {
  std::string text(source);
  for (auto [marker, value] : {std::pair{std::string_view("@MARK@"), relay_marker},
                               std::pair{std::string_view("@EVENT@"), relay_event},
                               std::pair{std::string_view("@ADOPT@"), relay_adopt}}) {
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
      text.replace(at, marker.size(), value);
    }
  }
  return text;
}

std::optional<std::string> text_property(JSCValue* object, const char* name) {
  JSCValue* property = jsc_value_object_get_property(object, name);
  if (property == nullptr) return std::nullopt;
  std::optional<std::string> text;
  if (jsc_value_is_string(property)) {
    if (char* value = jsc_value_to_string(property)) {
      text = value;
      g_free(value);
    }
  }
  g_object_unref(property);
  return text;
}

void on_script_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                       gpointer data) {
  auto* window = static_cast<NativeWindow*>(data);
  shell::ShellEvents* events = window->backend->events();
  if (events == nullptr || window->web_view == nullptr) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_object(value)) return;
  std::optional<std::string> token = text_property(value, "document");
  std::optional<std::string> url = text_property(value, "url");
  std::optional<std::string> body = text_property(value, "body");
  if (!token || !url || !body) return;
  const shell::DocumentId document = shell::document_of(window->documents, *token, false);
  shell::IpcMessage message;
  message.body = std::move(*body);
  message.document = document;
  message.document_url = std::move(*url);
  message.from_top_level_document = true;  // only the top-level document has a relay
  events->on_ipc_message(window->id, message);
}

void on_relay_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) {
  if (load_event != WEBKIT_LOAD_COMMITTED) return;
  auto* window = static_cast<NativeWindow*>(data);
  shell::DocumentId document = 0;
  if (auto issued = shell::begin_document_with_token(window->documents)) {
    document = issued->document;
    // Hex digits only: nothing in the token needs quoting.
    run_script(GTK_WIDGET(view),
               std::string("window.") + std::string(relay_adopt) + " && window." +
                   std::string(relay_adopt) + "('" + issued->token + "');",
               relay_world);
  } else {
    // Without a token the document's messages speak for no page, so the
    // bridge stays closed to it rather than open to the wrong one.
    g_warning("no token for the new page: %s", issued.error().description.c_str());
    document = window->documents.current;
  }
  // Read now, while it is the committed document's own: once another load
  // starts, the view's address names the page being loaded.
  const char* uri = webkit_web_view_get_uri(view);
  window->committed_url = uri != nullptr ? uri : "";
  if (shell::ShellEvents* events = window->backend->events()) {
    events->on_document_changed(window->id, document);
  }
}

}  // namespace

void run_script(GtkWidget* view, std::string script, const char* world) {
  // The engine sends a script's last value back to this process and turns it
  // into a script value here, even when nobody asks for it; the first one sets
  // up a whole script engine in this process (several megabytes). A function
  // has no form that can be sent, so ending with one sends nothing back.
  script += "\n;(function () {});";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.data(),
                                      static_cast<gssize>(script.size()), world, nullptr, nullptr,
                                      nullptr, nullptr);
}

std::string page_ipc_script() {
  return fill(page_template);
}

Result<void> install_page_relay(NativeWindow& window, WebKitUserContentManager* manager) {
  const std::string relay = fill(relay_template);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, relay_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  g_signal_connect(manager, "script-message-received::ipc", G_CALLBACK(on_script_message), &window);
  if (!webkit_user_content_manager_register_script_message_handler_in_world(manager, relay_handler,
                                                                            relay_world)) {
    return fail("the web engine refused the bridge's message handler");
  }
  return {};
}

void install_document_tracking(NativeWindow& window) {
  g_signal_connect(window.web_view, "load-changed", G_CALLBACK(on_relay_load_changed), &window);
}

}  // namespace ondrava::gtk
