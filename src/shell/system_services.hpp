#pragma once

// The operating-system services the shell reads, behind an interface so that
// headless tests can give their own folders and command line. The program
// uses platform_system(), which asks the system layer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "descriptor/app_descriptor.hpp"
#include "shell/system.hpp"
#include "support/file_path.hpp"

namespace ondrava::shell {

using system::UserDirectory;

class SystemServices {
 public:
  virtual ~SystemServices() = default;
  virtual std::vector<std::string> command_line() const = 0;
  virtual std::optional<FilePath> user_directory(UserDirectory which) const = 0;
};

// The running platform's services; lives as long as the process.
SystemServices& platform_system();

// The environment variable through which a WebView2 runtime is found.
inline constexpr std::string_view fixed_runtime_variable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// Where a fixed-runtime install keeps its engine: the install's folder below
// the executable's. Absent for every other install mode and when the
// executable's folder is unknown.
std::optional<FilePath> fixed_runtime_folder(const EngineInstall& install,
                                             const std::optional<FilePath>& executable_dir);

}  // namespace ondrava::shell
