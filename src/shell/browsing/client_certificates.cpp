#include "shell/browsing/client_certificates.hpp"

#include <algorithm>

#include "shell/browsing/texts.hpp"

namespace ondrava::shell {

namespace {

bool is_control(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A file name from the disk in one line of a dialog: control characters
// would break the line, and no file system allows a longer name.
std::string shown_name(std::string_view name) {
  constexpr std::size_t longest = 255;
  std::string shown;
  for (char c : name) shown += is_control(c) ? '?' : c;
  if (shown.size() > longest) {
    std::size_t cut = longest;
    // Not inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    shown.resize(cut);
  }
  return shown;
}

std::string_view problem_text(CertificateFileProblem problem) {
  switch (problem) {
    case CertificateFileProblem::unreadable:
      return texts::certificate_file_unreadable;
    case CertificateFileProblem::password_protected:
      return texts::certificate_file_password_protected;
    case CertificateFileProblem::binary:
      return texts::certificate_file_binary;
    case CertificateFileProblem::no_certificate:
      return texts::certificate_file_no_certificate;
    case CertificateFileProblem::no_private_key:
      return texts::certificate_file_no_private_key;
    case CertificateFileProblem::damaged:
      break;
  }
  return texts::certificate_file_damaged;
}

CertificateFileProblem problem_of(const ChosenCertificateFile& file) {
  using Outcome = ChosenCertificateFile::Outcome;
  switch (file.outcome) {
    case Outcome::loaded:
      return CertificateFileProblem::no_private_key;
    case Outcome::unreadable:
      return CertificateFileProblem::unreadable;
    case Outcome::password_refused:
      return CertificateFileProblem::password_protected;
    case Outcome::refused:
      break;
  }
  return refused_certificate_file_problem(file.head);
}

}  // namespace

std::string client_certificate_prompt(std::string_view host) {
  // A host name has no control characters; one that does is cut there rather
  // than let it shape the title.
  const auto end = std::find_if(host.begin(), host.end(), is_control);
  std::string shown(host.begin(), end);
  if (shown.size() > 253) shown.resize(253);
  return std::string(texts::choose_client_certificate) + shown;
}

CertificateFileProblem refused_certificate_file_problem(std::string_view head) {
  head = head.substr(0, std::min(head.size(), certificate_file_head_size));
  // PKCS #8's encrypted key, and the older form that marks an encrypted key
  // in the block's headers.
  if (contains(head, "-----BEGIN ENCRYPTED PRIVATE KEY-----") ||
      contains(head, "Proc-Type: 4,ENCRYPTED")) {
    return CertificateFileProblem::password_protected;
  }
  if (contains(head, "-----BEGIN CERTIFICATE-----")) return CertificateFileProblem::damaged;
  const bool text = std::none_of(head.begin(), head.end(), [](char c) {
    return is_control(c) && c != '\t' && c != '\n' && c != '\r';
  });
  return text ? CertificateFileProblem::no_certificate : CertificateFileProblem::binary;
}

std::optional<ClientCertificateStep> ClientCertificateChoice::start() {
  if (state_ != State::idle) return std::nullopt;
  state_ = State::choosing;
  return ClientCertificateStep{
      ClientCertificateStep::Kind::show_chooser, client_certificate_prompt(host_), {}};
}

std::optional<ClientCertificateStep> ClientCertificateChoice::file_chosen(
    const ChosenCertificateFile& file) {
  if (state_ != State::choosing) return std::nullopt;
  if (file.outcome == ChosenCertificateFile::Outcome::loaded && file.has_private_key) {
    state_ = State::finished;
    return ClientCertificateStep{ClientCertificateStep::Kind::use_certificate, {}, {}};
  }
  state_ = State::showing_problem;
  std::string heading(texts::certificate_file_unusable_before);
  heading += shown_name(file.name);
  heading += texts::certificate_file_unusable_after;
  std::string detail(problem_text(problem_of(file)));
  detail += ' ';
  detail += texts::certificate_file_what_now;
  return ClientCertificateStep{ClientCertificateStep::Kind::show_problem, std::move(heading),
                               std::move(detail)};
}

std::optional<ClientCertificateStep> ClientCertificateChoice::choose_again() {
  if (state_ != State::showing_problem) return std::nullopt;
  state_ = State::choosing;
  return ClientCertificateStep{
      ClientCertificateStep::Kind::show_chooser, client_certificate_prompt(host_), {}};
}

std::optional<ClientCertificateStep> ClientCertificateChoice::cancelled() {
  if (state_ != State::choosing && state_ != State::showing_problem) return std::nullopt;
  state_ = State::finished;
  return ClientCertificateStep{ClientCertificateStep::Kind::go_on_without, {}, {}};
}

}  // namespace ondrava::shell
