/*
 * Implements the shell's system services on Win32: named threads with a chosen stack size, random
 * bytes, environment variables, the command line, standard folders and whole-file reads and
 * replacements. Text comes in as UTF-8, is widened for the system call and converted back on the
 * way out. Failures return as a Result carrying the system's error text, or as an empty optional
 * where absence is an ordinary answer. An error code is read straight after the call that set it,
 * because cleanup calls can overwrite it. The only state kept between calls is the function
 * pointers looked up at run time.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// windows.h first: the other system headers build on its types.
#include <windows.h>
// clang-format off
#include <bcrypt.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "backends/win32/win32_text.hpp"
#include "shell/system.hpp"

namespace ondrava::system {
namespace {

using win32::os_error_text;
using win32::to_utf8;
using win32::to_wide;

// Both functions arrived in later Windows versions, so they are looked up at
// run time rather than imported.
template <class Function>
Function find_function(const wchar_t* module_name, const char* function_name) {
  // A module already in the process is used as it is. One loaded here is never freed, so the
  // pointers cached by the callers stay valid.
  HMODULE module = GetModuleHandleW(module_name);
  if (module == nullptr)
    module = LoadLibraryExW(module_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  // A missing export gives null just as a missing module does, so callers have one test for both.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, function_name)));
}

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

// Lives on the stack of run_on_thread_and_join, which waits for the thread that uses it.
struct ThreadStart {
  const std::function<void()>* work;
  std::string name;
  // Written by the new thread and read by the starter only after the wait, so it needs no lock.
  std::exception_ptr failure;
};

DWORD WINAPI thread_entry(LPVOID raw) {
  auto* start = static_cast<ThreadStart*>(raw);
  // Named before the work runs, so that a fatal_stop inside the work reports this name.
  set_current_thread_name(start->name);
  // An exception that left a thread's entry function would end the process, so it is stored and
  // rethrown in the starting thread.
  try {
    (*start->work)();
  } catch (...) {
    start->failure = std::current_exception();
  }
  return 0;
}

}  // namespace

void set_current_thread_name(std::string_view name) {
  // Looked up once, on the first call. On a system without the function, naming a thread does
  // nothing.
  static const auto set_description =
      find_function<SetThreadDescriptionFunction>(L"kernel32.dll", "SetThreadDescription");
  if (set_description == nullptr) return;
  std::wstring wide = to_wide(name);
  set_description(GetCurrentThread(), wide.c_str());
}

std::string current_thread_name() {
  static const auto get_description =
      find_function<GetThreadDescriptionFunction>(L"kernel32.dll", "GetThreadDescription");
  if (get_description == nullptr) return "<unnamed>";
  PWSTR description = nullptr;
  std::string name;
  if (SUCCEEDED(get_description(GetCurrentThread(), &description)) && description != nullptr) {
    name = to_utf8(description);
  }
  // The system allocates the description and the caller must free it, which can happen only after
  // the conversion above has read it.
  if (description != nullptr) LocalFree(description);
  return name.empty() ? std::string("<unnamed>") : name;
}

// Blocks the caller until the work has finished, which is why the work can be passed by pointer. A
// thread that cannot be started is a returned error, while an exception from the work reaches the
// caller as an exception.
Result<void> run_on_thread_and_join(std::size_t stack_size, std::string_view name,
                                    const std::function<void()>& work) {
  ThreadStart start{&work, std::string(name), nullptr};
  // Without STACK_SIZE_PARAM_IS_A_RESERVATION the size would only be the
  // initial commit and the reservation would stay the executable's default.
  HANDLE thread = CreateThread(nullptr, stack_size, &thread_entry, &start,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return fail(os_error_text(GetLastError()));
  DWORD waited = WaitForSingleObject(thread, INFINITE);
  // Saved before CloseHandle can change it; it has meaning only if the wait failed.
  DWORD wait_error = GetLastError();
  CloseHandle(thread);
  if (waited != WAIT_OBJECT_0) return fail(os_error_text(wait_error));
  // Rethrown after the handle is closed, so the exception does not leak it.
  if (start.failure) std::rethrow_exception(start.failure);
  return {};
}

Result<void> fill_random(std::span<std::byte> buffer) {
  static const auto process_prng =
      find_function<ProcessPrngFunction>(L"bcryptprimitives.dll", "ProcessPrng");
  auto* bytes = reinterpret_cast<PBYTE>(buffer.data());
  if (process_prng != nullptr) {
    // ProcessPrng is documented never to fail.
    process_prng(bytes, buffer.size());
    return {};
  }
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // BCryptGenRandom takes a 32-bit length, so large buffers are filled in pieces of at most 256
    // MiB: 600 MiB takes 256, 256 and 88. An empty buffer skips the loop and succeeds.
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(buffer.size() - filled, 0x10000000u));
    NTSTATUS status =
        BCryptGenRandom(nullptr, bytes + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      // Earlier pieces may already be filled here, so after an error the buffer's contents must
      // not be used.
      return fail("BCryptGenRandom failed with status " +
                  std::to_string(static_cast<unsigned long>(status)));
    }
    filled += chunk;
  }
  return {};
}

[[noreturn]] void fatal_stop(std::string_view message) {
  std::string report = "thread '" + current_thread_name() + "' stopped the process: ";
  report.append(message);
  report.append("\r\n");
  HANDLE error_handle = GetStdHandle(STD_ERROR_HANDLE);
  // A process without a standard error stream gets a null handle; the report is then dropped and
  // the process still stops.
  if (error_handle != nullptr && error_handle != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(error_handle, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
  }
  // FAST_FAIL_FATAL_APP_EXIT: the process ends at once with
  // STATUS_STACK_BUFFER_OVERRUN, running no handler of its own. mingw-w64 has
  // no __fastfail intrinsic, so this is its documented form on x64: int 0x29
  // with the code in ecx.
  __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
  __builtin_unreachable();
}

// Returns true only if the variable was absent and has now been set. A variable that exists with
// an empty value counts as set and is left alone.
bool set_environment_if_unset(std::string_view name, std::string_view value) {
  std::wstring wide_name = to_wide(name);
  wchar_t probe[1];
  // For an empty value the read returns 0 without setting an error, so a stale
  // ERROR_ENVVAR_NOT_FOUND would make it look absent.
  SetLastError(ERROR_SUCCESS);
  if (GetEnvironmentVariableW(wide_name.c_str(), probe, 1) != 0 ||
      GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
    return false;
  }
  return SetEnvironmentVariableW(wide_name.c_str(), to_wide(value).c_str()) != 0;
}

std::optional<std::string> environment_variable(std::string_view name) {
  std::wstring wide_name = to_wide(name);
  std::vector<wchar_t> buffer(256);
  // The value can grow between two calls, so the size is asked for again, up to four times. A
  // value of 300 characters first answers 301, the buffer grows to that, and the second call
  // returns 300.
  for (int attempt = 0; attempt < 4; ++attempt) {
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(),
                                           static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Too small: the answer is the size needed, terminator included.
    if (length < buffer.size()) return to_utf8(std::wstring_view(buffer.data(), length));
    buffer.resize(length);
  }
  return std::nullopt;
}

std::optional<FilePath> executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A truncated path returns the full buffer size, so only a smaller length is a complete
    // answer.
    if (length < buffer.size()) return FilePath::from_native(std::wstring(buffer.data(), length));
    // The size doubles from 260 up to 33280; if that is still too small, the search ends without a
    // path.
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<FilePath> executable_dir() {
  auto path = executable_path();
  if (!path) return std::nullopt;
  return path->parent_path();
}

// The process's own command line is the source on Windows: the run time's
// argv is in the ANSI code page and loses characters.
void remember_command_line(int, const char* const*) {}

std::vector<std::string> command_line() {
  const wchar_t* line = GetCommandLineW();
  if (line == nullptr) return {};
  return split_windows_command_line(to_utf8(line));
}

namespace {

std::optional<FilePath> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  // KF_FLAG_DONT_VERIFY: resolving the folder must not create it.
  HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::optional<FilePath> folder;
  if (SUCCEEDED(result) && path != nullptr && *path != L'\0') folder = FilePath::from_native(path);
  // The string must be freed even when the call failed, and freeing null is harmless.
  CoTaskMemFree(path);
  return folder;
}

std::optional<FilePath> temp_folder() {
  wchar_t buffer[MAX_PATH + 2];
  DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
  // A length beyond this is the size needed, and the buffer then holds no path.
  if (length == 0 || length > MAX_PATH + 1) return std::nullopt;
  std::wstring text(buffer, length);
  // The folder is given with a trailing separator.
  while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  return FilePath::from_native(text);
}

}  // namespace

Result<FileBytes> read_file(const FilePath& path, std::size_t limit) {
  std::FILE* file = _wfopen(path.native().c_str(), L"rb");
  if (file == nullptr) return fail(std::strerror(errno));
  auto read = read_to_end(file, limit);
  // Saved because fclose can change errno.
  const int error = errno;
  std::fclose(file);
  if (!read) return fail(std::strerror(error));
  return std::move(*read);
}

// True only when the system reports the file or a directory on its path as missing. Other
// failures, such as denied access, give false, so a file that cannot be examined is not taken for
// a missing one.
bool is_absent(const FilePath& path) {
  if (GetFileAttributesW(path.native().c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Writes the contents to a neighbouring file with ".new" added to its name, then moves that over
// the target. Until the move the target keeps its old contents, and a failed write or move deletes
// the new file.
Result<void> replace_file(const FilePath& path, std::string_view contents) {
  const std::wstring written = path.native() + L".new";
  HANDLE file = CreateFileW(written.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(os_error_text(GetLastError()));
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < contents.size()) {
    DWORD wrote = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(contents.size() - done, 1 << 20));
    ok = WriteFile(file, contents.data() + done, chunk, &wrote, nullptr) != 0;
    // Advances by what was really written, so a short write continues from where it stopped.
    done += wrote;
  }
  // Flushed before the move, so the target's name is not given to data that has yet to reach the
  // disk.
  ok = ok && FlushFileBuffers(file) != 0;
  const DWORD error = ok ? 0 : GetLastError();
  // The file was opened without sharing, so it must be closed before it can be deleted or moved.
  CloseHandle(file);
  if (!ok) {
    DeleteFileW(written.c_str());
    return fail(os_error_text(error));
  }
  if (!MoveFileExW(written.c_str(), path.native().c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD moved = GetLastError();
    DeleteFileW(written.c_str());
    return fail(os_error_text(moved));
  }
  return {};
}

Result<FilePath> current_directory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return fail(os_error_text(GetLastError()));
    // On success the length leaves out the terminator and is below the buffer size; otherwise it
    // is the size to retry with.
    if (length < buffer.size()) {
      buffer.resize(length);
      return FilePath::from_native(std::move(buffer));
    }
    buffer.resize(length);  // the size needed, its terminator included
  }
}

std::optional<FilePath> user_directory(UserDirectory which) {
  switch (which) {
    case UserDirectory::home:
      return known_folder(FOLDERID_Profile);
    case UserDirectory::desktop:
      return known_folder(FOLDERID_Desktop);
    case UserDirectory::documents:
      return known_folder(FOLDERID_Documents);
    case UserDirectory::downloads:
      return known_folder(FOLDERID_Downloads);
    case UserDirectory::music:
      return known_folder(FOLDERID_Music);
    case UserDirectory::pictures:
      return known_folder(FOLDERID_Pictures);
    case UserDirectory::videos:
      return known_folder(FOLDERID_Videos);
    case UserDirectory::public_share:
      return known_folder(FOLDERID_Public);
    case UserDirectory::templates:
      return known_folder(FOLDERID_Templates);
    case UserDirectory::cache:
    case UserDirectory::local_data:
      return known_folder(FOLDERID_LocalAppData);
    case UserDirectory::config:
    case UserDirectory::data:
      return known_folder(FOLDERID_RoamingAppData);
    case UserDirectory::temp:
      return temp_folder();
    // Windows has no per-user runtime, font or program folder of this kind.
    case UserDirectory::runtime:
    case UserDirectory::fonts:
    case UserDirectory::executable:
      return std::nullopt;
  }
  // Reached only by a value that matches none of the cases above.
  return std::nullopt;
}

}  // namespace ondrava::system
