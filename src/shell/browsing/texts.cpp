#include "shell/browsing/texts.hpp"

namespace ondrava::shell::texts {

namespace {

std::string_view problem_text(CertificateProblem problem) {
  switch (problem) {
    case CertificateProblem::unknown_issuer:
      return "the certificate's issuer is not trusted";
    case CertificateProblem::other_site:
      return "the certificate belongs to another site";
    case CertificateProblem::not_valid_yet:
      return "the certificate is not valid yet";
    case CertificateProblem::expired:
      return "the certificate has expired";
    case CertificateProblem::revoked:
      return "the certificate has been revoked";
    case CertificateProblem::insecure_algorithm:
      return "the certificate uses an insecure algorithm";
    case CertificateProblem::not_checked:
      // Leaves the switch for the return below it, which also serves a value outside the
      // enumeration. With no default label, compilers can warn when a new problem lacks a text.
      break;
  }
  return "the certificate could not be checked";
}

std::string joined(std::string_view first, std::string_view second) {
  std::string text(first);
  text += second;
  return text;
}

// The result views either the literal or the caller's characters, so it must be used while the
// name's storage lives.
std::string_view named_or_file(std::string_view name) {
  return name.empty() ? "the file" : name;
}

}  // namespace

std::string certificate_problems(std::span<const CertificateProblem> problems) {
  std::string text;
  for (CertificateProblem problem : problems) {
    // The separator goes in only once there is text, so one problem stands alone and two read
    // "first; second". Duplicates are not merged.
    if (!text.empty()) text += "; ";
    text += problem_text(problem);
  }
  return text.empty() ? "the certificate was not accepted" : text;
}

std::string find_matches(std::size_t count, std::size_t limit) {
  // Tested first, because a count that reached the limit is not exact: with a limit of 100, 99
  // gives "99 matches" and 100 gives "More than 100 matches".
  if (count >= limit) return "More than " + std::to_string(limit) + " matches";
  if (count == 0) return "No matches";
  if (count == 1) return "1 match";
  return std::to_string(count) + " matches";
}

std::string downloading(std::string_view name) {
  return joined("Downloading ", name);
}

std::string downloading_with_progress(std::string_view name, int percent) {
  return downloading(name) + " (" + std::to_string(percent) + " %)";
}

std::string downloaded(std::string_view name) {
  return joined("Downloaded ", name);
}

std::string download_cancelled(std::string_view name) {
  return joined("Download of ", named_or_file(name)) + " cancelled";
}

std::string download_failed(std::string_view name, std::string_view reason) {
  return joined("Download of ", named_or_file(name)) + " failed: " + std::string(reason);
}

std::string no_free_download_name(std::string_view folder) {
  return joined("no free file name in ", folder);
}

std::string cannot_open(std::string_view path, std::string_view reason) {
  return joined("Cannot open ", path) + ": " +
         std::string(reason.empty() ? "no application for it" : reason);
}

}  // namespace ondrava::shell::texts
