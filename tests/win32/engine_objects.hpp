#pragma once

// What the engine's stand-ins share: objects whose vtables are built from the
// slot table in engine_slots.hpp (never from the program's declarations),
// calls into the program's objects by slot, text helpers and the drop of
// files onto the engine's window. Each stand-in defines note(), its record.
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <objbase.h>
#include <ole2.h>
#include <shlobj.h>

#include "engine_slots.hpp"

namespace engine_objects {

// The stand-in's record of what happened, one entry per call.
void note(const std::string& key, const std::string& value = "");

// Returns an empty string when the variable is unset, is empty or does not fit. For a value that
// is too long the API returns the size it needs, which is 1024 or more, so the upper bound keeps
// the unfilled buffer from being read.
inline std::wstring variable(const wchar_t* name) {
  wchar_t buffer[1024];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
  return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

// Marks a null pointer with its own text so that the record can tell it from an empty string.
inline std::string utf8(const wchar_t* text) {
  if (text == nullptr) return "<null>";
  // With -1 as the length the count includes the terminator: "abc" gives 4.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // 1 is an empty string and 0 a failed conversion. Both become "".
  if (size <= 1) return "";
  std::string result(static_cast<std::size_t>(size - 1), '\0');
  // Writes size bytes into a string of size - 1 characters. The last byte is the terminator, which
  // lands on the string's own.
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  return result;
}

inline std::wstring wide(const std::string& text) {
  // The conversion function reports an error for a length of 0, so empty text is handled first.
  if (text.empty()) return {};
  // The explicit length leaves the terminator out of the count, so the result needs no trimming,
  // unlike in utf8().
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

// Makes a string the receiver owns and frees with CoTaskMemFree, as COM expects of returned
// strings. Returns null if the allocation fails.
inline LPWSTR copy_out(const std::wstring& text) {
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy != nullptr) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
  return copy;
}

// ---- Calls into the program's objects, by slot --------------------------------

template <class Result, class... Args>
Result call_slot(IUnknown* object, int slot, Args... args) {
  // The first word of a COM object points to its table of functions, so the program's class
  // declaration is not needed here.
  auto* table = *reinterpret_cast<void***>(object);
  // The function type is built from the arguments as passed, and nothing checks it against the
  // real method. Callers must pass exactly the types the method takes, such as an LPWSTR* for a
  // string result.
  auto function = reinterpret_cast<Result(STDMETHODCALLTYPE*)(IUnknown*, Args...)>(table[slot]);
  return function(object, args...);
}

// Takes the braced form used in the table, which is the one CLSIDFromString parses.
inline GUID guid(std::string_view text) {
  GUID id{};
  const std::wstring braced = wide(std::string(text));
  CLSIDFromString(braced.c_str(), &id);
  return id;
}

// ---- Objects with vtables built from the table ---------------------------------

struct Object {
  // Must stay the first member, and Object must not gain virtual functions: callers read the
  // table's address from the object's first word. The table is borrowed, not owned.
  void** vtable = nullptr;
  // Starts at 1, the reference held by whoever called make_object.
  std::atomic<ULONG> references{1};
  std::string name;
  std::vector<GUID> interfaces;  // what QueryInterface grants besides IUnknown
  // Runs once when the last reference goes, before the deletion, so it can still use the object.
  std::function<void()> on_destroy;
  // Deletes the object as the kind make_object made, so that kind's members
  // are destroyed too (Object has no virtual destructor: the vtable is the
  // engine's).
  void (*destroy)(Object*) = nullptr;
};

// Every granted interface returns the same pointer, because one vtable holds the methods of all
// the versions. The caller receives a reference of its own.
inline HRESULT STDMETHODCALLTYPE object_query(Object* self, REFIID id, void** out) {
  if (out == nullptr) return E_POINTER;
  bool known = IsEqualGUID(id, IID_IUnknown);
  for (const GUID& offered : self->interfaces) known = known || IsEqualGUID(id, offered);
  if (!known) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ++self->references;
  *out = self;
  return S_OK;
}
inline ULONG STDMETHODCALLTYPE object_add_ref(Object* self) {
  return ++self->references;
}
inline ULONG STDMETHODCALLTYPE object_release(Object* self) {
  // Keeps the result of the atomic decrement. Reading the counter again could let two threads both
  // see zero, and the object may be gone by the return.
  const ULONG left = --self->references;
  if (left == 0) {
    if (self->on_destroy) self->on_destroy();
    if (self->destroy != nullptr) {
      self->destroy(self);
    } else {
      // Reached only for an object that did not come from make_object and has no destroy function.
      delete self;
    }
  }
  return left;
}

template <std::size_t Slot>
HRESULT STDMETHODCALLTYPE unexpected_slot(Object* self) {
  // The slot is a template argument, so each slot has its own function and the record can name the
  // one that was called.
  note("unexpected", self->name + " slot " + std::to_string(Slot));
  return E_NOTIMPL;
}

template <std::size_t... Slots>
std::vector<void*> stub_table(std::index_sequence<Slots...>) {
  // Expands in rising order, so the entry at index n is the stub that reports n.
  return {reinterpret_cast<void*>(&unexpected_slot<Slots>)...};
}

// A vtable of `Size` slots: IUnknown, then stubs until methods are set.
template <std::size_t Size>
std::vector<void*> make_vtable() {
  // Size must be at least 3, since the first three entries are overwritten next in the order COM
  // fixes for IUnknown.
  auto table = stub_table(std::make_index_sequence<Size>());
  table[0] = reinterpret_cast<void*>(&object_query);
  table[1] = reinterpret_cast<void*>(&object_add_ref);
  table[2] = reinterpret_cast<void*>(&object_release);
  return table;
}

template <class Function>
void set(std::vector<void*>& table, int slot, Function function) {
  // at() throws for a slot outside the table, and also for the -1 of a failed lookup, which
  // becomes a huge index. The cast hides the function's type, so its signature must match the
  // method's, with the object as first parameter.
  table.at(static_cast<std::size_t>(slot)) = reinterpret_cast<void*>(function);
}

template <class Kind>
Kind* make_object(std::vector<void*>& table, std::string name,
                  std::initializer_list<std::string_view> interfaces) {
  auto* object = new Kind();
  // Kind must derive from Object. The lambda captures nothing, so it converts to the plain
  // function pointer that object_release calls.
  object->destroy = [](Object* made) { delete static_cast<Kind*>(made); };
  // Points into the caller's vector, which must not grow, move its storage or be destroyed while
  // the object lives.
  object->vtable = table.data();
  object->name = std::move(name);
  // Only the listed names are granted. Offering a newer version does not include the older ones,
  // so each must be named.
  for (auto offered : interfaces)
    object->interfaces.push_back(guid(engine_abi::iid_of_runtime(offered)));
  return object;
}

// Works because the object begins with its vtable pointer, just as an IUnknown does.
inline IUnknown* as_unknown(Object* object) {
  return reinterpret_cast<IUnknown*>(object);
}

// Raises an event: handler->Invoke(sender, args), slot 3 of every handler.
inline HRESULT invoke(IUnknown* handler, IUnknown* sender, IUnknown* args) {
  return call_slot<HRESULT>(handler, 3, sender, args);
}

// ---- Options and other objects of the program ------------------------------------------

inline std::string text_option(IUnknown* options, int slot) {
  LPWSTR value = nullptr;
  // Gives a failed call a text different from utf8()'s "<null>", so the record separates the two
  // cases.
  if (FAILED(call_slot<HRESULT>(options, slot, &value))) return "<failed>";
  std::string text = utf8(value);
  CoTaskMemFree(value);
  return text;
}

// On success the caller owns a reference and must release it. Null means that the object does not
// offer the interface.
inline IUnknown* query(IUnknown* object, std::string_view name) {
  IUnknown* result = nullptr;
  const GUID id = guid(engine_abi::iid_of_runtime(name));
  if (FAILED(object->QueryInterface(id, reinterpret_cast<void**>(&result)))) return nullptr;
  return result;
}

// ---- The engine's own drop target and files dropped on its window -----------------------

class EngineDropTarget final : public IDropTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, IID_IDropTarget)) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    // The object deletes itself, so it has to be created with new.
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    // Enter and drop are recorded, while DragOver and DragLeave leave no entry.
    note("engine drop target", "enter");
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    note("engine drop target", "drop");
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{1};
};

// Files as a drag source offers them: CF_HDROP in global memory.
class FileData final : public IDataObject {
 public:
  explicit FileData(std::wstring path) : path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, IID_IDataObject)) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    // tymed is a set of flags, so a request that allows global memory among other media is
    // accepted.
    if (format->cfFormat != CF_HDROP || (format->tymed & TYMED_HGLOBAL) == 0) return DV_E_FORMATETC;
    // The 2 is for two terminators, one ending the path and one ending the list. A path of 10
    // characters needs 20 + 12 * 2 = 44 bytes.
    const std::size_t bytes = sizeof(DROPFILES) + (path_.size() + 2) * sizeof(wchar_t);
    // GHND clears the memory, which supplies both terminators, since only the path itself is
    // copied.
    HGLOBAL memory = GlobalAlloc(GHND, bytes);
    auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
    // The offset from the start of the block to the list, which begins right behind the header.
    files->pFiles = sizeof(DROPFILES);
    files->fWide = TRUE;
    std::copy(path_.begin(), path_.end(), reinterpret_cast<wchar_t*>(files + 1));
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    // Null leaves the memory to the receiver, which frees it with ReleaseStgMedium.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  std::atomic<ULONG> references_{1};
  std::wstring path_;
};

inline IDropTarget* registered_target(HWND window) {
  // OLE keeps the target of RegisterDragDrop in this window property. The pointer is borrowed,
  // with no reference added, and is null when nothing is registered.
  return static_cast<IDropTarget*>(GetPropW(window, L"OleDropTargetInterface"));
}

// Files dragged onto the engine's window as a drag source would: through
// the target registered on it, which is `own` unless the program took over.
inline void drop_files_on(HWND window, IDropTarget* own, const std::string& x, const std::string& y,
                          const std::string& path, bool drop) {
  IDropTarget* target = registered_target(window);
  if (target == nullptr) {
    note("drop target", "none");
    return;
  }
  note("drop target", target == own ? "engine" : "another");
  POINT point{std::stoi(x), std::stoi(y)};
  // The test gives client coordinates, while drop targets receive screen coordinates.
  ClientToScreen(window, &point);
  auto* data = new FileData(wide(path));
  // The effect goes in as what the source allows (1 | 2 | 4 = 7) and comes back as the target's
  // choice, so it is set again before each call.
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  const POINTL at{point.x, point.y};
  target->DragEnter(data, MK_LBUTTON, at, &effect);
  note("drag enter effect", std::to_string(effect));
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  target->DragOver(MK_LBUTTON, at, &effect);
  // A drag ends in either Drop or DragLeave, never both. Drop gets no key flags because the button
  // is up by then.
  if (drop) {
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    target->Drop(data, 0, at, &effect);
    note("drop effect", std::to_string(effect));
  } else {
    target->DragLeave();
  }
  // Gives up the creator's reference. A target that took its own keeps the data alive.
  data->Release();
}

// Splits at tabs and keeps empty fields: "a<tab>" gives "a" and "", and an empty line gives one
// empty field, so the result is never empty.
inline std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> result;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    result.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return result;
    start = tab + 1;
  }
}

// The whole lines of the test-control file named by the variable `name`; a
// line the test is still writing has no newline yet and waits for a later turn.
inline std::vector<std::string> control_lines(const wchar_t* name) {
  std::vector<std::string> lines;
  const std::wstring path = variable(name);
  if (path.empty()) return lines;
  // Sharing for writing lets the test keep the file open while it appends. A file that does not
  // exist yet yields no lines.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lines;
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    text.append(buffer, read);
  CloseHandle(file);
  std::size_t start = 0;
  // Stops at the last newline, so "a\nb" yields only "a". Each call reads from the start of the
  // file, so lines returned before come back again.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

}  // namespace engine_objects
