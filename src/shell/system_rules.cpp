// The platforms' rules for command lines and folders, as plain text handling,
// so that they build and are tested on every platform.

#include <string>

#include "shell/system.hpp"
#include "support/file_path.hpp"

namespace ondrava::system {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// An XDG variable counts only when it holds an absolute path.
std::optional<FilePath> absolute_variable(const VariableLookup& variable, std::string_view name) {
  auto value = variable(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return path_from_utf8(*value);
}

std::optional<FilePath> base_directory(const VariableLookup& variable, std::string_view name,
                                       const std::optional<FilePath>& home,
                                       std::string_view fallback) {
  if (auto set = absolute_variable(variable, name)) return set;
  if (!home) return std::nullopt;
  return *home / path_from_utf8(fallback);
}

// One line of user-dirs.dirs: XDG_<NAME>_DIR="$HOME/Folder" or an absolute
// path, in shell quoting with backslash escapes.
std::optional<FilePath> user_dirs_entry(std::string_view text, std::string_view key,
                                        const FilePath& home) {
  std::optional<FilePath> found;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    line.remove_prefix(key.size() + 1);
    if (line.empty() || line.front() != '"') continue;
    line.remove_prefix(1);
    std::string value;
    bool closed = false;
    for (std::size_t index = 0; index < line.size(); ++index) {
      char c = line[index];
      if (c == '\\' && index + 1 < line.size()) {
        value.push_back(line[++index]);
      } else if (c == '"') {
        closed = true;
        break;
      } else {
        value.push_back(c);
      }
    }
    if (!closed) continue;
    constexpr std::string_view home_prefix = "$HOME";
    if (value.starts_with(home_prefix) &&
        (value.size() == home_prefix.size() || value[home_prefix.size()] == '/')) {
      std::string rest = value.substr(home_prefix.size());
      while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
      found = rest.empty() ? home : home / path_from_utf8(rest);
    } else if (!value.empty() && value.front() == '/') {
      found = path_from_utf8(value);
    }
    // A later line for the same key wins, as when the shell reads the file.
  }
  return found;
}

}  // namespace

std::optional<FileBytes> read_to_end(std::FILE* file, std::size_t limit) {
  FileBytes read;
  std::uint8_t block[16384];
  for (;;) {
    const std::size_t count = std::fread(block, 1, sizeof block, file);
    if (count > limit - read.bytes.size()) {
      read.bytes.insert(read.bytes.end(), block, block + (limit - read.bytes.size()));
      read.truncated = true;
      return read;
    }
    read.bytes.insert(read.bytes.end(), block, block + count);
    if (count < sizeof block) break;
  }
  if (std::ferror(file) != 0) return std::nullopt;
  return read;
}

std::vector<std::string> split_windows_command_line(std::string_view line) {
  std::vector<std::string> arguments;
  std::size_t at = 0;
  // The program name: no escapes, so that a folder ending in a backslash
  // cannot swallow the quote.
  std::string program;
  if (at < line.size() && line[at] == '"') {
    ++at;
    while (at < line.size() && line[at] != '"') program.push_back(line[at++]);
    if (at < line.size()) ++at;
  } else {
    while (at < line.size() && !is_blank(line[at])) program.push_back(line[at++]);
  }
  arguments.push_back(std::move(program));

  while (true) {
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at >= line.size()) break;
    std::string argument;
    bool quoted = false;
    while (at < line.size() && (quoted || !is_blank(line[at]))) {
      if (line[at] == '\\') {
        std::size_t backslashes = 0;
        while (at < line.size() && line[at] == '\\') {
          ++backslashes;
          ++at;
        }
        if (at < line.size() && line[at] == '"') {
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument.push_back('"');
            ++at;
          }
          // An even count leaves the quote to the branch below.
        } else {
          argument.append(backslashes, '\\');
        }
      } else if (line[at] == '"') {
        if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
          argument.push_back('"');
          at += 2;
        } else {
          quoted = !quoted;
          ++at;
        }
      } else {
        argument.push_back(line[at++]);
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::optional<FilePath> xdg_user_directory(UserDirectory which, const VariableLookup& variable,
                                           const std::optional<FilePath>& home,
                                           const TextReader& read) {
  auto special = [&](std::string_view key) -> std::optional<FilePath> {
    if (!home) return std::nullopt;
    auto config = base_directory(variable, "XDG_CONFIG_HOME", home, ".config");
    if (!config) return std::nullopt;
    auto text = read(*config / path_from_utf8("user-dirs.dirs"));
    if (!text) return std::nullopt;
    return user_dirs_entry(*text, key, *home);
  };
  switch (which) {
    case UserDirectory::home:
      return home;
    case UserDirectory::desktop: {
      // The desktop is the one folder with a default when the file names none.
      if (auto set = special("XDG_DESKTOP_DIR")) return set;
      if (!home) return std::nullopt;
      return *home / path_from_utf8("Desktop");
    }
    case UserDirectory::documents:
      return special("XDG_DOCUMENTS_DIR");
    case UserDirectory::downloads:
      return special("XDG_DOWNLOAD_DIR");
    case UserDirectory::music:
      return special("XDG_MUSIC_DIR");
    case UserDirectory::pictures:
      return special("XDG_PICTURES_DIR");
    case UserDirectory::videos:
      return special("XDG_VIDEOS_DIR");
    case UserDirectory::public_share:
      return special("XDG_PUBLICSHARE_DIR");
    case UserDirectory::templates:
      return special("XDG_TEMPLATES_DIR");
    case UserDirectory::cache:
      return base_directory(variable, "XDG_CACHE_HOME", home, ".cache");
    case UserDirectory::config:
      return base_directory(variable, "XDG_CONFIG_HOME", home, ".config");
    // XDG has one per-user data folder; it serves for both.
    case UserDirectory::data:
    case UserDirectory::local_data:
      return base_directory(variable, "XDG_DATA_HOME", home, ".local/share");
    // Without XDG_RUNTIME_DIR there is no folder with its guarantees (owned by
    // the user alone, gone at logout); none is made up.
    case UserDirectory::runtime:
      return absolute_variable(variable, "XDG_RUNTIME_DIR");
    case UserDirectory::temp: {
      if (auto set = absolute_variable(variable, "TMPDIR")) return set;
      return path_from_utf8("/tmp");
    }
    case UserDirectory::fonts: {
      auto data = base_directory(variable, "XDG_DATA_HOME", home, ".local/share");
      if (!data) return std::nullopt;
      return *data / path_from_utf8("fonts");
    }
    case UserDirectory::executable:
      return base_directory(variable, "XDG_BIN_HOME", home, ".local/bin");
  }
  return std::nullopt;
}

}  // namespace ondrava::system
