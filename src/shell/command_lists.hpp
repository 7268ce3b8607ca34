/*
 * Compile-time tables of command names, one array per group, closed by a table that pairs a
 * group's name with a view of its array. The strings are literals and the arrays are inline
 * constants, so the views and spans hold for the whole run and nothing is allocated. The app,
 * resources, channel and event groups return their array from commands(), but their invoke
 * compares the command text in its own branches. A name added here for one of them therefore also
 * needs a branch there, or the call ends in "not found".
 */
#pragma once

// The commands each built-in group handles, kept in this one place: the groups
// dispatch over these lists and a test holds them against the permission table.

#include <array>
#include <span>
#include <string_view>

namespace ondrava::shell {

// The app group's command that reports the shell's own version.
inline constexpr std::string_view shell_version_command = "shell_version";

// The size in the type is written by hand here and in the arrays below. One name too many fails to
// compile, but one too few compiles and leaves an empty string view at the end, so change the
// number together with the names.
inline constexpr std::array<std::string_view, 8> path_commands = {
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute"};

// The event group reads and checks an "event" argument before it looks at which of these was
// called, so all four need one.
inline constexpr std::array<std::string_view, 4> event_commands = {"listen", "unlisten", "emit",
                                                                   "emit_to"};

// Laid out two to a row: 14 rows make the 28 in the type, a quick check after an edit.
inline constexpr std::array<std::string_view, 28> window_commands = {
    "get_all_windows",    "scale_factor",
    "inner_position",     "outer_position",
    "inner_size",         "outer_size",
    "is_fullscreen",      "is_minimized",
    "is_maximized",       "is_focused",
    "is_decorated",       "is_resizable",
    "is_maximizable",     "is_minimizable",
    "is_closable",        "is_visible",
    "is_enabled",         "title",
    "current_monitor",    "primary_monitor",
    "monitor_from_point", "available_monitors",
    "cursor_position",    "theme",
    "is_always_on_top",   "activity_name",
    "scene_identifier",   "internal_toggle_maximize"};

inline constexpr std::array<std::string_view, 4> webview_commands = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};

// The version command goes in by its constant, and AppGroup::invoke compares against the same
// constant, so its text is changed in one place.
inline constexpr std::array<std::string_view, 8> app_commands = {"version",
                                                                 "name",
                                                                 shell_version_command,
                                                                 "identifier",
                                                                 "bundle_type",
                                                                 "register_listener",
                                                                 "remove_listener",
                                                                 "supports_multiple_windows"};

// An array even for a single name, so that commands() can return the same span type as in the
// larger groups.
inline constexpr std::array<std::string_view, 1> resources_commands = {"close"};

inline constexpr std::array<std::string_view, 5> image_commands = {"new", "from_bytes", "from_path",
                                                                   "rgba", "size"};

// Names are unique only within a group: "new" is also in the image list and "is_enabled" in the
// window list. A command is identified by group and name together.
inline constexpr std::array<std::string_view, 22> menu_commands = {"new",
                                                                   "append",
                                                                   "prepend",
                                                                   "insert",
                                                                   "remove",
                                                                   "remove_at",
                                                                   "items",
                                                                   "get",
                                                                   "popup",
                                                                   "create_default",
                                                                   "set_as_app_menu",
                                                                   "set_as_window_menu",
                                                                   "text",
                                                                   "set_text",
                                                                   "is_enabled",
                                                                   "set_enabled",
                                                                   "set_accelerator",
                                                                   "set_as_windows_menu_for_nsapp",
                                                                   "set_as_help_menu_for_nsapp",
                                                                   "is_checked",
                                                                   "set_checked",
                                                                   "set_icon"};

// Not in builtin_groups, so code that walks that table does not meet this command and has to take
// the list from here.
inline constexpr std::array<std::string_view, 1> channel_commands = {"fetch"};

// Owns nothing: both members only point at characters and arrays that must outlive the entry, as
// the constants above do.
struct GroupCommands {
  std::string_view name;
  // A span drops the array's length from the type, so the 28 window commands and the single
  // resources command fit in one table.
  std::span<const std::string_view> commands;
};

// The built-in groups in registration order. The data-channel group is
// registered after them, separately.
inline constexpr std::array<GroupCommands, 8> builtin_groups = {{
    {"path", path_commands},
    {"event", event_commands},
    {"window", window_commands},
    {"webview", webview_commands},
    {"app", app_commands},
    {"resources", resources_commands},
    {"image", image_commands},
    {"menu", menu_commands},
}};

}  // namespace ondrava::shell
