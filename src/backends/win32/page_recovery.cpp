// A page whose engine process died or stopped answering: the shell's
// PageRecovery run on the engine's ProcessFailed event, with the "not
// responding" bar above the web view.
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include "shell/browsing/page_recovery.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/win32/com_support.hpp"
#include "backends/win32/engine_interfaces.hpp"
#include "backends/win32/notice_bar.hpp"
#include "backends/win32/win32_backend.hpp"
#include "backends/win32/win32_text.hpp"
#include "shell/browsing/error_page_cycle.hpp"
#include "shell/browsing/texts.hpp"

namespace ondrava::win32 {

using namespace engine;

struct PageRecoveryState {
  explicit PageRecoveryState(const std::string& start_url) : machine(start_url) {}

  shell::PageRecovery machine;
  std::unique_ptr<NoticeBar> bar;
  // Numbers the responsiveness probes: only the latest one's answer counts.
  std::uint64_t probe = 0;
  bool probe_pending = false;
  // The stopped page is on its way; its document stands for this address.
  std::optional<std::string> stopped_page_url;
};

void PageRecoveryDeleter::operator()(PageRecoveryState* state) const {
  delete state;
}

namespace {

using Kind = shell::RecoveryCommand::Kind;

// The engine reports a page unresponsive once it has not answered input for
// some seconds (and again every few seconds while it stays so). Counting five
// of them keeps the notice from coming before its time.
constexpr std::chrono::milliseconds engine_unresponsive_wait{5000};

constexpr wchar_t bar_class_name[] = L"OndravaManagerNotice";
constexpr int wait_button = 1;
constexpr int reload_button = 2;

void run(Win32Backend& backend, shell::WindowId id, const shell::RecoveryCommands& commands);

// A script that only answers: its completion with success says the page's
// process runs scripts again. The engine sends no "responsive again" itself.
void send_probe(NativeWindow& window) {
  PageRecoveryState& state = *window.recovery;
  if (state.probe_pending || !window.view) return;
  ICoreWebView2* view = engine_web_view(window);
  if (view == nullptr) return;
  const std::uint64_t probe = ++state.probe;
  Win32Backend* backend = window.backend;
  const shell::WindowId id = window.id;
  auto answered = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      [backend, id, probe](HRESULT error, LPCWSTR) -> HRESULT {
        NativeWindow* owner = backend->find_window(id);
        if (owner == nullptr || !owner->recovery || owner->recovery->probe != probe) return S_OK;
        owner->recovery->probe_pending = false;
        // A failure (the document went, the process ended) tells nothing.
        if (FAILED(error)) return S_OK;
        run(*backend, id,
            owner->recovery->machine.responsiveness_changed(shell::Responsiveness::responsive,
                                                            std::chrono::milliseconds{0}));
        return S_OK;
      });
  if (SUCCEEDED(view->ExecuteScript(L"0", answered.Get()))) state.probe_pending = true;
}

void report_set_up_failure(Win32Backend& backend, shell::WindowId id, const Error& error) {
  std::fprintf(stderr, "The page could not be brought back: %s\n", error.description.c_str());
  if (NativeWindow* window = backend.find_window(id); window != nullptr)
    backend.close_web_view(*window);
}

// Loads `url` in the window's view, setting the view up again first when it
// is gone (its controller closed after the browser process exited or after
// the page's process was ended on request).
void load(Win32Backend& backend, shell::WindowId id, const std::string& url,
          EngineEnvironment environment) {
  NativeWindow* window = backend.find_window(id);
  if (window == nullptr) return;
  window->recovery->stopped_page_url.reset();
  window->recovery->probe_pending = false;
  if (ICoreWebView2* view = engine_web_view(*window);
      view != nullptr && environment == EngineEnvironment::keep) {
    view->Navigate(to_wide(url).c_str());
    return;
  }
  if (auto again = backend.set_up_web_view_again(*window, url, environment); !again)
    report_set_up_failure(backend, id, again.error());
}

void show_stopped_page(Win32Backend& backend, shell::WindowId id, const std::string& url,
                       EngineEnvironment environment) {
  NativeWindow* window = backend.find_window(id);
  if (window == nullptr) return;
  // The shell's error page, as the Linux program shows it; its Reload button
  // loads `url` from the page itself.
  shell::ErrorPageCycle pages(window->view_spec.error_page_template);
  std::string html;
  for (const auto& command : pages.show_stopped_page(url)) {
    if (command.kind == shell::BrowsingCommand::Kind::show_page) html = command.html;
  }
  if (html.empty()) return;  // no page in the bundle: nothing better to show
  if (engine_web_view(*window) == nullptr || environment == EngineEnvironment::replace) {
    if (auto again = backend.set_up_web_view_again(*window, "about:blank", environment); !again) {
      report_set_up_failure(backend, id, again.error());
      return;
    }
    window = backend.find_window(id);
    if (window == nullptr) return;
  }
  ICoreWebView2* view = engine_web_view(*window);
  if (view == nullptr) return;
  window->recovery->stopped_page_url = url;
  view->NavigateToString(to_wide(html).c_str());
}

void show_bar(NativeWindow& window) {
  PageRecoveryState& state = *window.recovery;
  if (!state.bar) {
    Win32Backend* backend = window.backend;
    const shell::WindowId id = window.id;
    // "&Wait", "&Reload": the bar takes Alt+W and Alt+R, since the page
    // cannot take keys while it hangs.
    state.bar = std::make_unique<NoticeBar>(
        window, bar_class_name, shell::texts::not_responding,
        std::vector<NoticeButton>{{wait_button, shell::texts::wait_button},
                                  {reload_button, shell::texts::reload_button}},
        [backend, id](int button) {
          NativeWindow* owner = backend->find_window(id);
          if (owner == nullptr || !owner->recovery) return;
          shell::PageRecovery& machine = owner->recovery->machine;
          run(*backend, id,
              button == wait_button ? machine.wait_chosen() : machine.reload_chosen());
        });
  }
  // Keys go to the bar while the page cannot take them.
  state.bar->show(true);
}

void hide_bar(NativeWindow& window) {
  if (window.recovery->bar) window.recovery->bar->hide();
}

// WebView2 has no call that ends one render process, and its list of the
// environment's processes does not say which renderer is this view's. Closing
// the controller ends the view, and the engine ends a renderer left with no
// page to show; the view is then set up again in the same environment (the
// profile, so the sign-in, is kept).
void end_page_process(Win32Backend& backend, shell::WindowId id) {
  NativeWindow* window = backend.find_window(id);
  if (window == nullptr) return;
  discard_engine_view(*window);
  run(backend, id,
      window->recovery->machine.process_ended(shell::ProcessEnd::ended_on_request,
                                              std::chrono::steady_clock::now()));
}

// EngineEnvironment::replace: the browser process is gone, so a view set up
// again needs a new environment.
void run_commands(Win32Backend& backend, shell::WindowId id,
                  const shell::RecoveryCommands& commands, EngineEnvironment environment) {
  for (const shell::RecoveryCommand& command : commands) {
    // Setting a view up again pumps messages: the window may go meanwhile.
    NativeWindow* window = backend.find_window(id);
    if (window == nullptr || !window->recovery || window->window == nullptr) return;
    switch (command.kind) {
      case Kind::load_page:
        load(backend, id, command.url, environment);
        break;
      case Kind::show_stopped_page:
        show_stopped_page(backend, id, command.url, environment);
        break;
      case Kind::start_notice_timer:
        // Replaces a running timer of the same id.
        SetTimer(window->window, notice_timer_id,
                 static_cast<UINT>(std::max<std::int64_t>(1, command.delay.count())), nullptr);
        break;
      case Kind::cancel_notice_timer:
        KillTimer(window->window, notice_timer_id);
        break;
      case Kind::show_notice:
        show_bar(*window);
        break;
      case Kind::hide_notice:
        hide_bar(*window);
        break;
      case Kind::end_page_process:
        end_page_process(backend, id);
        break;
    }
  }
}

void run(Win32Backend& backend, shell::WindowId id, const shell::RecoveryCommands& commands) {
  run_commands(backend, id, commands, EngineEnvironment::keep);
}

}  // namespace

void install_page_recovery(NativeWindow& window) {
  if (!window.recovery) window.recovery.reset(new PageRecoveryState(window.view_spec.start_url));
}

void page_process_failed(NativeWindow& window, int kind, int reason) {
  if (!window.recovery) return;
  Win32Backend& backend = *window.backend;
  const shell::WindowId id = window.id;
  shell::PageRecovery& machine = window.recovery->machine;
  const auto now = std::chrono::steady_clock::now();
  switch (kind) {
    case PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The controller and web view died with it.
      discard_engine_view(window);
      run_commands(backend, id, machine.process_ended(shell::ProcessEnd::crashed, now),
                   EngineEnvironment::replace);
      break;
    case PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      run(backend, id,
          machine.process_ended(reason == PROCESS_FAILED_REASON_OUT_OF_MEMORY
                                    ? shell::ProcessEnd::ended_for_memory
                                    : shell::ProcessEnd::crashed,
                                now));
      break;
    case PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      run(backend, id,
          machine.responsiveness_changed(shell::Responsiveness::unresponsive,
                                         engine_unresponsive_wait));
      if (NativeWindow* still = backend.find_window(id); still != nullptr && still->recovery)
        send_probe(*still);
      break;
    default:
      // Subframe, utility, GPU and other processes: the engine recovers.
      break;
  }
}

void page_document_started(NativeWindow& window) {
  if (!window.recovery) return;
  std::string url;
  if (auto stopped = std::exchange(window.recovery->stopped_page_url, std::nullopt)) {
    url = *stopped;
  } else if (ICoreWebView2* view = engine_web_view(window); view != nullptr) {
    LPWSTR source = nullptr;
    if (SUCCEEDED(view->get_Source(&source))) url = to_utf8(take_string(source));
  }
  run(*window.backend, window.id, window.recovery->machine.page_committed(url));
}

void page_notice_timer_fired(NativeWindow& window) {
  KillTimer(window.window, notice_timer_id);
  if (!window.recovery) return;
  run(*window.backend, window.id, window.recovery->machine.notice_timer_fired());
}

}  // namespace ondrava::win32
