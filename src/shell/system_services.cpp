#include "shell/system_services.hpp"

namespace ondrava::shell {
namespace {

class PlatformSystem final : public SystemServices {
 public:
  std::vector<std::string> command_line() const override { return system::command_line(); }
  std::optional<FilePath> user_directory(UserDirectory which) const override {
    return system::user_directory(which);
  }
};

}  // namespace

SystemServices& platform_system() {
  static PlatformSystem services;
  return services;
}

std::optional<FilePath> fixed_runtime_folder(const EngineInstall& install,
                                             const std::optional<FilePath>& executable_dir) {
  const auto* fixed = std::get_if<FixedRuntime>(&install);
  // Without the executable's own folder there is nothing to join onto.
  if (fixed == nullptr || !executable_dir) return std::nullopt;
  return *executable_dir / fixed->folder;
}

}  // namespace ondrava::shell
