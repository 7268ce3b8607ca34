// File drops on the web view: the shell's drop target replaces the engine's
// on the engine's windows, so the page never sees a native drop and the shell
// hears every phase with the local paths.
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <utility>
#include <vector>

#include <ole2.h>
#include <shellapi.h>

#include "backends/win32/engine_view.hpp"
#include "support/file_path.hpp"

namespace ondrava::win32 {

namespace {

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

class ShellDropTarget final : public ComObject<ShellDropTarget, IDropTarget, IID_IDropTarget> {
 public:
  explicit ShellDropTarget(NativeWindow& window) : window_(&window) {}

  void detach() { window_ = nullptr; }

  // OLE calls these from the drag's modal loop: nothing may be thrown there.
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point,
                                      DWORD* effect) override {
    return guarded([&] {
      has_files_ = report(shell::DropPhase::enter, dropped_paths(data), point);
      return answer(effect);
    });
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
    return guarded([&] {
      report(shell::DropPhase::over, {}, point);
      return answer(effect);
    });
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    has_files_ = false;
    return guarded([&] {
      report(shell::DropPhase::leave, {}, POINTL{0, 0});
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    const bool had_files = std::exchange(has_files_, false);
    return guarded([&] {
      report(shell::DropPhase::drop, dropped_paths(data), point);
      return answer(effect, had_files);
    });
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
  HRESULT answer(DWORD* effect) const { return answer(effect, has_files_); }
  static HRESULT answer(DWORD* effect, bool files) {
    if (effect == nullptr) return E_INVALIDARG;
    *effect = files ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }

  NativeWindow* window_;
  bool has_files_ = false;
};

}  // namespace

// OLE keeps a registered target, and a reference on it, until it is revoked,
// even past its window; so it is revoked while the engine's windows exist.
void revoke_drop_target(EngineView& view) {
  if (!view.drop_target) return;
  static_cast<ShellDropTarget*>(view.drop_target.Get())->detach();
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

void withdraw_drop_target(NativeWindow& window) {
  if (window.view) revoke_drop_target(*window.view);
}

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
      reinterpret_cast<LPARAM>(window.view->drop_target.Get()));
}

void install_drop_target(NativeWindow& window) {
  if (!window.view) return;
  window.view->drop_target.Attach(new ShellDropTarget(window));
  take_over_drops(window);
}

}  // namespace ondrava::win32
