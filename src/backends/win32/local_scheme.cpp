// Local content: the local origin's requests, filtered at the engine and
// answered by the shell through WebResourceRequested.
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <string>
#include <variant>

#include <shlwapi.h>

#include "backends/win32/engine_view.hpp"
#include "backends/win32/win32_text.hpp"
#include "shell/engine_setup.hpp"

namespace ondrava::win32 {

using namespace engine;

namespace {

// Header lines as the engine takes them, one per line; the shell has turned an
// answer with a header that could break a line into a 500.
std::wstring header_lines(const LocalResponse& response) {
  std::string lines;
  for (const auto& [name, value] : response.headers) {
    if (!lines.empty()) lines += '\n';
    lines += name + ": " + value;
  }
  return to_wide(lines);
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
  const LocalResponse local = events->on_local_request(window.id, url);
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

}  // namespace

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
  window.view->registrations.push_back({&ICoreWebView2::remove_WebResourceRequested, token});
  return {};
}

}  // namespace ondrava::win32
