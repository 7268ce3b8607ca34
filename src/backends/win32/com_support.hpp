#pragma once

// Small COM helpers of the backend: a reference-counted object for each
// callback interface of the engine, and reading strings the engine allocates.
// Include after <windows.h>.

#include <atomic>
#include <string>
#include <utility>

#include <objbase.h>
#include <wrl/client.h>

namespace ondrava::win32 {

using Microsoft::WRL::ComPtr;

// IUnknown for an object that offers one interface, `Id` being its IID; the
// last Release deletes the object as `Derived`, whose destructor may stay
// private if it befriends this class.
template <class Derived, class Interface, const IID& Id = Interface::iid>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, Id)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  ComObject() = default;
  ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// Runs a method the engine's code (or OLE's) calls, which no C++ exception may
// cross: any exception becomes E_FAIL.
template <class Body>
HRESULT guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return E_FAIL;
  }
}

namespace detail {

template <class Interface, class Function, class... Args>
class Handler final : public ComObject<Handler<Interface, Function, Args...>, Interface> {
 public:
  explicit Handler(Function function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return guarded([&] { return function_(args...); });
  }

 private:
  friend class ComObject<Handler, Interface>;
  ~Handler() = default;

  Function function_;
};

template <class Interface, class Function, class... Args>
ComPtr<Interface> make_handler_for(HRESULT (Interface::*)(Args...), Function function) {
  ComPtr<Interface> handler;
  handler.Attach(new Handler<Interface, Function, Args...>(std::move(function)));
  return handler;
}

}  // namespace detail

// A handler object for one of the engine's callback interfaces (each has a
// single Invoke); `function` takes Invoke's arguments and returns its HRESULT.
template <class Interface, class Function>
ComPtr<Interface> make_handler(Function function) {
  return detail::make_handler_for<Interface>(&Interface::Invoke, std::move(function));
}

// `from` as `Interface`, or null when the object does not offer it.
template <class Interface>
ComPtr<Interface> query(IUnknown* from) {
  ComPtr<Interface> result;
  if (from == nullptr || FAILED(from->QueryInterface(
                             Interface::iid, reinterpret_cast<void**>(result.GetAddressOf())))) {
    return nullptr;
  }
  return result;
}

// Takes a string the callee allocated with CoTaskMemAlloc.
inline std::wstring take_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::wstring result(text);
  CoTaskMemFree(text);
  return result;
}

}  // namespace ondrava::win32
