/*
 * Drives the program from shell creation to the loop's exit status. The descriptor is built on a
 * worker thread and joined before the shell starts with it, so the shell itself is created,
 * started and run on the calling thread. Failures go to fatal_stop, and the code after each such
 * call relies on it not returning.
 */
#include "lib/run_application.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "shell/application.hpp"
#include "shell/system.hpp"

namespace ondrava {

int run_application_with(shell::Backend& backend, const StartupParts& parts) {
  auto application = shell::Application::create_with_defaults();
  if (!application) {
    system::fatal_stop("error while running Ondrava Manager: " + application.error().description);
  }

  // Both branches yield a temporary, a copy when the part is set, and the const reference keeps it
  // alive until the function returns.
  const DescriptorBuilder& build =
      parts.build_descriptor ? parts.build_descriptor : DescriptorBuilder(build_app_descriptor);
  const ThreadRunner& run_on_thread =
      parts.run_on_thread ? parts.run_on_thread : ThreadRunner(system::run_on_thread_and_join);

  // The worker writes here and the join hands it over; nothing else touches it
  // while the worker runs.
  std::optional<Result<AppDescriptor>> built;
  // The lambda refers to locals of this function, so a replacement runner must also finish the
  // work before it returns.
  auto started = run_on_thread(descriptor_thread_stack_size, descriptor_thread_name,
                               [&] { built.emplace(build()); });
  if (!started) {
    // The size in this text is written by hand and has to follow descriptor_thread_stack_size.
    system::fatal_stop("unable to create thread with 8MiB stack: " + started.error().description);
  }
  // An empty optional means the runner reported success without running the work; a filled one may
  // still hold the builder's error.
  if (!built || !*built) {
    std::string reason = built ? (*built).error().description : "the worker produced nothing";
    system::fatal_stop("failed to convert a compiled-in value: " + reason);
  }
  AppDescriptor descriptor = std::move(**built);
  built.reset();

  if (auto shell_started = (*application)
                               ->start(std::move(descriptor), backend,
                                       parts.system ? *parts.system : shell::platform_system());
      !shell_started) {
    system::fatal_stop("error while running Ondrava Manager: " + shell_started.error().description);
  }
  // Said before the loop: a start that goes on says why while it runs.
  if (const std::string& message = (*application)->start_message(); !message.empty()) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
  }
  auto status = (*application)->run();
  if (!status) system::fatal_stop("Failed to setup app: " + status.error().description);
  return *status;
}

}  // namespace ondrava
