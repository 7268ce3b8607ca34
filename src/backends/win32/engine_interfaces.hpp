/*
 * Declares, as abstract structs, the COM interfaces through which the backend and the web engine
 * call each other, with the enums and structs they pass. A call goes through the object's vtable
 * by position alone, while `iid` is what query and ComObject in com_support.hpp use to ask for an
 * interface or answer for it. Control runs from the environment to a controller, from that to the
 * web view and its settings, and returns through completion and event handlers. Method order,
 * parameter types and IIDs are therefore fixed: change one and callers still compile, but reach
 * another slot or get no object.
 */
#pragma once

// The web engine's COM interfaces, as the engine's public interface
// definitions describe them, in the order of its binary interface: each
// interface with its IID and base, and its methods in vtable order. Only a
// prefix of each interface is declared, up to the last method the backend
// calls; methods before it are declared too, since leaving one out would move
// every later slot. tests/win32/engine_slots.hpp holds the same slots as an
// independent table, checked against these declarations under Wine.
//
// Include after <windows.h>. COM objects end through Release, never through a
// base pointer, so the interfaces have no virtual destructor (users build with
// -Wno-non-virtual-dtor).

#include <cstdint>

#include <objidl.h>

namespace ondrava::win32::engine {

// Handed out by every add_ method; only kept to remove a handler again.
struct EventRegistrationToken {
  // Opaque to the program. The struct crosses the binary interface by value in each remove_ call
  // that takes a token, so it has to stay one plain 64-bit field: a second field, a destructor or
  // a copy constructor would change how it is passed.
  std::int64_t value;
};

// --- Enums and structs -------------------------------------------------------

enum WEB_RESOURCE_CONTEXT : std::int32_t { WEB_RESOURCE_CONTEXT_ALL = 0 };
// Flags; ALL also takes in kinds later versions add.
enum WEB_RESOURCE_REQUEST_SOURCE_KINDS : std::uint32_t {
  // One bit for each source, so kinds combine with `|`: documents and service workers together are
  // 0x1 | 0x4 = 0x5. The enum is unscoped, so the result is an integer and needs a cast back
  // before it can be passed as this type.
  WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT = 0x1,
  WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER = 0x2,
  WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER = 0x4,
  // Has every bit set, not just the three above (0x7), and does not fit a signed 32-bit integer;
  // this is why the underlying type is unsigned here while the other enums use int32_t.
  WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL = 0xFFFFFFFF
};
// Which of the engine's processes failed, and how.
enum PROCESS_FAILED_KIND : std::int32_t {
  // The web view is closed along with its browser process, so Reload cannot bring it back: a new
  // controller is needed.
  PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  // The web view itself survives this one, and Reload starts a new render process for the page.
  PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  // The process still exists but does not answer; the event can come again while the hang lasts,
  // so a handler must cope with repeats.
  PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  // Frame render, utility, sandbox helper, GPU and plug-in processes follow;
  // the engine brings those back by itself.
};
// Read through ICoreWebView2ProcessFailedEventArgs2 only, so on a runtime that lacks that
// interface there is a kind but no reason. The fixed underlying type lets a variable hold a number
// that has no name here, so a switch over it needs a default.
enum PROCESS_FAILED_REASON : std::int32_t {
  PROCESS_FAILED_REASON_UNEXPECTED = 0,
  PROCESS_FAILED_REASON_UNRESPONSIVE = 1,
  PROCESS_FAILED_REASON_TERMINATED = 2,
  PROCESS_FAILED_REASON_CRASHED = 3,
  PROCESS_FAILED_REASON_LAUNCH_FAILED = 4,
  PROCESS_FAILED_REASON_OUT_OF_MEMORY = 5,
  PROCESS_FAILED_REASON_PROFILE_DELETED = 6,
};
// Why a navigation or a request failed; only the certificate problems, which
// come first, are named.
enum WEB_ERROR_STATUS : std::int32_t {
  // Zero is a real answer from the engine, not a sign that nothing went wrong; success is reported
  // separately, by get_IsSuccess.
  WEB_ERROR_STATUS_UNKNOWN = 0,
  WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
  WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
  // The one value among 1 to 5 that is about the certificate the client presents and not the
  // server's; a plain range check for server certificate problems would take it in.
  WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
  WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
  // Any other reason not to trust it: an unknown issuer, a weak key, ...
  WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
};
// What the engine does with a server certificate it could not verify.
enum SERVER_CERTIFICATE_ERROR_ACTION : std::int32_t {
  // Goes on to the site despite the error. It is also the zero value, so a zero-initialised
  // variable of this type means allow, not the engine's default.
  SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW = 0,
  SERVER_CERTIFICATE_ERROR_ACTION_CANCEL = 1,
  // The engine's own page, which offers to go on to the site.
  SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT = 2,
};
// Why the engine is asked to take the keyboard focus, or asks to give it away:
// Tab and Shift+Tab walk in from (or out past) the page's first or last element.
enum MOVE_FOCUS_REASON : std::int32_t {
  // Focus moved by code and not by Tab, so it carries no direction and picks neither end of the
  // page.
  MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  MOVE_FOCUS_REASON_NEXT = 1,
  MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// The type get_ScrollBarStyle writes through a pointer, so its 32-bit width is part of the binary
// interface, as with the other enums here.
enum SCROLLBAR_STYLE : std::int32_t {
  SCROLLBAR_STYLE_DEFAULT = 0,
  SCROLLBAR_STYLE_FLUENT_OVERLAY = 1
};

// --- Interfaces used before they are declared ---------------------------------

struct ICoreWebView2;
// An entry hands out a collection for its submenu and a collection hands out entries, so one of
// the two has to be named before it is defined.
struct ICoreWebView2ContextMenuItemCollection;
// Named by the controller completion handler and by the focus event handler, both of which come
// before its definition.
struct ICoreWebView2Controller;
struct ICoreWebView2ControllerOptions;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;

// --- Environment options (implemented by the program) --------------------------

struct ICoreWebView2EnvironmentOptions : IUnknown {
  // {2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5}
  static constexpr GUID iid = {
      0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
  // The engine calls the get_ methods on the program's object, so ownership runs the other way
  // from the rest of the header: the program allocates the string with CoTaskMemAlloc and the
  // engine frees it. Returning a pointer into a std::wstring would make the engine free memory it
  // does not own.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  // The put_ methods have to be implemented even if nothing calls them, since they are pure
  // virtual and hold the slots between the getters.
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  // The lowest runtime version the program accepts; creating the environment fails if the
  // installed runtime is older.
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  // BOOL is a 32-bit integer, not a C++ bool: writing through a bool pointer would set one byte of
  // four and leave the rest as they were.
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) = 0;
};

// Later versions of the options each derive from IUnknown, not from the one
// before.
struct ICoreWebView2EnvironmentOptions6 : IUnknown {
  // {57D29CC3-C84F-42A0-B0E2-EFFBD5E179DE}
  static constexpr GUID iid = {
      0x57d29cc3, 0xc84f, 0x42a0, {0xb0, 0xe2, 0xef, 0xfb, 0xd5, 0xe1, 0x79, 0xde}};
  // Occupies slot 3, the first after the three of IUnknown, just as get_AdditionalBrowserArguments
  // does in the first options interface. One options object that offers both therefore has a
  // separate vtable pointer for each, and its QueryInterface has to return the pointer that
  // matches the requested IID.
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) = 0;
};

// An object that offers several of these options interfaces cannot rely on ComObject, which
// answers for IUnknown and a single IID. It has several IUnknown bases, so QueryInterface has to
// pick one of them and return that same pointer each time IUnknown is asked for, as COM identity
// demands.
struct ICoreWebView2EnvironmentOptions8 : IUnknown {
  // {7C7ECF51-E918-5CAF-853C-E9A2BCC27775}
  static constexpr GUID iid = {
      0x7c7ecf51, 0xe918, 0x5caf, {0x85, 0x3c, 0xe9, 0xa2, 0xbc, 0xc2, 0x77, 0x75}};
  // Asked by the engine, like the other option getters, while it sets up the environment; a later
  // change to the object does not restyle an environment that already exists.
  virtual HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(SCROLLBAR_STYLE* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(SCROLLBAR_STYLE value) = 0;
};

// --- Completion handlers (implemented by the program) ---------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // {4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}
  static constexpr GUID iid = {
      0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
  // Check `error` before touching `created`, which holds no environment after a failure. The
  // pointer is lent for the length of the call: to keep the environment, store it in a ComPtr,
  // which adds the reference.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment* created) = 0;
};

// Used by both ways of creating a controller, with options and without, so one handler type serves
// either path.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  // {6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}
  static constexpr GUID iid = {
      0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
  // The controller is lent as well. A handler that does not store it lets the last reference go,
  // and the new web view with it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Controller* created) = 0;
};

// Reports that the script is registered. Registration is asynchronous, so a page that must not
// load without the script should be navigated to only after this has run.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  // {B99369F3-9B11-47B5-BC6F-8E7895FCEA17}
  static constexpr GUID iid = {
      0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
  // `id` belongs to the engine and is a const string, so it must not go to take_string, which
  // would free it. Copy it if the script is to be removed later, since
  // RemoveScriptToExecuteOnDocumentCreated asks for it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR id) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  // {49511172-CC67-4BCA-9923-137112F4C4CC}
  static constexpr GUID iid = {
      0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
  // The value is JSON text, so a script that yields the string ok arrives as "ok" with its quotes,
  // and one that yields undefined arrives as null. The string is lent for the call and must not be
  // freed.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR result_as_json) = 0;
};

// --- Event arguments (implemented by the engine) --------------------------------

struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
  // {0C8A1275-9B6B-4901-87AD-70DF25BAFA6E}
  static constexpr GUID iid = {
      0x0c8a1275, 0x9b6b, 0x4901, {0x87, 0xad, 0x70, 0xdf, 0x25, 0xba, 0xfa, 0x6e}};
  // TRUE when the content being loaded is an error page of the engine and not the document that
  // was asked for.
  virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) = 0;
  // The same number marks the events of one navigation, so it tells a late event of an abandoned
  // navigation from one of the current navigation.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(std::uint64_t* value) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  // {5B495469-E119-438A-9B18-7604F25F2E49}
  static constexpr GUID iid = {
      0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
  // The string is the caller's to free; take_string copies it and frees it. The same holds for the
  // LPWSTR* results of the other engine objects in this header.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  // {30D68B7D-20D9-4752-A9CA-EC8448FBB5C1}
  static constexpr GUID iid = {
      0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
  // FALSE also for a navigation that was stopped or replaced by another, so it does not by itself
  // mean that the site could not be reached.
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
  // Useful only once get_IsSuccess has given FALSE.
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(WEB_ERROR_STATUS* status) = 0;
};

// Version 14 of the web view raises it; the action is read once the handler
// has returned (or its deferral is complete).
struct ICoreWebView2ServerCertificateErrorDetectedEventArgs : IUnknown {
  // {012193ED-7C13-48FF-969D-A84C1F432A14}
  static constexpr GUID iid = {
      0x012193ed, 0x7c13, 0x48ff, {0x96, 0x9d, 0xa8, 0x4c, 0x1f, 0x43, 0x2a, 0x14}};
  // Says which certificate problem was found, in the same enum as a failed navigation uses, so one
  // mapping of the values can serve both.
  virtual HRESULT STDMETHODCALLTYPE get_ErrorStatus(WEB_ERROR_STATUS* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* uri) = 0;
  // Returned as IUnknown because only the slot is needed: the pointer has the same size whatever
  // its type, so the methods after it keep their places. A caller would own the reference it gets.
  virtual HRESULT STDMETHODCALLTYPE get_ServerCertificate(IUnknown** certificate) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Action(SERVER_CERTIFICATE_ERROR_ACTION* action) = 0;
  // Sets the decision for this request. The handler's own HRESULT does not carry it, so a handler
  // that returns S_OK without calling this leaves the engine's default in force.
  virtual HRESULT STDMETHODCALLTYPE put_Action(SERVER_CERTIFICATE_ERROR_ACTION action) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // {0F99A40C-E962-4207-9E92-E3D542EFF849}
  static constexpr GUID iid = {
      0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
  // The address of the document that sent the message. A handler that obeys messages has to
  // compare it with the expected origin, since a navigation can put another page in the same web
  // view.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  // Works for a message of any type; a string comes back in quotes and escaped, as JSON has it.
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
  // Fails if the page posted something other than a string, so the HRESULT must be checked before
  // the text is used. For a posted string it gives the bare text: hello, where
  // get_WebMessageAsJson gives "hello".
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  // {8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}
  static constexpr GUID iid = {
      0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
  // Initialise the variable before the call and check the result: zero is the value for an exited
  // browser process, so a failed read from a zeroed variable would look like the gravest kind.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(PROCESS_FAILED_KIND* kind) = 0;
};

// The event handler receives the base type, so the reason is reached by passing the arguments to
// query for this interface, which yields null on a runtime without it. A derived interface needs
// an `iid` of its own: without one, Interface::iid would name the base's, and the query would
// succeed on objects that have no slot for the added method.
struct ICoreWebView2ProcessFailedEventArgs2 : ICoreWebView2ProcessFailedEventArgs {
  // {4DAB9422-46FA-4C3E-A5D2-41D2071D3680}
  static constexpr GUID iid = {
      0x4dab9422, 0x46fa, 0x4c3e, {0xa5, 0xd2, 0x41, 0xd2, 0x07, 0x1d, 0x36, 0x80}};
  // Takes slot 4, straight after the base's single method in slot 3.
  virtual HRESULT STDMETHODCALLTYPE get_Reason(PROCESS_FAILED_REASON* reason) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  // {34ACB11C-FC37-4418-9132-F9C21D1EAFB9}
  static constexpr GUID iid = {
      0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
  // The address the page wants to open, which the page chooses, so it can have any scheme.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // The setter comes before its getter here, unlike most pairs; the order follows the binary
  // interface, and swapping the two for neatness would make each call reach the other.
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) = 0;
  // TRUE keeps the engine from opening a window of its own. With TRUE and no window set, nothing
  // opens unless the program does it.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2WebResourceRequest : IUnknown {
  // {97055CD4-512C-4264-8B5F-E3F446CEA6A5}
  static constexpr GUID iid = {
      0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
  // Enough to decide which resource is meant; the string is the caller's to free.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  // {453E667F-12C7-49D4-BE6D-DDBE7956F57A}
  static constexpr GUID iid = {
      0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
  // Returns a new reference, so take it into a ComPtr through its address.
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  // Takes the answer made by the environment's CreateWebResourceResponse. If no response is set,
  // the engine loads the resource as it would have without the handler.
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
};

// Only passed from the environment to the event's arguments.
struct ICoreWebView2WebResourceResponse : IUnknown {
  // {AAFCC94F-FA27-48FD-97DF-830EF75AAEC9}
  static constexpr GUID iid = {
      0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
};

// One entry of the engine's context menu, a submenu's too.
struct ICoreWebView2ContextMenuItem : IUnknown {
  // {7AED49E3-A93F-497A-811C-749C6B6B6C65}
  static constexpr GUID iid = {
      0x7aed49e3, 0xa93f, 0x497a, {0x81, 0x1c, 0x74, 0x9c, 0x6b, 0x6b, 0x6c, 0x65}};
  // Not localised: the entry's English label in lower camel case.
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) = 0;
  // The text shown to the user, in the user's language, so it is no key for recognising an entry;
  // entry_action in context_menu.cpp compares the name instead.
  virtual HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* label) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CommandId(std::int32_t* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR* description) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Icon(IStream** icon) = 0;
  // A 32-bit integer stands in for the engine's enum, which leaves the slot and the width of the
  // written value unchanged.
  virtual HRESULT STDMETHODCALLTYPE get_Kind(std::int32_t* kind) = 0;
  // In the two pairs that follow, the setter comes before the getter, and the order has to stay
  // so. These five slots up to the submenu are not called by trim, but get_Children would move
  // from slot 13 without them.
  virtual HRESULT STDMETHODCALLTYPE put_IsEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsChecked(BOOL checked) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL* checked) = 0;
  // Null unless the entry is a submenu.
  virtual HRESULT STDMETHODCALLTYPE
  get_Children(ICoreWebView2ContextMenuItemCollection** children) = 0;
};

// A live list: removing an entry changes the menu that will be shown, and nothing has to be
// written back.
struct ICoreWebView2ContextMenuItemCollection : IUnknown {
  // {F562A2F5-C415-45CF-B909-D4B7C1E276D3}
  static constexpr GUID iid = {
      0xf562a2f5, 0xc415, 0x45cf, {0xb9, 0x09, 0xd4, 0xb7, 0xc1, 0xe2, 0x76, 0xd3}};
  // Valid indexes run from 0 to one below this count. The count goes out of date with each
  // removal, so a loop that counts upwards has to read it again.
  virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) = 0;
  // Hands out a new reference, which keeps the entry alive even after it has been removed from the
  // collection; trim holds it in a ComPtr for each round.
  virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                                    ICoreWebView2ContextMenuItem** item) = 0;
  // Later entries move down by one. With three entries, removing index 1 puts the old entry 2 at
  // index 1, so a loop that went on to 2 would skip it; trim avoids this by walking from the last
  // index to 0.
  virtual HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) = 0;
};

struct ICoreWebView2ContextMenuRequestedEventArgs : IUnknown {
  // {A1D309EE-C03F-11EB-8529-0242AC130003}
  static constexpr GUID iid = {
      0xa1d309ee, 0xc03f, 0x11eb, {0x85, 0x29, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}};
  // The menu the engine shows once the handler returns, changes included.
  virtual HRESULT STDMETHODCALLTYPE
  get_MenuItems(ICoreWebView2ContextMenuItemCollection** items) = 0;
};

struct ICoreWebView2MoveFocusRequestedEventArgs : IUnknown {
  // {2D6AA13B-3839-4A15-92FC-D88B3C0D9C9D}
  static constexpr GUID iid = {
      0x2d6aa13b, 0x3839, 0x4a15, {0x92, 0xfc, 0xd8, 0x8b, 0x3c, 0x0d, 0x9c, 0x9d}};
  // NEXT and PREVIOUS tell the program whether its own control after or before the web view should
  // get the focus.
  virtual HRESULT STDMETHODCALLTYPE get_Reason(MOVE_FOCUS_REASON* reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // TRUE tells the engine that the program has moved the focus itself.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// --- Event handlers (implemented by the program) --------------------------------

struct ICoreWebView2MoveFocusRequestedEventHandler : IUnknown {
  // {69035451-6DC7-4CB8-9BCE-B2BD70AD289F}
  static constexpr GUID iid = {
      0x69035451, 0x6dc7, 0x4cb8, {0x9b, 0xce, 0xb2, 0xbd, 0x70, 0xad, 0x28, 0x9f}};
  // The sender is the controller and not the web view, as the event is registered on the
  // controller. make_handler deduces a callback's parameters from this signature, so the two have
  // to agree.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2MoveFocusRequestedEventArgs* args) = 0;
};

// Raised when the content of a navigation begins to load, after NavigationStarting and before
// NavigationCompleted.
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
  // {364471E7-F2BE-4910-BDBA-D72077D51C4B}
  static constexpr GUID iid = {
      0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};
  // Both pointers are lent for the length of the call. That goes for the event handlers below too:
  // keep an object by adding a reference, not by storing the raw pointer.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ContentLoadingEventArgs* args) = 0;
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  // {CD2F4CAE-BA09-47F3-94EE-A785CEC7C907}
  static constexpr GUID iid = {
      0xcd2f4cae, 0xba09, 0x47f3, {0x94, 0xee, 0xa7, 0x85, 0xce, 0xc7, 0xc9, 0x07}};
  // Runs for redirects as well, so one navigation can call it more than once, with a different
  // address each time.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  // {D33A35BF-1C49-4F98-93AB-006E0533FE1C}
  static constexpr GUID iid = {
      0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
  // Runs for failed navigations too, which makes it the place to read get_IsSuccess and then the
  // status.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2ServerCertificateErrorDetectedEventHandler : IUnknown {
  // {969B3A26-D85E-4795-8199-FEF57344DA22}
  static constexpr GUID iid = {
      0x969b3a26, 0xd85e, 0x4795, {0x81, 0x99, 0xfe, 0xf5, 0x73, 0x44, 0xda, 0x22}};
  // Registered through ICoreWebView2_14. Without this handler, or on a runtime that lacks that
  // interface, the engine treats the error in its default way.
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  // {57213F19-00E6-49FA-8E07-898EA01ECBD2}
  static constexpr GUID iid = {
      0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
  // Comes on the thread that created the web view, so a slow handler holds up that thread's
  // message loop.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  // {D4C185FE-C81C-4989-97AF-2D3FA7AB5651}
  static constexpr GUID iid = {
      0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
  // The page's request waits for the handler, so the arguments have to be filled in before it
  // returns unless a deferral is taken.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  // {AB00B74C-15F1-4646-80E8-E76341D25D71}
  static constexpr GUID iid = {
      0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
  // Called for requests that match a filter added beforehand; registering the handler without a
  // filter yields no calls.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  // {79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}
  static constexpr GUID iid = {
      0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
  // The arguments arrive as the first version of their interface; query them for the second to
  // learn the reason.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct ICoreWebView2ContextMenuRequestedEventHandler : IUnknown {
  // {04D3FE1D-AB87-42FB-A898-DA241D35B63C}
  static constexpr GUID iid = {
      0x04d3fe1d, 0xab87, 0x42fb, {0xa8, 0x98, 0xda, 0x24, 0x1d, 0x35, 0xb6, 0x3c}};
  // trim_context_menus registers a lambda for this, which edits the collection during the call.
  // Its arguments are checked for null before use there.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ContextMenuRequestedEventArgs* args) = 0;
};

// The arguments are always null.
struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
  // {5C19E9E0-092F-486B-AFFA-CA8231913039}
  static constexpr GUID iid = {
      0x5c19e9e0, 0x092f, 0x486b, {0xaf, 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39}};
  // Tells the program that a script asked to close the window. The engine does not destroy the
  // host window, so nothing happens unless the handler does it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// --- Settings -------------------------------------------------------------------

struct ICoreWebView2Settings : IUnknown {
  // {E562E4F0-D7FA-43AC-8D71-C05150499F00}
  static constexpr GUID iid = {
      0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
  // The pairs of this interface fill slots 3 to 20, a getter before its setter in each; later
  // versions go on from 21. A setting is changed through the put_ method, and most take effect at
  // the next navigation, so set them before the first one.
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
  // FALSE stops the page's own scripts, while scripts run through ExecuteScript still work.
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
  // Governs both directions: with FALSE the page's messages raise no event and the two
  // PostWebMessage methods fail.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
  // FALSE suppresses the engine's alert, confirm and prompt boxes.
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
  // FALSE closes the user's ways to the developer tools, by menu and by shortcut.
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
  // Concerns objects given to AddHostObjectToScript, which a page can otherwise reach.
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
  // Covers zooming by the user with keys or wheel; put_ZoomFactor on the controller still works
  // when this is FALSE.
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
  // With FALSE a failed navigation shows a blank page, so the program has to present the failure
  // itself.
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

// From here each version derives from the one before, so a pointer to the ninth can call the
// methods of all earlier ones. Query for the lowest version that has the method wanted: asking for
// the ninth just to set the user agent would give null on a runtime that stops at the second.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  // {EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A}
  static constexpr GUID iid = {
      0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) = 0;
  // The new text replaces the whole user agent string and is not appended to it.
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) = 0;
};

struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  // {FDB5AB74-AF33-4854-84F0-0A631DEB5EBA}
  static constexpr GUID iid = {
      0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) = 0;
  // FALSE turns off browser keys such as those for find, print and reload; editing keys such as
  // copy and paste keep working.
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;
};

struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  // {CB56846C-4168-4D53-B04F-03B6D6796FF2}
  static constexpr GUID iid = {
      0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
  virtual HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* value) = 0;
  // Separate from the general autofill below, so turning off one leaves the other as it was.
  virtual HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) = 0;
};

struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
  // {183E7052-1D03-43A0-AB99-98E043B66B39}
  static constexpr GUID iid = {
      0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
  virtual HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL* value) = 0;
  // Pinching scales the view without changing the zoom factor, so it is not covered by
  // put_IsZoomControlEnabled.
  virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) = 0;
};

struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
  // {11CB3ACD-9BC8-43B8-83BF-F40753714F87}
  static constexpr GUID iid = {
      0x11cb3acd, 0x9bc8, 0x43b8, {0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87}};
  virtual HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL* value) = 0;
  // Concerns the swipe that goes back or forward in the history, not scrolling by touch.
  virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) = 0;
};

struct ICoreWebView2Settings7 : ICoreWebView2Settings6 {
  // {488DC902-35EF-42D2-BC7D-94B65C4BC49C}
  static constexpr GUID iid = {
      0x488dc902, 0x35ef, 0x42d2, {0xbc, 0x7d, 0x94, 0xb6, 0x5c, 0x4b, 0xc4, 0x9c}};
  virtual HRESULT STDMETHODCALLTYPE get_HiddenPdfToolbarItems(std::int32_t* value) = 0;
  // A set of flags, one for each toolbar button, passed as a plain 32-bit integer; the value
  // replaces the earlier set, so keep the old bits by reading them first.
  virtual HRESULT STDMETHODCALLTYPE put_HiddenPdfToolbarItems(std::int32_t value) = 0;
};

struct ICoreWebView2Settings8 : ICoreWebView2Settings7 {
  // {9E6B0E8F-86AD-4E81-8147-A9B5EDB68650}
  static constexpr GUID iid = {
      0x9e6b0e8f, 0x86ad, 0x4e81, {0x81, 0x47, 0xa9, 0xb5, 0xed, 0xb6, 0x86, 0x50}};
  virtual HRESULT STDMETHODCALLTYPE get_IsReputationCheckingRequired(BOOL* value) = 0;
  // Concerns the engine's reputation check of sites and downloads.
  virtual HRESULT STDMETHODCALLTYPE put_IsReputationCheckingRequired(BOOL value) = 0;
};

struct ICoreWebView2Settings9 : ICoreWebView2Settings8 {
  // {0528A73B-E92D-49F4-927A-E547DDDAA37D}
  static constexpr GUID iid = {
      0x0528a73b, 0xe92d, 0x49f4, {0x92, 0x7a, 0xe5, 0x47, 0xdd, 0xda, 0xa3, 0x7d}};
  virtual HRESULT STDMETHODCALLTYPE get_IsNonClientRegionSupportEnabled(BOOL* value) = 0;
  // Lets a page mark parts of itself as draggable like a title bar, through the app-region style.
  // Takes slot 38, the last of the settings chain.
  virtual HRESULT STDMETHODCALLTYPE put_IsNonClientRegionSupportEnabled(BOOL value) = 0;
};

// --- The web view ----------------------------------------------------------------

struct ICoreWebView2 : IUnknown {
  // {76ECEACB-0462-4D94-AC83-423A6793775E}
  static constexpr GUID iid = {
      0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
  // Returns the first version of the settings; later ones come from querying that object.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  // The address of the top-level document, which the caller has to free.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Returns once the navigation has been accepted, not when it is done: S_OK says nothing about
  // whether the page loads, which NavigationCompleted reports.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  // Limited to about 2 MB of text; larger content has to be served another way, such as through
  // WebResourceRequested.
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  // Takes the token that the matching add_ method wrote. Tokens belong to one event of one object,
  // so do not pass it to another event's remove_ method.
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(
      ICoreWebView2ContentLoadingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  // The handler is typed as IUnknown because only the slot matters here. The compiler would accept
  // any COM object, so give the parameter its proper handler interface before calling this; the
  // same applies to the other add_ methods typed this way.
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown* handler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown* handler,
                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(IUnknown* handler,
                                                                EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown* handler,
                                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(IUnknown* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
      ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // The script runs in documents created after registration, before the page's own scripts, and
  // does not touch the one already loaded. The result arrives through the handler, not by return.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  // Stops the script for later documents; whatever it did in the current one remains.
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  // Runs in the current document and ends with it, unlike a script registered for document
  // creation. The result comes later, through the handler.
  virtual HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(std::int32_t format, IStream* stream,
                                                   IUnknown* handler) = 0;
  // Also the way to recover after a render process has exited.
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  // The text has to be valid JSON, and the page receives the parsed value: {"a":1} arrives as an
  // object with a member a.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
  // The page receives the text unparsed: here {"a":1} arrives as a string of seven characters.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method,
                                                               LPCWSTR parameters_as_json,
                                                               IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR event_name,
                                                                     IUnknown** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(IUnknown* handler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) = 0;
  // Pair this with at least one filter; the order of the two calls does not matter as long as both
  // precede the navigation.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  // In `uri`, `*` stands for any run of characters and `?` for a single one, so a literal question
  // mark in an address has to be escaped.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                  WEB_RESOURCE_CONTEXT context) = 0;
  // Address and context have to be the same as when the filter was added.
  virtual HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR uri, WEB_RESOURCE_CONTEXT context) = 0;
  // Ends the first version at slots 59 and 60, so the methods ICoreWebView2_11 adds begin at 61.
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// Versions 2 to 10 of the web view, which the backend never calls: each
// method by name in vtable order, without its parameters (they do not move a
// slot), so that version 11's methods land where the engine has them.
struct ICoreWebView2_11 : ICoreWebView2 {
  // {0BE78E56-C193-4051-B943-23B460C08BDB}
  static constexpr GUID iid = {
      0x0be78e56, 0xc193, 0x4051, {0xb9, 0x43, 0x23, 0xb4, 0x60, 0xc0, 0x8b, 0xdb}};
  // Version 2.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived() = 0;
  // Holds a slot and is not to be called as declared: the engine's method expects arguments, and
  // on 32-bit Windows it would also pop them off a stack that never had them. Give such a method
  // its full signature first, in the same position.
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived() = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CookieManager() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Environment() = 0;
  // Version 3.
  virtual HRESULT STDMETHODCALLTYPE TrySuspend() = 0;
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSuspended() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping() = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping() = 0;
  // Version 4.
  virtual HRESULT STDMETHODCALLTYPE add_FrameCreated() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameCreated() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting() = 0;
  // Version 5.
  virtual HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested() = 0;
  // Version 6.
  virtual HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() = 0;
  // Version 7.
  virtual HRESULT STDMETHODCALLTYPE PrintToPdf() = 0;
  // Version 8.
  virtual HRESULT STDMETHODCALLTYPE add_IsMutedChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsMutedChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsMuted() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsMuted() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio() = 0;
  // Version 9.
  virtual HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsDefaultDownloadDialogOpenChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen() = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin() = 0;
  // Version 10.
  virtual HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested() = 0;
  // Version 11.
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession() = 0;
  // Lands in slot 100: 61 from the first version, 38 from versions 2 to 10, and one for the method
  // above. trim_context_menus stores the interface with the token, as removing the handler takes
  // both.
  virtual HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(
      ICoreWebView2ContextMenuRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken token) = 0;
};

// Versions 12 and 13 by name only, as above.
struct ICoreWebView2_14 : ICoreWebView2_11 {
  // {6DAA4F10-4A90-4753-8898-77C5DF534165}
  static constexpr GUID iid = {
      0x6daa4f10, 0x4a90, 0x4753, {0x88, 0x98, 0x77, 0xc5, 0xdf, 0x53, 0x41, 0x65}};
  // Version 12.
  virtual HRESULT STDMETHODCALLTYPE add_StatusBarTextChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusBarText() = 0;
  // Version 13.
  virtual HRESULT STDMETHODCALLTYPE get_Profile() = 0;
  // Version 14.
  virtual HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
      ICoreWebView2ServerCertificateErrorDetectedEventHandler* handler,
      EventRegistrationToken* token) = 0;
  // The slot right after the add_ method, 107; the token has to come from that method.
  virtual HRESULT STDMETHODCALLTYPE
  remove_ServerCertificateErrorDetected(EventRegistrationToken token) = 0;
  // The engine remembers an ALWAYS_ALLOW decision and does not raise the event again for it; this
  // makes it forget, and the handler learns when that is done.
  virtual HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions(IUnknown* handler) = 0;
};

// Versions 15 to 21 by name only, as above.
struct ICoreWebView2_22 : ICoreWebView2_14 {
  // {DB75DFC7-A857-4632-A398-6969DDE26C0A}
  static constexpr GUID iid = {
      0xdb75dfc7, 0xa857, 0x4632, {0xa3, 0x98, 0x69, 0x69, 0xdd, 0xe2, 0x6c, 0x0a}};
  // Version 15.
  virtual HRESULT STDMETHODCALLTYPE add_FaviconChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FaviconChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FaviconUri() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFavicon() = 0;
  // Version 16.
  virtual HRESULT STDMETHODCALLTYPE Print() = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowPrintUI() = 0;
  virtual HRESULT STDMETHODCALLTYPE PrintToPdfStream() = 0;
  // Version 17.
  virtual HRESULT STDMETHODCALLTYPE PostSharedBufferToScript() = 0;
  // Version 18.
  virtual HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme() = 0;
  // Version 19.
  virtual HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel() = 0;
  // Version 20.
  virtual HRESULT STDMETHODCALLTYPE get_FrameId() = 0;
  // Version 21.
  virtual HRESULT STDMETHODCALLTYPE ExecuteScriptWithResult() = 0;
  // Version 22.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, WEB_RESOURCE_CONTEXT context, WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) = 0;
  // The kinds have to match those given when the filter was added, along with address and context.
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, WEB_RESOURCE_CONTEXT context, WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) = 0;
};

// --- The controller: the web view's place in a host window ------------------------

struct ICoreWebView2Controller : IUnknown {
  // {4D00C0D1-9434-4EB6-8078-8697A560334F}
  static constexpr GUID iid = {
      0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
  // Showing or hiding the host window does not do this by itself, so the program has to pass such
  // changes on.
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // In the client coordinates of the parent window, as edges and not as a size: left 10 and right
  // 110 make a width of 100. The engine does not follow the parent's size, so call this when the
  // host window is resized.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown* handler,
                                                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  // Applies both at once, which avoids a layout in between with the new size and the old zoom.
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
  // Hands the focus into the page; add_MoveFocusRequested reports the opposite direction, when
  // tabbing leaves it. Pass NEXT or PREVIOUS when the user tabbed in, so that the page starts at
  // the right end.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(MOVE_FOCUS_REASON reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(
      ICoreWebView2MoveFocusRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown* handler,
                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown* handler,
                                                  EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown* handler,
                                                              EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
  // To be called when the host window moves, even if the bounds stay the same, because popups and
  // dialogs of the page are placed in screen coordinates.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Ends the web view at once, whatever references remain; calls made on it afterwards fail. Close
  // it before the parent window goes away.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Gives the first version of the web view; pass it to query to get version 11, 14 or 22, and
  // expect null on an older runtime.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) = 0;
};

// Filled in between creating it and creating the controller, which reads it at that moment.
struct ICoreWebView2ControllerOptions : IUnknown {
  // {12AAE616-8CCB-44EC-BCB3-EB1831881635}
  static constexpr GUID iid = {
      0x12aae616, 0x8ccb, 0x44ec, {0xbc, 0xb3, 0xeb, 0x18, 0x31, 0x88, 0x16, 0x35}};
  virtual HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* enabled) = 0;
  // A web view in private mode keeps its browsing data in memory only and leaves none in the
  // profile after it ends.
  virtual HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL enabled) = 0;
};

// --- The environment ------------------------------------------------------------

struct ICoreWebView2Environment : IUnknown {
  // {B96D755E-0319-4E92-A296-23436F46A1FC}
  static constexpr GUID iid = {
      0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
  // Only starts the work. The handler runs later from the calling thread's message loop, so
  // blocking that thread to wait for it would never end; a failure can show in either the returned
  // HRESULT or the handler's.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // `headers` is one string with a line for each header, and `content` may be read after the call
  // has returned. Pass the result to put_Response.
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
  // The handler has to implement ICoreWebView2NewBrowserVersionAvailableEventHandler, though any
  // COM object would compile. The running environment keeps its version; the newer one is used by
  // an environment created once the old one has ended.
  virtual HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

// From here to version 10 each interface derives from the one before, so version 10 is a single
// vtable whose own methods sit in slots 20 and 21. Leaving out one version's methods would shift
// both.
struct ICoreWebView2Environment2 : ICoreWebView2Environment {
  // {41F3632B-5EF4-404F-AD82-2D606C5A9A21}
  static constexpr GUID iid = {
      0x41f3632b, 0x5ef4, 0x404f, {0xad, 0x82, 0x2d, 0x60, 0x6c, 0x5a, 0x9a, 0x21}};
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method,
                                                             IStream* content, LPCWSTR headers,
                                                             IUnknown** request) = 0;
};

struct ICoreWebView2Environment3 : ICoreWebView2Environment2 {
  // {80A22AE3-BE7C-4CE2-AFE1-5A50056CDEEB}
  static constexpr GUID iid = {
      0x80a22ae3, 0xbe7c, 0x4ce2, {0xaf, 0xe1, 0x5a, 0x50, 0x05, 0x6c, 0xde, 0xeb}};
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(HWND parent,
                                                                            IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(IUnknown** info) = 0;
};

struct ICoreWebView2Environment4 : ICoreWebView2Environment3 {
  // {20944379-6DCF-41D6-A0A0-ABC0FC50DE0D}
  static constexpr GUID iid = {
      0x20944379, 0x6dcf, 0x41d6, {0xa0, 0xa0, 0xab, 0xc0, 0xfc, 0x50, 0xde, 0x0d}};
  virtual HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND window,
                                                                   IUnknown** provider) = 0;
};

struct ICoreWebView2Environment5 : ICoreWebView2Environment4 {
  // {319E423D-E0D7-4B8D-9254-AE9475DE9B17}
  static constexpr GUID iid = {
      0x319e423d, 0xe0d7, 0x4b8d, {0x92, 0x54, 0xae, 0x94, 0x75, 0xde, 0x9b, 0x17}};
  // Of use when the user data folder is to be deleted or opened with other options, which has to
  // wait until the browser process has let go of it. The handler goes in as IUnknown, so its type
  // is not checked.
  virtual HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(IUnknown* handler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) = 0;
};

struct ICoreWebView2Environment6 : ICoreWebView2Environment5 {
  // {E59EE362-ACBD-4857-9A8E-D3644D9459A9}
  static constexpr GUID iid = {
      0xe59ee362, 0xacbd, 0x4857, {0x9a, 0x8e, 0xd3, 0x64, 0x4d, 0x94, 0x59, 0xa9}};
  virtual HRESULT STDMETHODCALLTYPE CreatePrintSettings(IUnknown** settings) = 0;
};

struct ICoreWebView2Environment7 : ICoreWebView2Environment6 {
  // {43C22296-3BBD-43A4-9C00-5C0DF6DD29A2}
  static constexpr GUID iid = {
      0x43c22296, 0x3bbd, 0x43a4, {0x9c, 0x00, 0x5c, 0x0d, 0xf6, 0xdd, 0x29, 0xa2}};
  // The folder the environment actually uses, which is the engine's choice when the program gave
  // none; free the string.
  virtual HRESULT STDMETHODCALLTYPE get_UserDataFolder(LPWSTR* folder) = 0;
};

struct ICoreWebView2Environment8 : ICoreWebView2Environment7 {
  // {D6EB91DD-C3D2-45E5-BD29-6DC2BC4DE9CF}
  static constexpr GUID iid = {
      0xd6eb91dd, 0xc3d2, 0x45e5, {0xbd, 0x29, 0x6d, 0xc2, 0xbc, 0x4d, 0xe9, 0xcf}};
  virtual HRESULT STDMETHODCALLTYPE add_ProcessInfosChanged(IUnknown* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessInfosChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProcessInfos(IUnknown** infos) = 0;
};

struct ICoreWebView2Environment9 : ICoreWebView2Environment8 {
  // {F06F41BF-4B5A-49D8-B9F6-FA16CD29F274}
  static constexpr GUID iid = {
      0xf06f41bf, 0x4b5a, 0x49d8, {0xb9, 0xf6, 0xfa, 0x16, 0xcd, 0x29, 0xf2, 0x74}};
  // The new entry comes back as IUnknown and would have to be queried for the entry interface
  // before use.
  virtual HRESULT STDMETHODCALLTYPE CreateContextMenuItem(LPCWSTR label, IStream* icon,
                                                          std::int32_t kind, IUnknown** item) = 0;
};

struct ICoreWebView2Environment10 : ICoreWebView2Environment9 {
  // {EE0EB9DF-6F12-46CE-B53F-3F47B9C928E0}
  static constexpr GUID iid = {
      0xee0eb9df, 0x6f12, 0x46ce, {0xb5, 0x3f, 0x3f, 0x47, 0xb9, 0xc9, 0x28, 0xe0}};
  // The first of two steps: create the options, set the profile name or private mode on them, then
  // pass them to the method below. On a runtime without this interface only
  // CreateCoreWebView2Controller is left, which takes no options.
  virtual HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) = 0;
  // Works like CreateCoreWebView2Controller and reports to the same kind of handler, at a later
  // time.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND parent, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
};

// --- The environment's events (implemented by the program) -----------------------
// Registered through the environment's add_ methods, which take them as
// IUnknown.

// A newer runtime was installed while the program ran; the arguments are
// null.
struct ICoreWebView2NewBrowserVersionAvailableEventHandler : IUnknown {
  // {F9A2976E-D34E-44FC-ADEE-81B6B57CA914}
  static constexpr GUID iid = {
      0xf9a2976e, 0xd34e, 0x44fc, {0xad, 0xee, 0x81, 0xb6, 0xb5, 0x7c, 0xa9, 0x14}};
  // The sender is the environment, lent for the call. Since the add_ method takes IUnknown, only
  // this declaration ties the callback to the right signature.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender, IUnknown* args) = 0;
};

// The environment's browser process and the processes it started have ended;
// the arguments (kind and process id) are not read.
struct ICoreWebView2BrowserProcessExitedEventHandler : IUnknown {
  // {FA504257-A216-4911-A860-FE8825712861}
  static constexpr GUID iid = {
      0xfa504257, 0xa216, 0x4911, {0xa8, 0x60, 0xfe, 0x88, 0x25, 0x71, 0x28, 0x61}};
  // The same signature as the handler above, but a different IID; swapping the two handlers would
  // compile, and only the IID tells them apart.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender, IUnknown* args) = 0;
};

}  // namespace ondrava::win32::engine
