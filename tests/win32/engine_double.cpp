// A stand-in for the web engine's library, EmbeddedBrowserWebView.dll, for the
// tests under Wine. It offers enough of the engine's environment, controller,
// web view and settings for the program's whole set-up, records every call it
// receives with its arguments, in order, and raises the engine's events when a
// test asks for them. Completions come later through the caller's message
// queue, as the engine's do.
//
// Its objects are built by hand from engine_slots.hpp, the independent table
// of the engine's binary interface, not from the program's declarations: a
// method the program declares in the wrong slot lands in another function
// here (or in a stub that records "unexpected") and the record shows it.
//
//   ONDRAVA_ENGINE_DOUBLE_LOG      where the record goes (UTF-8 lines, appended)
//   ONDRAVA_ENGINE_DOUBLE_OUTCOME  "error" fails the environment's creation,
//                                  "controller-error" the controller's and
//                                  "setting-error" IsZoomControlEnabled, all
//                                  with E_ACCESSDENIED; "version-10" offers
//                                  no later version of the web view than 10
//   ONDRAVA_ENGINE_DOUBLE_DELAY    milliseconds every completion and event
//                                  raised later is held back by, as a slow
//                                  engine start would
//   ONDRAVA_ENGINE_DOUBLE_CONTROL  a file of commands the double polls, one per
//                                  line, fields separated by tabs:
//     message <source> <text>   a web message posted by the current document
//     load <url>                a new document starts loading
//     resource <url>            a request the page makes
//     newwindow <url>           a request for a new window
//     close                     a page's granted window.close()
//     drop <x> <y> <path>       files dropped at client point x, y of the
//                               engine's window, through the drop target
//                               registered on it
//     dragleave <path>          files dragged in and out again
//     dpi <dpi>                 the window's monitor changes to this DPI
//     fail <kind> [<reason>]    ProcessFailed with that kind and reason (the
//                               second version of its arguments only when a
//                               reason is given). Kind 2 (unresponsive) also
//                               holds back every script's completion until
//                               "answer"; kind 0 (the browser process) ends
//                               the environment, whose controller then fails
//                               the scripts held
//     answer                    the hung page answers: held scripts complete
//     newversion                NewBrowserVersionAvailable on the newest
//                               environment
//     endsession                WM_QUERYENDSESSION, then WM_ENDSESSION, to the
//                               program's window, as Windows ends a session
//     tabout <reason>           MoveFocusRequested on the controller, as Tab
//                               (1) or Shift+Tab (2) past the page's last or
//                               first element raises it; "move focus handled="
//                               records the handler's answer. MoveFocus itself
//                               gives the engine's window the keyboard focus
//     contextmenu <entry>...    ContextMenuRequested with these entries, by
//                               name; "name:child,child" is a submenu. What
//                               is left is recorded as "context menu=", a
//                               submenu as name(child child)
//   Each command is recorded as "done <command>" once handled.
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <array>
#include <atomic>
#include <cwchar>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <objbase.h>
#include <ole2.h>
#include <shlobj.h>

#include "engine_objects.hpp"
#include "engine_slots.hpp"

using engine_abi::slot_of;

namespace engine_objects {

// ---- The record -------------------------------------------------------------

// One line per entry: backslash, newline, return and tab are escaped.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The backslash is escaped too, so that a text holding a backslash and an n (recorded with two
    // backslashes) stays distinct from a real newline (recorded with one).
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

// Opens, appends and closes for each entry, so a line is in the file as soon as the call returns,
// and the sharing flags let a test read along meanwhile. Without the log variable, or when the
// file cannot be opened, the entry is dropped silently and the double goes on working.
void note(const std::string& key, const std::string& value) {
  const std::wstring path = variable(L"ONDRAVA_ENGINE_DOUBLE_LOG");
  if (path.empty()) return;
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // Only the value is escaped, so a key must not hold a line break. An empty value leaves out the
  // equals sign: an empty Language is recorded as the bare line "Language", while "en" gives
  // "Language=en".
  const std::string line = value.empty() ? key + "\n" : key + "=" + escaped(value) + "\n";
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace engine_objects

namespace {

using namespace engine_objects;

// ---- Work done later on the caller's thread ----------------------------------

std::deque<std::function<void()>> tasks;

// Runs whatever is queued in one pass, in the order it was queued, not one task for each timer.
// Tasks added by a running task are taken in the same pass, and timers that fire after that find
// the queue empty and merely end themselves.
void CALLBACK run_tasks(HWND, UINT, UINT_PTR timer, DWORD) {
  // A Windows timer repeats until it is killed, so this is what makes each one fire once.
  KillTimer(nullptr, timer);
  while (!tasks.empty()) {
    // The task leaves the queue before it runs. It may call into the program, which can queue more
    // work or pump messages and so enter this function again; a task still at the front would then
    // run twice.
    auto task = std::move(tasks.front());
    tasks.pop_front();
    task();
  }
}

// Read from the environment at each use, so a change of the variable takes effect with the next
// task. Unset means 0, and so does text that does not begin with a number, since wcstoul returns 0
// for it.
UINT held_back() {
  const std::wstring delay = variable(L"ONDRAVA_ENGINE_DOUBLE_DELAY");
  return delay.empty() ? 0 : static_cast<UINT>(std::wcstoul(delay.c_str(), nullptr, 10));
}

void later(std::function<void()> task) {
  tasks.push_back(std::move(task));
  // A timer without a window belongs to the calling thread and fires from that thread's message
  // loop. The caller must therefore pump messages, and the queue needs no lock. With a delay of
  // 500 the timer is set to 510 milliseconds, with none to 10.
  SetTimer(nullptr, 0, 10 + held_back(), &run_tasks);
}

// ---- State of the one web view -------------------------------------------------

struct Handlers {
  // Each pointer that is not null owns one reference, taken when the handler is registered and
  // released when it is replaced or removed. There is room for one handler per event: a second
  // registration takes the place of the first.
  IUnknown* content_loading = nullptr;
  IUnknown* web_message = nullptr;
  IUnknown* new_window = nullptr;
  IUnknown* resource = nullptr;
  IUnknown* close = nullptr;
  IUnknown* process_failed = nullptr;
  IUnknown* context_menu = nullptr;
  IUnknown* move_focus = nullptr;  // the controller's
};

// Creating a controller puts new settings, web view, controller and window in place of the earlier
// ones, while the navigation count, the position in the command file and the number of
// environments run on across set-ups.
struct State {
  Object* environment = nullptr;
  Object* controller = nullptr;
  Object* web_view = nullptr;
  Object* settings = nullptr;
  HWND engine_window = nullptr;  // the engine's child of the host window
  // Made together with the engine's window; the drop commands go through this pointer.
  IDropTarget* engine_drop_target = nullptr;
  Handlers handlers;
  std::uint64_t navigation = 0;
  std::string source;
  // How many lines of the control file have been taken. It is an index into the whole file, so a
  // test must append commands and not rewrite the earlier lines.
  std::size_t commands_done = 0;
  bool hung = false;  // scripts' completions wait for "answer"
  // Each entry owns a reference, released once complete_held_scripts has called it.
  std::vector<IUnknown*> held_scripts;
  int environments = 0;  // created so far
};

State state;

// Handlers of the environments' own events, each with its environment.
struct EnvironmentHandler {
  // Compared by address to find the handlers that belong to one environment, so that several
  // environments can share the list below.
  Object* environment;
  std::string event;
  IUnknown* handler;
  INT64 token;
};
std::vector<EnvironmentHandler> environment_handlers;
// Raised before each use, so the first token is 1. One counter serves both events and all
// environments, which keeps a token from matching an entry it was not given for.
INT64 last_environment_token = 0;
// The environment whose browser process the current controller runs in.
Object* controller_environment = nullptr;

void raise_environment_event(Object* environment, const std::string& event) {
  // A copy: a handler may remove itself.
  const std::vector<EnvironmentHandler> handlers = environment_handlers;
  int raised = 0;
  for (const EnvironmentHandler& entry : handlers) {
    // Both must match: a handler registered on an earlier environment, or for the other event, is
    // passed over.
    if (entry.environment != environment || entry.event != event) continue;
    ++raised;
    invoke(entry.handler, as_unknown(environment), nullptr);
  }
  // Recorded even when nothing was called: an event without a registered handler leaves
  // "raised=0", which tells a missing registration from an event that never came.
  note(event + " raised", std::to_string(raised));
}

// ---- Event arguments ------------------------------------------------------------

struct ContentLoadingArgs : Object {
  // Set by start_document from the running count, so each document that loads has an id of its
  // own.
  std::uint64_t navigation = 0;
};
HRESULT STDMETHODCALLTYPE loading_is_error_page(ContentLoadingArgs*, BOOL* value) {
  *value = FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE loading_navigation_id(ContentLoadingArgs* self, std::uint64_t* value) {
  *value = self->navigation;
  return S_OK;
}

struct MessageArgs : Object {
  std::wstring source;
  std::wstring text;
};
HRESULT STDMETHODCALLTYPE message_source(MessageArgs* self, LPWSTR* value) {
  // Each read is recorded, so the log shows whether the handler asked where a message came from,
  // and whether it did so before reading the text.
  note("ICoreWebView2WebMessageReceivedEventArgs.get_Source");
  *value = copy_out(self->source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE message_json(MessageArgs* self, LPWSTR* value) {
  note("ICoreWebView2WebMessageReceivedEventArgs.get_WebMessageAsJson");
  std::wstring json = L"\"";
  for (wchar_t c : self->text) {
    if (c == L'"' || c == L'\\') json += L'\\';
    json += c;
  }
  *value = copy_out(json + L"\"");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE message_text(MessageArgs* self, LPWSTR* value) {
  note("ICoreWebView2WebMessageReceivedEventArgs.TryGetWebMessageAsString");
  *value = copy_out(self->text);
  return S_OK;
}

struct NewWindowArgs : Object {
  std::wstring uri;
  BOOL handled = FALSE;
  // Kept without a reference because it is never called through: after the event run_command only
  // asks whether it is null.
  IUnknown* window = nullptr;
};
HRESULT STDMETHODCALLTYPE new_window_uri(NewWindowArgs* self, LPWSTR* value) {
  *value = copy_out(self->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_put_window(NewWindowArgs* self, IUnknown* window) {
  note("ICoreWebView2NewWindowRequestedEventArgs.put_NewWindow",
       window == nullptr ? "null" : "a web view");
  self->window = window;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_put_handled(NewWindowArgs* self, BOOL handled) {
  note("ICoreWebView2NewWindowRequestedEventArgs.put_Handled", std::to_string(handled));
  self->handled = handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_get_handled(NewWindowArgs* self, BOOL* handled) {
  *handled = self->handled;
  return S_OK;
}

struct Request : Object {
  std::wstring uri;
};
HRESULT STDMETHODCALLTYPE request_uri(Request* self, LPWSTR* value) {
  *value = copy_out(self->uri);
  return S_OK;
}
// Every request the double raises is a GET; the "resource" command has no field for another
// method.
HRESULT STDMETHODCALLTYPE request_method(Request*, LPWSTR* value) {
  *value = copy_out(L"GET");
  return S_OK;
}

// Filled by CreateWebResourceResponse on the environment and read back by the "resource" command,
// which records all four fields.
struct Response : Object {
  int status = 0;
  std::string reason;
  std::string headers;
  std::string body;
};

struct ResourceArgs : Object {
  // Borrowed from run_command, which releases the request itself after these arguments. The
  // response below is different: it holds the reference that put_Response took.
  Request* request = nullptr;
  Response* response = nullptr;
};
HRESULT STDMETHODCALLTYPE resource_request(ResourceArgs* self, IUnknown** value) {
  // An interface handed out through a pointer carries a reference for the receiver, who releases
  // it. Without this the program's release would use up the one that run_command still needs.
  object_add_ref(self->request);
  *value = as_unknown(self->request);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE resource_get_response(ResourceArgs* self, IUnknown** value) {
  if (self->response != nullptr) object_add_ref(self->response);
  *value = as_unknown(self->response);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE resource_put_response(ResourceArgs* self, IUnknown* value) {
  // The pointer is taken as a Response directly, so the value has to be one made by this double's
  // CreateWebResourceResponse, or null to take a response away.
  auto* response = reinterpret_cast<Response*>(value);
  // The new response gains its reference before the old one loses its own, so putting the same
  // response a second time cannot destroy it in between.
  if (response != nullptr) object_add_ref(response);
  if (self->response != nullptr) object_release(self->response);
  self->response = response;
  return S_OK;
}

struct ProcessFailedArgs : Object {
  INT32 kind = 0;
  INT32 reason = 0;
};
HRESULT STDMETHODCALLTYPE failed_kind(ProcessFailedArgs* self, INT32* value) {
  *value = self->kind;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE failed_reason(ProcessFailedArgs* self, INT32* value) {
  // Can be reached only when the "fail" command gave a reason, for only then do the arguments
  // offer the second interface. The record shows whether the program used it.
  note("ICoreWebView2ProcessFailedEventArgs2.get_Reason");
  *value = self->reason;
  return S_OK;
}

std::vector<void*> failed_table;

struct MoveFocusArgs : Object {
  INT32 reason = 0;
  // Starts as FALSE, so an event whose handler leaves it alone, or that has no handler at all, is
  // recorded as 0.
  BOOL handled = FALSE;
};
HRESULT STDMETHODCALLTYPE move_focus_reason(MoveFocusArgs* self, INT32* value) {
  *value = self->reason;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE move_focus_get_handled(MoveFocusArgs* self, BOOL* value) {
  *value = self->handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE move_focus_put_handled(MoveFocusArgs* self, BOOL value) {
  self->handled = value;
  return S_OK;
}

std::vector<void*> move_focus_table;

// The context menu: entries, lists of them and the event's arguments. A list
// holds a reference to each of its entries, an entry to its submenu.
struct MenuList;
struct MenuEntry : Object {
  std::wstring entry_name;
  // Null for a plain entry. A submenu that has lost all its entries is still a list, only an empty
  // one.
  MenuList* children = nullptr;
};
struct MenuList : Object {
  std::vector<MenuEntry*> entries;
};
struct ContextMenuArgs : Object {
  MenuList* items = nullptr;
};
std::vector<void*> menu_entry_table, menu_list_table, context_menu_table;

HRESULT STDMETHODCALLTYPE menu_entry_name(MenuEntry* self, LPWSTR* value) {
  *value = copy_out(self->entry_name);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE menu_entry_children(MenuEntry* self, IUnknown** value) {
  // An entry without a submenu answers S_OK as well, so the caller has to test the pointer and not
  // the result.
  if (self->children != nullptr) object_add_ref(self->children);
  *value = as_unknown(self->children);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE menu_list_count(MenuList* self, UINT32* value) {
  *value = static_cast<UINT32>(self->entries.size());
  return S_OK;
}
HRESULT STDMETHODCALLTYPE menu_list_at(MenuList* self, UINT32 index, IUnknown** value) {
  // The index is unsigned, so this one comparison covers each wrong value, including the -1 a
  // backward loop may run into.
  if (index >= self->entries.size()) return E_INVALIDARG;
  object_add_ref(self->entries[index]);
  *value = as_unknown(self->entries[index]);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE menu_list_remove(MenuList* self, UINT32 index) {
  // Recorded as well as refused, since an index out of range usually means that the caller went on
  // counting after an earlier removal.
  if (index >= self->entries.size()) {
    note("ICoreWebView2ContextMenuItemCollection.RemoveValueAtIndex", "out of range");
    return E_INVALIDARG;
  }
  // Gives up the list's reference; the entry lives on only if the program still holds one of its
  // own.
  object_release(self->entries[index]);
  // Later entries move down by one: after index 1 is removed from a, b, c, index 1 is c. A caller
  // that walks forward must not advance after a removal.
  self->entries.erase(self->entries.begin() + index);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE context_menu_items(ContextMenuArgs* self, IUnknown** value) {
  object_add_ref(self->items);
  *value = as_unknown(self->items);
  return S_OK;
}

MenuList* make_menu_list() {
  auto* list = make_object<MenuList>(menu_list_table, "ContextMenuItemCollection",
                                     {"ICoreWebView2ContextMenuItemCollection"});
  // Releases the entries with the list, and through their own on_destroy the submenus below them,
  // so that releasing the top list takes the whole tree apart.
  list->on_destroy = [list] {
    for (MenuEntry* entry : list->entries) object_release(entry);
  };
  return list;
}

// One entry of the "contextmenu" command: a name, or "name:child,child".
MenuEntry* make_menu_entry(const std::string& field) {
  auto* entry =
      make_object<MenuEntry>(menu_entry_table, "ContextMenuItem", {"ICoreWebView2ContextMenuItem"});
  entry->on_destroy = [entry] {
    if (entry->children != nullptr) object_release(entry->children);
  };
  // Only the first colon divides the field, and the rest is cut at commas before each piece is
  // parsed the same way. In "A:B:C,D" the pieces are "B:C" and "D", so C lies under B while D lies
  // under A.
  const std::size_t colon = field.find(':');
  // Without a colon the position is npos, and substr then takes the whole field as the name.
  entry->entry_name = wide(field.substr(0, colon));
  if (colon != std::string::npos) {
    entry->children = make_menu_list();
    std::size_t start = colon + 1;
    // In "Copy:Link,Text" (14 characters) start is 5, the comma at 9 gives "Link", and start
    // becomes 10. No further comma is found, so min gives 14 and "Text"; start becomes 15 and the
    // loop ends. Because the test allows equality, "Copy:" still yields one child, with an empty
    // name.
    while (start <= field.size()) {
      const std::size_t comma = std::min(field.find(',', start), field.size());
      entry->children->entries.push_back(make_menu_entry(field.substr(start, comma - start)));
      start = comma + 1;
    }
  }
  return entry;
}

// Writes a list as one line: "Copy" with the children "Link" and "Text", followed by "Print",
// becomes "Copy(Link Text) Print". An emptied submenu shows as "()", which differs from an entry
// that never had one.
std::string describe(const MenuList* list) {
  std::string text;
  for (const MenuEntry* entry : list->entries) {
    if (!text.empty()) text += ' ';
    text += utf8(entry->entry_name.c_str());
    if (entry->children != nullptr) text += "(" + describe(entry->children) + ")";
  }
  return text;
}

std::vector<void*> loading_table, message_table, new_window_table, request_table, response_table,
    resource_table;

void make_argument_tables() {
  // Each table is first created at its full size and then gets the functions that the tests need.
  // The slots come from the independent table by interface and method name, so a function added
  // here must be set by name, and its table has to be long enough to hold the slot.
  menu_entry_table = make_vtable<engine_abi::context_menu_item_slots>();
  set(menu_entry_table, slot_of("ICoreWebView2ContextMenuItem", "get_Name"), &menu_entry_name);
  set(menu_entry_table, slot_of("ICoreWebView2ContextMenuItem", "get_Children"),
      &menu_entry_children);
  menu_list_table = make_vtable<engine_abi::context_menu_collection_slots>();
  set(menu_list_table, slot_of("ICoreWebView2ContextMenuItemCollection", "get_Count"),
      &menu_list_count);
  set(menu_list_table, slot_of("ICoreWebView2ContextMenuItemCollection", "GetValueAtIndex"),
      &menu_list_at);
  set(menu_list_table, slot_of("ICoreWebView2ContextMenuItemCollection", "RemoveValueAtIndex"),
      &menu_list_remove);
  context_menu_table = make_vtable<engine_abi::context_menu_args_slots>();
  set(context_menu_table, slot_of("ICoreWebView2ContextMenuRequestedEventArgs", "get_MenuItems"),
      &context_menu_items);
  loading_table = make_vtable<5>();
  set(loading_table, slot_of("ICoreWebView2ContentLoadingEventArgs", "get_IsErrorPage"),
      &loading_is_error_page);
  set(loading_table, slot_of("ICoreWebView2ContentLoadingEventArgs", "get_NavigationId"),
      &loading_navigation_id);
  message_table = make_vtable<6>();
  set(message_table, slot_of("ICoreWebView2WebMessageReceivedEventArgs", "get_Source"),
      &message_source);
  set(message_table, slot_of("ICoreWebView2WebMessageReceivedEventArgs", "get_WebMessageAsJson"),
      &message_json);
  set(message_table,
      slot_of("ICoreWebView2WebMessageReceivedEventArgs", "TryGetWebMessageAsString"),
      &message_text);
  new_window_table = make_vtable<11>();
  set(new_window_table, slot_of("ICoreWebView2NewWindowRequestedEventArgs", "get_Uri"),
      &new_window_uri);
  set(new_window_table, slot_of("ICoreWebView2NewWindowRequestedEventArgs", "put_NewWindow"),
      &new_window_put_window);
  set(new_window_table, slot_of("ICoreWebView2NewWindowRequestedEventArgs", "put_Handled"),
      &new_window_put_handled);
  set(new_window_table, slot_of("ICoreWebView2NewWindowRequestedEventArgs", "get_Handled"),
      &new_window_get_handled);
  request_table = make_vtable<10>();
  set(request_table, slot_of("ICoreWebView2WebResourceRequest", "get_Uri"), &request_uri);
  set(request_table, slot_of("ICoreWebView2WebResourceRequest", "get_Method"), &request_method);
  // Three slots are those of IUnknown alone. The program creates a response and hands it back, and
  // the double reads the fields of Response directly.
  response_table = make_vtable<3>();
  // One table serves both versions of the arguments, because the second interface continues the
  // slots of the first. Which of them the program can reach is decided by the interfaces listed on
  // the object.
  failed_table = make_vtable<8>();
  set(failed_table, slot_of("ICoreWebView2ProcessFailedEventArgs", "get_ProcessFailedKind"),
      &failed_kind);
  set(failed_table, slot_of("ICoreWebView2ProcessFailedEventArgs2", "get_Reason"), &failed_reason);
  move_focus_table = make_vtable<6>();
  set(move_focus_table, slot_of("ICoreWebView2MoveFocusRequestedEventArgs", "get_Reason"),
      &move_focus_reason);
  set(move_focus_table, slot_of("ICoreWebView2MoveFocusRequestedEventArgs", "get_Handled"),
      &move_focus_get_handled);
  set(move_focus_table, slot_of("ICoreWebView2MoveFocusRequestedEventArgs", "put_Handled"),
      &move_focus_put_handled);
  resource_table = make_vtable<8>();
  set(resource_table, slot_of("ICoreWebView2WebResourceRequestedEventArgs", "get_Request"),
      &resource_request);
  set(resource_table, slot_of("ICoreWebView2WebResourceRequestedEventArgs", "get_Response"),
      &resource_get_response);
  set(resource_table, slot_of("ICoreWebView2WebResourceRequestedEventArgs", "put_Response"),
      &resource_put_response);
}

// Raises an event: handler->Invoke(sender, args), slot 3 of every handler.
void raise(IUnknown* handler, Object* args) {
  // Recorded rather than passed over, so that a command sent before the program registered its
  // handler can be told from one whose handler did nothing.
  if (handler == nullptr) {
    note("no handler");
    return;
  }
  // The sender is the web view. Events of the controller need another sender, which is why
  // "tabout" makes its own call.
  call_slot<HRESULT>(handler, 3, as_unknown(state.web_view), as_unknown(args));
}

void start_document(const std::string& url) {
  // Set before the event is raised, so a handler that asks for get_Source already sees the new
  // address.
  state.source = url;
  auto* args = make_object<ContentLoadingArgs>(loading_table, "ContentLoadingEventArgs",
                                               {"ICoreWebView2ContentLoadingEventArgs"});
  // Counted up first, so the first document has id 1.
  args->navigation = ++state.navigation;
  raise(state.handlers.content_loading, args);
  object_release(args);
  // Recorded once the handler has returned, so the calls it makes come before this line. The first
  // document of a run reads "document=1 " and its address.
  note("document", std::to_string(state.navigation) + " " + url);
}

// ---- Settings --------------------------------------------------------------------

std::string_view settings_method(int slot) {
  // The versions of the settings interface share one table, each continuing where the last one
  // stopped, so the prefix is enough to search them together: a slot number names one method among
  // them.
  for (const auto& entry : engine_abi::slots) {
    if (entry.interface_name.starts_with("ICoreWebView2Settings") && entry.slot == slot)
      return entry.method;
  }
  return "unknown";
}

template <int Slot>
HRESULT STDMETHODCALLTYPE settings_put_flag(Object*, BOOL value) {
  // The slot is a template argument because a call through the table brings only the object and
  // the value, nothing that tells which setting is meant. Each slot therefore gets a function of
  // its own, which finds its name here.
  const std::string_view method = settings_method(Slot);
  note("ICoreWebView2Settings." + std::string(method), std::to_string(value));
  // The refusal comes after the entry is recorded, so the log shows the attempt, and the settings
  // made afterwards show whether the program carried on.
  if (method == "put_IsZoomControlEnabled" &&
      variable(L"ONDRAVA_ENGINE_DOUBLE_OUTCOME") == L"setting-error") {
    return E_ACCESSDENIED;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE settings_put_user_agent(Object*, LPCWSTR value) {
  note("ICoreWebView2Settings.put_UserAgent", utf8(value));
  return S_OK;
}

std::vector<void*> settings_table;

void make_settings_table() {
  settings_table = make_vtable<engine_abi::settings_slots>();
// Uses the slot twice, as the place in the table and as the function's template argument, so that
// the two cannot drift apart. A new flag takes one more line below.
#define FLAG(owner, method) \
  set(settings_table, slot_of(owner, method), &settings_put_flag<slot_of(owner, method)>)
  FLAG("ICoreWebView2Settings", "put_IsScriptEnabled");
  FLAG("ICoreWebView2Settings", "put_IsWebMessageEnabled");
  FLAG("ICoreWebView2Settings", "put_IsStatusBarEnabled");
  FLAG("ICoreWebView2Settings", "put_AreDevToolsEnabled");
  FLAG("ICoreWebView2Settings", "put_AreDefaultContextMenusEnabled");
  FLAG("ICoreWebView2Settings", "put_IsZoomControlEnabled");
  FLAG("ICoreWebView2Settings", "put_IsBuiltInErrorPageEnabled");
  FLAG("ICoreWebView2Settings3", "put_AreBrowserAcceleratorKeysEnabled");
  FLAG("ICoreWebView2Settings4", "put_IsPasswordAutosaveEnabled");
  FLAG("ICoreWebView2Settings4", "put_IsGeneralAutofillEnabled");
  FLAG("ICoreWebView2Settings5", "put_IsPinchZoomEnabled");
  FLAG("ICoreWebView2Settings6", "put_IsSwipeNavigationEnabled");
  FLAG("ICoreWebView2Settings8", "put_IsReputationCheckingRequired");
  FLAG("ICoreWebView2Settings9", "put_IsNonClientRegionSupportEnabled");
#undef FLAG
  set(settings_table, slot_of("ICoreWebView2Settings2", "put_UserAgent"), &settings_put_user_agent);
}

// ---- The web view ------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE view_settings(Object*, IUnknown** value) {
  object_add_ref(state.settings);
  *value = as_unknown(state.settings);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE view_source(Object*, LPWSTR* value) {
  *value = copy_out(wide(state.source));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE view_navigate(Object*, LPCWSTR uri) {
  note("ICoreWebView2.Navigate", utf8(uri));
  // Copied now, because the caller's string need only last for this call while the document starts
  // later.
  const std::string url = utf8(uri);
  // Navigate returns before anything loads. ContentLoading is raised from the message loop, so the
  // program can still register handlers after this call.
  later([url] { start_document(url); });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE view_navigate_to_string(Object*, LPCWSTR html) {
  note("ICoreWebView2.NavigateToString", utf8(html));
  // The text is recorded but not loaded; what the program sees is a document whose address is
  // about:blank.
  later([] { start_document("about:blank"); });
  return S_OK;
}

// The shared part of the registrations on the first web view interface. The call is recorded
// before its arguments are tested, so a refused one shows up too. The slot is passed by reference,
// so the handler lands in the state itself.
HRESULT keep_handler(const char* method, IUnknown*& slot, IUnknown* handler, INT64* token) {
  note(std::string("ICoreWebView2.") + method);
  if (handler == nullptr || token == nullptr) return E_POINTER;
  // Taken before the old handler is released, so registering the same object again cannot destroy
  // it.
  handler->AddRef();
  if (slot != nullptr) slot->Release();
  slot = handler;
  *token = 1;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE view_add_content_loading(Object*, IUnknown* handler, INT64* token) {
  return keep_handler("add_ContentLoading", state.handlers.content_loading, handler, token);
}
HRESULT STDMETHODCALLTYPE view_add_web_message(Object*, IUnknown* handler, INT64* token) {
  return keep_handler("add_WebMessageReceived", state.handlers.web_message, handler, token);
}
HRESULT STDMETHODCALLTYPE view_add_new_window(Object*, IUnknown* handler, INT64* token) {
  return keep_handler("add_NewWindowRequested", state.handlers.new_window, handler, token);
}
HRESULT STDMETHODCALLTYPE view_add_resource(Object*, IUnknown* handler, INT64* token) {
  return keep_handler("add_WebResourceRequested", state.handlers.resource, handler, token);
}
HRESULT STDMETHODCALLTYPE view_add_close(Object*, IUnknown* handler, INT64* token) {
  return keep_handler("add_WindowCloseRequested", state.handlers.close, handler, token);
}
HRESULT STDMETHODCALLTYPE view_add_process_failed(Object*, IUnknown* handler, INT64* token) {
  return keep_handler("add_ProcessFailed", state.handlers.process_failed, handler, token);
}
HRESULT STDMETHODCALLTYPE view_add_context_menu(Object*, IUnknown* handler, INT64* token) {
  // Written out instead of using keep_handler, because the recorded name has to carry the
  // interface version this event belongs to.
  note("ICoreWebView2_11.add_ContextMenuRequested");
  if (handler == nullptr || token == nullptr) return E_POINTER;
  handler->AddRef();
  if (state.handlers.context_menu != nullptr) state.handlers.context_menu->Release();
  state.handlers.context_menu = handler;
  *token = 1;
  return S_OK;
}

template <IUnknown* Handlers::*Slot>
constexpr std::string_view removal() {
  // Chosen while compiling, by comparing the member pointer. The last return is the fallback for
  // every member without a line of its own, so a new handler needs one here or its removal is
  // recorded as remove_ProcessFailed.
  if constexpr (Slot == &Handlers::content_loading) return "ICoreWebView2.remove_ContentLoading";
  if constexpr (Slot == &Handlers::web_message) return "ICoreWebView2.remove_WebMessageReceived";
  if constexpr (Slot == &Handlers::new_window) return "ICoreWebView2.remove_NewWindowRequested";
  if constexpr (Slot == &Handlers::resource) return "ICoreWebView2.remove_WebResourceRequested";
  if constexpr (Slot == &Handlers::close) return "ICoreWebView2.remove_WindowCloseRequested";
  if constexpr (Slot == &Handlers::context_menu)
    return "ICoreWebView2_11.remove_ContextMenuRequested";
  return "ICoreWebView2.remove_ProcessFailed";
}

// Removes the kept handler; recorded with whether it was the one registered.
template <IUnknown* Handlers::*Slot>
HRESULT STDMETHODCALLTYPE view_remove_handler(Object*, INT64 token) {
  const std::string method(removal<Slot>());
  // A reference to the member itself, so clearing it below clears the state.
  IUnknown*& kept = state.handlers.*Slot;
  // The registrations of the web view that keep a handler give out token 1. Another token, or a
  // second removal, is recorded as "none", changes nothing and still answers S_OK.
  note(method, kept != nullptr && token == 1 ? "removed" : "none");
  if (kept != nullptr && token == 1) {
    kept->Release();
    kept = nullptr;
  }
  return S_OK;
}
// Registered by nothing the program needs; recorded if it is.
HRESULT STDMETHODCALLTYPE view_add_other(Object*, IUnknown*, INT64* token) {
  // The handler is not kept and the event is never raised, but the caller gets a token and
  // success, so its set-up goes on.
  note("ICoreWebView2.add_ (another event)");
  if (token != nullptr) *token = 1;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE view_add_script(Object*, LPCWSTR script, IUnknown* handler) {
  note("ICoreWebView2.AddScriptToExecuteOnDocumentCreated", utf8(script));
  if (handler == nullptr) return E_POINTER;
  // Holds the handler until the later task has called it, since the caller may release its own
  // reference as soon as this returns.
  handler->AddRef();
  later([handler] {
    // Slot 3 is Invoke, the first after the three of IUnknown. The script itself is never run; the
    // program only learns that it was accepted.
    call_slot<HRESULT>(handler, 3, static_cast<HRESULT>(S_OK), static_cast<LPCWSTR>(L"script-id"));
    handler->Release();
  });
  return S_OK;
}

// Completes the scripts a hung page held back, with `outcome`.
void complete_held_scripts(HRESULT outcome) {
  // Cleared before any handler is called, so a script that a handler starts from here completes in
  // the normal way and is not held again.
  state.hung = false;
  // The list is moved out first, so the loop does not walk a vector that a handler's call could
  // change.
  auto held = std::move(state.held_scripts);
  state.held_scripts.clear();
  for (IUnknown* handler : held) {
    note("script completion", outcome == S_OK ? "success" : "failure");
    // The result text is "null" for a failure as well, so only the HRESULT tells the outcomes
    // apart.
    call_slot<HRESULT>(handler, 3, outcome, static_cast<LPCWSTR>(L"null"));
    handler->Release();
  }
}

HRESULT STDMETHODCALLTYPE view_execute_script(Object*, LPCWSTR script, IUnknown* handler) {
  // Recorded for held scripts too, so the log shows when one was asked for and, by "script
  // completion", when it was answered.
  note("ICoreWebView2.ExecuteScript", utf8(script));
  if (handler != nullptr && state.hung) {
    handler->AddRef();
    // No timer is set: this handler waits until "answer", a failed process or the controller's
    // Close releases it. A script without a handler has nobody to tell, so it is only recorded.
    state.held_scripts.push_back(handler);
  } else if (handler != nullptr) {
    handler->AddRef();
    later([handler] {
      call_slot<HRESULT>(handler, 3, static_cast<HRESULT>(S_OK), static_cast<LPCWSTR>(L"null"));
      handler->Release();
    });
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE view_add_filter(Object*, LPCWSTR uri, INT32 context) {
  // Only recorded. The "resource" command raises its event for any address, whether or not a
  // filter covers it, so tests check the filters through the log.
  note("ICoreWebView2.AddWebResourceRequestedFilter", utf8(uri) + " " + std::to_string(context));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE view_add_filter_for_sources(Object*, LPCWSTR uri, INT32 context,
                                                      UINT32 kinds) {
  note("ICoreWebView2_22.AddWebResourceRequestedFilterWithRequestSourceKinds",
       utf8(uri) + " " + std::to_string(context) + " " + std::to_string(kinds));
  return S_OK;
}

std::vector<void*> web_view_table;

void make_web_view_table() {
  web_view_table = make_vtable<engine_abi::web_view_slots>();
  // Looks slots up while compiling, for the methods of the first interface. Those of later
  // versions name their interface in full, but go into the same table.
  auto slot = [](std::string_view method) consteval {
    return slot_of("ICoreWebView2", method);
  };
  set(web_view_table, slot("get_Settings"), &view_settings);
  set(web_view_table, slot("get_Source"), &view_source);
  set(web_view_table, slot("Navigate"), &view_navigate);
  set(web_view_table, slot("NavigateToString"), &view_navigate_to_string);
  set(web_view_table, slot("add_NavigationStarting"), &view_add_other);
  set(web_view_table, slot("add_ContentLoading"), &view_add_content_loading);
  set(web_view_table, slot("add_NavigationCompleted"), &view_add_other);
  set(web_view_table, slot("AddScriptToExecuteOnDocumentCreated"), &view_add_script);
  set(web_view_table, slot("ExecuteScript"), &view_execute_script);
  set(web_view_table, slot("add_WebMessageReceived"), &view_add_web_message);
  set(web_view_table, slot("add_NewWindowRequested"), &view_add_new_window);
  set(web_view_table, slot("add_DocumentTitleChanged"), &view_add_other);
  set(web_view_table, slot("add_WebResourceRequested"), &view_add_resource);
  set(web_view_table, slot("AddWebResourceRequestedFilter"), &view_add_filter);
  set(web_view_table, slot("add_WindowCloseRequested"), &view_add_close);
  set(web_view_table, slot("add_ProcessFailed"), &view_add_process_failed);
  set(web_view_table, slot("remove_ContentLoading"),
      &view_remove_handler<&Handlers::content_loading>);
  set(web_view_table, slot("remove_WebMessageReceived"),
      &view_remove_handler<&Handlers::web_message>);
  set(web_view_table, slot("remove_NewWindowRequested"),
      &view_remove_handler<&Handlers::new_window>);
  set(web_view_table, slot("remove_WebResourceRequested"),
      &view_remove_handler<&Handlers::resource>);
  set(web_view_table, slot("remove_WindowCloseRequested"), &view_remove_handler<&Handlers::close>);
  set(web_view_table, slot("remove_ProcessFailed"),
      &view_remove_handler<&Handlers::process_failed>);
  set(web_view_table, slot_of("ICoreWebView2_11", "add_ContextMenuRequested"),
      &view_add_context_menu);
  set(web_view_table, slot_of("ICoreWebView2_11", "remove_ContextMenuRequested"),
      &view_remove_handler<&Handlers::context_menu>);
  set(web_view_table,
      slot_of("ICoreWebView2_22", "AddWebResourceRequestedFilterWithRequestSourceKinds"),
      &view_add_filter_for_sources);
}

// ---- The controller ------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE controller_put_visible(Object*, BOOL visible) {
  note("ICoreWebView2Controller.put_IsVisible", std::to_string(visible));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_bounds(Object*, RECT bounds) {
  // Recorded as the edges left, top, right and bottom, not as a size.
  note("ICoreWebView2Controller.put_Bounds",
       std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
           std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
  if (state.engine_window != nullptr) {
    // MoveWindow wants a width and a height: edges 10, 20, 810, 620 give a window at 10, 20 that
    // is 800 wide and 600 high.
    MoveWindow(state.engine_window, bounds.left, bounds.top, bounds.right - bounds.left,
               bounds.bottom - bounds.top, FALSE);
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_notify_moved(Object*) {
  note("ICoreWebView2Controller.NotifyParentWindowPositionChanged");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_move_focus(Object*, INT32 reason) {
  note("ICoreWebView2Controller.MoveFocus", std::to_string(reason));
  // Takes the real keyboard focus, so the program's windows receive the focus messages they would
  // get with the engine. Without a window the request is only recorded.
  if (state.engine_window != nullptr) SetFocus(state.engine_window);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_add_move_focus(Object*, IUnknown* handler, INT64* token) {
  note("ICoreWebView2Controller.add_MoveFocusRequested");
  if (handler == nullptr || token == nullptr) return E_POINTER;
  handler->AddRef();
  if (state.handlers.move_focus != nullptr) state.handlers.move_focus->Release();
  state.handlers.move_focus = handler;
  *token = 0x4d46;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_remove_move_focus(Object*, INT64 token) {
  // The right token leaves the bare method name in the record. A wrong one is marked there, and
  // the handler is let go in either case.
  note("ICoreWebView2Controller.remove_MoveFocusRequested", token == 0x4d46 ? "" : "unknown token");
  if (state.handlers.move_focus != nullptr) state.handlers.move_focus->Release();
  state.handlers.move_focus = nullptr;
  return S_OK;
}
// Ends the view in a fixed order: held scripts fail, the engine's window goes, and the exit of the
// browser process is queued. The failed completions reach the program while Close is still
// running.
HRESULT STDMETHODCALLTYPE controller_close(Object*) {
  note("ICoreWebView2Controller.Close");
  // The view's page goes with it; what it held back fails.
  complete_held_scripts(E_ABORT);
  // The window may be gone already, because destroying the host window destroys its children
  // first.
  if (state.engine_window != nullptr && IsWindow(state.engine_window)) {
    DestroyWindow(state.engine_window);
  }
  // Its one view gone, the browser process ends a little later.
  if (Object* environment = std::exchange(controller_environment, nullptr)) {
    // Queued so that Close returns before the event comes. The exchange above has emptied the
    // variable, so a second Close raises no second exit.
    later([environment] { raise_environment_event(environment, "BrowserProcessExited"); });
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_web_view(Object*, IUnknown** value) {
  object_add_ref(state.web_view);
  *value = as_unknown(state.web_view);
  return S_OK;
}

std::vector<void*> controller_table;

void make_controller_table() {
  controller_table = make_vtable<engine_abi::controller_slots>();
  auto slot = [](std::string_view method) consteval {
    return slot_of("ICoreWebView2Controller", method);
  };
  set(controller_table, slot("put_IsVisible"), &controller_put_visible);
  set(controller_table, slot("put_Bounds"), &controller_put_bounds);
  set(controller_table, slot("NotifyParentWindowPositionChanged"), &controller_notify_moved);
  set(controller_table, slot("Close"), &controller_close);
  set(controller_table, slot("MoveFocus"), &controller_move_focus);
  set(controller_table, slot("add_MoveFocusRequested"), &controller_add_move_focus);
  set(controller_table, slot("remove_MoveFocusRequested"), &controller_remove_move_focus);
  set(controller_table, slot("get_CoreWebView2"), &controller_web_view);
}

// Holds no values: the setters only record what they are given, and the log is where a test checks
// them.
struct ControllerOptions : Object {};
HRESULT STDMETHODCALLTYPE options_put_private(ControllerOptions*, BOOL enabled) {
  note("ICoreWebView2ControllerOptions.put_IsInPrivateModeEnabled", std::to_string(enabled));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE options_put_profile(ControllerOptions*, LPCWSTR name) {
  note("ICoreWebView2ControllerOptions.put_ProfileName", utf8(name));
  return S_OK;
}
std::vector<void*> controller_options_table;

// ---- The engine's own window and drop target -------------------------------------------

LRESULT CALLBACK engine_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Runs for both ways the window can end, by Close or along with its parent, so the state of the
  // drop target is recorded each time. OLE keeps a registered target as a property of the window,
  // which is still there to be read at this point.
  if (message == WM_DESTROY) {
    // OLE holds a target that is still registered now for good.
    note("drop target at destruction",
         GetPropW(window, L"OleDropTargetInterface") != nullptr ? "registered" : "none");
    note("engine window destroyed");
    // Only the current window clears the pointer. One left from an earlier set-up may be destroyed
    // after the next was created, and must not take that one out of use.
    if (window == state.engine_window) state.engine_window = nullptr;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void make_engine_window(HWND parent) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &engine_window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"OndravaEngineDoubleView";
  // From the second controller on the class exists already and this call fails, which does no
  // harm: the window is created by the class name.
  RegisterClassW(&window_class);
  RECT client{};
  // The client area starts at 0, 0, so its right and bottom edges serve as the width and height of
  // a child that fills it.
  GetClientRect(parent, &client);
  state.engine_window =
      CreateWindowExW(0, window_class.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                      client.bottom, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  state.engine_drop_target = new EngineDropTarget();
  // The number after "register=" is the result of RegisterDragDrop, 0 for success. It needs
  // OleInitialize on this thread, so a program that left that out shows another number here.
  note("engine window",
       std::string(state.engine_window != nullptr ? "created" : "failed") + " register=" +
           std::to_string(RegisterDragDrop(state.engine_window, state.engine_drop_target)));
}

void drop_files(const std::string& x, const std::string& y, const std::string& path, bool drop) {
  drop_files_on(state.engine_window, state.engine_drop_target, x, y, path, drop);
}

// ---- Commands from the test ------------------------------------------------------------

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char byte : bytes) {
    // A char may be negative, and shifting it would then give an index outside the digits. As an
    // unsigned byte, 0xC3 gives 12 and 3, which is "c3".
    const auto c = static_cast<unsigned char>(byte);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

void run_command(const std::string& line) {
  // A command is taken only with the right number of fields, and "dpi" and "endsession" also need
  // an engine window. Otherwise it falls through to "unknown command", but is still marked as
  // done, so a waiting test goes on.
  const auto field = fields(line);
  const std::string& command = field[0];
  if (command == "message" && field.size() == 3) {
    auto* args = make_object<MessageArgs>(message_table, "WebMessageReceivedEventArgs",
                                          {"ICoreWebView2WebMessageReceivedEventArgs"});
    args->source = wide(field[1]);
    args->text = wide(field[2]);
    raise(state.handlers.web_message, args);
    // The event has been handled by now, as Invoke returned. The double lets go of its arguments,
    // so a handler that wants them for longer must have taken a reference.
    object_release(args);
  } else if (command == "load" && field.size() == 2) {
    // Starts at once and without a Navigate entry, as when the page itself moves on to another
    // address.
    start_document(field[1]);
  } else if (command == "resource" && field.size() == 2) {
    auto* request = make_object<Request>(request_table, "WebResourceRequest",
                                         {"ICoreWebView2WebResourceRequest"});
    request->uri = wide(field[1]);
    auto* args = make_object<ResourceArgs>(resource_table, "WebResourceRequestedEventArgs",
                                           {"ICoreWebView2WebResourceRequestedEventArgs"});
    args->request = request;
    raise(state.handlers.resource, args);
    // Looked at directly after the handler returned, so a response counts only if it was put
    // during the event.
    if (args->response == nullptr) {
      note("response", "none");
    } else {
      const Response& response = *args->response;
      note("response status", std::to_string(response.status));
      note("response reason", response.reason);
      note("response headers", response.headers);
      // In hexadecimal, because a body may hold any bytes and the record is text: "Hi" is written
      // as 4869.
      note("response body", hex(response.body));
      // Gives back the reference that put_Response took for the arguments.
      object_release(args->response);
    }
    object_release(args);
    object_release(request);
  } else if (command == "newwindow" && field.size() == 2) {
    auto* args = make_object<NewWindowArgs>(new_window_table, "NewWindowRequestedEventArgs",
                                            {"ICoreWebView2NewWindowRequestedEventArgs"});
    args->uri = wide(field[1]);
    raise(state.handlers.new_window, args);
    // Two facts in one entry: "1 a web view" appears only at put_NewWindow, while here "1 no
    // window" means handled without giving the engine a window.
    note("new window handled",
         std::to_string(args->handled) + (args->window == nullptr ? " no window" : " a window"));
    object_release(args);
  } else if (command == "contextmenu") {
    auto* args = make_object<ContextMenuArgs>(context_menu_table, "ContextMenuRequestedEventArgs",
                                              {"ICoreWebView2ContextMenuRequestedEventArgs"});
    args->items = make_menu_list();
    // The arguments own the list, so releasing them below frees the menu unless the handler kept a
    // part of it.
    args->on_destroy = [args] { object_release(args->items); };
    for (std::size_t at = 1; at < field.size(); ++at)
      args->items->entries.push_back(make_menu_entry(field[at]));
    raise(state.handlers.context_menu, args);
    // Described after the handler ran, so it shows what the handler left. A command without
    // entries, or a menu that was emptied, leaves the bare key "context menu".
    note("context menu", describe(args->items));
    object_release(args);
  } else if (command == "close") {
    if (state.handlers.close == nullptr) {
      note("no handler");
    } else {
      // This event has no arguments of its own, so a typed null takes their place in the call.
      call_slot<HRESULT>(state.handlers.close, 3, as_unknown(state.web_view),
                         static_cast<IUnknown*>(nullptr));
    }
  } else if (command == "tabout" && field.size() == 2) {
    auto* args = make_object<MoveFocusArgs>(move_focus_table, "MoveFocusRequestedEventArgs",
                                            {"ICoreWebView2MoveFocusRequestedEventArgs"});
    args->reason = std::stoi(field[1]);
    if (state.handlers.move_focus == nullptr) {
      note("no handler");
    } else {
      // The sender is the controller here, the object on which this handler was registered.
      call_slot<HRESULT>(state.handlers.move_focus, 3, as_unknown(state.controller),
                         as_unknown(args));
    }
    note("move focus handled", std::to_string(args->handled));
    object_release(args);
  } else if (command == "drop" && field.size() == 4) {
    drop_files(field[1], field[2], field[3], true);
  } else if (command == "dragleave" && field.size() == 2) {
    drop_files("10", "10", field[1], false);
  } else if (command == "dpi" && field.size() == 2 && state.engine_window != nullptr) {
    // As the system tells a window that moved to a monitor of another scale.
    HWND top = GetAncestor(state.engine_window, GA_ROOT);
    // The window's present rectangle is offered as the new one, so a program that follows the
    // suggestion keeps its place and size and only the scale changes.
    RECT suggested{};
    GetWindowRect(top, &suggested);
    const auto dpi = static_cast<WORD>(std::stoi(field[1]));
    // Both halves of the parameter carry the same value, for the horizontal and vertical DPI: "dpi
    // 144" stands for a scale of 150 percent, as 96 is 100. SendMessageW returns once the program
    // has dealt with it.
    SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  } else if (command == "fail" && (field.size() == 2 || field.size() == 3)) {
    const int kind = std::stoi(field[1]);
    auto* args = make_object<ProcessFailedArgs>(failed_table, "ProcessFailedEventArgs",
                                                {"ICoreWebView2ProcessFailedEventArgs"});
    // The table has the slot for the reason in either case; adding the interface here is what lets
    // QueryInterface find it. Without a reason the program meets an engine that knows only the
    // first version.
    if (field.size() == 3) {
      args->interfaces.push_back(
          guid(engine_abi::iid_of_runtime("ICoreWebView2ProcessFailedEventArgs2")));
    }
    args->kind = kind;
    args->reason = field.size() == 3 ? std::stoi(field[2]) : 0;
    // Set before the event, so a script that the program runs in its ProcessFailed handler is held
    // back as well.
    if (kind == 2) state.hung = true;
    // The page's process is gone with the renderer, or with the browser.
    if (kind == 0 || kind == 1) complete_held_scripts(E_ABORT);
    // For kinds 0 and 1 the held scripts have failed by now, so the program learns of them before
    // it hears of the process.
    raise(state.handlers.process_failed, args);
    object_release(args);
  } else if (command == "answer") {
    complete_held_scripts(S_OK);
  } else if (command == "endsession" && state.engine_window != nullptr) {
    HWND top = GetAncestor(state.engine_window, GA_ROOT);
    // The answer is recorded but not acted on: WM_ENDSESSION follows with TRUE even if the program
    // refused.
    note("WM_QUERYENDSESSION answered",
         std::to_string(SendMessageW(top, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF)));
    SendMessageW(top, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    // Shows that the program came back from the message. If it ends its process inside the
    // handler, this line and "done endsession" are missing.
    note("WM_ENDSESSION returned");
  } else if (command == "newversion") {
    raise_environment_event(state.environment, "NewBrowserVersionAvailable");
  } else {
    note("unknown command", line);
  }
  // Written for unknown commands too. It comes after everything the command recorded while it ran,
  // but work it left to later() may still follow.
  note("done " + command);
}

void CALLBACK poll_commands(HWND, UINT, UINT_PTR, DWORD) {
  // Read afresh at each turn, so lines appended since are seen. The counter moves on before the
  // command runs; if the command pumps messages and this timer fires again, that turn takes the
  // next line and does not repeat this one.
  const std::vector<std::string> lines = control_lines(L"ONDRAVA_ENGINE_DOUBLE_CONTROL");
  // One command per turn: each may pump messages of its own.
  if (state.commands_done < lines.size()) run_command(lines[state.commands_done++]);
}

// ---- The environment ------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE environment_create_response(Object*, IStream* content, int status,
                                                      LPCWSTR reason, LPCWSTR headers,
                                                      IUnknown** value) {
  note("ICoreWebView2Environment.CreateWebResourceResponse", std::to_string(status));
  auto* response = make_object<Response>(response_table, "WebResourceResponse",
                                         {"ICoreWebView2WebResourceResponse"});
  response->status = status;
  response->reason = utf8(reason);
  response->headers = utf8(headers);
  if (content != nullptr) {
    LARGE_INTEGER zero{};
    // The program may have left the stream at its end after writing, so reading starts from the
    // beginning.
    content->Seek(zero, STREAM_SEEK_SET, nullptr);
    char buffer[4096];
    ULONG read = 0;
    // Ends on a failure or on zero bytes, since reading at the end of a stream may still count as
    // success. A body of 10000 bytes arrives as 4096, 4096 and 1808, followed by an empty read.
    // Without a stream the body stays empty.
    while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) {
      response->body.append(buffer, read);
    }
  }
  *value = as_unknown(response);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE environment_create_options(Object*, IUnknown** value) {
  note("ICoreWebView2Environment10.CreateCoreWebView2ControllerOptions");
  *value = as_unknown(make_object<ControllerOptions>(controller_options_table, "ControllerOptions",
                                                     {"ICoreWebView2ControllerOptions"}));
  return S_OK;
}

std::string window_class(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return utf8(name);
}

HRESULT STDMETHODCALLTYPE environment_create_controller(Object* self, HWND parent,
                                                        IUnknown* options, IUnknown* handler) {
  note("ICoreWebView2Environment10.CreateCoreWebView2ControllerWithOptions",
       "parent=" + window_class(parent) + " options=" + (options != nullptr ? "given" : "null"));
  // Tested after the call was recorded. Only these two faults are answered directly; the outcomes
  // a test selects arrive through the handler.
  if (handler == nullptr || !IsWindow(parent)) return E_INVALIDARG;
  make_engine_window(parent);
  // Remembered for Close, which raises BrowserProcessExited on this environment and not on one
  // created since.
  controller_environment = self;
  state.settings = make_object<Object>(
      settings_table, "Settings",
      {"ICoreWebView2Settings", "ICoreWebView2Settings2", "ICoreWebView2Settings3",
       "ICoreWebView2Settings4", "ICoreWebView2Settings5", "ICoreWebView2Settings6",
       "ICoreWebView2Settings7", "ICoreWebView2Settings8", "ICoreWebView2Settings9"});
  // With "version-10" the object does not list the later interfaces, so asking for them fails
  // although the table has their functions. The program then has to manage with the first
  // interface.
  state.web_view =
      variable(L"ONDRAVA_ENGINE_DOUBLE_OUTCOME") == L"version-10"
          ? make_object<Object>(web_view_table, "WebView", {"ICoreWebView2"})
          : make_object<Object>(web_view_table, "WebView",
                                {"ICoreWebView2", "ICoreWebView2_11", "ICoreWebView2_22"});
  state.controller =
      make_object<Object>(controller_table, "Controller", {"ICoreWebView2Controller"});
  state.controller->on_destroy = [] { note("controller released"); };
  handler->AddRef();
  if (variable(L"ONDRAVA_ENGINE_DOUBLE_OUTCOME") == L"controller-error") {
    // The engine's window and the objects exist by now; the failure concerns only the completion,
    // which brings E_ACCESSDENIED and no controller.
    later([handler] {
      call_slot<HRESULT>(handler, 3, static_cast<HRESULT>(E_ACCESSDENIED),
                         static_cast<IUnknown*>(nullptr));
      handler->Release();
      note("controller completion", "error");
    });
    // Leaves before the poll below is started, so commands are not read until some controller was
    // created with success.
    return S_OK;
  }
  later([handler] {
    call_slot<HRESULT>(handler, 3, static_cast<HRESULT>(S_OK), as_unknown(state.controller));
    handler->Release();
    // Recorded after the handler returned, so whatever the program set up inside its completion
    // stands before this line.
    note("controller completion", "success");
  });
  // One poll for every controller: the commands go on across set-ups.
  static const UINT_PTR polling = SetTimer(nullptr, 0, 25, &poll_commands);
  (void)polling;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE environment_create_controller_old(Object*, HWND, IUnknown*) {
  // Refused, so a program that still uses this method gets no controller from the double; the
  // options method of the tenth version is the one that works.
  note("ICoreWebView2Environment.CreateCoreWebView2Controller");
  return E_NOTIMPL;
}

template <const char* Event>
HRESULT STDMETHODCALLTYPE environment_add_handler(Object* self, IUnknown* handler, INT64* token) {
  // The event is a template argument, so that one body serves both events and the table can hold a
  // plain function for each.
  note(std::string("ICoreWebView2Environment.add_") + Event);
  if (handler == nullptr || token == nullptr) return E_POINTER;
  handler->AddRef();
  *token = ++last_environment_token;
  // The entry owns the reference taken above until environment_remove_handler releases it. Unlike
  // the web view's events, several handlers can be registered side by side.
  environment_handlers.push_back({self, Event, handler, *token});
  return S_OK;
}
template <const char* Event>
HRESULT STDMETHODCALLTYPE environment_remove_handler(Object* self, INT64 token) {
  for (auto entry = environment_handlers.begin(); entry != environment_handlers.end(); ++entry) {
    // All three must agree, so neither a token used on another environment nor one given for the
    // other event removes anything.
    if (entry->environment == self && entry->event == Event && entry->token == token) {
      note(std::string("ICoreWebView2Environment.remove_") + Event, "removed");
      entry->handler->Release();
      // Erasing makes the iterator invalid, so the function returns right after it instead of
      // going on with the loop.
      environment_handlers.erase(entry);
      return S_OK;
    }
  }
  // An unknown token is still answered with S_OK; only the record tells.
  note(std::string("ICoreWebView2Environment.remove_") + Event, "none");
  return S_OK;
}
// A string literal cannot be a template argument, but an array with a name can, so the two event
// names are kept as arrays.
constexpr char new_version_event[] = "NewBrowserVersionAvailable";
constexpr char process_exited_event[] = "BrowserProcessExited";

std::vector<void*> environment_table;

void make_tables() {
  static bool made = false;
  // The tables are built once and shared by all environments after the first. They must be filled
  // before the first object is made from them, which is why complete calls this ahead of
  // make_object.
  if (made) return;
  made = true;
  make_argument_tables();
  make_settings_table();
  make_web_view_table();
  make_controller_table();
  controller_options_table = make_vtable<7>();
  set(controller_options_table, slot_of("ICoreWebView2ControllerOptions", "put_ProfileName"),
      &options_put_profile);
  set(controller_options_table,
      slot_of("ICoreWebView2ControllerOptions", "put_IsInPrivateModeEnabled"),
      &options_put_private);
  // One table for all versions of the environment, since each continues the slots of the one
  // before.
  environment_table = make_vtable<engine_abi::environment_slots>();
  set(environment_table, slot_of("ICoreWebView2Environment", "CreateCoreWebView2Controller"),
      &environment_create_controller_old);
  set(environment_table, slot_of("ICoreWebView2Environment", "CreateWebResourceResponse"),
      &environment_create_response);
  set(environment_table,
      slot_of("ICoreWebView2Environment10", "CreateCoreWebView2ControllerOptions"),
      &environment_create_options);
  set(environment_table,
      slot_of("ICoreWebView2Environment10", "CreateCoreWebView2ControllerWithOptions"),
      &environment_create_controller);
  set(environment_table, slot_of("ICoreWebView2Environment", "add_NewBrowserVersionAvailable"),
      &environment_add_handler<new_version_event>);
  set(environment_table, slot_of("ICoreWebView2Environment", "remove_NewBrowserVersionAvailable"),
      &environment_remove_handler<new_version_event>);
  set(environment_table, slot_of("ICoreWebView2Environment5", "add_BrowserProcessExited"),
      &environment_add_handler<process_exited_event>);
  set(environment_table, slot_of("ICoreWebView2Environment5", "remove_BrowserProcessExited"),
      &environment_remove_handler<process_exited_event>);
}

// Holds the one request under way, with a reference taken by the entry point and released at the
// end of complete.
IUnknown* pending_handler = nullptr;
HRESULT pending_outcome = S_OK;

void CALLBACK complete(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  IUnknown* handler = pending_handler;
  // Emptied before the handler is called, so that the handler may ask for another environment
  // without its request being lost when this one ends.
  pending_handler = nullptr;
  if (handler == nullptr) return;
  constexpr int invoke =
      slot_of("ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", "Invoke");
  if (SUCCEEDED(pending_outcome)) {
    make_tables();
    state.environment = make_object<Object>(
        environment_table, "Environment",
        {"ICoreWebView2Environment", "ICoreWebView2Environment2", "ICoreWebView2Environment3",
         "ICoreWebView2Environment4", "ICoreWebView2Environment5", "ICoreWebView2Environment6",
         "ICoreWebView2Environment7", "ICoreWebView2Environment8", "ICoreWebView2Environment9",
         "ICoreWebView2Environment10"});
    note("environment", std::to_string(++state.environments));
    call_slot<HRESULT>(handler, invoke, static_cast<HRESULT>(S_OK), as_unknown(state.environment));
    // Drops the double's own reference. From here the program's references keep the environment
    // alive, so the handler must have taken one if it wants to go on using it.
    object_release(state.environment);
    note("completion", "success");
  } else {
    call_slot<HRESULT>(handler, invoke, pending_outcome, static_cast<IUnknown*>(nullptr));
    note("completion", "error");
  }
  handler->Release();
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(BOOL check_running_instance, int runtime_kind,
                                                LPCWSTR profile_folder, IUnknown* options,
                                                IUnknown* handler) {
  // Finds the module by the address of this function, which gives this library's path and not the
  // program's. The other flag leaves the reference count alone, so there is nothing to free.
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&CreateWebViewEnvironmentWithOptionsInternal), &self);
  wchar_t library[MAX_PATH] = {};
  GetModuleFileNameW(self, library, MAX_PATH);
  note("library", utf8(library));
  // The caller's windows with a title bar at this moment (titles, "|" between,
  // or "none"), so that a test sees whether the environment was asked for
  // before them.
  std::wstring titled;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM found) -> BOOL {
        // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. The comparison asks for both;
        // a test for any bit would also count windows that have only a border. Returning TRUE goes
        // on to the next window.
        if ((GetWindowLongW(window, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) return TRUE;
        wchar_t title[128] = {};
        GetWindowTextW(window, title, 128);
        // A function without captures can be passed to Windows, so the list travels through the
        // extra parameter. Two windows called Main and Settings give "Main|Settings".
        auto& list = *reinterpret_cast<std::wstring*>(found);
        if (!list.empty()) list += L"|";
        list += title;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&titled));
  note("windows_at_environment", titled.empty() ? std::string("none") : utf8(titled.c_str()));
  note("check_running_instance", std::to_string(check_running_instance));
  note("runtime_kind", std::to_string(runtime_kind));
  note("profile_folder", utf8(profile_folder));
  if (options != nullptr) {
    // The options are read only during this call and not kept. Each version of the interface is
    // asked for separately, and one that is not offered leaves its lines out of the record. The
    // reference that comes with each is released after use.
    if (IUnknown* first = query(options, "ICoreWebView2EnvironmentOptions")) {
      auto slot = [](std::string_view method) consteval {
        return slot_of("ICoreWebView2EnvironmentOptions", method);
      };
      note("AdditionalBrowserArguments",
           text_option(first, slot_of("ICoreWebView2EnvironmentOptions",
                                      "get_AdditionalBrowserArguments")));
      note("Language", text_option(first, slot("get_Language")));
      note("TargetCompatibleBrowserVersion",
           text_option(first, slot("get_TargetCompatibleBrowserVersion")));
      // Starts at a value that neither TRUE nor FALSE has, so a getter that never writes its
      // result is recorded as -1 and not mistaken for a setting.
      BOOL single_sign_on = -1;
      call_slot<HRESULT>(first, slot("get_AllowSingleSignOnUsingOSPrimaryAccount"),
                         &single_sign_on);
      note("AllowSingleSignOnUsingOSPrimaryAccount", std::to_string(single_sign_on));
      first->Release();
    }
    if (IUnknown* sixth = query(options, "ICoreWebView2EnvironmentOptions6")) {
      BOOL enabled = -1;
      call_slot<HRESULT>(
          sixth, slot_of("ICoreWebView2EnvironmentOptions6", "get_AreBrowserExtensionsEnabled"),
          &enabled);
      note("AreBrowserExtensionsEnabled", std::to_string(enabled));
      sixth->Release();
    }
    if (IUnknown* eighth = query(options, "ICoreWebView2EnvironmentOptions8")) {
      // The same marker as above: -1 in the record means that the getter wrote nothing.
      INT32 style = -1;
      call_slot<HRESULT>(eighth, slot_of("ICoreWebView2EnvironmentOptions8", "get_ScrollBarStyle"),
                         &style);
      note("ScrollBarStyle", std::to_string(style));
      eighth->Release();
    }
  }
  // Tested last, so a call without a handler still leaves its arguments in the record.
  if (handler == nullptr) return E_POINTER;
  handler->AddRef();
  pending_handler = handler;
  // Settled now, even if the variable changes before the timer fires. A failure is not returned
  // from here: the caller gets S_OK and the handler the error, after 20 milliseconds plus the
  // delay, so 520 with a delay of 500.
  pending_outcome = variable(L"ONDRAVA_ENGINE_DOUBLE_OUTCOME") == L"error" ? E_ACCESSDENIED : S_OK;
  // Completion comes later, through the caller's message queue.
  if (SetTimer(nullptr, 0, 20 + held_back(), &complete) == 0)
    return HRESULT_FROM_WIN32(GetLastError());
  return S_OK;
}
