/*
 * Compiles wildcard text into a list of tokens once, then matches labels against that list. The
 * compiler walks the pattern from left to right; its helpers share the cursor pos_ and append
 * tokens directly to the result being built. The matcher then moves through tokens and label bytes
 * in step. Both sides decode characters with the same local function, but the compiler rejects
 * invalid UTF-8, while the matcher lets a bad byte count as one character.
 */
#include "parsers/wildcard.hpp"

#include <optional>

#include "parsers/quoted_text.hpp"
#include "support/text.hpp"

namespace ondrava {
namespace {

// One character of UTF-8 text. Bytes that start no valid sequence stand alone
// with a value above the Unicode range, so no pattern character equals them but
// "?" and negated sets still step over them one at a time.
constexpr char32_t invalid_byte_base = 0x110000;

text::Utf8Char decode_utf8(std::string_view bytes, std::size_t pos) {
  const text::Utf8Char decoded = text::decode_utf8(bytes, pos);
  if (decoded.valid) return decoded;
  // Byte 0xFF becomes 0x1100FF with length 1. The compiler looks at the valid flag, while the
  // matcher goes by value and length alone. The caller must pass a pos inside bytes.
  return {invalid_byte_base + static_cast<unsigned char>(bytes[pos]), 1, false};
}

}  // namespace

// Good for one compile() call: the cursor ends at the end of the pattern, and tokens_ points into
// a local result of that call. The pattern is held as a view, so its text must outlive the
// compiler.
class WildcardCompiler {
 public:
  explicit WildcardCompiler(std::string_view pattern) : pattern_(pattern) {}

  Result<WildcardPattern> compile() {
    WildcardPattern result;
    result.text_ = std::string(pattern_);
    tokens_ = &result.tokens_;
    while (pos_ < pattern_.size()) {
      const char c = pattern_[pos_];
      if (c == '*') {
        ++pos_;
        // A star directly after a star adds nothing, so "a**b" compiles to the same three tokens
        // as "a*b".
        if (tokens_->empty() || tokens_->back().kind != Kind::any_run) push(Kind::any_run);
      } else if (c == '?') {
        ++pos_;
        push(Kind::any_char);
      } else if (c == '[') {
        if (auto done = compile_set(); !done) return std::unexpected(std::move(done.error()));
      } else {
        if (c == '\\') {
          // Without this check, next_character would be asked to read past the end of the pattern.
          if (pos_ + 1 == pattern_.size()) return error("ends in an unfinished escape \"\\\"");
          ++pos_;
        }
        const auto character = next_character();
        if (!character) return std::unexpected(std::move(character.error()));
        // The cursor has already moved past the character, so its bytes lie just behind pos_. An
        // escaped character lands here too, which makes "a\*b" the single literal "a*b".
        append_literal(pattern_.substr(pos_ - character->length, character->length));
      }
    }
    return result;
  }

 private:
  using Kind = WildcardPattern::Token::Kind;

  std::unexpected<Error> error(const std::string& what) const {
    return fail("malformed wildcard pattern " + quoted_text(pattern_) + ": " + what);
  }

  void push(Kind kind) {
    tokens_->emplace_back();
    tokens_->back().kind = kind;
  }

  void append_literal(std::string_view bytes) {
    if (tokens_->empty() || tokens_->back().kind != Kind::literal) push(Kind::literal);
    tokens_->back().literal += bytes;
  }

  // Needs pos_ to be inside the pattern. The cursor moves only on success, so the error names the
  // byte where the bad sequence starts.
  Result<text::Utf8Char> next_character() {
    const auto decoded = decode_utf8(pattern_, pos_);
    if (!decoded.valid) {
      return error("invalid UTF-8 at byte " + std::to_string(pos_));
    }
    pos_ += decoded.length;
    return decoded;
  }

  // One member of a set, with "\" escaping the next character.
  Result<char32_t> set_character(std::size_t set_start) {
    // The escape makes "]" or "-" an ordinary member anywhere in a set, as in "[a\]b]".
    if (pattern_[pos_] == '\\') {
      ++pos_;
      if (pos_ == pattern_.size()) return unclosed(set_start);
    }
    const auto character = next_character();
    if (!character) return std::unexpected(std::move(character.error()));
    return character->value;
  }

  std::unexpected<Error> unclosed(std::size_t set_start) const {
    return error("the set opened at byte " + std::to_string(set_start) + " has no closing \"]\"");
  }

  // "[" members "]", where a "]" right after "[" or "[!" is a member and a "-"
  // first or last is a member too.
  Result<void> compile_set() {
    const std::size_t set_start = pos_;
    ++pos_;
    WildcardPattern::Token token;
    token.kind = Kind::set;
    if (pos_ < pattern_.size() && pattern_[pos_] == '!') {
      token.negated = true;
      ++pos_;
    }
    bool first = true;
    while (true) {
      if (pos_ == pattern_.size()) return unclosed(set_start);
      // The first flag lets "[]a]" hold the two members "]" and "a"; an empty set therefore cannot
      // be written, and "[]" is reported as unclosed.
      if (pattern_[pos_] == ']' && !first) {
        ++pos_;
        break;
      }
      first = false;
      const std::size_t member_start = pos_;
      const auto low = set_character(set_start);
      if (!low) return std::unexpected(std::move(low.error()));
      char32_t high = *low;
      // A "-" makes a range only when something other than "]" follows. In "[a-]" the test fails,
      // so "a" becomes a range of one and the next round reads "-" as its own member.
      if (pos_ + 1 < pattern_.size() && pattern_[pos_] == '-' && pattern_[pos_ + 1] != ']') {
        ++pos_;
        const auto last = set_character(set_start);
        if (!last) return std::unexpected(std::move(last.error()));
        high = *last;
        // Ends are compared by code point, so "[z-a]" fails (0x7A is above 0x61) while "[a-a]" is
        // accepted.
        if (high < *low) {
          return error("the range " +
                       quoted_text(pattern_.substr(member_start, pos_ - member_start)) +
                       " at byte " + std::to_string(member_start) + " is reversed");
        }
      }
      token.set.push_back({*low, high});
    }
    tokens_->push_back(std::move(token));
    return {};
  }

  std::string_view pattern_;
  // Byte offset of the next unread pattern character, never past the pattern's size.
  std::size_t pos_ = 0;
  std::vector<WildcardPattern::Token>* tokens_ = nullptr;
};

Result<WildcardPattern> WildcardPattern::compile(std::string_view pattern) {
  return WildcardCompiler(pattern).compile();
}

// Iterative matching with a single backtrack point: on a mismatch the latest
// "*" takes one more character and matching resumes after it. Earlier stars
// never need revisiting, so the cost is bounded by pattern length times label
// length, whatever the input.
bool WildcardPattern::matches(std::string_view label) const {
  std::size_t token = 0;
  std::size_t pos = 0;
  // Index of the latest star passed, and below it the label offset where the text after that star
  // is currently being tried.
  std::optional<std::size_t> star_token;
  std::size_t star_pos = 0;

  // Returns how many label bytes the token consumes at the given offset, or nullopt on a mismatch.
  // The offset must be inside the label, which the loop condition guarantees.
  const auto step = [&](const Token& t, std::size_t at) -> std::optional<std::size_t> {
    switch (t.kind) {
      case Token::Kind::literal:
        if (label.substr(at).starts_with(t.literal)) return t.literal.size();
        return std::nullopt;
      case Token::Kind::any_char:
        return decode_utf8(label, at).length;
      case Token::Kind::set: {
        const auto decoded = decode_utf8(label, at);
        bool member = false;
        for (const auto& range : t.set) {
          if (decoded.value >= range.first && decoded.value <= range.last) {
            member = true;
            break;
          }
        }
        // "[!a]" on "a" is true == true and "[a]" on "b" is false == false; both are mismatches.
        if (member == t.negated) return std::nullopt;
        return decoded.length;
      }
      case Token::Kind::any_run:
        break;
    }
    return std::nullopt;
  };

  while (pos < label.size()) {
    if (token < tokens_.size() && tokens_[token].kind == Token::Kind::any_run) {
      // The star starts by taking no characters; it grows only when a later step fails.
      star_token = token++;
      star_pos = pos;
      continue;
    }
    if (token < tokens_.size()) {
      if (const auto length = step(tokens_[token], pos)) {
        ++token;
        pos += *length;
        continue;
      }
    }
    if (!star_token) return false;
    // Also reached when the tokens run out before the label does. For "*ab" on "aab", "ab" fails
    // at offset 0, the star takes one "a", and "ab" then matches at offset 1.
    token = *star_token + 1;
    star_pos += decode_utf8(label, star_pos).length;
    pos = star_pos;
  }
  while (token < tokens_.size() && tokens_[token].kind == Token::Kind::any_run) ++token;
  // Stars left over match the empty rest, so "a*" accepts "a". An empty label matches only an
  // empty pattern or a lone run of stars.
  return token == tokens_.size();
}

}  // namespace ondrava
