// The engine's web view in a window's host child: controller and web view
// creation, the settings, the handlers the shell needs, local content, file
// drops, the view's bounds and the first navigation.

// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <memory>
#include <variant>

#include <ole2.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "backends/win32/com_support.hpp"
#include "backends/win32/engine_interfaces.hpp"
#include "backends/win32/win32_backend.hpp"
#include "backends/win32/win32_text.hpp"
#include "shell/document_tokens.hpp"
#include "shell/engine_setup.hpp"
#include "support/file_path.hpp"

namespace ondrava::win32 {

using namespace engine;

namespace {

constexpr double default_dpi = 96.0;

// Waits for a completion the engine delivers through this thread's message
// queue. A quit message ends the wait and is put back for the outer loop.
Result<void> pump_until(const bool& done, std::string_view what) {
  MSG message;
  while (!done) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return fail("the event loop ended while the web engine " + std::string(what));
    }
    if (got == -1)
      return fail("reading the message queue failed: " + os_error_text(GetLastError()));
    TranslateMessage(&message);
    DispatchMessageW(&message);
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

Error engine_error(std::string_view what, HRESULT result) {
  return Error{"the web engine could not " + std::string(what) + ": " + hresult_text(result)};
}

// Header lines as the engine takes them, one per line; checked_local_response
// has turned an answer with a header that could break a line into a 500.
std::wstring header_lines(const LocalResponse& response) {
  std::string lines;
  for (const auto& [name, value] : response.headers) {
    if (!lines.empty()) lines += '\n';
    lines += name + ": " + value;
  }
  return to_wide(lines);
}

std::vector<FilePath> dropped_paths(IDataObject* data) {
  std::vector<FilePath> paths;
  if (data == nullptr) return paths;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return paths;
  if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal)); drop != nullptr) {
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT index = 0; index < count; ++index) {
      const UINT length = DragQueryFileW(drop, index, nullptr, 0);
      std::wstring path(length + 1, L'\0');
      path.resize(DragQueryFileW(drop, index, path.data(), length + 1));
      if (!path.empty()) paths.push_back(FilePath::from_native(std::move(path)));
    }
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return paths;
}

}  // namespace

// The shell's drop target on the engine's windows: the page never sees a
// native drop, the shell hears every phase with the local paths.
class ShellDropTarget final : public ComObject<ShellDropTarget, IDropTarget, IID_IDropTarget> {
 public:
  explicit ShellDropTarget(NativeWindow& window) : window_(&window) {}

  void detach() { window_ = nullptr; }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point,
                                      DWORD* effect) override {
    has_files_ = report(shell::DropPhase::enter, dropped_paths(data), point);
    return answer(effect);
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
    report(shell::DropPhase::over, {}, point);
    return answer(effect);
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    report(shell::DropPhase::leave, {}, POINTL{0, 0});
    has_files_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    report(shell::DropPhase::drop, dropped_paths(data), point);
    const HRESULT result = answer(effect);
    has_files_ = false;
    return result;
  }

 private:
  friend class ComObject<ShellDropTarget, IDropTarget, IID_IDropTarget>;
  ~ShellDropTarget() = default;

  // Returns whether any path came with the event.
  bool report(shell::DropPhase phase, std::vector<FilePath> paths, POINTL point) {
    const bool any = !paths.empty();
    if (window_ == nullptr || window_->host == nullptr) return any;
    shell::ShellEvents* events = window_->backend->events();
    if (events == nullptr) return any;
    POINT at{point.x, point.y};
    ScreenToClient(window_->host, &at);
    const double scale = window_->dpi / default_dpi;
    shell::FileDropEvent event{phase, std::move(paths), at.x / scale, at.y / scale};
    events->on_file_drop(window_->id, event);
    return any;
  }
  HRESULT answer(DWORD* effect) const {
    if (effect == nullptr) return E_INVALIDARG;
    *effect = has_files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }

  NativeWindow* window_;
  bool has_files_ = false;
};

// What one window holds of the engine.
struct EngineView {
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  ComPtr<ShellDropTarget> drop_target;
  shell::DocumentTokens documents;  // numbered at each ContentLoading
  std::vector<permissions::LocalOrigin> local_origins;
  HWND host = nullptr;  // where the engine's windows are
};

namespace {

// OLE keeps a registered target, and a reference on it, until it is revoked,
// even past its window; so it is revoked while the engine's windows exist.
void revoke_drop_target(EngineView& view) {
  if (!view.drop_target) return;
  view.drop_target->detach();
  if (IsWindow(view.host)) {
    EnumChildWindows(
        view.host,
        [](HWND child, LPARAM) -> BOOL {
          RevokeDragDrop(child);
          return TRUE;
        },
        0);
  }
  view.drop_target.Reset();
}

}  // namespace

void EngineViewDeleter::operator()(EngineView* view) const {
  revoke_drop_target(*view);
  if (view->controller) view->controller->Close();
  delete view;
}

void withdraw_drop_target(NativeWindow& window) {
  if (window.view) revoke_drop_target(*window.view);
}

namespace {

void take_over_drops(NativeWindow& window) {
  if (window.host == nullptr || !window.view || !window.view->drop_target) return;
  EnumChildWindows(
      window.host,
      [](HWND child, LPARAM target) -> BOOL {
        // The engine's own target is withdrawn whether or not it had one.
        RevokeDragDrop(child);
        RegisterDragDrop(child, reinterpret_cast<IDropTarget*>(target));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(static_cast<IDropTarget*>(window.view->drop_target.Get())));
}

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

HRESULT answer_resource_request(NativeWindow& window,
                                ICoreWebView2WebResourceRequestedEventArgs* args) {
  EngineView& engine_view = *window.view;
  shell::ShellEvents* events = window.backend->events();
  if (args == nullptr || events == nullptr) return S_OK;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(&request)) || !request) return S_OK;
  LPWSTR raw_uri = nullptr;
  if (FAILED(request->get_Uri(&raw_uri))) return S_OK;
  const std::string url = to_utf8(take_string(raw_uri));
  // The filter already asks for local requests only; anything else the
  // engine sends is left to it.
  if (!std::holds_alternative<permissions::LocalPage>(
          permissions::classify_origin(url, engine_view.local_origins))) {
    return S_OK;
  }
  const LocalResponse local = checked_local_response(events->on_local_request(window.id, url));
  ComPtr<IStream> body;
  body.Attach(SHCreateMemStream(local.body.empty() ? nullptr : local.body.data(),
                                static_cast<UINT>(local.body.size())));
  if (!body) return E_OUTOFMEMORY;
  const std::wstring reason = to_wide(local.reason);
  const std::wstring headers = header_lines(local);
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (HRESULT result = engine_view.environment->CreateWebResourceResponse(
          body.Get(), local.status, reason.c_str(), headers.c_str(), &response);
      FAILED(result)) {
    return result;
  }
  return args->put_Response(response.Get());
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

  // No window is supplied: nothing opens and no browser starts.
  auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        return args != nullptr ? args->put_Handled(TRUE) : S_OK;
      });
  if (HRESULT result = view->add_NewWindowRequested(new_window.Get(), &token); FAILED(result))
    return std::unexpected(engine_error("register the new-window handler", result));

  auto message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      [native](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        shell::ShellEvents* events = native->backend->events();
        if (args == nullptr || events == nullptr || !native->view) return S_OK;
        LPWSTR source = nullptr;
        LPWSTR body = nullptr;
        // A message that is not text (posted as an object) is no bridge call.
        if (FAILED(args->get_Source(&source))) return S_OK;
        std::wstring sender = take_string(source);
        if (FAILED(args->TryGetWebMessageAsString(&body))) return S_OK;
        // The sending document is the one its token was announced in, not the
        // latest: a late message of a left page is judged as that page's. Only
        // top-level documents reach this event.
        auto posted = shell::read_tokened_message(to_utf8(take_string(body)));
        if (!posted) return S_OK;
        const shell::DocumentId document =
            shell::document_of(native->view->documents, posted->token, !posted->body);
        if (!posted->body) return S_OK;
        shell::IpcMessage ipc{std::move(*posted->body), document, to_utf8(sender), true};
        events->on_ipc_message(native->id, ipc);
        return S_OK;
      });
  if (HRESULT result = view->add_WebMessageReceived(message.Get(), &token); FAILED(result))
    return std::unexpected(engine_error("register the web message handler", result));

  auto loading = make_handler<ICoreWebView2ContentLoadingEventHandler>(
      [native](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
        if (!native->view) return S_OK;
        // Every new document is numbered here, before its scripts run.
        const shell::DocumentId document = shell::begin_document(native->view->documents);
        if (shell::ShellEvents* events = native->backend->events(); events != nullptr)
          events->on_document_changed(native->id, document);
        // The engine may have made new windows for the new document.
        take_over_drops(*native);
        return S_OK;
      });
  if (HRESULT result = view->add_ContentLoading(loading.Get(), &token); FAILED(result))
    return std::unexpected(engine_error("register the content loading handler", result));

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

Result<void> serve_local_content(NativeWindow& window) {
  ICoreWebView2* view = window.view->view.Get();
  NativeWindow* native = &window;
  // The older filter misses requests of some frames and of workers. A runtime
  // without version 22 gets it all the same: it is the best that runtime
  // offers, and the local content must load on it.
  auto all_sources = query<ICoreWebView2_22>(view);
  for (const auto& filter : shell::local_request_filters(window.view->local_origins)) {
    const std::wstring uri = to_wide(filter);
    const HRESULT result =
        all_sources
            ? all_sources->AddWebResourceRequestedFilterWithRequestSourceKinds(
                  uri.c_str(), WEB_RESOURCE_CONTEXT_ALL, WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
            : view->AddWebResourceRequestedFilter(uri.c_str(), WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(result))
      return std::unexpected(engine_error("filter the requests to " + filter, result));
  }
  auto requested = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      [native](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        if (!native->view) return S_OK;
        return answer_resource_request(*native, args);
      });
  EventRegistrationToken token{};
  if (HRESULT result = view->add_WebResourceRequested(requested.Get(), &token); FAILED(result))
    return std::unexpected(engine_error("register the local content handler", result));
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
  if (view_spec.shell_file_drop) {
    window.view->drop_target.Attach(new ShellDropTarget(window));
    take_over_drops(window);
  }
  if (HRESULT result = window.view->view->Navigate(to_wide(view_spec.start_url).c_str());
      FAILED(result)) {
    return std::unexpected(engine_error("navigate to " + view_spec.start_url, result));
  }
  return {};
}

void resize_engine_view(NativeWindow& window) {
  if (!window.view || !window.view->controller || window.host == nullptr) return;
  RECT bounds{};
  GetClientRect(window.host, &bounds);
  window.view->controller->put_Bounds(bounds);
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
