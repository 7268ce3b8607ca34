// The backend's handler objects under the engine's calling convention: what a
// handler's function throws must not leave Invoke, since the caller is the
// engine's code. Prints each failure and exits with 1.
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include "backends/win32/com_support.hpp"

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "backends/win32/engine_interfaces.hpp"

namespace {

using ondrava::win32::make_handler;
using Completed = ondrava::win32::engine::ICoreWebView2ExecuteScriptCompletedHandler;

struct Case {
  const char* name;
  std::function<HRESULT()> body;
  HRESULT expected;
};

}  // namespace

int main() {
  const Case cases[] = {
      {"returns its result", [] { return S_FALSE; }, S_FALSE},
      {"throws a standard exception",
       []() -> HRESULT { throw std::runtime_error("handler failed"); }, E_FAIL},
      {"runs out of memory", []() -> HRESULT { throw std::bad_alloc(); }, E_FAIL},
      {"throws a non-standard value", []() -> HRESULT { throw 7; }, E_FAIL},
  };
  int failures = 0;
  for (const auto& entry : cases) {
    auto handler =
        make_handler<Completed>([&entry](HRESULT, LPCWSTR) -> HRESULT { return entry.body(); });
    // Called through the interface, as the engine does.
    Completed* engine_side = handler.Get();
    const HRESULT result = engine_side->Invoke(S_OK, L"null");
    if (result != entry.expected) {
      std::printf("a handler that %s: 0x%08lX, expected 0x%08lX\n", entry.name,
                  static_cast<unsigned long>(result), static_cast<unsigned long>(entry.expected));
      ++failures;
    }
  }
  if (failures == 0) std::printf("every handler returned its HRESULT\n");
  return failures == 0 ? 0 : 1;
}
