#pragma once

// The few operating-system services the start-up path and the shell need,
// kept behind one narrow interface so that no platform header reaches the
// shell. One implementation per platform (posix, win32), chosen by the
// platform the program is built for.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_path.hpp"
#include "support/result.hpp"

namespace ondrava::system {

// The user's folders a page may ask for by name.
enum class UserDirectory {
  home,
  desktop,
  documents,
  downloads,
  music,
  pictures,
  videos,
  public_share,
  templates,
  cache,
  config,
  data,
  local_data,
  runtime,
  temp,
  fonts,
  executable
};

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

// The value of an environment variable; absent when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

// Sets an environment variable unless it is already set (even to empty).
// Returns whether it was set.
bool set_environment_if_unset(std::string_view name, std::string_view value);

// The running executable's full path, and its folder, when they can be found.
std::optional<FilePath> executable_path();
std::optional<FilePath> executable_dir();

// The program's arguments, the program's own name first, as the platform
// splits them: Windows by its command-line rules from the process's command
// line, POSIX as the kernel keeps them (or as remembered at entry when the
// kernel's copy cannot be read).
std::vector<std::string> command_line();
void remember_command_line(int argc, const char* const* argv);

// The platform's folder for `which`; absent when it has none or it cannot be
// determined. Nothing is created.
std::optional<FilePath> user_directory(UserDirectory which);

// The first `limit` bytes of the file at `path`, and whether more follow; an
// error with the system's reason when it cannot be opened or read.
struct FileBytes {
  std::vector<std::uint8_t> bytes;
  bool truncated = false;
};
Result<FileBytes> read_file(const FilePath& path, std::size_t limit);

// Whether nothing at all is at `path`, as opposed to something that may be
// there but cannot be seen or read.
bool is_absent(const FilePath& path);

// Writes `contents` to a file beside `path` and moves it over `path`, so that
// a reader, or a program stopped half-way, sees the old file or the new one,
// never a part. The folder must exist; the file is the user's alone.
Result<void> replace_file(const FilePath& path, std::string_view contents);

// The process's current folder.
Result<FilePath> current_directory();

// The platform-neutral rules behind the functions above, kept apart so that
// every platform's rules are tested on any platform.

// Splits a Windows command line as CommandLineToArgvW does: the program name
// ends at the first blank or at its closing quote, without escapes; in the
// arguments, 2n backslashes before a quote give n backslashes and the quote
// opens or closes a quoted run, 2n+1 give n backslashes and a literal quote,
// other backslashes are literal, and "" inside a quoted run is a literal quote.
std::vector<std::string> split_windows_command_line(std::string_view line);

// An XDG folder from the environment given by `variable` (see below) and the
// user's home: the XDG base-directory and user-directory conventions. `read`
// reads a file's text (for user-dirs.dirs), absent when it cannot.
// The rest of an open file, as read_file gives it; absent on a read error.
std::optional<FileBytes> read_to_end(std::FILE* file, std::size_t limit);

using VariableLookup = std::function<std::optional<std::string>(std::string_view)>;
using TextReader = std::function<std::optional<std::string>(const FilePath&)>;
std::optional<FilePath> xdg_user_directory(UserDirectory which, const VariableLookup& variable,
                                           const std::optional<FilePath>& home,
                                           const TextReader& read);

}  // namespace ondrava::system
