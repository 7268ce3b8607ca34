#pragma once

// A server that asks for a client certificate: the user chooses the file that
// holds it, or none, in which case the load goes on without one. A file that
// cannot be used says why, and the user chooses again or goes on without.
//
// Backends load the chosen file with their TLS library, report what came of
// it, and carry out the steps. Threads: the UI thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ondrava::shell {

// The title of the choice: names the server the certificate is for. `host`
// comes from the network and is shown as plain text only.
std::string client_certificate_prompt(std::string_view host);

// Why a chosen file gives no certificate to sign in with.
enum class CertificateFileProblem {
  unreadable,
  password_protected,  // the key, or the whole PKCS #12 file, is encrypted
  binary,              // DER, or a file that is no text at all
  no_certificate,      // text without a certificate (a key alone, a note)
  no_private_key,      // a certificate without the key that signs with it
  damaged,             // certificate blocks the TLS library refused
};

// What the TLS library made of a chosen file.
struct ChosenCertificateFile {
  enum class Outcome {
    loaded,
    unreadable,        // the file system refused it
    password_refused,  // the library says the file needs a password
    refused,           // any other refusal
  };
  Outcome outcome = Outcome::refused;
  // For loaded: whether the certificate came with its private key.
  bool has_private_key = false;
  // For refused: the file's first bytes (at most certificate_file_head_size),
  // which tell why.
  std::string_view head;
  // The file's name as shown to the user.
  std::string_view name;
};

// How much of a refused file the backend reads to say why; certificates and
// keys in PEM are a few kilobytes.
inline constexpr std::size_t certificate_file_head_size = 64 * 1024;

// Why the TLS library refused a file, from its first bytes.
CertificateFileProblem refused_certificate_file_problem(std::string_view head);

struct ClientCertificateStep {
  enum class Kind {
    show_chooser,     // the file chooser, titled `text`
    show_problem,     // `text` (names the file) and `detail` (why, and what now)
    use_certificate,  // answer with the certificate just loaded; the choice is over
    go_on_without,    // answer without a certificate; the choice is over
  };
  Kind kind;
  std::string text;
  std::string detail;

  friend bool operator==(const ClientCertificateStep&, const ClientCertificateStep&) = default;
};

// One server's request, from the first chooser to the answer. An event that
// does not fit what is shown (a late click) gives no step.
class ClientCertificateChoice {
 public:
  explicit ClientCertificateChoice(std::string_view host) : host_(host) {}

  std::optional<ClientCertificateStep> start();
  // The chooser's file, loaded.
  std::optional<ClientCertificateStep> file_chosen(const ChosenCertificateFile& file);
  // The problem's "choose another file".
  std::optional<ClientCertificateStep> choose_again();
  // "Continue without", on the chooser or the problem, or either closed.
  std::optional<ClientCertificateStep> cancelled();

  bool finished() const { return state_ == State::finished; }

 private:
  enum class State { idle, choosing, showing_problem, finished };

  std::string host_;
  State state_ = State::idle;
};

}  // namespace ondrava::shell
