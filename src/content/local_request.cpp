#include "content/local_request.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "content/media_type.hpp"

namespace ondrava {

namespace {

// Engines cap URLs at a few megabytes, far above any path the bundle could hold.
// A longer URL is answered as the local root, so it still gets 200 or 500.
constexpr std::size_t max_request_url_length = 64 * 1024;

char lower_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

// What follows the local origin in `url`; empty for a URL on any other host,
// including one that merely begins with the same letters ("localhostx").
std::string_view path_after_origin(std::string_view url, std::string_view local_origin) {
  if (url.size() > max_request_url_length) return {};
  url = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
  if (url.size() < local_origin.size() ||
      !equals_ignoring_case(url.substr(0, local_origin.size()), local_origin)) {
    return {};
  }
  const std::string_view rest = url.substr(local_origin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '\\') return {};
  return rest;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at the start of `text`, or of its
// longest ill-formed prefix as a negative number (each such prefix is one
// U+FFFD, as the Unicode standard recommends).
int utf8_sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  int length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (at >= text.size()) return -i;
    const std::uint8_t next = byte(at);
    if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xbf)) return -i;
  }
  return length;
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const int length = utf8_sequence_length(text);
    if (length < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(length));
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const int length = utf8_sequence_length(text);
    if (length > 0) {
      out.append(text.substr(0, static_cast<std::size_t>(length)));
    } else {
      out += "\xef\xbf\xbd";
    }
    text.remove_prefix(static_cast<std::size_t>(length > 0 ? length : -length));
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "/" and the path's segments: "." and empty segments are dropped, ".." stays
// as it is, so a key never names anything but an entry of the bundle.
std::string key_of(std::string_view path) {
  std::string key;
  key.reserve(path.size() + 1);
  while (true) {
    const std::size_t end = std::min(path.find_first_of("/\\"), path.size());
    const std::string_view segment = path.substr(0, end);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    if (end == path.size()) break;
    path.remove_prefix(end + 1);
  }
  if (key.empty()) key = "/";
  return key;
}

// --- Content security policy -------------------------------------------------

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<Directive> directives_of(const ContentPolicy& policy) {
  std::vector<Directive> directives;
  if (const auto* map = std::get_if<1>(&policy)) {
    for (const auto& [name, sources] : *map) directives.push_back({name, sources});
    return directives;
  }
  std::string_view text = std::get<0>(policy);
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  };
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(';'), text.size());
    std::string_view part = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    Directive directive;
    while (!part.empty()) {
      while (!part.empty() && is_space(part.front())) part.remove_prefix(1);
      std::size_t token_end = 0;
      while (token_end < part.size() && !is_space(part[token_end])) ++token_end;
      if (token_end == 0) break;
      const std::string token(part.substr(0, token_end));
      if (directive.name.empty()) {
        directive.name = token;
      } else {
        directive.sources.push_back(token);
      }
      part.remove_prefix(token_end);
    }
    if (!directive.name.empty()) directives.push_back(std::move(directive));
  }
  return directives;
}

bool is_untouched(const PolicyUntouched& untouched, std::string_view directive) {
  if (const bool* all = std::get_if<bool>(&untouched)) return *all;
  const auto& names = std::get<std::vector<std::string>>(untouched);
  return std::ranges::any_of(
      names, [&](const std::string& name) { return equals_ignoring_case(name, directive); });
}

// The policy with the bundle's source hashes for this page added to its
// script sources. A policy without "script-src" gets one that starts from its
// "default-src", so the hashes widen nothing the policy denied; a policy with
// neither restricts no script, and adding hashes would then restrict them.
std::string policy_header(const ContentPolicy& policy, const PolicyUntouched& untouched,
                          const ContentBundle& bundle, std::string_view page_key) {
  std::vector<std::string_view> hashes(bundle.global_csp_hashes.begin(),
                                       bundle.global_csp_hashes.end());
  for (const auto& page : bundle.page_csp_hashes) {
    if (page.path == page_key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  if (const auto* text = std::get_if<0>(&policy); text && hashes.empty()) return *text;

  std::vector<Directive> directives = directives_of(policy);
  const auto named = [&](std::string_view name) {
    return std::ranges::find_if(
        directives, [&](const Directive& d) { return equals_ignoring_case(d.name, name); });
  };
  if (!hashes.empty() && !is_untouched(untouched, "script-src")) {
    auto script = named("script-src");
    if (script == directives.end()) {
      const auto fallback = named("default-src");
      if (fallback != directives.end()) {
        Directive copy{"script-src", fallback->sources};
        directives.push_back(std::move(copy));
        script = directives.end() - 1;
      }
    }
    if (script != directives.end()) {
      for (const auto hash : hashes) {
        if (std::ranges::find(script->sources, hash) == script->sources.end()) {
          script->sources.emplace_back(hash);
        }
      }
    }
  }
  std::string header;
  for (const auto& directive : directives) {
    if (!header.empty()) header += "; ";
    header += directive.name;
    for (const auto& source : directive.sources) {
      header += ' ';
      header += source;
    }
  }
  return header;
}

LocalResponse failure(std::string_view path, std::string_view window_origin) {
  LocalResponse response;
  response.status = 500;
  response.headers = {{"Content-Type", "text/plain"},
                      {"Access-Control-Allow-Origin", std::string(window_origin)}};
  constexpr std::string_view prefix = "asset not found: ";
  response.body.assign(prefix.begin(), prefix.end());
  response.body.insert(response.body.end(), path.begin(), path.end());
  return response;
}

}  // namespace

LocalResponse answer_local_request(const ContentBundle& bundle, const SecuritySettings& security,
                                   std::string_view local_origin, std::string_view url,
                                   std::string_view window_origin) {
  std::string_view raw_path = path_after_origin(url, local_origin);

  LocalResponse response;
  if (security.response_headers) {
    for (const auto& header : *security.response_headers) {
      response.headers.emplace_back(header.name, header.value);
    }
  }
  response.headers.emplace_back("Access-Control-Allow-Origin", window_origin);

  if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
  const std::string decoded = percent_decode(raw_path);
  std::string path = is_valid_utf8(decoded) ? decoded : utf8_lossy(decoded);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  std::string matched_key;
  std::optional<std::vector<std::uint8_t>> content;
  for (const std::string_view suffix : {"", ".html", "/index.html"}) {
    std::string key = key_of(path + std::string(suffix));
    content = bundle.lookup(key);
    if (content) {
      matched_key = std::move(key);
      break;
    }
  }
  if (!content) {
    matched_key = "/index.html";
    content = bundle.lookup(matched_key);
  }
  if (!content) return failure(path, window_origin);

  std::optional<std::string> policy;
  if (matched_key.ends_with(".html")) {
    const std::string_view text(reinterpret_cast<const char*>(content->data()), content->size());
    if (!is_valid_utf8(text)) {
      const std::string repaired = utf8_lossy(text);
      content->assign(repaired.begin(), repaired.end());
    }
    if (security.content_policy) {
      policy =
          policy_header(*security.content_policy, security.policy_untouched, bundle, matched_key);
    }
  }

  response.headers.emplace_back("Content-Type", local_media_type(path, *content));
  if (policy) response.headers.emplace_back("Content-Security-Policy", std::move(*policy));
  response.body = std::move(*content);
  return response;
}

std::string window_origin(const Url& start_url, bool local_https) {
  const std::string& scheme = start_url.scheme();
  if (scheme == "data") return "null";
  if (scheme != "http" && scheme != "https") {
    return std::string(local_https ? "https" : "http") + "://" + scheme + ".localhost";
  }
  if (!start_url.has_host()) return "null";
  std::string origin = scheme + "://" + start_url.hostname();
  if (const std::string port = start_url.port(); !port.empty()) origin += ":" + port;
  return origin;
}

}  // namespace ondrava
