/*
 * Answers a page's questions about paths by handing the text to the path functions, with one path
 * style for the whole group. Most commands work on the given text alone; resolve also needs the
 * current folder, and resolve_directory asks the system for a named user folder. Names are matched
 * through one table, which user_directory_from_name also opens to callers outside these commands.
 */
#include <array>

#include "shell/application.hpp"
#include "shell/command_lists.hpp"
#include "shell/groups/groups.hpp"
#include "shell/system.hpp"
#include "support/file_path.hpp"

namespace ondrava::shell {
namespace {

// The names a page may use, matched exactly and with case. The count is part of the type, so a new
// row means raising 17, or the table does not compile.
constexpr std::array<std::pair<std::string_view, UserDirectory>, 17> directory_names = {{
    {"home", UserDirectory::home},
    {"desktop", UserDirectory::desktop},
    {"documents", UserDirectory::documents},
    {"downloads", UserDirectory::downloads},
    {"music", UserDirectory::music},
    {"pictures", UserDirectory::pictures},
    {"videos", UserDirectory::videos},
    {"public", UserDirectory::public_share},
    {"templates", UserDirectory::templates},
    {"cache", UserDirectory::cache},
    {"config", UserDirectory::config},
    {"data", UserDirectory::data},
    {"local_data", UserDirectory::local_data},
    {"runtime", UserDirectory::runtime},
    {"temp", UserDirectory::temp},
    {"fonts", UserDirectory::fonts},
    {"executable", UserDirectory::executable},
}};

class PathGroup final : public CommandGroup {
 public:
  // The style is set once and passed to each path function, so the answers of different commands
  // agree on what separates and roots a path.
  explicit PathGroup(PathStyle style) : style_(style) {}
  std::string_view name() const override { return "path"; }
  std::span<const std::string_view> commands() const override { return path_commands; }

  Result<nlohmann::json> invoke(CallContext& context, std::string_view command,
                                const nlohmann::json& args) override {
    if (command == "resolve_directory") return resolve_directory(context, args);
    if (command == "resolve" || command == "join") {
      auto paths = args::texts(args, "paths");
      if (!paths) return std::unexpected(paths.error());
      // Join returns before the current folder is read, so it still works when that folder is
      // unavailable; only resolve can fail for that reason.
      if (command == "join") return path_join(*paths, style_);
      auto current = system::current_directory();
      if (!current) {
        return fail("the current folder cannot be read: " + current.error().description);
      }
      return path_resolve(*paths, path_to_utf8(*current), style_);
    }
    // The remaining commands share a single "path" argument, so it is read once and a missing one
    // is reported before an unknown command.
    auto path = args::text(args, "path");
    if (!path) return std::unexpected(path.error());
    if (command == "normalize") return path_normalize(*path, style_);
    if (command == "dirname") return path_dirname(*path, style_);
    if (command == "extname") return path_extname(*path, style_);
    if (command == "is_absolute") return path_is_absolute(*path, style_);
    if (command == "basename") {
      auto extension = args::optional_text(args, "ext");
      if (!extension) return std::unexpected(extension.error());
      // The view points into the text held by extension, which outlives the call below. It stays
      // empty when "ext" is absent.
      std::optional<std::string_view> view;
      if (*extension) view = **extension;
      return path_basename(*path, view, style_);
    }
    return fail("Command " + std::string(command) + " not found");
  }

 private:
  // An unknown name and a folder this system lacks give different errors, so the page can tell a
  // typing mistake from a missing folder.
  Result<nlohmann::json> resolve_directory(CallContext& context, const nlohmann::json& args) {
    auto directory = args::text(args, "directory");
    if (!directory) return std::unexpected(directory.error());
    auto which = user_directory_from_name(*directory);
    if (!which) return fail("unknown directory \"" + *directory + "\"");
    auto folder = context.application.system().user_directory(*which);
    if (!folder) return fail("the " + *directory + " directory is not available on this system");
    auto relative = args::optional_text(args, "path");
    if (!relative) return std::unexpected(relative.error());
    // An absent and an empty "path" both mean the folder itself, returned without a join.
    if (!*relative || (*relative)->empty()) return path_to_utf8(*folder);
    // The folder comes first: for "cache" with the path "a/b", the cache folder and "a/b" are
    // joined in that order.
    std::array<std::string, 2> parts = {path_to_utf8(*folder), **relative};
    return path_join(parts, style_);
  }

  PathStyle style_;
};

}  // namespace

// Returns nothing for an unknown name and leaves the wording of the error to the caller.
std::optional<UserDirectory> user_directory_from_name(std::string_view name) {
  for (const auto& [text, which] : directory_names) {
    if (text == name) return which;
  }
  return std::nullopt;
}

std::unique_ptr<CommandGroup> make_path_group(PathStyle style) {
  return std::make_unique<PathGroup>(style);
}

}  // namespace ondrava::shell
