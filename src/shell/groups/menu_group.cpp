/*
 * Keeps menus as trees of shared nodes that a page builds, edits and shows by resource id. build
 * turns JSON into nodes, the editing commands change those nodes in place, and refresh_shown then
 * sends the menu bars to the backend again. The group remembers which menu belongs to each window,
 * the last popup of each window and the application menu. activate uses those records the other
 * way round, from the number of a chosen item back to its node, so a menu has to be recorded
 * before a choice in it can be resolved.
 */
#include "shell/application.hpp"
#include "shell/command_lists.hpp"
#include "shell/groups/groups.hpp"

namespace ondrava::shell {
namespace {

// Counted within one JSON description, with its root at depth 0: an item at depth 16 is accepted,
// one at depth 17 is refused.
constexpr int max_menu_depth = 16;
// Counted in bytes of UTF-8, so a letter such as é uses two.
constexpr std::size_t max_menu_text = 1024;

// Returns the bare error so that a caller with any Result type can return it directly.
std::unexpected<Error> macos_only(std::string_view command) {
  return fail(std::string(command) + " exists only on macOS, not on this operating system");
}

// Used by the commands that list, change or show children, so they need not test the kind
// themselves. An item that cannot hold children is an error here.
Result<std::shared_ptr<MenuNode>> container(CallContext& context, const nlohmann::json& args) {
  auto rid = args::unsigned_number(args, "rid");
  if (!rid) return std::unexpected(rid.error());
  auto node = context.application.resources().menu_node(*rid);
  if (!node) return node;
  if (!(*node)->holds_children()) {
    return fail("resource " + std::to_string(*rid) + " is a menu item, not a menu or submenu");
  }
  return node;
}

// Accepts a node of any kind, for commands that read or change the node itself rather than its
// children.
Result<std::shared_ptr<MenuNode>> any_node(CallContext& context, const nlohmann::json& args) {
  auto rid = args::unsigned_number(args, "rid");
  if (!rid) return std::unexpected(rid.error());
  return context.application.resources().menu_node(*rid);
}

// A missing or mistyped text keeps the error it came with; the length is tested only when there is
// a text. 1024 bytes pass, 1025 do not.
Result<std::string> checked_text(const nlohmann::json& args) {
  auto text = args::text(args, "text");
  if (text && text->size() > max_menu_text) {
    return fail("argument \"text\" is longer than " + std::to_string(max_menu_text) + " bytes");
  }
  return text;
}

// A resource id of 0 marks a node that has none. The page gets null for it, as it does for no menu
// at all, and not a 0 it might try to use as a rid.
nlohmann::json resource_or_null(const std::shared_ptr<MenuNode>& node) {
  if (!node || node->resource_id == 0) return nullptr;
  return node->resource_id;
}

}  // namespace

std::string_view MenuGroup::name() const {
  return "menu";
}
std::span<const std::string_view> MenuGroup::commands() const {
  return menu_commands;
}

// Describes one node without descending: a submenu reports only how many children it has. The keys
// added after the first five are present only when they apply, so a plain item has no "checked"
// key rather than a false one.
nlohmann::json MenuGroup::describe(CallContext& context, const MenuNode& node) {
  (void)context;
  nlohmann::json description{
      {"rid", node.resource_id == 0 ? nlohmann::json(nullptr) : nlohmann::json(node.resource_id)},
      {"kind", menu_kind_text(node.kind)},
      {"id", node.id},
      {"text", node.text},
      {"enabled", node.enabled}};
  if (node.kind == MenuKind::check) description["checked"] = node.checked;
  if (node.accelerator) description["accelerator"] = node.accelerator->text;
  if (node.icon) description["has_icon"] = true;
  if (node.holds_children()) description["item_count"] = node.children.size();
  return description;
}

// Makes a node from an object, or takes an existing one when the item is a number. It calls itself
// for the children with depth + 1, so they are complete before their parent is registered. The
// first error ends the whole build.
Result<std::shared_ptr<MenuNode>> MenuGroup::build(CallContext& context, const nlohmann::json& item,
                                                   int depth) {
  if (depth > max_menu_depth) {
    return fail("menus nest at most " + std::to_string(max_menu_depth) + " levels deep");
  }
  // The existing node is shared, not duplicated. It can sit in several menus at once, and a later
  // set_text on its rid changes it in all of them.
  if (item.is_number_unsigned()) {
    return context.application.resources().menu_node(item.get<std::uint64_t>());
  }
  if (!item.is_object()) return fail("a menu item must be a resource id or an object");

  auto kind_text = args::text(item, "kind");
  if (!kind_text) return std::unexpected(kind_text.error());
  auto kind = menu_kind_from_text(*kind_text);
  if (!kind) {
    return fail("unknown menu kind \"" + *kind_text +
                "\": expected Menu, Submenu, MenuItem, Check or Separator");
  }
  auto node = std::make_shared<MenuNode>();
  node->kind = *kind;
  // This number is what activate searches for. It is separate from the resource id, which is given
  // out by the resource table further down.
  node->number = next_number_++;

  auto id = args::optional_text(item, "id");
  if (!id) return std::unexpected(id.error());
  // The first star opens the Result, the second the optional text. Without an id the number stands
  // in: node 7 gets the id "7".
  node->id = *id ? **id : std::to_string(node->number);
  if (args::find(item, "text") != nullptr) {
    auto text = checked_text(item);
    if (!text) return std::unexpected(text.error());
    node->text = std::move(*text);
  }
  if (args::find(item, "enabled") != nullptr) {
    auto enabled = args::flag(item, "enabled");
    if (!enabled) return std::unexpected(enabled.error());
    node->enabled = *enabled;
  }
  if (args::find(item, "checked") != nullptr) {
    // The key alone is refused on other kinds, even when its value is false.
    if (node->kind != MenuKind::check) return fail("only Check items can be checked");
    auto checked = args::flag(item, "checked");
    if (!checked) return std::unexpected(checked.error());
    node->checked = *checked;
  }
  auto accelerator = args::optional_text(item, "accelerator");
  if (!accelerator) return std::unexpected(accelerator.error());
  if (*accelerator) {
    // Parsed while building, so a malformed accelerator fails the command instead of being stored.
    auto parsed = parse_accelerator(**accelerator);
    if (!parsed) return std::unexpected(parsed.error());
    node->accelerator = std::move(*parsed);
  }
  // Three outcomes: a failed result is an error, an empty optional means no icon was asked for,
  // and a value is the rid of a stored picture.
  if (auto icon = args::optional_unsigned(item, "icon"); !icon) {
    return std::unexpected(icon.error());
  } else if (*icon) {
    auto picture = context.application.resources().picture(**icon);
    if (!picture) return std::unexpected(picture.error());
    node->icon = **picture;
  }
  if (const auto* items = args::find(item, "items")) {
    // Even an empty list is refused on a node that cannot hold children.
    if (!node->holds_children()) return fail("only a Menu or Submenu holds items");
    if (!items->is_array()) return fail("argument \"items\" must be an array");
    for (const auto& child_item : *items) {
      auto child = build(context, child_item, depth + 1);
      if (!child) return child;
      if (menu_contains(**child, *node)) return fail("a menu cannot contain itself");
      node->children.push_back(std::move(*child));
    }
  }
  // The id is written back into the node because describe and resource_or_null read it from there.
  auto rid = context.application.resources().add(node);
  if (!rid) return std::unexpected(rid.error());
  node->resource_id = *rid;
  return node;
}

// The arguments are themselves the description of the root item, which is why they go straight to
// build at depth 0.
Result<nlohmann::json> MenuGroup::create(CallContext& context, const nlohmann::json& args) {
  auto node = build(context, args, 0);
  if (!node) return std::unexpected(node.error());
  return nlohmann::json{{"rid", (*node)->resource_id}, {"id", (*node)->id}};
}

// Builds all the new items before it touches the parent, so one bad item leaves the parent's list
// as it was. Inserting x and y at position 1 of a, b gives a, x, y, b.
Result<void> MenuGroup::add_items(CallContext& context, const std::shared_ptr<MenuNode>& parent,
                                  const nlohmann::json& args, std::size_t position) {
  const auto* items = args::find(args, "items");
  if (items == nullptr || !items->is_array()) return fail("argument \"items\" must be an array");
  // A position equal to the size is valid and means the end of the list.
  if (position > parent->children.size()) {
    return fail("position " + std::to_string(position) + " is past the end of the menu (" +
                std::to_string(parent->children.size()) + " items)");
  }
  std::vector<std::shared_ptr<MenuNode>> built;
  for (const auto& item : *items) {
    // The parent counts as depth 0, so its new children start at 1.
    auto child = build(context, item, 1);
    if (!child) return std::unexpected(child.error());
    // An item given by rid may be an older menu that already holds this parent. Adding it would
    // close a loop, which a walk down the children could not finish and shared pointers could not
    // free.
    if (menu_contains(**child, *parent)) return fail("a menu cannot contain itself");
    built.push_back(std::move(*child));
  }
  parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(position),
                          built.begin(), built.end());
  return refresh_shown(context);
}

// Sends each recorded window menu, without working out which of them contain the changed node.
// Popups are not sent again. The first backend failure stops the loop and becomes the answer,
// while the edit already made to the nodes stays.
Result<void> MenuGroup::refresh_shown(CallContext& context) {
  // A window's menu bar shows a snapshot, so any change is sent again.
  for (const auto& [window, menu] : window_menus_) {
    // A record whose window no longer exists is passed over; forget_window is what removes it.
    if (context.application.window(window) == nullptr) continue;
    if (auto set = context.application.backend().set_window_menu(window, menu_view(*menu)); !set) {
      return set;
    }
  }
  return {};
}

// Finds the node behind a choice in a window and applies its effect. A check item is flipped
// before it is returned, so the caller sees the new state: an unchecked one comes back checked.
// Null means there is nothing to report: the number is unknown, the item is disabled, or it is a
// separator or a menu.
std::shared_ptr<MenuNode> MenuGroup::activate(WindowId window, std::uint64_t number) {
  std::shared_ptr<MenuNode> found;
  // The menu bar is searched before the popup, and the first hit wins.
  for (const auto* shown : {&window_menus_, &popups_}) {
    auto menu = shown->find(window);
    if (!found && menu != shown->end()) found = find_menu_number(menu->second, number);
  }
  // Covers a window that has no matching record of its own although an application menu is set.
  if (!found && app_menu_) found = find_menu_number(app_menu_, number);
  // Tested before the toggle, so a disabled check item keeps its state.
  if (!found || !found->enabled) return nullptr;
  if (found->kind == MenuKind::check) found->checked = !found->checked;
  if (found->kind == MenuKind::separator || found->holds_children()) return nullptr;
  return found;
}

// Drops only this window's references. The nodes live on while a resource or another menu holds
// them, and the application menu is left alone because it belongs to no single window.
void MenuGroup::forget_window(WindowId window) {
  window_menus_.erase(window);
  popups_.erase(window);
}

// The branches run from commands that need no rid, through those that need a menu or submenu, to
// those that act on any single node. In that last part the reading commands return at once and the
// setters fall through to one shared refresh.
Result<nlohmann::json> MenuGroup::invoke(CallContext& context, std::string_view command,
                                         const nlohmann::json& args) {
  Backend& backend = context.application.backend();
  if (command == "set_as_windows_menu_for_nsapp" || command == "set_as_help_menu_for_nsapp") {
    return macos_only(command);
  }
  if (command == "new") return create(context, args);
  if (command == "create_default") {
    auto menu = default_menu(context.application.descriptor().identity.product_name, next_number_);
    auto rid = context.application.resources().add(menu);
    if (!rid) return std::unexpected(rid.error());
    // The menu is registered here directly instead of through build, so its id has to be written
    // back by hand.
    menu->resource_id = *rid;
    return nlohmann::json{{"rid", *rid}, {"id", menu->id}};
  }

  if (command == "append" || command == "prepend" || command == "insert") {
    auto parent = container(context, args);
    if (!parent) return std::unexpected(parent.error());
    // Append starts at the end and prepend at 0; for insert the 0 is only a placeholder that is
    // replaced below.
    std::size_t position = command == "append" ? (*parent)->children.size() : 0;
    if (command == "insert") {
      auto at = args::unsigned_number(args, "position");
      if (!at) return std::unexpected(at.error());
      // Compared before the cast to size_t, so a huge number cannot be shortened into a valid
      // position.
      if (*at > (*parent)->children.size()) {
        return fail("position " + std::to_string(*at) + " is past the end of the menu (" +
                    std::to_string((*parent)->children.size()) + " items)");
      }
      position = static_cast<std::size_t>(*at);
    }
    if (auto added = add_items(context, *parent, args, position); !added) {
      return std::unexpected(added.error());
    }
    return nullptr;
  }
  if (command == "remove") {
    auto parent = container(context, args);
    if (!parent) return std::unexpected(parent.error());
    auto item = args::unsigned_number(args, "item");
    if (!item) return std::unexpected(item.error());
    auto node = context.application.resources().menu_node(*item);
    if (!node) return std::unexpected(node.error());
    auto& children = (*parent)->children;
    // Compares pointers, so it finds this very node and not one that merely looks the same. Only
    // direct children are searched, and only the first match is erased.
    auto found = std::find(children.begin(), children.end(), *node);
    if (found == children.end()) return fail("the item is not in this menu");
    children.erase(found);
    if (auto refreshed = refresh_shown(context); !refreshed)
      return std::unexpected(refreshed.error());
    return nullptr;
  }
  if (command == "remove_at") {
    auto parent = container(context, args);
    if (!parent) return std::unexpected(parent.error());
    auto at = args::unsigned_number(args, "position");
    if (!at) return std::unexpected(at.error());
    auto& children = (*parent)->children;
    // A position past the end is answered with null and not with an error, unlike in insert.
    if (*at >= children.size()) return nullptr;
    // This copy of the pointer keeps the node alive after the erase, so that it can still be
    // described.
    auto removed = children[static_cast<std::size_t>(*at)];
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(*at));
    if (auto refreshed = refresh_shown(context); !refreshed)
      return std::unexpected(refreshed.error());
    return describe(context, *removed);
  }
  if (command == "items") {
    auto parent = container(context, args);
    if (!parent) return std::unexpected(parent.error());
    nlohmann::json list = nlohmann::json::array();
    for (const auto& child : (*parent)->children) list.push_back(describe(context, *child));
    return list;
  }
  if (command == "get") {
    auto parent = container(context, args);
    if (!parent) return std::unexpected(parent.error());
    auto id = args::text(args, "id");
    if (!id) return std::unexpected(id.error());
    // Looks at direct children only. If two share an id the first one is returned, and no match
    // gives null.
    for (const auto& child : (*parent)->children) {
      if (child->id == *id) return describe(context, *child);
    }
    return nullptr;
  }
  if (command == "popup" || command == "set_as_window_menu" || command == "set_as_app_menu") {
    auto menu = container(context, args);
    if (!menu) return std::unexpected(menu.error());
    if (command == "set_as_app_menu") {
      // Windows and Linux have no application menu bar: the app menu is every
      // window's menu bar.
      auto previous = resource_or_null(app_menu_);
      // The old menu's id is taken before this line overwrites it, since it is the command's
      // answer. Each open window then gets the new menu in place of the one recorded for it.
      app_menu_ = *menu;
      for (const auto& window : context.application.windows()) {
        window_menus_[window.id] = *menu;
        if (auto set = backend.set_window_menu(window.id, menu_view(**menu)); !set) {
          return std::unexpected(set.error());
        }
      }
      return previous;
    }
    auto label = args::optional_text(args, "label");
    if (!label) return std::unexpected(label.error());
    // Without a label the command applies to the calling window. A label that matches no window is
    // an error, with no fallback to the caller.
    const ShellWindow* window = context.application.window_by_label(
        *label ? std::string_view(**label) : context.window_label);
    if (window == nullptr)
      return fail("window \"" + (*label ? **label : std::string(context.window_label)) +
                  "\" not found");
    if (command == "popup") {
      // Stays empty when the page gives no "at", which leaves the place to the backend. When "at"
      // is given, both coordinates are required.
      std::optional<PhysicalPosition> at;
      if (const auto* position = args::find(args, "at")) {
        auto x = args::number(*position, "x");
        if (!x) return std::unexpected(x.error());
        auto y = args::number(*position, "y");
        if (!y) return std::unexpected(y.error());
        at = PhysicalPosition{*x, *y};
      }
      // Recorded before the menu is shown, so activate can resolve a choice as soon as one is
      // made. It replaces the window's earlier popup record.
      popups_[window->id] = *menu;
      if (auto shown = backend.popup_menu(window->id, menu_view(**menu), at); !shown) {
        return std::unexpected(shown.error());
      }
      return nullptr;
    }
    // Read before the record is replaced. The contains test keeps operator[] from creating an
    // empty entry just for looking.
    auto previous = window_menus_.contains(window->id) ? resource_or_null(window_menus_[window->id])
                                                       : nlohmann::json(nullptr);
    window_menus_[window->id] = *menu;
    if (auto set = backend.set_window_menu(window->id, menu_view(**menu)); !set) {
      return std::unexpected(set.error());
    }
    return previous;
  }

  // From here on the rid may name any node, so an unknown command is reported only after a valid
  // rid.
  auto node = any_node(context, args);
  if (!node) return std::unexpected(node.error());
  MenuNode& item = **node;
  if (command == "text") return item.text;
  if (command == "is_enabled") return item.enabled;
  if (command == "is_checked") {
    if (item.kind != MenuKind::check) return fail("only Check items can be checked");
    return item.checked;
  }
  if (command == "set_text") {
    auto text = checked_text(args);
    if (!text) return std::unexpected(text.error());
    item.text = std::move(*text);
  } else if (command == "set_enabled") {
    auto enabled = args::flag(args, "enabled");
    if (!enabled) return std::unexpected(enabled.error());
    item.enabled = *enabled;
  } else if (command == "set_checked") {
    if (item.kind != MenuKind::check) return fail("only Check items can be checked");
    auto checked = args::flag(args, "checked");
    if (!checked) return std::unexpected(checked.error());
    item.checked = *checked;
  } else if (command == "set_accelerator") {
    auto accelerator = args::optional_text(args, "accelerator");
    if (!accelerator) return std::unexpected(accelerator.error());
    // Left empty when no accelerator is given, which clears the current one. A text that does not
    // parse returns before the assignment, so the old accelerator stays.
    std::optional<Accelerator> parsed;
    if (*accelerator) {
      auto valid = parse_accelerator(**accelerator);
      if (!valid) return std::unexpected(valid.error());
      parsed = std::move(*valid);
    }
    item.accelerator = std::move(parsed);
  } else if (command == "set_icon") {
    if (item.kind != MenuKind::item) return fail("only MenuItem items carry an icon");
    auto icon = args::optional_unsigned(args, "icon");
    if (!icon) return std::unexpected(icon.error());
    if (*icon) {
      auto picture = context.application.resources().picture(**icon);
      if (!picture) return std::unexpected(picture.error());
      item.icon = **picture;
    } else {
      // Leaving the icon out removes the one the item has.
      item.icon.reset();
    }
  } else {
    return fail("Command " + std::string(command) + " not found");
  }
  // Shared by all the setters above, so a new one only needs to change the item and fall through.
  if (auto refreshed = refresh_shown(context); !refreshed)
    return std::unexpected(refreshed.error());
  return nullptr;
}

}  // namespace ondrava::shell
