/*
 * Builds the permission manifests of the core command groups from constant name lists. Each
 * command yields one allow entry and one deny entry, and the group's default list becomes a
 * default set that refers to allow entries by id. The manifests are stored under "core:<group>",
 * and a further manifest named "core" ties the groups' default sets together. The ids are plain
 * strings, so the spelling rules in permission_id and the key format must stay in agreement with
 * whatever refers to them.
 */
#include "permissions/core_manifests.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>

namespace ondrava::permissions {
namespace {

using Names = std::span<const std::string_view>;

// Holds only views, so the lists must have static lifetime. Each default command must also appear
// in commands, because the default set refers to the allow entry made from that list.
struct GroupCatalogue {
  std::string_view group;
  Names commands;
  Names default_commands;  // in default-set order; each stands for "allow-<command>"
};

// Packed by hand: one name per line would hide the lists' shape.
// clang-format off
constexpr std::array<std::string_view, 15> app_commands{
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
    "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
    "set_app_theme", "set_dock_visibility", "supports_multiple_windows", "version",
    "shell_version"};
// The seven commands left out, such as app_hide and remove_data_store, still get allow and deny
// entries but belong to no default set.
constexpr std::array<std::string_view, 8> app_defaults{
    "version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
    "remove_listener", "supports_multiple_windows"};

// The stated array size must equal the number of names. Too many names do not compile, but too few
// leave empty strings at the end, and each of those would produce the id "allow-".
constexpr std::array<std::string_view, 4> event_commands{"emit", "emit_to", "listen", "unlisten"};
constexpr std::array<std::string_view, 4> event_defaults{"listen", "unlisten", "emit", "emit_to"};

constexpr std::array<std::string_view, 5> image_commands{"from_bytes", "from_path", "new", "rgba",
                                                         "size"};
constexpr std::array<std::string_view, 5> image_defaults{"new", "from_bytes", "from_path", "rgba",
                                                         "size"};

constexpr std::array<std::string_view, 22> menu_commands{
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};
// Covers the whole group: the same 22 names as above in another order. A new menu command has to
// be added to both lists if the default set is to go on covering everything.
constexpr std::array<std::string_view, 22> menu_defaults{
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
    "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
    "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"};

constexpr std::array<std::string_view, 8> path_commands{
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory"};
constexpr std::array<std::string_view, 8> path_defaults{
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
    "is_absolute"};

constexpr std::array<std::string_view, 1> resources_commands{"close"};
constexpr std::array<std::string_view, 1> resources_defaults{"close"};

constexpr std::array<std::string_view, 12> tray_commands{
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible"};
// Also covers its whole group. Names such as new and set_icon occur in other groups too; the
// resulting ids, such as "allow-set-icon", stay apart because each group has its own manifest.
constexpr std::array<std::string_view, 12> tray_defaults{
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
    "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
    "set_show_menu_on_left_click"};

constexpr std::array<std::string_view, 18> webview_commands{
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
    "webview_show", "webview_size"};
// Only four of the group's 18 commands. Those that create, close, move or resize a web view are
// left out, so they need a grant beyond the default set.
constexpr std::array<std::string_view, 4> webview_defaults{
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};

// The split into two sections is for the reader only. The default set is built from
// window_defaults, so moving a name into the first section grants nothing unless it is added there
// as well.
constexpr std::array<std::string_view, 78> window_commands{
    // Granted by the default set.
    "activity_name", "available_monitors", "current_monitor", "cursor_position",
    "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
    "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
    "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
    "primary_monitor", "scale_factor", "scene_identifier", "theme", "title",
    // Known to the catalogue, granted by nothing.
    "center", "close", "create", "destroy", "hide", "maximize", "minimize",
    "request_user_attention", "set_always_on_bottom", "set_always_on_top",
    "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
    "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
    "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus",
    "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
    "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
    "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
    "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
    "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
    "toggle_maximize", "unmaximize", "unminimize"};
// These are the 28 names of the first section above. internal_toggle_maximize is included but
// toggle_maximize is not; they are separate commands with separate ids,
// "allow-internal-toggle-maximize" and "allow-toggle-maximize".
constexpr std::array<std::string_view, 28> window_defaults{
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
    "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
    "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
    "cursor_position", "theme", "is_always_on_top", "activity_name", "scene_identifier",
    "internal_toggle_maximize"};
// clang-format on

// In the order in which the "core" default set names the groups.
constexpr std::array<GroupCatalogue, 9> catalogue{{
    {"path", path_commands, path_defaults},
    {"event", event_commands, event_defaults},
    {"window", window_commands, window_defaults},
    {"webview", webview_commands, webview_defaults},
    {"app", app_commands, app_defaults},
    {"image", image_commands, image_defaults},
    {"resources", resources_commands, resources_defaults},
    {"menu", menu_commands, menu_defaults},
    {"tray", tray_commands, tray_defaults},
}};

// Joins the two parts with a hyphen and turns the command's underscores into hyphens, so "allow"
// and "is_closable" give "allow-is-closable". Two commands in one group that differ only in "_"
// against "-" would end up with the same id.
std::string permission_id(std::string_view kind, std::string_view command) {
  std::string id(kind);
  id += '-';
  id += command;
  // Starts after the kind, which is therefore left exactly as passed.
  std::replace(id.begin() + static_cast<std::ptrdiff_t>(kind.size()), id.end(), '_', '-');
  return id;
}

// Makes the complete manifest of one group. Entries cover every command in the catalogue, while
// the default set names only allow ids, never deny ids.
PermissionManifest group_manifest(const GroupCatalogue& group) {
  PermissionManifest manifest;
  for (std::string_view command : group.commands) {
    PermissionEntry allow;
    allow.id = permission_id("allow", command);
    // The entry keeps the command's original spelling with underscores; only the id is hyphenated.
    allow.allow_commands.emplace_back(command);
    PermissionEntry deny;
    deny.id = permission_id("deny", command);
    deny.deny_commands.emplace_back(command);
    manifest.entries.emplace(allow.id, std::move(allow));
    manifest.entries.emplace(deny.id, std::move(deny));
  }
  PermissionCollection default_set{.id = "default", .summary = {}, .members = {}};
  for (std::string_view command : group.default_commands) {
    // Uses the same function as the entries above, so the member matches an entry id exactly. The
    // order of the default list is kept.
    default_set.members.push_back(permission_id("allow", command));
  }
  manifest.default_set = std::move(default_set);
  return manifest;
}

}  // namespace

std::map<std::string, PermissionManifest> build_core_manifests() {
  std::map<std::string, PermissionManifest> manifests;
  PermissionCollection core_default{.id = "default", .summary = {}, .members = {}};
  // The catalogue's order decides the order of the members in the core default set, though not
  // that of the returned map, which sorts by key.
  for (const GroupCatalogue& group : catalogue) {
    std::string key = "core:" + std::string(group.group);
    // For "path" the key is "core:path" and the member "core:path:default". This must come before
    // the key is moved into the map below.
    core_default.members.push_back(key + ":default");
    manifests.emplace(std::move(key), group_manifest(group));
  }
  // This manifest has no entries of its own, only the default set that points to the nine groups.
  // With it the map holds ten manifests.
  PermissionManifest core;
  core.default_set = std::move(core_default);
  manifests.emplace("core", std::move(core));
  return manifests;
}

}  // namespace ondrava::permissions
