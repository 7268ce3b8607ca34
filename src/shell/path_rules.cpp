/*
 * Splits a path into a root and parts, works on the parts and puts the text together again.
 * parse_root decides what counts as root, drive and absolute, and the public functions build on
 * it. path_join and path_resolve first glue their parts into one string and leave dots and
 * repeated separators to path_normalize, while path_dirname and path_basename cut the given text
 * without resolving dots. The part lists are views into the input, which must outlive them.
 */
#include "shell/path_rules.hpp"

#include <vector>

namespace ondrava::shell {
namespace {

// Under POSIX rules a backslash is an ordinary character of a name.
bool is_separator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::windows && c == '\\');
}

char separator(PathStyle style) {
  return style == PathStyle::windows ? '\\' : '/';
}

bool is_drive_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The root of a path: "/" for POSIX; for Windows "C:\", "C:", "\" or a UNC
// root "\\server\share\".
struct Root {
  std::size_t length = 0;  // characters of the input it covers
  std::string text;        // normalised form, with the style's separator
  bool absolute = false;
  // For a UNC root this holds "\\server\share", so shares compare like drives in path_resolve.
  std::string drive;  // "C:" when the root names a drive
};

Root parse_root(std::string_view path, PathStyle style) {
  Root root;
  if (path.empty()) return root;
  if (style == PathStyle::posix) {
    if (path[0] == '/') {
      std::size_t end = 0;
      while (end < path.size() && path[end] == '/') ++end;
      // The length covers the whole run of slashes but the text is one: "///a" gives length 3 and
      // "/".
      root = {end, "/", true, ""};
    }
    return root;
  }
  if (is_separator(path[0], style)) {
    // "\\server\share" is a UNC root only when both names are present.
    if (path.size() > 2 && is_separator(path[1], style) && !is_separator(path[2], style)) {
      std::size_t server_end = 2;
      while (server_end < path.size() && !is_separator(path[server_end], style)) ++server_end;
      // For "\\srv\pub\x" server_end is 5, share_start 6, share_end 9 and the root covers 10
      // characters, leaving "x" as the rest.
      std::size_t share_start = server_end;
      while (share_start < path.size() && is_separator(path[share_start], style)) ++share_start;
      std::size_t share_end = share_start;
      while (share_end < path.size() && !is_separator(path[share_end], style)) ++share_end;
      if (server_end < path.size() && share_end > share_start) {
        std::size_t end = share_end;
        while (end < path.size() && is_separator(path[end], style)) ++end;
        std::string text = "\\\\" + std::string(path.substr(2, server_end - 2)) + "\\" +
                           std::string(path.substr(share_start, share_end - share_start)) + "\\";
        return {end, text, true, text.substr(0, text.size() - 1)};
      }
    }
    std::size_t end = 0;
    while (end < path.size() && is_separator(path[end], style)) ++end;
    // Also reached by "\\srv" with no share: it becomes the plain root "\" followed by the part
    // "srv".
    return {end, "\\", true, ""};
  }
  if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
    std::string drive(path.substr(0, 2));
    if (path.size() > 2 && is_separator(path[2], style)) {
      std::size_t end = 2;
      while (end < path.size() && is_separator(path[end], style)) ++end;
      return {end, drive + "\\", true, drive};
    }
    // "C:x" is relative to a folder on C:, so it has a drive but is not absolute.
    return {2, drive, false, drive};
  }
  return root;
}

std::vector<std::string_view> split(std::string_view rest, PathStyle style) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the last character so that the final part is closed too; in "a//b" the
  // empty stretch between the slashes is skipped.
  for (std::size_t index = 0; index <= rest.size(); ++index) {
    if (index == rest.size() || is_separator(rest[index], style)) {
      if (index > start) parts.push_back(rest.substr(start, index - start));
      start = index + 1;
    }
  }
  return parts;
}

// The parts with "." removed and ".." applied; ".." that would climb above an
// absolute root is dropped, above a relative start it is kept.
std::vector<std::string_view> resolve_dots(const std::vector<std::string_view>& parts,
                                           bool absolute) {
  std::vector<std::string_view> out;
  for (auto part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      // A kept ".." must not be cancelled by the next one: "../../a" stays as it is, while
      // "a/../../b" becomes "../b".
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!absolute) {
        out.push_back(part);
      }
      continue;
    }
    out.push_back(part);
  }
  return out;
}

std::string assemble(const Root& root, const std::vector<std::string_view>& parts,
                     PathStyle style) {
  std::string out = root.text;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    // No separator goes before the first part: an absolute root text already ends in one, and
    // adding one to "C:" would turn the relative "C:x" into the absolute "C:\x".
    if (index > 0) out.push_back(separator(style));
    out.append(parts[index]);
  }
  return out;
}

// The path after its root with trailing separators removed.
std::string_view trimmed_rest(std::string_view path, const Root& root, PathStyle style) {
  // Cutting the root off first keeps the trimming from eating it, so "/" leaves an empty rest.
  std::string_view rest = path.substr(root.length);
  while (!rest.empty() && is_separator(rest.back(), style)) rest.remove_suffix(1);
  return rest;
}

}  // namespace

PathStyle native_path_style() {
#ifdef _WIN32
  return PathStyle::windows;
#else
  return PathStyle::posix;
#endif
}

// Under Windows rules "\x" counts as absolute although it names no drive.
bool path_is_absolute(std::string_view path, PathStyle style) {
  return parse_root(path, style).absolute;
}

std::string path_normalize(std::string_view path, PathStyle style) {
  if (path.empty()) return ".";
  Root root = parse_root(path, style);
  auto parts = resolve_dots(split(path.substr(root.length), style), root.absolute);
  std::string out = assemble(root, parts, style);
  if (parts.empty()) {
    // Nothing left of a relative path still has to name a folder: "a/.." gives "." and "C:" gives
    // "C:.", while "/" stays bare.
    if (root.text.empty() || !root.absolute) out += ".";
    return out;
  }
  if (is_separator(path.back(), style)) out.push_back(separator(style));
  return out;
}

// A later absolute part does not start over as it does in path_resolve: "a" and "/b" give "a/b".
std::string path_join(std::span<const std::string> parts, PathStyle style) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back(separator(style));
    joined += part;
  }
  return path_normalize(joined, style);
}

std::string path_resolve(std::span<const std::string> parts, std::string_view current_dir,
                         PathStyle style) {
  std::string resolved;
  std::string drive;  // a drive named by a drive-relative part ("C:x")
  bool absolute = false;
  auto prepend = [&](std::string_view part) {
    resolved =
        resolved.empty() ? std::string(part) : std::string(part) + separator(style) + resolved;
  };
  // Goes from the last part to the first and stops at an absolute one: "/a", "b", "../c" build up
  // to "/a/b/../c", which normalises to "/a/c".
  for (std::size_t index = parts.size(); index-- > 0 && !absolute;) {
    const std::string& part = parts[index];
    if (part.empty()) continue;
    Root root = parse_root(part, style);
    if (style == PathStyle::windows && !root.drive.empty() && !drive.empty() &&
        root.drive != drive) {
      continue;  // a part on another drive than one already chosen plays no part
    }
    if (style == PathStyle::windows && !root.absolute && !root.drive.empty()) {
      drive = root.drive;
      // Only the text after the drive is kept; the drive is remembered apart, because a folder may
      // still have to go between them.
      prepend(part.substr(root.length));
      continue;
    }
    prepend(part);
    absolute = root.absolute;
  }
  if (!absolute) {
    // A drive-relative part on another drive than the current folder's starts
    // at that drive's root.
    if (style == PathStyle::windows && !drive.empty() &&
        parse_root(current_dir, style).drive != drive) {
      // This leaves two separators in a row, "D:\\x", which path_normalize collapses to "D:\x".
      prepend(drive + "\\");
    } else {
      prepend(current_dir);
    }
  } else if (style == PathStyle::windows) {
    // "\x" is rooted on the current drive (or the drive named further right).
    Root root = parse_root(resolved, style);
    if (root.drive.empty()) {
      // With parts "\a" and "D:b" the text is "\a\b" and the drive D:, giving "D:\a\b".
      std::string use = drive.empty() ? parse_root(current_dir, style).drive : drive;
      resolved = use + resolved;
    }
  }
  std::string out = path_normalize(resolved, style);
  // path_normalize may leave a trailing separator; it is stripped here, but never into the root,
  // so "C:\" survives.
  Root root = parse_root(out, style);
  while (out.size() > root.text.size() && is_separator(out.back(), style)) out.pop_back();
  return out;
}

// "/a/b/" gives "/a", since trailing separators are dropped before the last part is looked for.
std::string path_dirname(std::string_view path, PathStyle style) {
  Root root = parse_root(path, style);
  std::string_view rest = trimmed_rest(path, root, style);
  // POSIX collapses any run of leading slashes into one root.
  std::string_view root_text = style == PathStyle::posix && root.absolute
                                   ? std::string_view("/")
                                   : path.substr(0, root.length);
  std::string root_raw(root_text);
  std::size_t last = std::string_view::npos;
  for (std::size_t index = rest.size(); index-- > 0;) {
    if (is_separator(rest[index], style)) {
      last = index;
      break;
    }
  }
  // With a single part or none the answer is the root itself, or "." when there is none: "/a"
  // gives "/", "a" gives ".".
  if (last == std::string_view::npos) return root_raw.empty() ? "." : root_raw;
  std::string_view dir = rest.substr(0, last);
  while (!dir.empty() && is_separator(dir.back(), style)) dir.remove_suffix(1);
  root_raw.append(dir);
  return root_raw;
}

// A path that is only a root has no last part and gives an empty string.
std::string path_basename(std::string_view path, std::optional<std::string_view> extension,
                          PathStyle style) {
  Root root = parse_root(path, style);
  std::string_view rest = trimmed_rest(path, root, style);
  std::size_t start = 0;
  for (std::size_t index = rest.size(); index-- > 0;) {
    if (is_separator(rest[index], style)) {
      start = index + 1;
      break;
    }
  }
  std::string_view base = rest.substr(start);
  if (extension && !extension->empty() && base.size() > extension->size() &&
      base.ends_with(*extension)) {
    base.remove_suffix(extension->size());
  }
  return std::string(base);
}

std::string path_extname(std::string_view path, PathStyle style) {
  std::string base = path_basename(path, std::nullopt, style);
  // Leading dots do not start an extension: in ".bashrc" the last dot, at 0, lies before the first
  // other character, at 1, so the result is empty. "a.tar.gz" gives ".gz" and "a." gives ".".
  std::size_t first_other = base.find_first_not_of('.');
  if (first_other == std::string::npos) return "";
  std::size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot < first_other) return "";
  return base.substr(dot);
}

}  // namespace ondrava::shell
