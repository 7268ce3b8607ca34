#pragma once

// The few operating-system services the start-up path and the shell need,
// kept behind one narrow interface so that no platform header reaches the
// shell. One implementation per platform (posix, win32), chosen by the
// platform the program is built for.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace ondrava::system {

// Names the calling thread; the name shows in debuggers and crash reports.
// POSIX keeps at most 15 bytes of it, so longer names are cut there. On Linux
// the main thread's name is the process's name, so there the name is only
// recorded for current_thread_name and the process keeps the program's name.
void set_current_thread_name(std::string_view name);

// The calling thread's name, or "<unnamed>" when it has none.
std::string current_thread_name();

// Runs `work` on a new thread with exactly `stack_size` bytes of stack and the
// given name, and waits for it to finish. Fails with the operating system's
// description when the thread cannot be created.
Result<void> run_on_thread_and_join(std::size_t stack_size, std::string_view name,
                                    const std::function<void()>& work);

// Fills `buffer` from the operating system's random generator.
Result<void> fill_random(std::span<std::byte> buffer);

// Writes "<message>" and the calling thread's name to standard error and ends
// the process at once through the platform's fail-fast path: no destructors,
// no atexit handlers, no buffered output flushed.
[[noreturn]] void fatal_stop(std::string_view message);

// Sets an environment variable unless it is already set (even to empty).
// Returns whether it was set.
bool set_environment_if_unset(std::string_view name, std::string_view value);

// The folder holding the running executable, when it can be found.
std::optional<std::filesystem::path> executable_dir();

}  // namespace ondrava::system
