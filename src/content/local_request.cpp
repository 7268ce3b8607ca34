/*
 * Answers web view requests for local content out of the bundle. A URL is cut down to its path,
 * decoded, and tried as a few bundle keys in turn; the key that matches then decides the page's
 * policy, while the requested path and the content decide the media type. A second, separate step
 * checks that an answer's headers and status can be sent and fills in the reason phrase. The
 * origin text that answers carry is worked out from the window's start URL. No state is kept
 * between calls.
 */
#include "content/local_request.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "content/content_policy.hpp"
#include "content/media_type.hpp"
#include "support/text.hpp"

namespace ondrava {

namespace {

// Engines cap URLs at a few megabytes, far above any path the bundle could hold.
// A longer URL is answered as the local root, so it still gets 200 or 500.
constexpr std::size_t max_request_url_length = 64 * 1024;

// What follows the local origin in `url`; empty for a URL on any other host,
// including one that merely begins with the same letters ("localhostx").
std::string_view path_after_origin(std::string_view url, std::string_view local_origin) {
  if (url.size() > max_request_url_length) return {};
  url = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
  if (url.size() < local_origin.size() ||
      !text::ascii_equals_ignoring_case(url.substr(0, local_origin.size()), local_origin)) {
    return {};
  }
  const std::string_view rest = url.substr(local_origin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '\\') return {};
  return rest;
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
    // A trailing separator leads to one more pass with an empty segment. Stopping here keeps end +
    // 1 from running past the view. "a//./b\c" gives "/a/b/c".
    if (end == path.size()) break;
    path.remove_prefix(end + 1);
  }
  if (key.empty()) key = "/";
  return key;
}

// Built from nothing but its arguments, so the configured response headers are not part of this
// answer, and the reason stays empty until checked_local_response sets it.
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

  // One trailing slash is dropped so that a folder address finds its page: "/docs/" becomes "docs"
  // and is tried as "/docs", "/docs.html" and "/docs/index.html".
  if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
  const std::string decoded = text::percent_decode(raw_path);
  std::string path = text::is_valid_utf8(decoded) ? decoded : text::utf8_lossy(decoded);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  std::string matched_key;
  std::optional<std::vector<std::uint8_t>> content;
  // The exact name comes first, so a real entry wins over a page of the same name. A lookup also
  // gives nothing for a stream that fails to decompress, so a damaged entry is passed over like a
  // missing one.
  for (const std::string_view suffix : {"", ".html", "/index.html"}) {
    std::string key = key_of(path + std::string(suffix));
    content = bundle.lookup(key);
    if (content) {
      matched_key = std::move(key);
      break;
    }
  }
  // An unknown path gets the root page with status 200, which lets a page do its own routing. The
  // key is set as well, so that the policy below takes the hashes of the page really sent.
  if (!content) {
    matched_key = "/index.html";
    content = bundle.lookup(matched_key);
  }
  if (!content) return failure(path, window_origin);

  std::optional<std::string> policy;
  if (matched_key.ends_with(".html")) {
    const std::string_view page(reinterpret_cast<const char*>(content->data()), content->size());
    if (!text::is_valid_utf8(page)) {
      // `page` views the content's own buffer, so the repaired text needs a separate string before
      // the buffer is overwritten. `page` must not be used after that.
      const std::string repaired = text::utf8_lossy(page);
      content->assign(repaired.begin(), repaired.end());
    }
    if (security.content_policy) {
      policy = content_policy_header(*security.content_policy, security.policy_untouched, bundle,
                                     matched_key);
    }
  }

  // This reads the content, so it has to come before the body is moved out below. It also sees the
  // repaired text of a page.
  response.headers.emplace_back("Content-Type", local_media_type(path, *content));
  if (policy) response.headers.emplace_back("Content-Security-Policy", std::move(*policy));
  response.body = std::move(*content);
  return response;
}

namespace {

// RFC 9110's tchar.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool sendable_name(std::string_view name) {
  // The check for an empty name is needed because all_of is true for an empty range.
  return !name.empty() && std::all_of(name.begin(), name.end(), is_token_char);
}

bool sendable_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
    // characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

}  // namespace

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 500:
      return "Internal Server Error";
    default:
      return "";
  }
}

LocalResponse checked_local_response(LocalResponse response) {
  for (const auto& [name, value] : response.headers) {
    // The first bad header discards the whole answer, body and other headers included.
    if (sendable_name(name) && sendable_value(value)) continue;
    LocalResponse refused;
    refused.status = 500;
    refused.reason = reason_phrase(refused.status);
    refused.headers = {{"Content-Type", "text/plain"}};
    constexpr std::string_view text = "the answer has a header that cannot be sent";
    refused.body.assign(text.begin(), text.end());
    return refused;
  }
  // Unlike a bad header, a bad status such as 99 changes only the status; headers and body are
  // kept.
  if (response.status < 100 || response.status > 599) response.status = 500;
  response.reason = reason_phrase(response.status);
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
