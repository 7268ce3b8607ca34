// The engine over a long run: the offer to restart it once the runtime
// updated itself, the end of the user's session (the engine's profile written
// before the process is ended) and the restart after a system update.
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backends/win32/com_support.hpp"
#include "backends/win32/engine_interfaces.hpp"
#include "backends/win32/notice_bar.hpp"
#include "backends/win32/win32_backend.hpp"
#include "backends/win32/win32_text.hpp"
#include "shell/browsing/engine_update.hpp"
#include "shell/browsing/texts.hpp"

namespace ondrava::win32 {

using namespace engine;

struct EngineLifetimeState {
  shell::EngineUpdate machine;
  std::unique_ptr<NoticeBar> bar;
  // The environment whose update event this window hears.
  ComPtr<ICoreWebView2Environment> watched;
  EventRegistrationToken token{};
};

void EngineLifetimeDeleter::operator()(EngineLifetimeState* state) const {
  if (state->watched) state->watched->remove_NewBrowserVersionAvailable(state->token);
  delete state;
}

namespace {

using Command = shell::EngineUpdateCommand;

constexpr wchar_t bar_class_name[] = L"OndravaManagerUpdateNotice";
constexpr int restart_button = 1;
constexpr int later_button = 2;
// The user asked for the restart: the old browser process may take its time
// to write the profile, but not forever.
constexpr std::chrono::milliseconds restart_wait{10'000};
// The system ends the process soon after the session's end is announced.
constexpr std::chrono::milliseconds session_end_wait{2'000};

void run(Win32Backend& backend, shell::WindowId id, const shell::EngineUpdateCommands& commands);

void show_bar(NativeWindow& window) {
  EngineLifetimeState& state = *window.lifetime;
  if (!state.bar) {
    Win32Backend* backend = window.backend;
    const shell::WindowId id = window.id;
    // "Re&start", "&Later": Alt+S and Alt+L. Alt+R is the "not responding"
    // bar's Reload, which may show at the same time.
    state.bar = std::make_unique<NoticeBar>(
        window, bar_class_name, shell::texts::engine_update_ready,
        std::vector<NoticeButton>{{restart_button, shell::texts::restart_button, 's'},
                                  {later_button, shell::texts::later_button}},
        [backend, id](int button) {
          NativeWindow* owner = backend->find_window(id);
          if (owner == nullptr || !owner->lifetime) return;
          shell::EngineUpdate& machine = owner->lifetime->machine;
          run(*backend, id,
              button == restart_button ? machine.restart_chosen() : machine.later_chosen());
        });
  }
  // The page keeps the keys: the user may be typing.
  state.bar->show(false);
}

std::string current_address(const NativeWindow& window) {
  if (ICoreWebView2* view = engine_web_view(window); view != nullptr) {
    LPWSTR source = nullptr;
    if (SUCCEEDED(view->get_Source(&source))) {
      std::string address = to_utf8(take_string(source));
      if (!address.empty() && address != "about:blank") return address;
    }
  }
  return window.view_spec.start_url;
}

// The new environment starts the installed engine; the profile, so the
// sign-in, is the same folder.
void restart_engine(Win32Backend& backend, shell::WindowId id) {
  NativeWindow* window = backend.find_window(id);
  if (window == nullptr || window->host == nullptr) return;
  const std::string address = current_address(*window);
  close_views_and_wait(backend, {id}, restart_wait);
  window = backend.find_window(id);
  if (window == nullptr || window->host == nullptr) return;
  if (auto again = backend.set_up_web_view_again(*window, address, EngineEnvironment::replace);
      !again) {
    std::fprintf(stderr, "The web engine could not be restarted: %s\n",
                 again.error().description.c_str());
    if (NativeWindow* still = backend.find_window(id); still != nullptr)
      backend.close_web_view(*still);
  }
}

void run(Win32Backend& backend, shell::WindowId id, const shell::EngineUpdateCommands& commands) {
  for (Command command : commands) {
    // A restart pumps messages: the window may go meanwhile.
    NativeWindow* window = backend.find_window(id);
    if (window == nullptr || !window->lifetime || window->window == nullptr) return;
    switch (command) {
      case Command::show_bar:
        show_bar(*window);
        break;
      case Command::hide_bar:
        if (window->lifetime->bar) window->lifetime->bar->hide();
        break;
      case Command::restart_engine:
        restart_engine(backend, id);
        break;
    }
  }
}

}  // namespace

void watch_engine_updates(NativeWindow& window) {
  if (!window.lifetime) window.lifetime.reset(new EngineLifetimeState);
  EngineLifetimeState& state = *window.lifetime;
  auto environment = query<ICoreWebView2Environment>(window.environment);
  if (!environment || environment.Get() == state.watched.Get()) return;
  const bool replaced = state.watched != nullptr;
  if (state.watched) state.watched->remove_NewBrowserVersionAvailable(state.token);
  state.watched.Reset();
  Win32Backend* backend = window.backend;
  const shell::WindowId id = window.id;
  auto available = make_handler<ICoreWebView2NewBrowserVersionAvailableEventHandler>(
      [backend, id](ICoreWebView2Environment*, IUnknown*) -> HRESULT {
        NativeWindow* owner = backend->find_window(id);
        if (owner == nullptr || !owner->lifetime) return S_OK;
        run(*backend, id, owner->lifetime->machine.new_version_available());
        return S_OK;
      });
  if (SUCCEEDED(environment->add_NewBrowserVersionAvailable(available.Get(), &state.token)))
    state.watched = environment;
  if (replaced) run(*backend, id, state.machine.engine_restarted());
}

void close_views_and_wait(Win32Backend& backend, const std::vector<shell::WindowId>& ids,
                          std::chrono::milliseconds bound) {
  struct Watch {
    ComPtr<ICoreWebView2Environment5> environment;
    EventRegistrationToken token{};
  };
  auto exited = std::make_shared<std::size_t>(0);
  std::vector<Watch> watches;
  for (shell::WindowId id : ids) {
    NativeWindow* window = backend.find_window(id);
    if (window == nullptr || !window->view) continue;
    // An older runtime tells nothing of its browser process: its views are
    // only closed.
    auto environment = query<ICoreWebView2Environment5>(window->environment);
    if (!environment) continue;
    bool known = false;
    for (const Watch& watch : watches) known = known || watch.environment == environment;
    if (known) continue;
    auto handler = make_handler<ICoreWebView2BrowserProcessExitedEventHandler>(
        [exited](ICoreWebView2Environment*, IUnknown*) -> HRESULT {
          ++*exited;
          return S_OK;
        });
    Watch watch{environment, {}};
    if (SUCCEEDED(environment->add_BrowserProcessExited(handler.Get(), &watch.token)))
      watches.push_back(std::move(watch));
  }
  // The browser process ends once none of its views is left.
  for (shell::WindowId id : ids) {
    if (NativeWindow* window = backend.find_window(id); window != nullptr)
      discard_engine_view(*window);
  }
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (*exited < watches.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    MSG message;
    bool quit = false;
    while (*exited < watches.size() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // For the outer loop, once this wait is over.
        PostQuitMessage(static_cast<int>(message.wParam));
        quit = true;
        break;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (quit) break;
  }
  if (*exited < watches.size()) {
    std::fprintf(stderr, "The web engine's browser process did not end within %lld ms\n",
                 static_cast<long long>(bound.count()));
  }
  for (Watch& watch : watches) watch.environment->remove_BrowserProcessExited(watch.token);
}

void end_session(Win32Backend& backend) {
  close_views_and_wait(backend, backend.window_ids(), session_end_wait);
}

void register_for_restart_after_update() {
  // No command line: the program starts as from its shortcut. Not after a
  // crash or a hang: the program brings its page back itself, and a program
  // that keeps crashing must not be started again and again.
  const HRESULT registered = RegisterApplicationRestart(L"", RESTART_NO_CRASH | RESTART_NO_HANG);
  if (FAILED(registered)) {
    std::fprintf(stderr, "Windows will not start the program again after an update: %s\n",
                 hresult_text(registered).c_str());
  }
}

}  // namespace ondrava::win32
