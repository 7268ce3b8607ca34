#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/system.hpp"

namespace ondrava::system {
namespace {

std::string os_error_text(int code) {
  char buffer[256] = {};
  // The GNU strerror_r returns the text, which may or may not be `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

// The main thread's name as given here; the operating system never gets it.
std::optional<std::string>& recorded_thread_name() {
  thread_local std::optional<std::string> name;
  return name;
}

struct ThreadStart {
  const std::function<void()>* work;
  std::string name;
  std::exception_ptr failure;
};

void* thread_entry(void* raw) {
  auto* start = static_cast<ThreadStart*>(raw);
  set_current_thread_name(start->name);
  try {
    (*start->work)();
  } catch (...) {
    start->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void set_current_thread_name(std::string_view name) {
  // On Linux the main thread's name is the process's name (`comm`, shown by
  // ps, top and system monitors): that stays the program's own, and the name
  // lives only in our record.
  if (::gettid() == ::getpid()) {
    recorded_thread_name() = std::string(name);
    return;
  }
  // The kernel keeps 16 bytes including the terminator; a longer name makes
  // pthread_setname_np fail with ERANGE instead of truncating.
  std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

std::string current_thread_name() {
  if (const std::optional<std::string>& recorded = recorded_thread_name()) return *recorded;
  char buffer[16] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0 || buffer[0] == '\0') {
    return "<unnamed>";
  }
  return buffer;
}

Result<void> run_on_thread_and_join(std::size_t stack_size, std::string_view name,
                                    const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (int code = pthread_attr_init(&attributes); code != 0) return fail(os_error_text(code));
  if (int code = pthread_attr_setstacksize(&attributes, stack_size); code != 0) {
    pthread_attr_destroy(&attributes);
    return fail(os_error_text(code));
  }
  ThreadStart start{&work, std::string(name), nullptr};
  pthread_t thread;
  int code = pthread_create(&thread, &attributes, &thread_entry, &start);
  pthread_attr_destroy(&attributes);
  if (code != 0) return fail(os_error_text(code));
  if (int join_code = pthread_join(thread, nullptr); join_code != 0) {
    return fail(os_error_text(join_code));
  }
  // An exception must not cross the thread boundary silently.
  if (start.failure) std::rethrow_exception(start.failure);
  return {};
}

Result<void> fill_random(std::span<std::byte> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

[[noreturn]] void fatal_stop(std::string_view message) {
  std::string report = "thread '" + current_thread_name() + "' stopped the process: ";
  report.append(message);
  report.push_back('\n');
  // write(2) bypasses stdio buffers, which must not be flushed on this path.
  const char* cursor = report.data();
  std::size_t left = report.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, cursor, left);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      break;
    }
    cursor += written;
    left -= static_cast<std::size_t>(written);
  }
  std::abort();
}

bool set_environment_if_unset(std::string_view name, std::string_view value) {
  std::string name_text(name);
  if (std::getenv(name_text.c_str()) != nullptr) return false;
  return ::setenv(name_text.c_str(), std::string(value).c_str(), 0) == 0;
}

std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<FilePath> executable_path() {
  std::error_code error;
  auto target = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || target.empty()) return std::nullopt;
  return FilePath::from_native(target.native());
}

std::optional<FilePath> executable_dir() {
  auto path = executable_path();
  if (!path) return std::nullopt;
  return path->parent_path();
}

namespace {

std::mutex remembered_lock;
std::vector<std::string> remembered_arguments;

std::optional<std::string> read_text(const FilePath& path) {
  std::ifstream file(path.native(), std::ios::binary);
  if (!file) return std::nullopt;
  // Read in blocks: GCC 12 warns falsely about stream iterators at -O2.
  std::string text;
  char block[4096];
  while (file.read(block, sizeof block) || file.gcount() > 0) {
    text.append(block, static_cast<std::size_t>(file.gcount()));
    // Neither file read here is ever near this size; a larger one is no
    // command line or folder list of ours.
    if (text.size() > 1024 * 1024) return std::nullopt;
  }
  return text;
}

std::optional<FilePath> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return FilePath(home);
  }
  // Without HOME, the password database has the answer.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return FilePath(found->pw_dir);
}

}  // namespace

void remember_command_line(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int index = 0; index < argc && argv != nullptr && argv[index] != nullptr; ++index) {
    arguments.emplace_back(argv[index]);
  }
  std::lock_guard lock(remembered_lock);
  remembered_arguments = std::move(arguments);
}

std::vector<std::string> command_line() {
  // The kernel keeps the arguments as given, each ended by a NUL byte.
  if (auto text = read_text("/proc/self/cmdline"); text && !text->empty()) {
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\0', start);
      if (end == std::string::npos) end = text->size();
      arguments.emplace_back(text->substr(start, end - start));
      start = end + 1;
    }
    return arguments;
  }
  std::lock_guard lock(remembered_lock);
  return remembered_arguments;
}

Result<FileBytes> read_file(const FilePath& path, std::size_t limit) {
  std::FILE* file = std::fopen(path.native().c_str(), "rb");
  if (file == nullptr) return fail(os_error_text(errno));
  auto read = read_to_end(file, limit);
  const int error = errno;
  std::fclose(file);
  if (!read) return fail(os_error_text(error));
  return std::move(*read);
}

bool is_absent(const FilePath& path) {
  struct stat status {};
  return lstat(path.native().c_str(), &status) != 0 && errno == ENOENT;
}

Result<void> replace_file(const FilePath& path, std::string_view contents) {
  const std::string target = path.native();
  const std::string written = target + ".new";
  const int file = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return fail(os_error_text(errno));
  auto give_up = [&](int error) {
    close(file);
    unlink(written.c_str());
    return fail(os_error_text(error));
  };
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t wrote = write(file, contents.data() + done, contents.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return give_up(errno);
    done += static_cast<std::size_t>(wrote);
  }
  if (fsync(file) != 0) return give_up(errno);
  if (close(file) != 0) {
    const int error = errno;
    unlink(written.c_str());
    return fail(os_error_text(error));
  }
  if (rename(written.c_str(), target.c_str()) != 0) {
    const int error = errno;
    unlink(written.c_str());
    return fail(os_error_text(error));
  }
  // The rename is an entry of the folder: until the folder reaches the disk, a
  // power cut may bring back the old file, or none.
  const std::string folder = path.parent_path().native();
  const int directory =
      open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return fail(os_error_text(errno));
  const int synced = fsync(directory) == 0 ? 0 : errno;
  close(directory);
  if (synced != 0) return fail(os_error_text(synced));
  return {};
}

Result<FilePath> current_directory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      return FilePath(buffer.data());
    }
    if (errno != ERANGE || buffer.size() >= 1024 * 1024) return fail(os_error_text(errno));
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<FilePath> user_directory(UserDirectory which) {
  return xdg_user_directory(which, environment_variable, home_directory(), read_text);
}

}  // namespace ondrava::system
