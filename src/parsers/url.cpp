/*
 * Turns text into a Url with a state machine that walks its bytes, and writes a Url's components
 * back out as text. parse_url bounds, repairs and strips the input, then hands it to a UrlParser
 * that serves for one run. run feeds bytes to step, which gathers text in buffer_, picks the next
 * state and moves pointer_ back when that state must see the same byte again. Components go
 * straight into url_, except the list path, which grows in path_ and is moved over at the end. The
 * Url getters join stored parts that are already encoded, and origin calls parse_url again for
 * blob URLs.
 */
#include "parsers/url.hpp"

#include <cstddef>

#include "parsers/percent_encode.hpp"
#include "parsers/url_host.hpp"
#include "support/text.hpp"

namespace ondrava {
namespace {

using url_detail::append_percent_encoded;
using url_detail::EncodeSet;
using url_detail::HostKind;

// Handed to step once the bytes run out, so a state can close its component in the same branch
// that handles a delimiter.
constexpr int end_of_input = -1;

// The comparison is exact; it works because the Scheme state lower-cases letters before a scheme
// is stored.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// "file" is special but has no default port, so it gives nullopt just as an unknown scheme does.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Takes an int so that end_of_input can be tested directly; -1 lies outside both ranges.
bool is_ascii_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
// Accepts "C:" and also "C|", which the Path state rewrites to "C:" when it stores the segment.
bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

// For segments taken from a stored path, where the drive letter already has its ":" form.
bool is_normalized_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && text[1] == ':';
}

// Looks past the letter as well: "C:", "C|/x" and "C:?q" match, but "C:x" does not, since there
// the segment goes on.
bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  const char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Percent escapes reach the path buffer as typed, so an encoded dot has to be recognised here, in
// either letter case.
bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || text::ascii_equals_ignoring_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  return segment == ".." || text::ascii_equals_ignoring_case(segment, ".%2e") ||
         text::ascii_equals_ignoring_case(segment, "%2e.") ||
         text::ascii_equals_ignoring_case(segment, "%2e%2e");
}

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
// ASCII.
bool is_ascii(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Strips leading and trailing C0 controls and spaces and removes every tab and
// newline, as happens before the state machine sees the input.
std::string preprocess(std::string_view input) {
  // Without the cast, a non-ASCII byte could be negative and would be stripped as if it were a
  // control.
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// The first segment of a serialised list path ("/C:/dir" gives "C:").
std::string_view first_segment(std::string_view path) {
  // substr(1) throws on an empty string, so the empty path has to leave early.
  if (path.empty()) return {};
  // The search starts after the leading slash. In "/C:/dir" it finds index 3, so the segment is 3
  // - 1 = 2 characters long.
  const std::size_t end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

// Each segment is stored with its own leading slash, so "/a/b/" counts as three, the last one
// empty.
std::size_t count_segments(std::string_view path) {
  std::size_t count = 0;
  for (const char c : path) count += c == '/' ? 1 : 0;
  return count;
}

}  // namespace

// Holds the state of a single parse. run moves the result out, so an instance cannot be run twice.
// The base is borrowed, may be null and has to outlive the run.
class UrlParser {
 public:
  UrlParser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  Result<Url> run();

 private:
  // The File states stand in for the authority states, as "file" takes neither credentials nor a
  // port. Query leads only to Fragment, and Fragment leads nowhere.
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  // Runs one step of the state machine for the code point at `pointer_`.
  Result<void> step(int c);

  // The text after the current byte, for lookahead. At the end of input the start would lie past
  // the string and substr would throw, hence the check.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  // Like remaining(), but includes the current byte, which the drive letter tests need.
  std::string_view from_pointer() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here < input_.size() ? std::string_view(input_).substr(here) : std::string_view();
  }
  bool special() const { return special_; }
  // The only place that writes the scheme, which keeps the cached special_ in agreement with it.
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = is_special_scheme(url_.scheme_);
  }

  // Needs a base. Relative and RelativeSlash, its callers, are entered only when there is one.
  void copy_base_authority() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  // The list path is kept serialised ("/a/b") with its segment count, which
  // spares a string per segment; segments never hold "/".
  void append_segment(std::string_view segment) {
    path_ += '/';
    path_ += segment;
    ++segments_;
  }
  void clear_path() {
    path_.clear();
    segments_ = 0;
  }
  // A Url keeps only the path text, so the segment count has to be worked out again.
  void copy_base_path() {
    path_ = base_->path_;
    segments_ = count_segments(path_);
  }
  void shorten_path() {
    if (url_.scheme_ == "file" && segments_ == 1 &&
        is_normalized_windows_drive_letter(first_segment(path_))) {
      return;
    }
    if (segments_ == 0) return;
    // "/a/b" becomes "/a", and "/a" becomes empty. The count checked above guarantees that rfind
    // finds a slash.
    path_.resize(path_.rfind('/'));
    --segments_;
  }

  std::string input_;
  const Url* base_;
  Url url_;
  std::string path_;  // The list path; url_.path_ takes it at the end.
  std::size_t segments_ = 0;
  bool special_ = false;
  State state_ = State::SchemeStart;
  // Signed, because a step back from the first byte, or a restart, puts it at -1 until run adds
  // one.
  std::ptrdiff_t pointer_ = 0;
  // Text of the component being read. States empty it before handing over, except SchemeStart,
  // which passes on the first letter, and FileHost, which passes on a drive letter.
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  // Stays set across later "@" signs, so only the first ":" separates the name from the password.
  bool password_token_seen_ = false;
};

Result<Url> UrlParser::run() {
  const auto length = static_cast<std::ptrdiff_t>(input_.size());
  for (;;) {
    // Going through unsigned char keeps byte 0xFF at 255; sign-extended, it would equal
    // end_of_input.
    const int c = pointer_ < length
                      ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
                      : end_of_input;
    if (Result<void> stepped = step(c); !stepped) return std::unexpected(stepped.error());
    if (pointer_ >= length) break;
    ++pointer_;
  }
  // An opaque path was written to url_.path_ directly, and moving the unused path_ over it would
  // erase it.
  if (!url_.opaque_path_) url_.path_ = std::move(path_);
  return std::move(url_);
}

// Leaving pointer_ alone consumes c, because run advances afterwards. "--pointer_" cancels that
// advance so the next state gets the same c; "++pointer_" skips a byte already seen through
// remaining().
Result<void> UrlParser::step(int c) {
  switch (state_) {
    case State::SchemeStart:
      if (is_ascii_alpha(c)) {
        buffer_ += text::ascii_lower(static_cast<char>(c));
        state_ = State::Scheme;
      } else {
        state_ = State::NoScheme;
        --pointer_;
      }
      return {};

    case State::Scheme:
      if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
        buffer_ += text::ascii_lower(static_cast<char>(c));
      } else if (c == ':') {
        set_scheme(std::move(buffer_));
        // A moved-from string has unspecified content, so it is emptied before the next state
        // appends to it.
        buffer_.clear();
        if (url_.scheme_ == "file") {
          state_ = State::File;
        } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
          state_ = State::SpecialRelativeOrAuthority;
        } else if (special()) {
          state_ = State::SpecialAuthoritySlashes;
        } else if (remaining().starts_with('/')) {
          state_ = State::PathOrAuthority;
          ++pointer_;
        } else {
          // Neither special nor followed by a slash, as in "mailto:a@b": the rest is one string
          // without segments, so dots and slashes in it mean nothing.
          url_.opaque_path_ = true;
          url_.path_.clear();
          state_ = State::OpaquePath;
        }
      } else {
        buffer_.clear();
        state_ = State::NoScheme;
        // What looked like a scheme was not one, as in "a/b", so the input is read again from its
        // first byte; run turns -1 into 0.
        pointer_ = -1;
      }
      return {};

    case State::NoScheme:
      // An opaque path has no segments to resolve against, so with such a base only a fragment
      // such as "#f" is accepted.
      if (base_ == nullptr || (base_->opaque_path_ && c != '#')) {
        return fail("relative URL without a base URL it can be resolved against");
      }
      if (base_->opaque_path_ && c == '#') {
        set_scheme(base_->scheme_);
        url_.opaque_path_ = true;
        url_.path_ = base_->path_;
        url_.query_ = base_->query_;
        // The Query and Fragment states append through the optional, so it must hold a value
        // before either is entered. This also keeps a bare "#" distinct from no fragment at all.
        url_.fragment_ = "";
        state_ = State::Fragment;
      } else if (base_->scheme_ != "file") {
        state_ = State::Relative;
        --pointer_;
      } else {
        state_ = State::File;
        --pointer_;
      }
      return {};

    case State::SpecialRelativeOrAuthority:
      if (c == '/' && remaining().starts_with('/')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++pointer_;
      } else {
        state_ = State::Relative;
        --pointer_;
      }
      return {};

    // One slash is already consumed. A second starts an authority; otherwise append_segment puts
    // the first back, so "x:/p" has the path "/p".
    case State::PathOrAuthority:
      if (c == '/') {
        state_ = State::Authority;
      } else {
        state_ = State::Path;
        --pointer_;
      }
      return {};

    case State::Relative:
      set_scheme(base_->scheme_);
      if (c == '/' || (special() && c == '\\')) {
        state_ = State::RelativeSlash;
      } else {
        // Starts from the base and drops what the input replaces: "?q" replaces the query, "#f"
        // keeps it, and a path drops both the query and the base's last segment. Empty input keeps
        // everything but the fragment.
        copy_base_authority();
        copy_base_path();
        url_.query_ = base_->query_;
        if (c == '?') {
          url_.query_ = "";
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_ = "";
          state_ = State::Fragment;
        } else if (c != end_of_input) {
          url_.query_.reset();
          shorten_path();
          state_ = State::Path;
          --pointer_;
        }
      }
      return {};

    case State::RelativeSlash:
      if (special() && (c == '/' || c == '\\')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = State::Authority;
      } else {
        copy_base_authority();
        state_ = State::Path;
        --pointer_;
      }
      return {};

    case State::SpecialAuthoritySlashes:
      state_ = State::SpecialAuthorityIgnoreSlashes;
      if (c == '/' && remaining().starts_with('/')) {
        ++pointer_;
      } else {
        --pointer_;
      }
      return {};

    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::Authority;
        --pointer_;
      }
      return {};

    case State::Authority:
      if (c == '@') {
        // An earlier "@" turns out to belong to the credentials. For "a@b@h" the first pass stores
        // "a" and the second "%40b", so the username is "a%40b".
        if (at_sign_seen_) buffer_.insert(0, "%40");
        at_sign_seen_ = true;
        for (std::size_t i = 0; i < buffer_.size(); ++i) {
          if (buffer_[i] == ':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
          }
          std::string& target = password_token_seen_ ? url_.password_ : url_.username_;
          append_percent_encoded(target, std::string_view(buffer_).substr(i, 1),
                                 EncodeSet::Userinfo);
        }
        buffer_.clear();
      } else if (c == end_of_input || c == '/' || c == '?' || c == '#' ||
                 (special() && c == '\\')) {
        if (at_sign_seen_ && buffer_.empty()) return fail("URL has credentials but no host");
        pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::Host;
      } else {
        buffer_ += static_cast<char>(c);
      }
      return {};

    case State::Host:
      // Inside brackets a ":" belongs to an IPv6 address, as in "[::1]:80", where only the last
      // one starts a port.
      if (c == ':' && !inside_brackets_) {
        if (buffer_.empty()) return fail("URL has a port but no host");
        Result<std::string> host =
            url_detail::parse_host(buffer_, special() ? HostKind::Special : HostKind::Opaque);
        if (!host) return std::unexpected(host.error());
        url_.host_ = std::move(*host);
        buffer_.clear();
        state_ = State::Port;
      } else if (c == end_of_input || c == '/' || c == '?' || c == '#' ||
                 (special() && c == '\\')) {
        --pointer_;
        if (special() && buffer_.empty()) return fail("URL of a special scheme has no host");
        Result<std::string> host =
            url_detail::parse_host(buffer_, special() ? HostKind::Special : HostKind::Opaque);
        if (!host) return std::unexpected(host.error());
        url_.host_ = std::move(*host);
        buffer_.clear();
        state_ = State::PathStart;
      } else {
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_ += static_cast<char>(c);
      }
      return {};

    case State::Port:
      if (is_ascii_digit(c)) {
        buffer_ += static_cast<char>(c);
      } else if (c == end_of_input || c == '/' || c == '?' || c == '#' ||
                 (special() && c == '\\')) {
        if (!buffer_.empty()) {
          unsigned port = 0;
          for (const char digit : buffer_) {
            port = port * 10 + static_cast<unsigned>(digit - '0');
            // Checked after each digit, so the value never exceeds 655359 and cannot overflow
            // however many digits follow. Leading zeros do no harm: "0080" is 80.
            if (port > 0xFFFF) return fail("port is greater than 65535");
          }
          const auto number = static_cast<std::uint16_t>(port);
          if (default_port(url_.scheme_) == number) {
            url_.port_.reset();
          } else {
            url_.port_ = number;
          }
          buffer_.clear();
        }
        state_ = State::PathStart;
        --pointer_;
      } else {
        return fail("port holds a character that is not a digit");
      }
      return {};

    case State::File:
      set_scheme("file");
      url_.host_ = "";
      if (c == '/' || c == '\\') {
        state_ = State::FileSlash;
      } else if (base_ != nullptr && base_->scheme_ == "file") {
        url_.host_ = base_->host_;
        copy_base_path();
        url_.query_ = base_->query_;
        if (c == '?') {
          url_.query_ = "";
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_ = "";
          state_ = State::Fragment;
        } else if (c != end_of_input) {
          url_.query_.reset();
          if (!starts_with_windows_drive_letter(from_pointer())) {
            shorten_path();
          } else {
            clear_path();
          }
          state_ = State::Path;
          --pointer_;
        }
      } else {
        state_ = State::Path;
        --pointer_;
      }
      return {};

    case State::FileSlash:
      if (c == '/' || c == '\\') {
        state_ = State::FileHost;
      } else {
        if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          if (!starts_with_windows_drive_letter(from_pointer())) {
            const std::string_view base_first = first_segment(base_->path_);
            if (!base_->path_.empty() && is_normalized_windows_drive_letter(base_first)) {
              append_segment(base_first);
            }
          }
        }
        state_ = State::Path;
        --pointer_;
      }
      return {};

    case State::FileHost:
      if (c == end_of_input || c == '/' || c == '\\' || c == '?' || c == '#') {
        --pointer_;
        if (is_windows_drive_letter(buffer_)) {
          // The drive letter stays in the buffer and becomes the first segment.
          state_ = State::Path;
        } else if (buffer_.empty()) {
          url_.host_ = "";
          state_ = State::PathStart;
        } else {
          Result<std::string> host = url_detail::parse_host(buffer_, HostKind::Special);
          if (!host) return std::unexpected(host.error());
          if (*host == "localhost") host->clear();
          url_.host_ = std::move(*host);
          buffer_.clear();
          state_ = State::PathStart;
        }
      } else {
        buffer_ += static_cast<char>(c);
      }
      return {};

    case State::PathStart:
      if (special()) {
        state_ = State::Path;
        if (c != '/' && c != '\\') --pointer_;
      } else if (c == '?') {
        url_.query_ = "";
        state_ = State::Query;
      } else if (c == '#') {
        url_.fragment_ = "";
        state_ = State::Fragment;
      } else if (c != end_of_input) {
        state_ = State::Path;
        if (c != '/') --pointer_;
      }
      return {};

    case State::Path: {
      const bool slash = c == '/' || (special() && c == '\\');
      if (c == end_of_input || slash || c == '?' || c == '#') {
        if (is_double_dot_segment(buffer_)) {
          shorten_path();
          // A final dot segment names a directory, so an empty segment supplies the closing slash:
          // "/a/b/.." gives "/a/". With a slash after it, the next segment does that.
          if (!slash) append_segment("");
        } else if (is_single_dot_segment(buffer_)) {
          if (!slash) append_segment("");
        } else {
          if (url_.scheme_ == "file" && segments_ == 0 && is_windows_drive_letter(buffer_)) {
            buffer_[1] = ':';
          }
          append_segment(buffer_);
        }
        buffer_.clear();
        if (c == '?') {
          url_.query_ = "";
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_ = "";
          state_ = State::Fragment;
        }
      } else {
        const char byte = static_cast<char>(c);
        append_percent_encoded(buffer_, std::string_view(&byte, 1), EncodeSet::Path);
      }
      return {};
    }

    case State::OpaquePath:
      if (c == '?') {
        url_.query_ = "";
        state_ = State::Query;
      } else if (c == '#') {
        url_.fragment_ = "";
        state_ = State::Fragment;
      } else if (c == ' ') {
        // A space right before the query or fragment would be lost when the
        // href is parsed again, so it is encoded there.
        const std::string_view rest = remaining();
        url_.path_ += (rest.starts_with('?') || rest.starts_with('#')) ? "%20" : " ";
      } else if (c != end_of_input) {
        const char byte = static_cast<char>(c);
        append_percent_encoded(url_.path_, std::string_view(&byte, 1), EncodeSet::C0Control);
      }
      return {};

    case State::Query:
      if (c == '#' || c == end_of_input) {
        // Encoded in one go once the query is complete; which characters are escaped depends on
        // the scheme.
        append_percent_encoded(*url_.query_, buffer_,
                               special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        buffer_.clear();
        if (c == '#') {
          url_.fragment_ = "";
          state_ = State::Fragment;
        }
      } else {
        buffer_ += static_cast<char>(c);
      }
      return {};

    case State::Fragment:
      if (c != end_of_input) {
        const char byte = static_cast<char>(c);
        append_percent_encoded(*url_.fragment_, std::string_view(&byte, 1), EncodeSet::Fragment);
      }
      return {};
  }
  // Each case above returns, so this is reached only if state_ holds no listed value.
  return fail("URL parser reached an unknown state");
}

Result<Url> parse_url(std::string_view input, const Url* base) {
  // The limit counts raw input bytes, before stripping. The serialised URL may be longer, since
  // escapes such as "%20" take three bytes.
  if (input.size() > max_url_length) return fail("URL is longer than the parser accepts");
  // Bytes are decoded before tabs and newlines are removed, as a page's text
  // would be: "\xC3\t\xA9" holds two broken sequences, not a split "\xC3\xA9".
  if (is_ascii(input)) return UrlParser(preprocess(input), base).run();
  return UrlParser(preprocess(text::utf8_lossy(input)), base).run();
}

bool Url::is_special() const {
  return is_special_scheme(scheme_);
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    // A password without a username is still written, as ":p@".
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += host();
  } else if (!opaque_path_ && path_.starts_with("//")) {
    // Without this, the empty first segment would read back as a host.
    out += "/.";
  }
  out += path_;
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::protocol() const {
  return scheme_ + ":";
}
std::string Url::username() const {
  return username_;
}
std::string Url::password() const {
  return password_;
}

std::string Url::host() const {
  if (!host_) return "";
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const {
  return host_.value_or("");
}
std::string Url::port() const {
  return port_ ? std::to_string(*port_) : "";
}
std::string Url::pathname() const {
  return path_;
}
std::string Url::search() const {
  return query_ && !query_->empty() ? "?" + *query_ : "";
}
std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? "#" + *fragment_ : "";
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL's origin is that of the URL it wraps, when that is http(s).
    const Result<Url> inner = parse_url(path_);
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  // "file" is left out although it is special, so its origin is "null". Credentials are not part
  // of an origin.
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    return scheme_ + "://" + host();
  }
  return "null";
}

}  // namespace ondrava
