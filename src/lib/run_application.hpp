#pragma once

// The program's control flow from process entry to process exit.

#include <cstddef>
#include <functional>
#include <string_view>

#include "descriptor/app_descriptor.hpp"
#include "shell/backend.hpp"
#include "shell/system_services.hpp"
#include "support/result.hpp"

namespace ondrava {

// The descriptor is built on a thread of its own with exactly this stack,
// whatever the platform's default is.
inline constexpr std::size_t descriptor_thread_stack_size = 8 * 1024 * 1024;
inline constexpr std::string_view descriptor_thread_name = "descriptor-build";

using DescriptorBuilder = std::function<Result<AppDescriptor>()>;
// Runs work on a new thread with a stack size and a name and joins it.
using ThreadRunner =
    std::function<Result<void>(std::size_t, std::string_view, const std::function<void()>&)>;

// What tests may replace; the program uses the defaults.
struct StartupParts {
  DescriptorBuilder build_descriptor;             // empty: build_app_descriptor
  ThreadRunner run_on_thread;                     // empty: the operating system's threads
  const shell::SystemServices* system = nullptr;  // null: the platform's
};

// Creates the shell, builds the descriptor on the worker thread, starts the
// shell on `backend` and runs its loop on the calling thread. Returns the
// loop's exit status; every failure ends in the fatal stop.
int run_application_with(shell::Backend& backend, const StartupParts& parts = {});

// The same with the platform backend (linked into the executable only); flushes standard output and
// ends the process with the loop's exit status.
[[noreturn]] void run_application();

}  // namespace ondrava
