// One program per user and profile: a named mutex in the session's namespace,
// owned by the running program's main thread, says that it runs, and a named
// shared block next to it holds its main window and process id, to which a
// later start sends a registered message and waits, bounded, for the answer.
//
// Any account on the desktop may create objects in that namespace, so both
// are made for this user alone, and one that already exists is used only if
// this user alone can have made it: otherwise another account could take
// every later start (with the right to come to the foreground) or block it.

// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <aclapi.h>
#include <sddl.h>

#include "backends/win32/win32_backend.hpp"
#include "backends/win32/win32_text.hpp"

namespace ondrava::win32 {

namespace {

// What the running program publishes; the process id comes first, so that a
// reader that sees the window sees its process too.
struct SharedBlock {
  volatile LONG64 process;
  volatile LONG64 window;
};

struct HandleCloser {
  void operator()(void* handle) const {
    if (handle != nullptr) CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct ViewUnmapper {
  void operator()(SharedBlock* view) const {
    if (view != nullptr) UnmapViewOfFile(const_cast<SharedBlock*>(view));
  }
};
using UniqueView = std::unique_ptr<SharedBlock, ViewUnmapper>;

struct LocalFreer {
  void operator()(void* memory) const {
    if (memory != nullptr) LocalFree(memory);
  }
};

}  // namespace

struct InstanceState {
  UniqueHandle running;  // the mutex; owned by this program's main thread once it runs
  UniqueHandle block;    // the shared block's mapping
  UniqueView view;       // its contents, writable by the running program only
  bool published = false;
};

void destroy_instance_state(InstanceState* state) {
  delete state;
}

namespace {

constexpr DWORD_PTR instance_answer = 0x4f4d;  // "OM": the message was understood

std::optional<std::string> sid_text(PSID sid) {
  LPWSTR text = nullptr;
  if (sid == nullptr || !ConvertSidToStringSidW(sid, &text)) return std::nullopt;
  std::unique_ptr<void, LocalFreer> owned(text);
  return to_utf8(text);
}

Result<std::string> current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return fail("cannot read this program's identity: " + os_error_text(GetLastError()));
  }
  UniqueHandle owned_token(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    return fail("cannot read this program's user: " + os_error_text(GetLastError()));
  }
  auto text = sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  if (!text) return fail("cannot spell this program's user: " + os_error_text(GetLastError()));
  return *text;
}

// Owned by the user, with an access list that lets the user alone in. The
// owner is named because an elevated program's default owner is a group.
class UserOnlySecurity {
 public:
  static Result<UserOnlySecurity> make(const std::string& user_sid) {
    const std::wstring sid = to_wide(user_sid);
    const std::wstring text = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
      return fail("cannot describe access for this user alone: " + os_error_text(GetLastError()));
    }
    UserOnlySecurity security;
    security.descriptor_.reset(descriptor);
    security.attributes_.nLength = sizeof(SECURITY_ATTRIBUTES);
    security.attributes_.lpSecurityDescriptor = descriptor;
    security.attributes_.bInheritHandle = FALSE;
    return security;
  }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::unique_ptr<void, LocalFreer> descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

// Who may do what with an object, as its security descriptor says.
Result<shell::ObjectSecurity> read_security(HANDLE object) {
  PSID owner = nullptr;
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read = GetSecurityInfo(object, SE_KERNEL_OBJECT,
                                     OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                     nullptr, &access, nullptr, &descriptor);
  if (read != ERROR_SUCCESS) return fail("its security cannot be read: " + os_error_text(read));
  std::unique_ptr<void, LocalFreer> owned(descriptor);
  shell::ObjectSecurity security;
  security.owner = sid_text(owner);
  security.has_access_list = access != nullptr;
  for (DWORD index = 0; access != nullptr && index < access->AceCount; ++index) {
    void* entry = nullptr;
    if (!GetAce(access, index, &entry)) {
      security.granted.push_back("an entry that cannot be read");
      continue;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Entries that refuse access only narrow it; any other kind might let
    // someone in.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      security.granted.push_back(sid_text(&allowed->SidStart).value_or("an unreadable identity"));
    } else {
      security.granted.push_back("an entry of kind " + std::to_string(header->AceType));
    }
  }
  return security;
}

// Nothing when the object is this user's alone; why not otherwise.
std::optional<std::string> distrust(HANDLE object, const std::string& user_sid) {
  auto security = read_security(object);
  if (!security) return security.error().description;
  return shell::distrust_reason(*security, user_sid);
}

shell::InstanceOutcome unguarded(std::string detail) {
  return shell::InstanceOutcome{shell::InstanceClaim::unguarded, std::move(detail)};
}

// The block's window, when it is one of the process that published it: a
// handle left by a program that ended may name another process's window.
HWND published_window(const SharedBlock* view, std::string& why_not) {
  const LONG64 window = view->window;
  MemoryBarrier();
  const LONG64 process = view->process;
  if (window == 0) {
    why_not = "it has no window yet";
    return nullptr;
  }
  auto candidate = reinterpret_cast<HWND>(static_cast<std::intptr_t>(window));
  DWORD owner = 0;
  if (!IsWindow(candidate) || GetWindowThreadProcessId(candidate, &owner) == 0) {
    why_not = "its window is gone";
    return nullptr;
  }
  if (process == 0 || owner != static_cast<DWORD>(process)) {
    why_not = "the window it names belongs to another process";
    return nullptr;
  }
  return candidate;
}

bool took_ownership(HANDLE mutex, DWORD wait_ms) {
  const DWORD waited = WaitForSingleObject(mutex, wait_ms);
  // Abandoned: the program that owned it ended without letting it go, which
  // is how every program ends.
  return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

}  // namespace

unsigned int instance_message() {
  static const UINT message = RegisterWindowMessageW(L"OndravaManager.StartHandedOver");
  return message;
}

std::uintptr_t answer_start_handed_over(Win32Backend& backend) {
  backend.handle_start_handed_over();
  return instance_answer;
}

Result<shell::InstanceOutcome> Win32Backend::claim_instance(const shell::InstanceRequest& request) {
  auto user_sid = current_user_sid();
  if (!user_sid) return unguarded(user_sid.error().description);
  auto security = UserOnlySecurity::make(*user_sid);
  if (!security) return unguarded(security.error().description);
  const std::wstring base = L"Local\\" + to_wide(shell::instance_object_name(request, *user_sid));
  const std::wstring running_name = base + L".running";
  const std::wstring block_name = base + L".window";
  const std::string shown_name = to_utf8(running_name);

  auto state = std::unique_ptr<InstanceState, void (*)(InstanceState*)>(new InstanceState,
                                                                        &destroy_instance_state);
  state->running.reset(CreateMutexW(security->attributes(), FALSE, running_name.c_str()));
  if (!state->running) {
    return unguarded("the running sign " + shown_name + " cannot be used (" +
                     os_error_text(GetLastError()) + "); another account may have made it");
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    if (auto reason = distrust(state->running.get(), *user_sid)) {
      return unguarded("the running sign " + shown_name + " is not this user's: " + *reason);
    }
  }

  // The running program owns the mutex for as long as it runs; a start that
  // merely holds it open while it waits, or one left behind, keeps no one out.
  auto become_first = [&]() -> Result<shell::InstanceOutcome> {
    state->view.reset();
    state->block.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, security->attributes(),
                                          PAGE_READWRITE, 0, sizeof(SharedBlock),
                                          block_name.c_str()));
    const DWORD created = GetLastError();
    std::optional<std::string> problem;
    if (!state->block) {
      problem = "the shared block " + to_utf8(block_name) + " cannot be used (" +
                os_error_text(created) + "); another account may have made it";
    } else if (created == ERROR_ALREADY_EXISTS) {
      if (auto reason = distrust(state->block.get(), *user_sid)) {
        problem = "the shared block " + to_utf8(block_name) + " is not this user's: " + *reason;
      }
    }
    if (!problem) {
      state->view.reset(static_cast<SharedBlock*>(
          MapViewOfFile(state->block.get(), FILE_MAP_WRITE, 0, 0, sizeof(SharedBlock))));
      if (!state->view) {
        problem = "the shared block cannot be mapped: " + os_error_text(GetLastError());
      }
    }
    if (problem) {
      // Later starts find the sign taken and the block untrusted, and start
      // on their own as this one does.
      state->block.reset();
      instance_ = std::move(state);
      return unguarded(*problem);
    }
    // A block that outlived its program (a start waiting on it held it open)
    // names a window that is no longer the running program's.
    InterlockedExchange64(&state->view->window, 0);
    InterlockedExchange64(&state->view->process, 0);
    instance_ = std::move(state);
    return shell::InstanceOutcome{shell::InstanceClaim::first, {}};
  };

  if (took_ownership(state->running.get(), 0)) return become_first();

  // Another program runs. It may still be starting: its block and window come
  // when they come, within the wait; if it ends meanwhile, this start runs.
  const auto deadline = std::chrono::steady_clock::now() + request.answer_wait;
  HWND target = nullptr;
  std::string why_not = "it has no window yet";
  for (;;) {
    if (!state->view) {
      state->block.reset(OpenFileMappingW(FILE_MAP_READ | READ_CONTROL, FALSE, block_name.c_str()));
      const DWORD opened = GetLastError();
      if (state->block) {
        if (auto reason = distrust(state->block.get(), *user_sid)) {
          return unguarded("the shared block " + to_utf8(block_name) +
                           " is not this user's: " + *reason);
        }
        state->view.reset(static_cast<SharedBlock*>(
            MapViewOfFile(state->block.get(), FILE_MAP_READ, 0, 0, sizeof(SharedBlock))));
      } else if (opened != ERROR_FILE_NOT_FOUND) {
        return unguarded("the shared block " + to_utf8(block_name) + " cannot be used (" +
                         os_error_text(opened) + "); another account may have made it");
      }
    }
    if (state->view) target = published_window(state->view.get(), why_not);
    if (target != nullptr) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return shell::InstanceOutcome{shell::InstanceClaim::not_answering, why_not};
    }
    if (took_ownership(state->running.get(),
                       static_cast<DWORD>(left.count() < 50 ? left.count() : 50))) {
      return become_first();
    }
  }

  // This start came from the user, so it may hand the foreground on, to the
  // process that published the window.
  DWORD owner = 0;
  GetWindowThreadProcessId(target, &owner);
  AllowSetForegroundWindow(owner);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  DWORD_PTR answer = 0;
  const LRESULT sent =
      SendMessageTimeoutW(target, instance_message(), 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                          static_cast<UINT>(left.count() > 0 ? left.count() : 1), &answer);
  if (sent == 0 || answer != instance_answer) {
    // It may have ended while the message was on its way.
    if (took_ownership(state->running.get(), 0)) return become_first();
    return shell::InstanceOutcome{shell::InstanceClaim::not_answering, {}};
  }
  return shell::InstanceOutcome{shell::InstanceClaim::handed_over, {}};
}

void Win32Backend::publish_main_window(WindowHandle window) {
  if (!instance_ || !instance_->view || instance_->published) return;
  instance_->published = true;
  InterlockedExchange64(&instance_->view->process, static_cast<LONG64>(GetCurrentProcessId()));
  InterlockedExchange64(&instance_->view->window,
                        static_cast<LONG64>(reinterpret_cast<std::intptr_t>(window)));
}

void Win32Backend::handle_start_handed_over() {
  if (events_ != nullptr) events_->on_start_handed_over();
}

void Win32Backend::present_window(shell::WindowId id) {
  NativeWindow* window = find_window(id);
  if (window == nullptr || window->window == nullptr) return;
  if (IsIconic(window->window)) ShowWindow(window->window, SW_RESTORE);
  if (!IsWindowVisible(window->window)) ShowWindow(window->window, SW_SHOW);
  SetForegroundWindow(window->window);
}

}  // namespace ondrava::win32
