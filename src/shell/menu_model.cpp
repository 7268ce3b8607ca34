/*
 * Builds and searches the menu tree and copies it into the view a backend shows. Every node made
 * here draws its number from the caller's counter; menu_view hands that number out as the view's
 * id, and find_menu_number leads from it back to the node. Nodes are held by shared_ptr, so a node
 * found stays alive even if it is later taken out of its menu.
 */
#include "shell/menu_model.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace ondrava::shell {
namespace {

// Read in both directions, by menu_kind_from_text and menu_kind_text, so a new kind needs one row
// here and a case in menu_view.
constexpr std::array<std::pair<std::string_view, MenuKind>, 5> kind_names = {{
    {"Menu", MenuKind::menu},
    {"Submenu", MenuKind::submenu},
    {"MenuItem", MenuKind::item},
    {"Check", MenuKind::check},
    {"Separator", MenuKind::separator},
}};

std::shared_ptr<MenuNode> make(MenuKind kind, std::string id, std::string text,
                               std::optional<std::string> accelerator, std::uint64_t& next) {
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  // Advances the caller's counter, so successive calls with the same counter never repeat a number
  // short of overflow.
  node->number = next++;
  node->id = std::move(id);
  node->text = std::move(text);
  // The built-in menus name only keys the parser knows.
  if (accelerator) {
    // A text that does not parse leaves the node without an accelerator and reports nothing.
    if (auto parsed = parse_accelerator(*accelerator)) node->accelerator = std::move(*parsed);
  }
  return node;
}

}  // namespace

// The match is exact, case included: "menuitem" gives nothing.
std::optional<MenuKind> menu_kind_from_text(std::string_view text) {
  for (const auto& [name, kind] : kind_names) {
    if (name == text) return kind;
  }
  return std::nullopt;
}

std::string_view menu_kind_text(MenuKind kind) {
  for (const auto& [name, value] : kind_names) {
    if (value == kind) return name;
  }
  return "MenuItem";
}

// Compares addresses, not ids or numbers, so two nodes with equal contents still count as
// different. The recursion ends only because the tree has no cycle.
bool menu_contains(const MenuNode& node, const MenuNode& candidate) {
  if (&node == &candidate) return true;
  return std::any_of(node.children.begin(), node.children.end(),
                     [&](const auto& child) { return menu_contains(*child, candidate); });
}

std::shared_ptr<MenuNode> find_menu_number(const std::shared_ptr<MenuNode>& root,
                                           std::uint64_t number) {
  if (!root) return nullptr;
  if (root->number == number) return root;
  for (const auto& child : root->children) {
    if (auto found = find_menu_number(child, number)) return found;
  }
  return nullptr;
}

// Copies the whole subtree by recursion, so later changes to the nodes do not show until a new
// view is made.
MenuItemView menu_view(const MenuNode& node) {
  MenuItemView view;
  switch (node.kind) {
    case MenuKind::menu:
    case MenuKind::submenu:
      view.kind = MenuItemView::Kind::submenu;
      break;
    case MenuKind::item:
      view.kind = MenuItemView::Kind::item;
      break;
    case MenuKind::check:
      view.kind = MenuItemView::Kind::check;
      break;
    case MenuKind::separator:
      view.kind = MenuItemView::Kind::separator;
      break;
  }
  // The view carries the number, not the page's text id, which nothing here keeps unique.
  view.id = node.number;
  view.text = node.text;
  view.enabled = node.enabled;
  view.checked = node.checked;
  view.accelerator = node.accelerator;
  view.icon = node.icon;
  for (const auto& child : node.children) view.children.push_back(menu_view(*child));
  return view;
}

// A submenu's items are made before the submenu itself, so they get the lower numbers. With `next`
// at 1 the root is 1, About 2, the separator 3, Quit 4 and the application submenu 5; the last
// node is 20 and `next` ends at 21.
std::shared_ptr<MenuNode> default_menu(std::string_view application_name, std::uint64_t& next) {
  auto root = make(MenuKind::menu, "default", "", std::nullopt, next);
  auto submenu = [&](std::string id, std::string text,
                     std::vector<std::shared_ptr<MenuNode>> items) {
    auto node = make(MenuKind::submenu, std::move(id), std::move(text), std::nullopt, next);
    node->children = std::move(items);
    return node;
  };
  auto item = [&](std::string id, std::string text, std::optional<std::string> accelerator) {
    return make(MenuKind::item, std::move(id), std::move(text), std::move(accelerator), next);
  };
  auto separator = [&] { return make(MenuKind::separator, "", "", std::nullopt, next); };
  // Separators are made with an empty id; this gives them their number as text, "3" in a count
  // from 1.
  auto number_id = [](std::shared_ptr<MenuNode> node) {
    if (node->id.empty()) node->id = std::to_string(node->number);
    return node;
  };

  root->children.push_back(
      submenu("app", std::string(application_name),
              {item("about", "About " + std::string(application_name), std::nullopt),
               number_id(separator()),
               item("quit", "Quit " + std::string(application_name), "CmdOrCtrl+Q")}));
  root->children.push_back(
      submenu("edit", "Edit",
              {item("undo", "Undo", "CmdOrCtrl+Z"), item("redo", "Redo", "CmdOrCtrl+Shift+Z"),
               number_id(separator()), item("cut", "Cut", "CmdOrCtrl+X"),
               item("copy", "Copy", "CmdOrCtrl+C"), item("paste", "Paste", "CmdOrCtrl+V"),
               item("select_all", "Select All", "CmdOrCtrl+A")}));
  root->children.push_back(
      submenu("view", "View", {item("fullscreen", "Toggle Full Screen", "F11")}));
  root->children.push_back(submenu(
      "window", "Window",
      {item("minimize", "Minimize", std::nullopt), item("maximize", "Maximize", std::nullopt),
       number_id(separator()), item("close_window", "Close Window", "CmdOrCtrl+W")}));
  return root;
}

}  // namespace ondrava::shell
