#pragma once

// The shell's command groups. Each handles exactly the commands its list in
// command_lists.hpp names.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/command_group.hpp"
#include "shell/menu_model.hpp"
#include "shell/path_rules.hpp"
#include "shell/system_services.hpp"

namespace ondrava::shell {

// `style` and `current_dir` are parameters so that both platforms' rules can be
// tested anywhere; the shell uses the native ones.
std::unique_ptr<CommandGroup> make_path_group(PathStyle style = native_path_style());
std::unique_ptr<CommandGroup> make_event_group();
std::unique_ptr<CommandGroup> make_window_group();
std::unique_ptr<CommandGroup> make_webview_group();
std::unique_ptr<CommandGroup> make_app_group();
std::unique_ptr<CommandGroup> make_resources_group();
std::unique_ptr<CommandGroup> make_image_group();
std::unique_ptr<CommandGroup> make_channel_group();

// Names accepted by the path group's resolve_directory.
std::optional<UserDirectory> user_directory_from_name(std::string_view name);

// The menu group keeps which menus are shown where, to find chosen items.
class MenuGroup final : public CommandGroup {
 public:
  std::string_view name() const override;
  std::span<const std::string_view> commands() const override;
  Result<nlohmann::json> invoke(CallContext& context, std::string_view command,
                                const nlohmann::json& args) override;

  // The item with this number in a menu shown in `window` (its window menu,
  // the application menu or its last popup); check items toggle.
  std::shared_ptr<MenuNode> activate(WindowId window, std::uint64_t number);
  void forget_window(WindowId window);

 private:
  Result<std::shared_ptr<MenuNode>> build(CallContext& context, const nlohmann::json& item,
                                          int depth);
  Result<nlohmann::json> create(CallContext& context, const nlohmann::json& args);
  Result<void> add_items(CallContext& context, const std::shared_ptr<MenuNode>& parent,
                         const nlohmann::json& args, std::size_t position);
  nlohmann::json describe(CallContext& context, const MenuNode& node);
  Result<void> refresh_shown(CallContext& context);

  std::uint64_t next_number_ = 1;
  std::shared_ptr<MenuNode> app_menu_;
  std::map<WindowId, std::shared_ptr<MenuNode>> window_menus_;
  std::map<WindowId, std::shared_ptr<MenuNode>> popups_;
};

}  // namespace ondrava::shell
