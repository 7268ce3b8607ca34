#pragma once

// The shell's menus: a tree of nodes shared between the resource table (pages
// address nodes by resource id) and the menus they sit in. UI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/accelerator.hpp"
#include "shell/backend.hpp"
#include "support/result.hpp"

namespace ondrava::shell {

enum class MenuKind { menu, submenu, item, check, separator };

std::optional<MenuKind> menu_kind_from_text(std::string_view text);
std::string_view menu_kind_text(MenuKind kind);

struct MenuNode {
  MenuKind kind = MenuKind::item;
  std::uint64_t number = 0;       // unique while the program runs; what the backend reports
  std::uint32_t resource_id = 0;  // its handle for pages; 0 for nodes made by the shell
  std::string id;                 // the page's id, or the number as text
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::optional<DecodedImage> icon;
  std::vector<std::shared_ptr<MenuNode>> children;

  bool holds_children() const { return kind == MenuKind::menu || kind == MenuKind::submenu; }
};

// Whether `node` is `candidate` or holds it at any depth; appending a node to
// one of its own descendants would make the tree a cycle.
bool menu_contains(const MenuNode& node, const MenuNode& candidate);

// The node with this number in the tree, or null.
std::shared_ptr<MenuNode> find_menu_number(const std::shared_ptr<MenuNode>& root,
                                           std::uint64_t number);

// The snapshot a backend shows.
MenuItemView menu_view(const MenuNode& node);

// The menu create_default gives: the usual application, edit, view and window
// menus, whose items report their ids when chosen.
std::shared_ptr<MenuNode> default_menu(std::string_view application_name,
                                       std::uint64_t& next_number);

}  // namespace ondrava::shell
