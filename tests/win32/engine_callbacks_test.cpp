// The backend's objects that the engine's code or OLE calls: what their work
// throws must come back as an error HRESULT, never leave the call. The one
// thing that can throw in them is running out of memory while copying what
// the caller hands over, so this program's allocations can be made to fail.
// Prints each failure and exits with 1.
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "backends/win32/engine_loader.hpp"
#include "backends/win32/engine_view.hpp"
#include "engine_objects.hpp"

namespace {

std::atomic<bool> refuse_allocations{false};

}  // namespace

// The whole program's allocations go through these, the backend's included.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (refuse_allocations.load()) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
#pragma GCC diagnostic pop

namespace engine_objects {
void note(const std::string&, const std::string&) {}
}  // namespace engine_objects

namespace {

using ondrava::win32::engine::ICoreWebView2EnvironmentOptions;

struct Case {
  const char* name;
  std::function<HRESULT()> call;
};

// Longer than any text the objects start with, so that taking it allocates.
const std::wstring long_text(4096, L'x');

}  // namespace

int main() {
  OleInitialize(nullptr);
  int failures = 0;

  ondrava::shell::WebViewSpec view_spec;
  IUnknown* options_object = ondrava::win32::environment_options(view_spec);
  ICoreWebView2EnvironmentOptions* options = nullptr;
  options_object->QueryInterface(ICoreWebView2EnvironmentOptions::iid,
                                 reinterpret_cast<void**>(&options));

  // A window record with a view and the shell's drop target, as set up; with
  // no host window the target reports nothing further.
  ondrava::win32::NativeWindow window;
  window.view.reset(new ondrava::win32::EngineView);
  ondrava::win32::install_drop_target(window);
  IDropTarget* target = window.view->drop_target.Get();
  auto* files = new engine_objects::FileData(L"C:\\users\\tester\\report.pdf");
  DWORD effect = 0;

  const Case cases[] = {
      {"ICoreWebView2EnvironmentOptions.put_AdditionalBrowserArguments",
       [&] { return options->put_AdditionalBrowserArguments(long_text.c_str()); }},
      {"ICoreWebView2EnvironmentOptions.put_Language",
       [&] { return options->put_Language(long_text.c_str()); }},
      {"ICoreWebView2EnvironmentOptions.put_TargetCompatibleBrowserVersion",
       [&] { return options->put_TargetCompatibleBrowserVersion(long_text.c_str()); }},
      {"IDropTarget.DragEnter",
       [&] {
         return target->DragEnter(files, MK_LBUTTON, POINTL{10, 10}, &effect);
       }},
      {"IDropTarget.Drop",
       [&] {
         // Entered with memory to spare: the drop itself meets the shortage.
         const bool refused = refuse_allocations.exchange(false);
         target->DragEnter(files, MK_LBUTTON, POINTL{10, 10}, &effect);
         refuse_allocations = refused;
         return target->Drop(files, MK_LBUTTON, POINTL{10, 10}, &effect);
       }},
  };
  for (const auto& entry : cases) {
    // The caller may go on: the same call succeeds once memory is there.
    for (const bool refused : {true, false}) {
      refuse_allocations = refused;
      HRESULT result = S_OK;
      bool crossed = false;
      try {
        result = entry.call();
      } catch (...) {
        crossed = true;
      }
      refuse_allocations = false;
      if (crossed) {
        std::printf("%s let an exception out\n", entry.name);
        ++failures;
      } else if (refused != FAILED(result)) {
        std::printf("%s returned 0x%08lX with allocations %s\n", entry.name,
                    static_cast<unsigned long>(result), refused ? "refused" : "allowed");
        ++failures;
      }
    }
  }
  if (effect != DROPEFFECT_COPY) {
    std::printf("the drop's effect is %lu, expected a copy\n", effect);
    ++failures;
  }

  files->Release();
  options->Release();
  options_object->Release();
  window.view.reset();
  OleUninitialize();
  if (failures == 0) std::printf("every callback answered with an HRESULT\n");
  return failures == 0 ? 0 : 1;
}
