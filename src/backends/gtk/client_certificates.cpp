// A server that asks for a client certificate during the TLS handshake: the
// engine leaves the choice to the program, which lets the user pick a file
// holding the certificate and its private key (PEM, or PKCS #12 without a
// password). A file that gives none says why, with a choice of another file or
// none; cancelled, the load goes on without a certificate and the server
// decides.

#include "shell/browsing/client_certificates.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "backends/gtk/gtk_backend.hpp"
#include "shell/browsing/texts.hpp"

namespace ondrava::gtk {

namespace {

// One request, from the first chooser to the answer. Owned by the dialog that
// shows: it goes with the last one, also when the window closes first.
struct CertificateChoice {
  CertificateChoice(WebKitAuthenticationRequest* asked, GtkWindow* owner, std::string_view host)
      : request(GObjectRef<WebKitAuthenticationRequest>::adopt(
            static_cast<WebKitAuthenticationRequest*>(g_object_ref(asked)))),
        parent(owner),
        choice(host) {}

  GObjectRef<WebKitAuthenticationRequest> request;
  GtkWindow* parent;
  shell::ClientCertificateChoice choice;
  GtkWidget* dialog = nullptr;
  GObjectRef<GTlsCertificate> loaded;
  std::string folder;  // of the last file chosen, where the chooser opens again
};

void run(CertificateChoice& state, const std::optional<shell::ClientCertificateStep>& step);

std::string with_mnemonic(std::string_view text) {
  std::string label = "_";
  label += text;
  return label;
}

// The mnemonic on the first word that does not begin with `taken`, so that
// two buttons of one dialog answer different letters.
std::string with_mnemonic_besides(std::string_view text, char taken) {
  const auto lower = [](char c) { return g_ascii_tolower(c); };
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool word_start = at == 0 || text[at - 1] == ' ';
    if (word_start && g_ascii_isalpha(text[at]) && lower(text[at]) != lower(taken)) {
      std::string label(text.substr(0, at));
      label += '_';
      label += text.substr(at);
      return label;
    }
  }
  return std::string(text);
}

void on_dialog_destroyed(GtkWidget* dialog, gpointer data) {
  auto* state = static_cast<CertificateChoice*>(data);
  // A dialog replaced by the next one has been let go already.
  if (state->dialog == dialog) delete state;
}

// Runs the step for the response of the dialog that shows, then closes that
// dialog; the state goes with it unless the step showed another.
void answer_and_close(CertificateChoice* state, std::optional<shell::ClientCertificateStep> step) {
  GtkWidget* answered = state->dialog;
  state->dialog = nullptr;
  run(*state, step);
  const bool goes_on = state->dialog != nullptr;
  gtk_widget_destroy(answered);
  if (!goes_on) delete state;
}

void own_dialog(CertificateChoice& state, GtkWidget* dialog) {
  state.dialog = dialog;
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Closed along with the window.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroyed), &state);
}

// Only the first bytes: enough to tell why, whatever the user picked.
std::string first_bytes(const char* path) {
  std::string head;
  auto file = GObjectRef<GFile>::adopt(g_file_new_for_path(path));
  auto stream = GObjectRef<GFileInputStream>::adopt(g_file_read(file.get(), nullptr, nullptr));
  if (!stream) return head;
  head.resize(shell::certificate_file_head_size);
  gsize read = 0;
  g_input_stream_read_all(G_INPUT_STREAM(stream.get()), head.data(), head.size(), &read, nullptr,
                          nullptr);
  head.resize(read);
  return head;
}

bool has_private_key(GTlsCertificate* certificate) {
  char* key = nullptr;
  g_object_get(certificate, "private-key-pem", &key, nullptr);
  const bool found = key != nullptr;
  g_free(key);
  return found;
}

void on_chosen(GtkDialog* dialog, int response, gpointer data) {
  auto* state = static_cast<CertificateChoice*>(data);
  if (response != GTK_RESPONSE_ACCEPT) {
    answer_and_close(state, state->choice.cancelled());
    return;
  }
  char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  if (path == nullptr) return;  // nothing selected: the chooser stays
  char* folder = g_path_get_dirname(path);
  state->folder = folder;
  g_free(folder);
  char* name = g_filename_display_basename(path);
  std::string head;
  shell::ChosenCertificateFile chosen;
  chosen.name = name;
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(path, &error);
  if (certificate != nullptr) {
    state->loaded = GObjectRef<GTlsCertificate>::adopt(certificate);
    chosen.outcome = shell::ChosenCertificateFile::Outcome::loaded;
    chosen.has_private_key = has_private_key(certificate);
  } else if (error->domain == G_FILE_ERROR) {
    chosen.outcome = shell::ChosenCertificateFile::Outcome::unreadable;
  } else if (g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE_PASSWORD)) {
    chosen.outcome = shell::ChosenCertificateFile::Outcome::password_refused;
  } else {
    chosen.outcome = shell::ChosenCertificateFile::Outcome::refused;
    head = first_bytes(path);
    chosen.head = head;
  }
  g_clear_error(&error);
  g_free(path);
  answer_and_close(state, state->choice.file_chosen(chosen));
  g_free(name);
}

void on_problem_answered(GtkDialog* /*dialog*/, int response, gpointer data) {
  auto* state = static_cast<CertificateChoice*>(data);
  answer_and_close(state, response == GTK_RESPONSE_ACCEPT ? state->choice.choose_again()
                                                          : state->choice.cancelled());
}

void show_chooser(CertificateChoice& state, const std::string& title) {
  const std::string cancel = with_mnemonic(shell::texts::client_certificate_cancel);
  const std::string use = with_mnemonic(shell::texts::client_certificate_use);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), state.parent, GTK_FILE_CHOOSER_ACTION_OPEN, cancel.c_str(),
      GTK_RESPONSE_CANCEL, use.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  if (!state.folder.empty()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), state.folder.c_str());
  }
  own_dialog(state, dialog);
  g_signal_connect(dialog, "response", G_CALLBACK(on_chosen), &state);
  gtk_widget_show(dialog);
}

void make_selectable(GtkWidget* widget, gpointer /*data*/) {
  if (GTK_IS_LABEL(widget)) gtk_label_set_selectable(GTK_LABEL(widget), TRUE);
}

// A message dialog: screen readers read it as an alert, its title and text
// name it, and the keyboard starts on "choose another file". Its texts take
// the keyboard's focus too, so that the reason can be read again and copied
// for whoever hands out the certificates.
void show_problem(CertificateChoice& state, const std::string& heading, const std::string& detail) {
  GtkWidget* dialog = gtk_message_dialog_new(state.parent, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_NONE, "%s", heading.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_container_foreach(
      GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
      make_selectable, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), heading.c_str());
  const std::string again = with_mnemonic(shell::texts::client_certificate_choose_again);
  const std::string cancel =
      with_mnemonic_besides(shell::texts::client_certificate_cancel, again[1]);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), cancel.c_str(), GTK_RESPONSE_CANCEL, again.c_str(),
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  own_dialog(state, dialog);
  g_signal_connect(dialog, "response", G_CALLBACK(on_problem_answered), &state);
  gtk_widget_show(dialog);
}

void run(CertificateChoice& state, const std::optional<shell::ClientCertificateStep>& step) {
  if (!step) return;
  using Kind = shell::ClientCertificateStep::Kind;
  switch (step->kind) {
    case Kind::show_chooser:
      show_chooser(state, step->text);
      break;
    case Kind::show_problem:
      state.loaded.reset();
      show_problem(state, step->text, step->detail);
      break;
    case Kind::use_certificate: {
      WebKitCredential* credential = webkit_credential_new_for_certificate(
          state.loaded.get(), WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
      webkit_authentication_request_authenticate(state.request.get(), credential);
      webkit_credential_free(credential);
      break;
    }
    case Kind::go_on_without:
      webkit_authentication_request_authenticate(state.request.get(), nullptr);
      break;
  }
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
  auto* state =
      new CertificateChoice(request, GTK_WINDOW(window->window), host != nullptr ? host : "");
  run(*state, state->choice.start());
  return TRUE;
}

}  // namespace

void install_client_certificates(NativeWindow& window) {
  g_signal_connect(window.web_view, "authenticate", G_CALLBACK(on_authenticate), &window);
}

}  // namespace ondrava::gtk
