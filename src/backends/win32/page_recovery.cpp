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

#include "backends/win32/com_support.hpp"
#include "backends/win32/engine_interfaces.hpp"
#include "backends/win32/win32_backend.hpp"
#include "backends/win32/win32_text.hpp"
#include "shell/browsing/error_page_cycle.hpp"
#include "shell/browsing/texts.hpp"

namespace ondrava::win32 {

using namespace engine;

struct PageRecoveryState {
  explicit PageRecoveryState(const std::string& start_url) : machine(start_url) {}

  shell::PageRecovery machine;
  HWND bar = nullptr;
  // Numbers the responsiveness probes: only the latest one's answer counts.
  std::uint64_t probe = 0;
  bool probe_pending = false;
  // The stopped page is on its way; its document stands for this address.
  std::optional<std::string> stopped_page_url;
};

void PageRecoveryDeleter::operator()(PageRecoveryState* state) const {
  if (state->bar != nullptr && IsWindow(state->bar)) DestroyWindow(state->bar);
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
constexpr double default_dpi = 96.0;
constexpr int bar_logical_height = 40;

void run(Win32Backend& backend, shell::WindowId id, const shell::RecoveryCommands& commands);

NativeWindow* bar_owner(HWND bar) {
  return reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(bar, GWLP_USERDATA));
}

LRESULT CALLBACK bar_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
    if (NativeWindow* window = bar_owner(handle); window != nullptr && window->recovery) {
      Win32Backend& backend = *window->backend;
      const shell::WindowId id = window->id;
      shell::PageRecovery& machine = window->recovery->machine;
      if (LOWORD(wparam) == wait_button) run(backend, id, machine.wait_chosen());
      if (LOWORD(wparam) == reload_button) run(backend, id, machine.reload_chosen());
    }
    return 0;
  }
  if (message == WM_CTLCOLORSTATIC) {
    SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
  }
  return DefWindowProcW(handle, message, wparam, lparam);
}

HWND make_child(HWND parent, const wchar_t* window_class, const std::wstring& text, DWORD style,
                int id) {
  HWND child = CreateWindowExW(0, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0,
                               0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleW(nullptr), nullptr);
  if (child != nullptr) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 TRUE);
  }
  return child;
}

// "&Wait", "&Reload": the bar takes Alt+W and Alt+R, since the page cannot
// take keys while it hangs.
std::wstring mnemonic(std::string_view text) {
  return L"&" + to_wide(text);
}

HWND build_bar(NativeWindow& window) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (!GetClassInfoExW(instance, bar_class_name, &existing)) {
    WNDCLASSEXW bar_class{};
    bar_class.cbSize = sizeof bar_class;
    bar_class.lpfnWndProc = &bar_procedure;
    bar_class.hInstance = instance;
    bar_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    bar_class.hbrBackground = GetSysColorBrush(COLOR_INFOBK);
    bar_class.lpszClassName = bar_class_name;
    if (RegisterClassExW(&bar_class) == 0) return nullptr;
  }
  // Hidden until shown; a control parent, so that Tab and the mnemonics move
  // between its buttons.
  HWND bar = CreateWindowExW(WS_EX_CONTROLPARENT, bar_class_name, L"",
                             WS_CHILD | WS_CLIPCHILDREN | WS_TABSTOP, 0, 0, 0, 0, window.window,
                             nullptr, instance, nullptr);
  if (bar == nullptr) return nullptr;
  SetWindowLongPtrW(bar, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&window));
  make_child(bar, L"STATIC", to_wide(shell::texts::not_responding), SS_LEFT | SS_CENTERIMAGE, 0);
  make_child(bar, L"BUTTON", mnemonic(shell::texts::wait_button), BS_PUSHBUTTON | WS_TABSTOP,
             wait_button);
  make_child(bar, L"BUTTON", mnemonic(shell::texts::reload_button), BS_PUSHBUTTON | WS_TABSTOP,
             reload_button);
  return bar;
}

void lay_out_bar(const NativeWindow& window, int width, int height) {
  HWND bar = window.recovery->bar;
  const double scale = window.dpi / default_dpi;
  auto px = [scale](int logical) { return static_cast<int>(logical * scale + 0.5); };
  const int margin = px(6);
  const int button_width = px(88);
  const int button_height = height - 2 * margin;
  const int reload_left = width - margin - button_width;
  const int wait_left = reload_left - margin - button_width;
  MoveWindow(GetDlgItem(bar, 0), px(12), margin, std::max(0, wait_left - px(24)), button_height,
             TRUE);
  MoveWindow(GetDlgItem(bar, wait_button), wait_left, margin, button_width, button_height, TRUE);
  MoveWindow(GetDlgItem(bar, reload_button), reload_left, margin, button_width, button_height,
             TRUE);
}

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
  if (state.bar == nullptr) state.bar = build_bar(window);
  if (state.bar == nullptr) return;
  ShowWindow(state.bar, SW_SHOWNA);
  lay_out_children(window);
  // Keys go to the bar while the page cannot take them, when the window has
  // them at all.
  if (GetForegroundWindow() == window.window) SetFocus(GetDlgItem(state.bar, wait_button));
}

void hide_bar(NativeWindow& window) {
  PageRecoveryState& state = *window.recovery;
  if (state.bar == nullptr || !IsWindowVisible(state.bar)) return;
  const bool had_focus = IsChild(state.bar, GetFocus());
  ShowWindow(state.bar, SW_HIDE);
  lay_out_children(window);
  if (had_focus && window.host != nullptr) SetFocus(window.host);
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

int notice_bar_height(const NativeWindow& window) {
  if (!window.recovery || window.recovery->bar == nullptr || !IsWindowVisible(window.recovery->bar))
    return 0;
  return static_cast<int>(bar_logical_height * window.dpi / default_dpi + 0.5);
}

void lay_out_children(NativeWindow& window) {
  if (window.window == nullptr) return;
  RECT client{};
  GetClientRect(window.window, &client);
  const int bar = std::min<int>(notice_bar_height(window), client.bottom);
  if (bar > 0) {
    MoveWindow(window.recovery->bar, 0, 0, client.right, bar, TRUE);
    lay_out_bar(window, client.right, bar);
  }
  if (window.host != nullptr) {
    MoveWindow(window.host, 0, bar, client.right, client.bottom - bar, TRUE);
    resize_engine_view(window);
  }
}

bool notice_bar_key(void* message_record) {
  MSG& message = *static_cast<MSG*>(message_record);
  if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST || message.hwnd == nullptr)
    return false;
  HWND root = GetAncestor(message.hwnd, GA_ROOT);
  HWND bar = root != nullptr ? FindWindowExW(root, nullptr, bar_class_name, nullptr) : nullptr;
  if (bar == nullptr || !IsWindowVisible(bar)) return false;
  // Alt+W and Alt+R wherever the keys are in the window, the page included.
  if (message.message == WM_SYSKEYDOWN && (message.wParam == 'W' || message.wParam == 'R')) {
    const int button = message.wParam == 'W' ? wait_button : reload_button;
    PostMessageW(bar, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(bar, button)));
    return true;
  }
  return IsDialogMessageW(bar, &message) != 0;
}

}  // namespace ondrava::win32
