// Server certificates the engine could not verify: every one is refused, and
// a refused top-level navigation shows the shell's error page in place of the
// engine's own page, which offers to go on to the site anyway.

// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <memory>
#include <vector>

#include "backends/win32/engine_view.hpp"
#include "backends/win32/win32_text.hpp"
#include "shell/browsing/server_certificates.hpp"

namespace ondrava::win32 {

using namespace engine;

namespace {

using shell::texts::CertificateProblem;

std::vector<CertificateProblem> problems_of(WEB_ERROR_STATUS status) {
  switch (status) {
    case WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
      return {CertificateProblem::other_site};
    case WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
      return {CertificateProblem::expired};
    case WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
      return {CertificateProblem::revoked};
    default:
      // CERTIFICATE_IS_INVALID covers an unknown issuer and a dozen other
      // reasons alike: naming one of them could be wrong.
      return {};
  }
}

void run(NativeWindow& window, const shell::BrowsingCommands& commands) {
  for (const shell::BrowsingCommand& command : commands) {
    if (command.kind != shell::BrowsingCommand::Kind::show_page) continue;
    if (ICoreWebView2* view = engine_web_view(window); view != nullptr)
      view->NavigateToString(to_wide(command.html).c_str());
  }
}

}  // namespace

Result<void> refuse_certificate_errors(NativeWindow& window) {
  ComPtr<ICoreWebView2> view = window.view->view;
  // A runtime without the event keeps its own page for a certificate it does
  // not trust, the one that offers to go on; there is nothing to register.
  auto fourteenth = query<ICoreWebView2_14>(view.Get());
  if (!fourteenth) return {};
  auto errors =
      std::make_shared<shell::ServerCertificateErrors>(window.view_spec.error_page_template);
  NativeWindow* native = &window;
  EventRegistrationToken token{};

  auto starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      [errors](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        LPWSTR uri = nullptr;
        if (args != nullptr && SUCCEEDED(args->get_Uri(&uri)))
          errors->navigation_started(to_utf8(take_string(uri)));
        return S_OK;
      });
  if (HRESULT result = view->add_NavigationStarting(starting.Get(), &token); FAILED(result))
    return std::unexpected(engine_error("register the navigation start handler", result));
  window.view->registrations.push_back({&ICoreWebView2::remove_NavigationStarting, token});

  auto completed = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
      [errors, native](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
        BOOL success = FALSE;
        if (args != nullptr) args->get_IsSuccess(&success);
        run(*native, errors->navigation_completed(success ? shell::NavigationOutcome::succeeded
                                                          : shell::NavigationOutcome::failed));
        return S_OK;
      });
  if (HRESULT result = view->add_NavigationCompleted(completed.Get(), &token); FAILED(result))
    return std::unexpected(engine_error("register the navigation end handler", result));
  window.view->registrations.push_back({&ICoreWebView2::remove_NavigationCompleted, token});

  auto detected = make_handler<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
      [errors](ICoreWebView2*,
               ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) -> HRESULT {
        if (args == nullptr) return S_OK;
        // First, before anything that could fail: the request never goes on.
        args->put_Action(SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
        LPWSTR uri = nullptr;
        if (FAILED(args->get_RequestUri(&uri))) return S_OK;
        const std::string address = to_utf8(take_string(uri));
        WEB_ERROR_STATUS status = WEB_ERROR_STATUS_UNKNOWN;
        if (FAILED(args->get_ErrorStatus(&status))) status = WEB_ERROR_STATUS_UNKNOWN;
        errors->certificate_refused(address, problems_of(status));
        return S_OK;
      });
  if (HRESULT result = fourteenth->add_ServerCertificateErrorDetected(detected.Get(), &token);
      FAILED(result)) {
    return std::unexpected(engine_error("register the server certificate handler", result));
  }
  window.view->certificate_errors = std::move(fourteenth);
  window.view->certificate_error_token = token;
  return {};
}

}  // namespace ondrava::win32
