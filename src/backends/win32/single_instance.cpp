// One program per user: a named mutex in the session's namespace says that
// the program runs, and a named shared page next to it holds its main window,
// to which a later start sends a registered message and waits, bounded, for
// the answer.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <windows.h>

#include "backends/win32/win32_backend.hpp"
#include "backends/win32/win32_text.hpp"

namespace ondrava::win32 {

struct InstanceState {
  HANDLE running = nullptr;           // the mutex; its existence is the sign
  HANDLE window_page = nullptr;       // the shared page's mapping
  volatile LONG64* window = nullptr;  // the main window's handle, once created
};

void destroy_instance_state(InstanceState* state) {
  if (state == nullptr) return;
  if (state->window != nullptr) UnmapViewOfFile(const_cast<LONG64*>(state->window));
  if (state->window_page != nullptr) CloseHandle(state->window_page);
  if (state->running != nullptr) CloseHandle(state->running);
  delete state;
}

namespace {

constexpr DWORD_PTR instance_answer = 0x4f4d;  // "OM": the message was understood

// Object names are per session under Local\; the user's name keeps two users
// of one session (a program run as another user) apart.
std::wstring object_name(const std::string& identifier, const wchar_t* what) {
  std::wstring name = L"Local\\" + to_wide(identifier);
  wchar_t user[257] = {};
  DWORD length = 257;
  if (GetUserNameW(user, &length) && length > 1) {
    name += L'.';
    name += user;
  }
  // A backslash would name a namespace; a user name cannot hold one, but an
  // identifier is configuration.
  for (std::size_t at = 6; at < name.size(); ++at) {
    if (name[at] == L'\\') name[at] = L'_';
  }
  name += what;
  return name;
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
  auto state = std::unique_ptr<InstanceState, void (*)(InstanceState*)>(new InstanceState,
                                                                        &destroy_instance_state);
  state->running =
      CreateMutexW(nullptr, FALSE, object_name(request.identifier, L".running").c_str());
  if (state->running == nullptr) {
    return fail("cannot create the program's running sign: " + os_error_text(GetLastError()));
  }
  const bool already_running = GetLastError() == ERROR_ALREADY_EXISTS;
  const std::wstring page_name = object_name(request.identifier, L".window");

  if (!already_running) {
    state->window_page = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            sizeof(LONG64), page_name.c_str());
    if (state->window_page == nullptr) {
      return fail("cannot create the program's shared page: " + os_error_text(GetLastError()));
    }
    state->window = static_cast<volatile LONG64*>(
        MapViewOfFile(state->window_page, FILE_MAP_WRITE, 0, 0, sizeof(LONG64)));
    if (state->window == nullptr) {
      return fail("cannot map the program's shared page: " + os_error_text(GetLastError()));
    }
    instance_ = std::move(state);
    return shell::InstanceOutcome{shell::InstanceClaim::first, {}};
  }

  // The running program may still be starting: its page and window come when
  // they come, within the wait.
  const auto deadline = std::chrono::steady_clock::now() + request.answer_wait;
  HWND target = nullptr;
  while (target == nullptr) {
    if (state->window == nullptr) {
      state->window_page = OpenFileMappingW(FILE_MAP_READ, FALSE, page_name.c_str());
      if (state->window_page != nullptr) {
        state->window = static_cast<volatile LONG64*>(
            MapViewOfFile(state->window_page, FILE_MAP_READ, 0, 0, sizeof(LONG64)));
      }
    }
    if (state->window != nullptr) {
      auto candidate = reinterpret_cast<HWND>(static_cast<std::intptr_t>(*state->window));
      if (candidate != nullptr && IsWindow(candidate)) target = candidate;
    }
    if (target != nullptr) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      return shell::InstanceOutcome{shell::InstanceClaim::not_answering, "it has no window yet"};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // This start came from the user, so it may hand the foreground on.
  DWORD owner = 0;
  GetWindowThreadProcessId(target, &owner);
  if (owner != 0) AllowSetForegroundWindow(owner);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  DWORD_PTR answer = 0;
  const LRESULT sent =
      SendMessageTimeoutW(target, instance_message(), 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                          static_cast<UINT>(left.count() > 0 ? left.count() : 1), &answer);
  if (sent == 0 || answer != instance_answer) {
    return shell::InstanceOutcome{shell::InstanceClaim::not_answering, {}};
  }
  return shell::InstanceOutcome{shell::InstanceClaim::handed_over, {}};
}

void Win32Backend::publish_main_window(WindowHandle window) {
  if (instance_ && instance_->window != nullptr && *instance_->window == 0) {
    InterlockedExchange64(const_cast<LONG64*>(instance_->window),
                          static_cast<LONG64>(reinterpret_cast<std::intptr_t>(window)));
  }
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
