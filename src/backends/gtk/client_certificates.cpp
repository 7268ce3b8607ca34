// A server that asks for a client certificate during the TLS handshake: the
// engine leaves the choice to the program, which lets the user pick a file
// holding the certificate and its private key (PEM). Cancelled, or with a file
// that holds no such pair, the load goes on without a certificate and the
// server decides.

#include "shell/browsing/client_certificates.hpp"

#include <string>

#include <webkit2/webkit2.h>

#include "backends/gtk/gtk_backend.hpp"
#include "shell/browsing/texts.hpp"

namespace ondrava::gtk {

namespace {

void on_chosen(GtkDialog* dialog, int response, gpointer data) {
  auto* request = static_cast<WebKitAuthenticationRequest*>(data);
  WebKitCredential* credential = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    GError* error = nullptr;
    GTlsCertificate* certificate =
        file != nullptr ? g_tls_certificate_new_from_file(file, &error) : nullptr;
    if (certificate != nullptr) {
      credential =
          webkit_credential_new_for_certificate(certificate, WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
      g_object_unref(certificate);
    }
    g_clear_error(&error);
    g_free(file);
  }
  webkit_authentication_request_authenticate(request, credential);
  if (credential != nullptr) webkit_credential_free(credential);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_authenticate(WebKitWebView* /*view*/, WebKitAuthenticationRequest* request,
                         gpointer data) {
  // Sign-in with a user name and password, and a certificate's PIN, keep the
  // engine's own dialog.
  if (webkit_authentication_request_get_scheme(request) !=
      WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED) {
    return FALSE;
  }
  auto* window = static_cast<NativeWindow*>(data);
  const char* host = webkit_authentication_request_get_host(request);
  const std::string title = shell::client_certificate_prompt(host != nullptr ? host : "");
  const std::string cancel = "_" + std::string(shell::texts::client_certificate_cancel);
  const std::string use = "_" + std::string(shell::texts::client_certificate_use);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), GTK_WINDOW(window->window), GTK_FILE_CHOOSER_ACTION_OPEN, cancel.c_str(),
      GTK_RESPONSE_CANCEL, use.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Closed along with the window; the dialog holds the request until it goes.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_chosen), g_object_ref(request),
      [](gpointer held, GClosure*) { g_object_unref(held); }, GConnectFlags{});
  gtk_widget_show(dialog);
  return TRUE;
}

}  // namespace

void install_client_certificates(NativeWindow& window) {
  g_signal_connect(window.web_view, "authenticate", G_CALLBACK(on_authenticate), &window);
}

}  // namespace ondrava::gtk
