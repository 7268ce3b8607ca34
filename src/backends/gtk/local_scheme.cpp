/*
 * Answers page requests on a custom URI scheme from inside the program. WebKit passes a request to
 * a callback, which finds the window that owns the requesting web view, asks the shell's event
 * sink for a response and turns its status, headers and body into WebKit objects. Without such a
 * window or an event sink the request ends in an error. The callback holds the backend as a raw
 * pointer from registration on.
 */
#include <strings.h>
#include <webkit2/webkit2.h>

#include "backends/gtk/gtk_backend.hpp"

namespace ondrava::gtk {

namespace {

// The request does not take over the error, so it is freed here after the call.
void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_local_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  NativeWindow* window = backend->find_window_by_web_view(GTK_WIDGET(view));
  shell::ShellEvents* events = backend->events();
  if (window == nullptr || events == nullptr) {
    finish_with_error(request, "this web view has no local content");
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const LocalResponse answer = events->on_local_request(window->id, uri != nullptr ? uri : "");

  // Copies the body: WebKit may still read the stream after this function has returned and
  // destroyed the answer.
  GBytes* body = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  g_object_unref(stream);

  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                        answer.reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    // The content type also goes to the response itself: the engine reads it
    // from there, not from the header list.
    if (strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    // Appending, unlike replacing, keeps two headers of the same name as two entries.
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void install_local_scheme(GtkBackend& backend, WebKitWebContext* context,
                          const std::string& scheme) {
  // No destroy notifier is passed and nothing here owns the backend, so it must outlive the
  // requests of this context.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_local_request, &backend,
                                         nullptr);
  // Secure like https, so that pages on it keep secure-context features, and
  // open to CORS so that the Access-Control headers of the answers count.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace ondrava::gtk
