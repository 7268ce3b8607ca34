#pragma once

// Text operations on paths with either platform's rules, so that the rules of
// both can be exercised on any build machine. Nothing here touches the file
// system.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ondrava::shell {

enum class PathStyle { posix, windows };

// POSIX rules on Linux, Windows rules on Windows.
PathStyle native_path_style();

// Resolves "." and ".." and collapses separators; keeps one trailing separator.
// The empty path is ".". Windows rules write "\" and accept "/" as well.
std::string path_normalize(std::string_view path, PathStyle style);
// Empty parts are skipped; nothing left gives ".".
std::string path_join(std::span<const std::string> parts, PathStyle style);
// The absolute path the parts lead to, read right to left until one is
// absolute, starting from `current_dir` when none is.
std::string path_resolve(std::span<const std::string> parts, std::string_view current_dir,
                         PathStyle style);
std::string path_dirname(std::string_view path, PathStyle style);
// The last part, without `extension` when it ends in it (and is more than it).
std::string path_basename(std::string_view path, std::optional<std::string_view> extension,
                          PathStyle style);
// From the last "." of the last part, or empty when that part has none past
// its leading dots.
std::string path_extname(std::string_view path, PathStyle style);
bool path_is_absolute(std::string_view path, PathStyle style);

}  // namespace ondrava::shell
