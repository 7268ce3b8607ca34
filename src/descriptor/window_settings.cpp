/*
 * Sorts start address text into its three kinds and checks window labels character by character.
 */
#include "descriptor/window_settings.hpp"

#include "support/file_path.hpp"

namespace ondrava {

StartAddress start_address_from_text(std::string_view text) {
  auto url = parse_url(text);
  // The parse error is dropped on purpose: "index.html" is no URL and becomes a local path.
  if (!url) return LocalPath{path_from_utf8(text)};
  if (url->scheme() == "https" || url->scheme() == "http") return RemoteAddress{std::move(*url)};
  return CustomSchemeAddress{std::move(*url)};
}

// "main-2" passes; "main window" fails at the space.
Result<void> validate_window_label(std::string_view label) {
  for (const char c : label) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '_';
    if (!allowed) return fail(std::string(window_label_error));
  }
  return {};
}

}  // namespace ondrava
