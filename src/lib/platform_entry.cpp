#include <cstdio>
#include <cstdlib>

#include "lib/run_application.hpp"
#include "shell/platform_backend.hpp"

// Kept apart from run_application_with: only the executable links a backend
// that provides make_platform_backend().
namespace ondrava {

void run_application() {
  auto backend = shell::make_platform_backend();
  int status = run_application_with(*backend);
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace ondrava
