// The engine's web view in a window's host child: controller and web view
// creation, the settings, the handlers the shell needs, the view's bounds and
// the first navigation. Local content and file drops have files of their own.

// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <memory>
#include <variant>

#include "backends/win32/engine_view.hpp"
#include "backends/win32/win32_text.hpp"
#include "shell/engine_setup.hpp"

namespace ondrava::win32 {

using namespace engine;

namespace {

// Waits for a completion the engine delivers through this thread's message
// queue. A quit message ends the wait and is put back for the outer loop.
Result<void> pump_until(const bool& done, std::string_view what) {
  while (!done) {
    auto pumped = pump_one_message();
    if (!pumped) return std::unexpected(pumped.error());
    if (*pumped) {
      PostQuitMessage(**pumped);
      return fail("the event loop ended while the web engine " + std::string(what));
    }
  }
  return {};
}

// After a wait: the window may have been closed, and its record freed, while
// messages were pumped.
Result<NativeWindow*> window_after_wait(Win32Backend& backend, shell::WindowId id) {
  NativeWindow* window = backend.find_window(id);
  if (window == nullptr) return fail("the window was closed while the web engine set it up");
  return window;
}

}  // namespace

Error engine_error(std::string_view what, HRESULT result) {
  return Error{"the web engine could not " + std::string(what) + ": " + hresult_text(result)};
}

void EngineViewDeleter::operator()(EngineView* view) const {
  revoke_drop_target(*view);
  // The handlers hold the window's record; none is called once removed.
  if (view->view) {
    for (const Registration& registration : view->registrations)
      (view->view.Get()->*registration.remove)(registration.token);
  }
  if (view->context_menus)
    view->context_menus->remove_ContextMenuRequested(view->context_menu_token);
  if (view->certificate_errors)
    view->certificate_errors->remove_ServerCertificateErrorDetected(view->certificate_error_token);
  if (view->controller && view->move_focus_registered)
    view->controller->remove_MoveFocusRequested(view->move_focus_token);
  if (view->controller) view->controller->Close();
  delete view;
}

namespace {

Result<void> apply_settings(ICoreWebView2* view, const shell::WebViewSpec& view_spec) {
  ComPtr<ICoreWebView2Settings> settings;
  if (HRESULT result = view->get_Settings(&settings); FAILED(result) || !settings) {
    return std::unexpected(engine_error("give its settings", FAILED(result) ? result : E_POINTER));
  }
  // Each later version is asked for only when a setting needs it, so an
  // older runtime fails on the first setting it lacks, by name.
  for (const auto& entry : shell::engine_settings(view_spec)) {
    HRESULT result = E_NOINTERFACE;
    const BOOL on = std::holds_alternative<bool>(entry.value) && std::get<bool>(entry.value);
    switch (entry.setting) {
      case shell::EngineSetting::status_bar:
        result = settings->put_IsStatusBarEnabled(on);
        break;
      case shell::EngineSetting::default_context_menus:
        result = settings->put_AreDefaultContextMenusEnabled(on);
        break;
      case shell::EngineSetting::zoom_control:
        result = settings->put_IsZoomControlEnabled(on);
        break;
      case shell::EngineSetting::dev_tools:
        result = settings->put_AreDevToolsEnabled(on);
        break;
      case shell::EngineSetting::scripts:
        result = settings->put_IsScriptEnabled(on);
        break;
      case shell::EngineSetting::user_agent:
        if (auto second = query<ICoreWebView2Settings2>(settings.Get())) {
          result = second->put_UserAgent(to_wide(std::get<std::string>(entry.value)).c_str());
        }
        break;
      case shell::EngineSetting::general_autofill:
        if (auto fourth = query<ICoreWebView2Settings4>(settings.Get())) {
          result = fourth->put_IsGeneralAutofillEnabled(on);
        }
        break;
      case shell::EngineSetting::pinch_zoom:
        if (auto fifth = query<ICoreWebView2Settings5>(settings.Get())) {
          result = fifth->put_IsPinchZoomEnabled(on);
        }
        break;
      case shell::EngineSetting::swipe_navigation:
        if (auto sixth = query<ICoreWebView2Settings6>(settings.Get())) {
          result = sixth->put_IsSwipeNavigationEnabled(on);
        }
        break;
      case shell::EngineSetting::non_client_region_support:
        if (auto ninth = query<ICoreWebView2Settings9>(settings.Get())) {
          result = ninth->put_IsNonClientRegionSupportEnabled(on);
        }
        break;
    }
    if (FAILED(result)) {
      return std::unexpected(
          engine_error("set " + std::string(shell::engine_setting_name(entry.setting)), result));
    }
  }
  return {};
}

Result<void> add_handlers(NativeWindow& window, const shell::WebViewSpec& view_spec) {
  ComPtr<ICoreWebView2> view = window.view->view;
  NativeWindow* native = &window;
  Win32Backend& backend = *window.backend;
  const shell::WindowId id = window.id;
  EventRegistrationToken token{};

  auto closing = make_handler<ICoreWebView2WindowCloseRequestedEventHandler>(
      [native](ICoreWebView2*, IUnknown*) -> HRESULT {
        native->backend->close_web_view(*native);
        return S_OK;
      });
  if (HRESULT result = view->add_WindowCloseRequested(closing.Get(), &token); FAILED(result))
    return std::unexpected(engine_error("register the window close handler", result));
  window.view->registrations.push_back({&ICoreWebView2::remove_WindowCloseRequested, token});

  // No window is supplied: nothing opens and no browser starts.
  auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        return args != nullptr ? args->put_Handled(TRUE) : S_OK;
      });
  if (HRESULT result = view->add_NewWindowRequested(new_window.Get(), &token); FAILED(result))
    return std::unexpected(engine_error("register the new-window handler", result));
  window.view->registrations.push_back({&ICoreWebView2::remove_NewWindowRequested, token});

  auto message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      [native](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        shell::ShellEvents* events = native->backend->events();
        if (args == nullptr || events == nullptr || !native->view) return S_OK;
        LPWSTR source = nullptr;
        LPWSTR body = nullptr;
        // A message that is not text (posted as an object) is no bridge call.
        if (FAILED(args->get_Source(&source))) return S_OK;
        std::string sender = to_utf8(take_string(source));
        if (FAILED(args->TryGetWebMessageAsString(&body))) return S_OK;
        // The sending document is the one its token was announced in, not the
        // latest: a late message of a left page is judged as that page's. Only
        // top-level documents reach this event.
        auto posted = shell::read_tokened_message(to_utf8(take_string(body)));
        if (!posted) return S_OK;
        const shell::DocumentId document =
            shell::document_of(native->documents, posted->token, !posted->body, sender);
        if (!posted->body) return S_OK;
        shell::IpcMessage ipc{std::move(*posted->body), document, std::move(sender), true};
        events->on_ipc_message(native->id, ipc);
        return S_OK;
      });
  if (HRESULT result = view->add_WebMessageReceived(message.Get(), &token); FAILED(result))
    return std::unexpected(engine_error("register the web message handler", result));
  window.view->registrations.push_back({&ICoreWebView2::remove_WebMessageReceived, token});

  auto loading = make_handler<ICoreWebView2ContentLoadingEventHandler>(
      [native](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
        if (!native->view) return S_OK;
        // Every new document is numbered here, before its scripts run. Its
        // script announces its token from the address it starts at, which the
        // view already shows.
        LPWSTR source = nullptr;
        std::string address;
        if (SUCCEEDED(native->view->view->get_Source(&source)))
          address = to_utf8(take_string(source));
        const shell::DocumentId document =
            shell::begin_document(native->documents, std::move(address));
        if (shell::ShellEvents* events = native->backend->events(); events != nullptr)
          events->on_document_changed(native->id, document);
        // The engine may have made new windows for the new document.
        take_over_drops(*native);
        page_document_started(*native);
        return S_OK;
      });
  if (HRESULT result = view->add_ContentLoading(loading.Get(), &token); FAILED(result))
    return std::unexpected(engine_error("register the content loading handler", result));
  window.view->registrations.push_back({&ICoreWebView2::remove_ContentLoading, token});

  // Handled once the engine's call has returned: a browser process's exit
  // replaces the view that raised it.
  auto failed = make_handler<ICoreWebView2ProcessFailedEventHandler>(
      [native](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
        PROCESS_FAILED_KIND kind = PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
        if (args == nullptr || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
        PROCESS_FAILED_REASON reason = PROCESS_FAILED_REASON_UNEXPECTED;
        // Older runtimes give no reason.
        if (auto second = query<ICoreWebView2ProcessFailedEventArgs2>(args);
            !second || FAILED(second->get_Reason(&reason))) {
          reason = PROCESS_FAILED_REASON_UNEXPECTED;
        }
        if (native->window != nullptr)
          PostMessageW(native->window, process_failed_message, static_cast<WPARAM>(kind),
                       static_cast<LPARAM>(reason));
        return S_OK;
      });
  if (HRESULT result = view->add_ProcessFailed(failed.Get(), &token); FAILED(result))
    return std::unexpected(engine_error("register the process failure handler", result));
  window.view->registrations.push_back({&ICoreWebView2::remove_ProcessFailed, token});
  // Tab past the page's last element, or Shift+Tab past its first, goes to
  // the notice bars' buttons; with none shown the page keeps the keyboard.
  auto move_focus = make_handler<ICoreWebView2MoveFocusRequestedEventHandler>(
      [native](ICoreWebView2Controller*,
               ICoreWebView2MoveFocusRequestedEventArgs* args) -> HRESULT {
        MOVE_FOCUS_REASON reason = MOVE_FOCUS_REASON_PROGRAMMATIC;
        if (args == nullptr || FAILED(args->get_Reason(&reason))) return S_OK;
        if (reason != MOVE_FOCUS_REASON_NEXT && reason != MOVE_FOCUS_REASON_PREVIOUS) return S_OK;
        const auto direction = reason == MOVE_FOCUS_REASON_NEXT ? shell::TabDirection::forward
                                                                : shell::TabDirection::backward;
        if (notice_bar_focus_from_page(*native, direction)) args->put_Handled(TRUE);
        return S_OK;
      });
  if (HRESULT result = window.view->controller->add_MoveFocusRequested(move_focus.Get(), &token);
      FAILED(result))
    return std::unexpected(engine_error("register the focus handler", result));
  window.view->move_focus_token = token;
  window.view->move_focus_registered = true;
  if (auto trimmed = trim_context_menus(window); !trimmed) return trimmed;
  if (auto refused = refuse_certificate_errors(window); !refused) return refused;

  for (const auto& script : view_spec.scripts) {
    // Shared with the handler, which may outlive a wait the loop's end cut short.
    struct Added {
      bool done = false;
      HRESULT error = S_OK;
    };
    auto added = std::make_shared<Added>();
    auto completed = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [added](HRESULT error, LPCWSTR) -> HRESULT {
          if (!added->done) added->error = error;
          added->done = true;
          return S_OK;
        });
    const std::wstring source = to_wide(shell::document_script(script));
    if (HRESULT result = view->AddScriptToExecuteOnDocumentCreated(source.c_str(), completed.Get());
        FAILED(result)) {
      return std::unexpected(engine_error("add a document script", result));
    }
    if (auto waited = pump_until(added->done, "added a document script"); !waited) return waited;
    if (auto still = window_after_wait(backend, id); !still) return std::unexpected(still.error());
    if (FAILED(added->error))
      return std::unexpected(engine_error("add a document script", added->error));
  }
  return {};
}

}  // namespace

Result<void> create_engine_view(NativeWindow& window_at_start, IUnknown* environment_object,
                                const shell::WebViewSpec& view_spec,
                                std::vector<permissions::LocalOrigin> local_origins) {
  Win32Backend& backend = *window_at_start.backend;
  const shell::WindowId id = window_at_start.id;
  NativeWindow* native = &window_at_start;
  std::unique_ptr<EngineView, EngineViewDeleter> engine_view(new EngineView);
  engine_view->local_origins = std::move(local_origins);
  engine_view->host = native->host;
  engine_view->environment = query<ICoreWebView2Environment>(environment_object);
  auto environment = query<ICoreWebView2Environment10>(environment_object);
  if (!engine_view->environment || !environment) {
    return fail(
        "the web engine is too old: its environment cannot create controllers with options");
  }

  ComPtr<ICoreWebView2ControllerOptions> options;
  if (HRESULT result = environment->CreateCoreWebView2ControllerOptions(&options);
      FAILED(result) || !options) {
    return std::unexpected(
        engine_error("create controller options", FAILED(result) ? result : E_POINTER));
  }
  if (HRESULT result =
          options->put_IsInPrivateModeEnabled(view_spec.private_session ? TRUE : FALSE);
      FAILED(result)) {
    return std::unexpected(engine_error("set IsInPrivateModeEnabled", result));
  }

  struct Created {
    bool done = false;
    HRESULT error = S_OK;
    ComPtr<ICoreWebView2Controller> controller;
  };
  auto created = std::make_shared<Created>();
  auto completed = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [created](HRESULT error, ICoreWebView2Controller* controller) -> HRESULT {
        if (created->done) return S_OK;
        created->done = true;
        created->error = error;
        created->controller = controller;
        return S_OK;
      });
  if (HRESULT result = environment->CreateCoreWebView2ControllerWithOptions(
          native->host, options.Get(), completed.Get());
      FAILED(result)) {
    return std::unexpected(engine_error("start creating its controller", result));
  }
  if (auto waited = pump_until(created->done, "created its controller"); !waited) return waited;
  // A controller made for a window that is gone is closed with engine_view.
  if (created->controller) engine_view->controller = created->controller;
  auto still = window_after_wait(backend, id);
  if (!still) return std::unexpected(still.error());
  NativeWindow& window = **still;
  if (FAILED(created->error))
    return std::unexpected(engine_error("create its controller", created->error));
  if (!created->controller) return fail("the web engine created no controller");
  if (HRESULT result = engine_view->controller->get_CoreWebView2(&engine_view->view);
      FAILED(result) || !engine_view->view) {
    return std::unexpected(engine_error("give its web view", FAILED(result) ? result : E_POINTER));
  }
  window.view = std::move(engine_view);
  resize_engine_view(window);

  if (auto applied = apply_settings(window.view->view.Get(), view_spec); !applied) return applied;
  if (auto added = add_handlers(window, view_spec); !added) return added;
  if (auto served = serve_local_content(window); !served) return served;
  if (view_spec.shell_file_drop) install_drop_target(window);
  if (HRESULT result = window.view->view->Navigate(to_wide(view_spec.start_url).c_str());
      FAILED(result)) {
    return std::unexpected(engine_error("navigate to " + view_spec.start_url, result));
  }
  // The page takes the keyboard when the window has it and no bar's button
  // does: at start, and when a view is set up again.
  if (GetForegroundWindow() == window.window) {
    HWND focus = GetFocus();
    if (focus == nullptr || focus == window.window || focus == window.host)
      move_focus_into_page(window, PageEntry::as_left);
  }
  return {};
}

void discard_engine_view(NativeWindow& window) {
  if (!window.view) return;
  window.view.reset();
  // A message of the gone view's documents that arrives through the next view
  // is no longer the current document's, and no announcement binds before
  // the next view's first document.
  const shell::DocumentId document = shell::end_view(window.documents);
  if (shell::ShellEvents* events = window.backend->events(); events != nullptr)
    events->on_document_changed(window.id, document);
}

void resize_engine_view(NativeWindow& window) {
  if (!window.view || !window.view->controller || window.host == nullptr) return;
  RECT bounds{};
  GetClientRect(window.host, &bounds);
  window.view->controller->put_Bounds(bounds);
}

void move_focus_into_page(NativeWindow& window, PageEntry entry) {
  if (window.view && window.view->controller) {
    const MOVE_FOCUS_REASON reason = entry == PageEntry::first_element ? MOVE_FOCUS_REASON_NEXT
                                     : entry == PageEntry::last_element
                                         ? MOVE_FOCUS_REASON_PREVIOUS
                                         : MOVE_FOCUS_REASON_PROGRAMMATIC;
    window.view->controller->MoveFocus(reason);
  } else if (window.host != nullptr) {
    SetFocus(window.host);
  }
}

ICoreWebView2* engine_web_view(const NativeWindow& window) {
  return window.view ? window.view->view.Get() : nullptr;
}

void run_engine_script(NativeWindow& window, const std::string& script) {
  if (!window.view || !window.view->view) return;
  // A script meant for a document that has gone is ignored by the bridge
  // script of the next one, so the result is of no interest.
  auto ignored = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
  window.view->view->ExecuteScript(to_wide(script).c_str(), ignored.Get());
}

}  // namespace ondrava::win32
