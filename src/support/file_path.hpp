#pragma once

// A file-system path in the platform's own spelling: UTF-16 on Windows, bytes
// elsewhere. The program only names folders and files and joins them; it
// never walks or normalises paths, so this small type stands in for
// std::filesystem::path, whose out-of-line parts bring the standard library's
// locale system into the Windows program. Text meets paths as UTF-8.

#include <compare>
#include <string>
#include <string_view>

#include "support/path_text.hpp"

namespace ondrava {

// Both spellings are plain code, so that each is tested on every platform;
// a wide path holds UTF-16 code units.
template <typename Unit, Unit Separator>
class BasicFilePath {
 public:
  using value_type = Unit;
  static constexpr value_type preferred_separator = Separator;
  using string_type = std::basic_string<value_type>;

  BasicFilePath() = default;
  // From UTF-8 text, like std::filesystem::path from a string.
  BasicFilePath(std::string_view utf8) : native_(from_utf8(utf8)) {}  // NOLINT: implicit
  BasicFilePath(const std::string& utf8) : BasicFilePath(std::string_view(utf8)) {}  // NOLINT
  BasicFilePath(const char* utf8) : BasicFilePath(std::string_view(utf8)) {}         // NOLINT

  static BasicFilePath from_native(string_type native) {
    BasicFilePath path;
    path.native_ = std::move(native);
    return path;
  }

  const string_type& native() const { return native_; }
  bool empty() const { return native_.empty(); }

  std::string utf8() const {
    if constexpr (sizeof(value_type) == 1) {
      return native_;
    } else {
      return utf16_to_utf8(std::basic_string_view<value_type>(native_));
    }
  }

  // With '/' as the separator on every platform.
  std::string generic_utf8() const {
    std::string text = utf8();
    if constexpr (preferred_separator != '/') {
      for (char& c : text) {
        if (c == static_cast<char>(preferred_separator)) c = '/';
      }
    }
    return text;
  }

  // As std::filesystem joins: a right-hand side with a drive replaces the
  // path, one with only a root keeps the left drive, "C:" takes no separator.
  BasicFilePath& operator/=(const BasicFilePath& other) {
    if (other.has_drive() || native_.empty()) {
      native_ = other.native_;
    } else if (other.is_rooted()) {
      native_ = native_.substr(0, has_drive() ? 2 : 0) + other.native_;
    } else if (!other.empty() || !is_separator(native_.back())) {
      if (!is_separator(native_.back()) && !(has_drive() && native_.size() == 2)) {
        native_.push_back(preferred_separator);
      }
      native_ += other.native_;
    }
    return *this;
  }
  friend BasicFilePath operator/(BasicFilePath left, const BasicFilePath& right) {
    left /= right;
    return left;
  }

  // Everything before the last name; a root stays itself.
  BasicFilePath parent_path() const {
    const std::size_t root = root_length();
    std::size_t end = native_.size();
    while (end > root && !is_separator(native_[end - 1])) --end;
    while (end > root && is_separator(native_[end - 1])) --end;
    return from_native(native_.substr(0, end));
  }

  BasicFilePath filename() const {
    std::size_t start = native_.size();
    while (start > root_length() && !is_separator(native_[start - 1])) --start;
    return from_native(native_.substr(start));
  }

  friend bool operator==(const BasicFilePath&, const BasicFilePath&) = default;
  friend auto operator<=>(const BasicFilePath&, const BasicFilePath&) = default;

 private:
  static bool is_separator(value_type c) {
    return c == '/' || (preferred_separator == '\\' && c == '\\');
  }

  static string_type from_utf8(std::string_view text) {
    if constexpr (sizeof(value_type) == 1) {
      return string_type(text);
    } else {
      return utf8_to_utf16<value_type>(text);
    }
  }

  bool has_drive() const {
    return preferred_separator == '\\' && native_.size() >= 2 && native_[1] == ':' &&
           ((native_[0] >= 'A' && native_[0] <= 'Z') || (native_[0] >= 'a' && native_[0] <= 'z'));
  }

  bool is_rooted() const { return has_drive() || (!native_.empty() && is_separator(native_[0])); }

  // "/" on POSIX; "C:", "C:\" or a leading run of separators on Windows.
  std::size_t root_length() const {
    std::size_t at = has_drive() ? 2 : 0;
    while (at < native_.size() && is_separator(native_[at])) ++at;
    return at;
  }

  string_type native_;
};

using PosixFilePath = BasicFilePath<char, '/'>;
using WindowsFilePath = BasicFilePath<wchar_t, L'\\'>;
#ifdef _WIN32
using FilePath = WindowsFilePath;
#else
using FilePath = PosixFilePath;
#endif

inline std::string path_to_utf8(const FilePath& path) {
  return path.utf8();
}

inline std::string generic_path_to_utf8(const FilePath& path) {
  return path.generic_utf8();
}

inline FilePath path_from_utf8(std::string_view text) {
  return FilePath(text);
}

}  // namespace ondrava
