/*
 * Parses version text strictly into three numbers and two optional strings, and writes it back. A
 * VersionParser moves one cursor, pos_, from left to right; its helpers leave the cursor on the
 * first character they did not consume, and parse decides from that character what comes next. On
 * failure the cursor's place goes into the message, so some checks move it back before reporting.
 */
#include "parsers/semver.hpp"

#include <limits>

#include "parsers/quoted_text.hpp"

namespace ondrava {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Quotes a character for an error text; control and non-ASCII bytes are shown
// as hex so a message never carries raw bytes.
std::string describe_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  static constexpr char hex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + hex[byte >> 4] + hex[byte & 0xF];
}

class VersionParser {
 public:
  // Keeps only a view, so the text must outlive the parser. The cursor is never rewound to the
  // start, so a parser serves for one parse call.
  explicit VersionParser(std::string_view text) : text_(text) {}

  Result<SemanticVersion> parse() {
    if (text_.empty()) return fail("version text is empty");
    SemanticVersion version;
    static constexpr const char* names[] = {"major", "minor", "patch"};
    std::uint64_t* numbers[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
      if (i > 0) {
        if (at_end() || peek() != '.') {
          return error(std::string("expected '.' before the ") + names[i] + " number" + found());
        }
        ++pos_;
      }
      auto number = parse_number(names[i]);
      if (!number) return std::unexpected(std::move(number.error()));
      *numbers[i] = *number;
    }
    // The pre-release is tried before the build metadata, which fixes their order. In "1.0.0+a-b"
    // the hyphen comes after the "+" and so is part of the metadata.
    if (!at_end() && peek() == '-') {
      ++pos_;
      auto pre = parse_identifiers("pre-release", IdentifierKind::pre_release);
      if (!pre) return std::unexpected(std::move(pre.error()));
      version.pre_release = std::move(*pre);
    }
    if (!at_end() && peek() == '+') {
      ++pos_;
      auto build = parse_identifiers("build metadata", IdentifierKind::build_metadata);
      if (!build) return std::unexpected(std::move(build.error()));
      version.build_metadata = std::move(*build);
    }
    if (!at_end()) {
      return error("unexpected " + describe_char(peek()) + " after the version; only '-' " +
                   "(pre-release) or '+' (build metadata) may follow the patch number");
    }
    return version;
  }

 private:
  enum class IdentifierKind { pre_release, build_metadata };

  bool at_end() const { return pos_ >= text_.size(); }
  // Callers must check at_end() first; there is no character to read at the end.
  char peek() const { return text_[pos_]; }

  std::string found() const {
    return at_end() ? ", found the end of the text" : ", found " + describe_char(peek());
  }

  std::unexpected<Error> error(const std::string& what) const {
    return fail("invalid version " + quoted_text(text_) + " at position " + std::to_string(pos_) +
                ": " + what);
  }

  Result<std::uint64_t> parse_number(const char* name) {
    const std::size_t start = pos_;
    if (at_end() || !is_digit(peek())) {
      return error(std::string("the ") + name + " number is missing" + found());
    }
    // A lone "0" is a valid number; "01" is refused.
    if (peek() == '0' && pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1])) {
      return error(std::string("the ") + name + " number has a leading zero");
    }
    std::uint64_t value = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    while (!at_end() && is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(peek() - '0');
      // Checks before multiplying so that value never wraps. With value at 1844674407370955161 a
      // further 5 gives exactly the 64-bit maximum, while a 6 is refused.
      if (value > (max - digit) / 10) {
        // Points the message at the start of the number instead of the digit that overflowed.
        pos_ = start;
        return error(std::string("the ") + name + " number does not fit in 64 bits");
      }
      value = value * 10 + digit;
      ++pos_;
    }
    return value;
  }

  // Dot-separated identifiers up to the next '+' or the end.
  Result<std::string> parse_identifiers(const char* name, IdentifierKind kind) {
    const std::size_t start = pos_;
    while (true) {
      const std::size_t identifier_start = pos_;
      bool all_digits = true;
      while (!at_end() && is_identifier_char(peek())) {
        all_digits = all_digits && is_digit(peek());
        ++pos_;
      }
      // Catches "1.0.0-", "1.0.0-a..b" and a trailing dot, since after each dot the loop expects
      // another identifier. A forbidden character in first place gets its own message.
      if (pos_ == identifier_start) {
        if (!at_end() && peek() != '.' && peek() != '+') {
          return error("invalid " + describe_char(peek()) + " in the " + name +
                       "; identifiers hold only ASCII letters, digits and '-'");
        }
        return error(std::string("empty identifier in the ") + name);
      }
      // Applies to purely numeric pre-release identifiers: "rc.01" is refused, while "rc.0", "0a"
      // and build metadata such as "001" are accepted.
      if (kind == IdentifierKind::pre_release && all_digits && pos_ - identifier_start > 1 &&
          text_[identifier_start] == '0') {
        pos_ = identifier_start;
        return error(std::string("numeric identifier in the ") + name + " has a leading zero");
      }
      if (at_end()) break;
      if (peek() == '.') {
        ++pos_;
        continue;
      }
      // Leaves the "+" unread for parse to handle. Inside build metadata a second "+" is an error.
      if (peek() == '+' && kind == IdentifierKind::pre_release) break;
      return error("invalid " + describe_char(peek()) + " in the " + name +
                   "; identifiers hold only ASCII letters, digits and '-'");
    }
    // Copies the whole run with its dots, so "rc.1" stays one string and the result does not
    // depend on the input text.
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string text =
      std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  // The parser stores both parts without their leading sign and never accepts an empty one, so an
  // empty string can stand for an absent part.
  if (!pre_release.empty()) text += '-' + pre_release;
  if (!build_metadata.empty()) text += '+' + build_metadata;
  return text;
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  return VersionParser(text).parse();
}

}  // namespace ondrava
