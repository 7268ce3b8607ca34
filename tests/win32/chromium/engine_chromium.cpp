// A stand-in for the web engine's library, EmbeddedBrowserWebView.dll, that
// carries the program's calls out on a real headless Chromium. It serves the
// engine's binary interface with objects built from engine_slots.hpp (as the
// recording double does) and turns each call into a request to the relay
// (relay.py), which drives Chromium through its DevTools protocol; the relay's
// answers and events come back on a reader thread and are handed to the
// thread that created the environment, where completion and event handlers
// run in arrival order, as the engine's do. Wire protocol: one JSON object
// per line over TCP, described in README.md beside this file.
//
//   ONDRAVA_ENGINE_RELAY         127.0.0.1:<port> of the relay
//   ONDRAVA_ENGINE_CHROMIUM      the Chromium binary (Unix path; "" for PATH)
//   ONDRAVA_ENGINE_DEVTOOLS_FILE where the relay writes the page's DevTools
//                                address (a Windows or Unix path)
//   ONDRAVA_ENGINE_LOG           a record of what the stand-in did (UTF-8
//                                lines, appended), for tests
//   ONDRAVA_ENGINE_CONTROL       a file of commands polled from the UI
//                                thread, one per line, fields separated by tabs:
//     drop <x> <y> <path>        files dropped at client point x, y of the
//                                engine's window, through the drop target
//                                registered on it
//     dragleave <path>           files dragged in and out again
//     tabout <reason>            MoveFocusRequested, as the engine raises it
//                                when Tab (1) or Shift+Tab (2) leaves the
//                                page; "move focus handled=" records the answer
//   Each command is recorded as "done <command>" once handled.
// clang-format off
#include <winsock2.h>  // before windows.h, which would bring the old one
#include <windows.h>
#include <ws2tcpip.h>
// clang-format on
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "../engine_objects.hpp"
#include "../engine_slots.hpp"

using engine_abi::slot_of;
using nlohmann::json;

namespace engine_objects {

// Appends one record to the log, as the bare key or as key=value. The file is opened, written and
// closed on each call, so records made just before end_session terminates the process are already
// handed to the system. An unset log variable or a file that cannot be opened drops the record
// without telling the caller.
void note(const std::string& key, const std::string& value) {
  const std::wstring path = variable(L"ONDRAVA_ENGINE_LOG");
  if (path.empty()) return;
  // Append access without general write access makes the write land at the end of the file, and
  // the sharing flags let a test read the log while the program runs. OPEN_ALWAYS creates the file
  // for the first record.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string line = key;
  if (!value.empty()) line += "=" + value;
  // A record must stay on one line for whoever reads the log by lines, so each line break in a key
  // or value becomes a space: "a\nb" is written as "a b".
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += "\n";
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace engine_objects

namespace {

using namespace engine_objects;

// ---- Text ---------------------------------------------------------------------------

std::string base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The output has four digits for each started group of three bytes: 1 byte reserves 4, 4 bytes
  // reserve (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Three bytes form one 24-bit number that is read as four 6-bit digits: "Man" is 0x4D616E,
  // digits 19, 22, 5 and 46, so "TWFu". The test adds to i instead of subtracting from the size,
  // which is unsigned and would wrap for inputs of 0 or 1 byte.
  for (; i + 2 < bytes.size(); i += 3) {
    const auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                   static_cast<unsigned char>(bytes[i + 2]);
    out += digits[n >> 18];
    out += digits[(n >> 12) & 63];
    out += digits[(n >> 6) & 63];
    out += digits[n & 63];
  }
  // One byte is left over: its 8 bits fill two digits, the second padded with zero bits. "M" is
  // 0x4D0000, digits 19 and 16, which gives "TQ==".
  if (i + 1 == bytes.size()) {
    const auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    out += digits[n >> 18];
    out += digits[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes are left over: 16 bits fill three digits. "Ma" is 0x4D6100, digits 19, 22 and 4,
    // which gives "TWE=".
    const auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += digits[n >> 18];
    out += digits[(n >> 12) & 63];
    out += digits[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// The Unix path Wine maps a Windows path to; the text itself outside Wine.
std::string unix_path(const std::wstring& path) {
  // An empty path stays empty, so an unset DevTools file variable reaches the relay as "" and not
  // as some mapped directory.
  if (path.empty()) return {};
  using UnixName = char*(CDECL*)(LPCWSTR);
  // Only Wine's kernel32 exports this function, so it is looked up at run time; linking to it
  // would keep the library from loading on Windows.
  auto to_unix = reinterpret_cast<UnixName>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (to_unix == nullptr) return utf8(path.c_str());
  char* name = to_unix(path.c_str());
  if (name == nullptr) return {};
  // The name is allocated on the process heap and belongs to the caller, so it is copied before
  // being freed with HeapFree.
  std::string result = name;
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// A missing key and a value of another type both read as the empty string, so a malformed message
// from the relay does not raise a JSON exception inside a window procedure.
std::string text_of(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Text for the program, as the engine hands it over: UTF-16 code units. Page
// text may hold unpaired surrogates, which UTF-8 lines cannot; the relay sends
// such a string as {"utf16": [unit, ...]} (README.md, "Wire protocol").
std::wstring wide_of(const json& object, const char* key) {
  // A plain JSON string is converted from UTF-8. The utf16 form is taken unit by unit, which keeps
  // a lone surrogate: {"utf16": [55357]} becomes the single unit 0xD83D.
  const auto found = object.find(key);
  if (found == object.end()) return {};
  if (found->is_string()) return wide(found->get<std::string>());
  // A value that is neither a string nor an object has no members to search, so the end iterator
  // stands in and the next test returns the empty text.
  const auto units = found->is_object() ? found->find("utf16") : found->end();
  if (units == found->end() || !units->is_array()) return {};
  std::wstring text;
  text.reserve(units->size());
  for (const json& unit : *units) {
    // One unit that is negative, fractional or above 0xFFFF discards the whole text; skipping it
    // would hand the program a string that differs from the page's.
    if (!unit.is_number_unsigned() || unit.get<std::uint64_t>() > 0xFFFF) return {};
    text.push_back(static_cast<wchar_t>(unit.get<std::uint64_t>()));
  }
  return text;
}

// Only a JSON true counts: a missing key, the number 1 and the string "true" all read as false.
bool flag_of(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// A missing or non-numeric value reads as 0, so an event without a navigation id carries id 0. A
// fractional number is cut to its integer part.
std::int64_t number_of(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_number() ? found->get<std::int64_t>() : 0;
}

// The HRESULT of an answer: S_OK, or the relay's (an int, signed or not).
HRESULT outcome(const json& answer) {
  // The ok flag decides first; an hresult beside a true ok is ignored.
  if (flag_of(answer, "ok")) return S_OK;
  const auto found = answer.find("hresult");
  if (found == answer.end() || !found->is_number_integer()) return E_FAIL;
  // Going through 32 unsigned bits makes both spellings of a code equal: 2147942405 and
  // -2147024891 are each 0x80070005. A direct conversion of the larger one would not fit an
  // HRESULT.
  const auto code = static_cast<std::uint32_t>(found->get<std::int64_t>());
  return static_cast<HRESULT>(code);
}

// ---- The relay connection -------------------------------------------------------------

constexpr UINT line_message = WM_APP + 1;     // lparam: std::string*, one line
constexpr UINT dropped_message = WM_APP + 2;  // the connection ended
constexpr UINT task_message = WM_APP + 3;     // lparam: std::function<void()>*
// 64 MiB, the limit on an unfinished line held in memory. read_lines gives the connection up when
// the part after the last line break grows past it.
constexpr std::size_t longest_line = std::size_t{64} << 20;

using Answered = std::function<void(const json& answer)>;

// State of the one connection. The UI thread owns the fields; the reader thread gets the socket as
// its parameter and reads just the window handle when it starts, so no lock is needed as long as
// requests are sent from the UI thread.
struct Relay {
  SOCKET socket = INVALID_SOCKET;
  HWND window = nullptr;  // message-only, owned by the UI thread
  HANDLE reader = nullptr;
  // Ids start at 1 and go on counting across environments. Id 0 is therefore free for the kill
  // line that end_session writes by hand.
  std::int64_t next_id = 1;
  // Callbacks of requests sent and not yet answered, by request id. An entry leaves the map before
  // its callback runs, through dispatch or connection_lost.
  std::map<std::int64_t, Answered> waiting;
  // Set when the host closes the controller or the browser fails to start. While it is set,
  // request() refuses to send and handle_event raises nothing; the next environment clears it once
  // the socket is gone.
  bool closing = false;
};

Relay relay;

void dispatch(const std::string& line);
void connection_lost();

// Runs on the reader thread. It cuts the byte stream into lines and posts each to the relay
// window, so parsing and handlers run on the UI thread. Bytes after the last line break are
// dropped when the connection ends.
DWORD WINAPI read_lines(void* parameter) {
  // The socket comes by value, so connection_lost can reset relay.socket without changing what
  // this thread reads from.
  const auto socket = reinterpret_cast<SOCKET>(parameter);
  HWND window = relay.window;
  std::string pending;
  std::vector<char> buffer(std::size_t{1} << 16);
  for (;;) {
    const int got = recv(socket, buffer.data(), static_cast<int>(buffer.size()), 0);
    // Zero is an orderly end by the relay and a negative result is an error; both finish the
    // thread through the same dropped message.
    if (got <= 0) break;
    // Only the new bytes are searched: a long line costs no more than its length.
    std::size_t searched = pending.size();
    pending.append(buffer.data(), static_cast<std::size_t>(got));
    std::size_t start = 0;
    // One read may complete several lines or none. With "ab" pending and "c\nd" arriving, the
    // search starts at 2, finds the break at 3, posts "abc" and moves start to 4, so that "d"
    // stays pending.
    for (std::size_t end; (end = pending.find('\n', searched)) != std::string::npos;
         start = searched = end + 1) {
      auto* line = new std::string(pending, start, end - start);
      // The message carries ownership of the string: relay_window_procedure frees it on arrival.
      // If the post fails nobody else will see the pointer, so it is freed here.
      if (!PostMessageW(window, line_message, 0, reinterpret_cast<LPARAM>(line))) delete line;
    }
    // The finished lines are cut off in one step after the loop, so the remaining text is moved
    // once per read and not once per line.
    pending.erase(0, start);
    if (pending.size() > longest_line) break;
  }
  // Posted messages from one thread keep their order, so every line posted before this one is
  // dispatched before connection_lost fails the requests still waiting.
  PostMessageW(window, dropped_message, 0, 0);
  return 0;
}

// Runs on the thread that created the window, whenever that thread pumps messages. That is how
// answers, events and deferred tasks reach the program on its UI thread; while it does not pump,
// none of them is delivered.
LRESULT CALLBACK relay_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == line_message) {
    // Takes over the string that read_lines allocated, so it is freed also when a handler called
    // from dispatch throws or runs a message loop of its own.
    std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(lparam));
    dispatch(*line);
    return 0;
  }
  if (message == dropped_message) {
    connection_lost();
    return 0;
  }
  if (message == task_message) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Runs `task` later on the UI thread, after what is already queued.
void later(std::function<void()> task) {
  // The task must outlive this call, so it moves to the heap and its address travels in the
  // message; the window procedure runs it and deletes it. A failed post deletes it without running
  // it.
  auto* queued = new std::function<void()>(std::move(task));
  if (!PostMessageW(relay.window, task_message, 0, reinterpret_cast<LPARAM>(queued))) delete queued;
}

// The window is made once and kept for later environments, so their callbacks run on the thread
// that asked for the first one. HWND_MESSAGE makes it message-only: it is not shown, enumerated or
// sent broadcasts.
bool make_relay_window() {
  if (relay.window != nullptr) return true;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &relay_window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"OndravaEngineRelay";
  RegisterClassW(&window_class);
  relay.window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
  return relay.window != nullptr;
}

HRESULT connect_relay() {
  const std::string address = utf8(variable(L"ONDRAVA_ENGINE_RELAY").c_str());
  // The last colon separates the port, so a host that has colons itself still splits properly:
  // "::1:5000" gives host "::1" and port "5000".
  const std::size_t colon = address.rfind(':');
  if (address.empty() || colon == std::string::npos)
    return HRESULT_FROM_WIN32(ERROR_ENVVAR_NOT_FOUND);
  WSADATA data{};
  // WSAStartup returns its error code directly; WSAGetLastError cannot be relied on before it has
  // succeeded.
  if (int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0) return HRESULT_FROM_WIN32(error);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string host = address.substr(0, colon);
  const std::string port = address.substr(colon + 1);
  if (int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0)
    return HRESULT_FROM_WIN32(error);
  // The error reported when no address yields even a socket; otherwise the last failed connect
  // replaces it.
  int error = WSAECONNREFUSED;
  // Tries the addresses in the resolver's order and keeps the first that accepts. A socket that
  // fails to connect is closed before the next one is tried.
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    SOCKET socket = ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (socket == INVALID_SOCKET) continue;
    if (connect(socket, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) == 0) {
      relay.socket = socket;
      break;
    }
    error = WSAGetLastError();
    closesocket(socket);
  }
  freeaddrinfo(found);
  if (relay.socket == INVALID_SOCKET) return HRESULT_FROM_WIN32(error);
  // Requests are mostly short lines that the program waits on. Without TCP_NODELAY a short line
  // could be held back until the previous one is acknowledged.
  const BOOL on = TRUE;
  setsockopt(relay.socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  // Started after relay.socket and relay.window are set, because the thread begins to read and
  // post at once.
  relay.reader =
      CreateThread(nullptr, 0, &read_lines, reinterpret_cast<void*>(relay.socket), 0, nullptr);
  if (relay.reader == nullptr) {
    closesocket(relay.socket);
    relay.socket = INVALID_SOCKET;
    return HRESULT_FROM_WIN32(GetLastError());
  }
  return S_OK;
}

// Builds a failure in the shape of a relay answer, so callbacks need one path for both. The code
// is stored as a signed number, 0x800704D4 as -2147023660, and outcome() turns it back into the
// same HRESULT.
json failure(HRESULT result, const std::string& text) {
  return {{"ok", false}, {"hresult", static_cast<std::int64_t>(result)}, {"error", text}};
}

// Sends one request; `answered` runs on the UI thread with the relay's answer
// (or a failure when the request cannot go out or the connection ends).
HRESULT request(const std::string& op, json fields, Answered answered = {}) {
  // A request that cannot be sent is reported by the return value alone: `answered` is then
  // neither stored nor called. Callers that took a reference for the callback must release it
  // themselves on failure.
  if (relay.socket == INVALID_SOCKET || relay.closing)
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  const std::int64_t id = relay.next_id++;
  fields["id"] = id;
  fields["op"] = op;
  // The dump has no indentation and escapes line breaks inside strings, so the only raw line break
  // is the one that ends the request. The replace handler substitutes invalid UTF-8 where the
  // default would throw.
  const std::string line = fields.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  note("request", op);
  // send may accept fewer bytes than it is given, so the loop goes on from where it stopped.
  // Pieces of at most 1 MiB also keep the length within an int.
  for (std::size_t sent = 0; sent < line.size();) {
    const int chunk = static_cast<int>(std::min<std::size_t>(line.size() - sent, 1 << 20));
    const int wrote = send(relay.socket, line.data() + sent, chunk, 0);
    if (wrote <= 0) return HRESULT_FROM_WIN32(WSAGetLastError());
    sent += static_cast<std::size_t>(wrote);
  }
  // Storing the callback after sending loses no answer: answers are looked up from this thread's
  // message queue, which is not served until this function has returned. Without a callback of the
  // caller's, a refusal is still recorded, as "failed <op>".
  relay.waiting.emplace(id, answered ? std::move(answered) : Answered([op](const json& answer) {
                          if (!flag_of(answer, "ok"))
                            note("failed " + op, text_of(answer, "error"));
                        }));
  return S_OK;
}

// ---- Objects of the engine -------------------------------------------------------------

// One registered event handler; `remove_*` takes it back by its token.
enum class Event {
  navigation_starting,
  content_loading,
  source_changed,
  navigation_completed,
  process_failed,
  web_message,
  new_window,
  title_changed,
  resource_requested,
  close_requested,
  certificate_error,
};

// The handler pointer owns one reference, taken on registration and given back on removal. Tokens
// come from one counter for all events of the view.
struct Registration {
  INT64 token = 0;
  Event event{};
  IUnknown* handler = nullptr;
};

// Holds the values the program has put; the getters work out a default for whatever is absent.
struct Settings : Object {
  std::map<int, BOOL> flags;  // by the getter's slot
  // Empty optional means no agent was ever put, which the getter must tell apart from one put as
  // the empty string.
  std::optional<std::wstring> user_agent;
  std::optional<INT32> hidden_pdf_toolbar_items;
};

// State of the one web view and its controller. The interface methods ignore the object they are
// called on and work on this instance, which is why create_controller refuses a second controller.
// A new environment replaces it, except for two counters.
struct View {
  Object* environment = nullptr;
  Object* controller = nullptr;
  Object* web_view = nullptr;
  Settings* settings = nullptr;
  HWND engine_window = nullptr;  // the engine's child of the host window
  IDropTarget* engine_drop_target = nullptr;
  RECT bounds{};
  BOOL visible = TRUE;
  std::wstring source = L"about:blank";
  std::wstring title;
  std::string version;
  std::vector<Registration> registrations;
  // Carried over when the view is replaced, so a token from an earlier view does not match a
  // handler of a later one.
  INT64 next_token = 1;
  // Number of lines of the control file already taken. It survives a new environment, as the file
  // does; starting from 0 would run the old commands again.
  std::size_t commands_done = 0;
  IUnknown* move_focus_handler = nullptr;  // the controller's one
};

View view;

// Handlers of the environments' own events, each with its environment.
struct EnvironmentHandler {
  Object* environment;
  std::string event;
  IUnknown* handler;
  INT64 token;
};
// Kept outside View, so replacing the view for a new environment leaves earlier registrations in
// place; each entry names its environment so that events of one do not reach handlers of another.
std::vector<EnvironmentHandler> environment_handlers;

void raise_environment_event(Object* environment, const std::string& event) {
  // A copy: a handler may remove itself.
  const std::vector<EnvironmentHandler> handlers = environment_handlers;
  int raised = 0;
  for (const EnvironmentHandler& entry : handlers) {
    // Both the environment and the event name must match, as the list is shared by all
    // environments and both of their events.
    if (entry.environment != environment || entry.event != event) continue;
    ++raised;
    invoke(entry.handler, as_unknown(environment), nullptr);
  }
  // Recorded also when nobody listened, as "raised=0", so a test can tell an event without
  // handlers from one that did not happen.
  note(event + " raised", std::to_string(raised));
}

// Invokes every handler of `event`, in the order registered, with the web
// view as sender; a handler removed by an earlier one is still called, as
// the list was taken before.
void raise(Event event, IUnknown* args) {
  // The extra reference keeps a handler alive through its own call: if it removes itself, the
  // registration's reference goes away while it is still running. The separate list also keeps
  // changes to the registrations from disturbing the loop.
  std::vector<IUnknown*> handlers;
  for (const auto& entry : view.registrations) {
    if (entry.event == event) {
      entry.handler->AddRef();
      handlers.push_back(entry.handler);
    }
  }
  for (IUnknown* handler : handlers) {
    invoke(handler, as_unknown(view.web_view), args);
    handler->Release();
  }
}

// Besides raising, this decides whether the relay should hold certificate errors, and whether
// connection_lost builds arguments for ProcessFailed.
bool has_handlers(Event event) {
  for (const auto& entry : view.registrations) {
    if (entry.event == event) return true;
  }
  return false;
}

// ---- Event arguments ----------------------------------------------------------------

struct ArgumentTables {
  std::vector<void*> starting, loading, completed, source, failed, message, new_window, request,
      response, resource, deferral, certificate;
};
// Objects point into these vectors, so the tables are filled once by make_tables and must not be
// resized while an object exists. The address of the response table also serves to recognise
// responses made here.
ArgumentTables tables;

struct NavigationStartingArgs : Object {
  std::wstring uri;
  std::uint64_t navigation = 0;
  BOOL user_initiated = FALSE;
  BOOL redirected = FALSE;
  // Stays FALSE, as starting_put_cancel refuses TRUE and stores nothing; get_Cancel therefore
  // tells a later handler that the navigation goes on.
  BOOL cancel = FALSE;
};
HRESULT STDMETHODCALLTYPE starting_uri(NavigationStartingArgs* self, LPWSTR* value) {
  *value = copy_out(self->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE starting_user_initiated(NavigationStartingArgs* self, BOOL* value) {
  *value = self->user_initiated;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE starting_redirected(NavigationStartingArgs* self, BOOL* value) {
  *value = self->redirected;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE starting_get_cancel(NavigationStartingArgs* self, BOOL* value) {
  *value = self->cancel;
  return S_OK;
}
// The relay cannot stop a navigation it reports, so a cancel is refused.
HRESULT STDMETHODCALLTYPE starting_put_cancel(NavigationStartingArgs*, BOOL value) {
  note("NavigationStarting cancel", std::to_string(value));
  // Putting FALSE is accepted because it asks for what happens anyway. TRUE fails visibly, so a
  // program does not believe it stopped a navigation that continues.
  return value ? E_NOTIMPL : S_OK;
}
HRESULT STDMETHODCALLTYPE starting_navigation_id(NavigationStartingArgs* self,
                                                 std::uint64_t* value) {
  *value = self->navigation;
  return S_OK;
}

struct ContentLoadingArgs : Object {
  std::uint64_t navigation = 0;
  BOOL error_page = FALSE;
};
HRESULT STDMETHODCALLTYPE loading_is_error_page(ContentLoadingArgs* self, BOOL* value) {
  *value = self->error_page;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE loading_navigation_id(ContentLoadingArgs* self, std::uint64_t* value) {
  *value = self->navigation;
  return S_OK;
}

struct NavigationCompletedArgs : Object {
  std::uint64_t navigation = 0;
  BOOL success = FALSE;
  INT32 web_error_status = 0;
};
HRESULT STDMETHODCALLTYPE completed_success(NavigationCompletedArgs* self, BOOL* value) {
  *value = self->success;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE completed_status(NavigationCompletedArgs* self, INT32* value) {
  *value = self->web_error_status;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE completed_navigation_id(NavigationCompletedArgs* self,
                                                  std::uint64_t* value) {
  *value = self->navigation;
  return S_OK;
}

// Whether the address came with a new document, when the relay says.
struct SourceChangedArgs : Object {
  std::optional<BOOL> new_document;
};
HRESULT STDMETHODCALLTYPE source_new_document(SourceChangedArgs* self, BOOL* value) {
  // Fails when the relay's event had no boolean new_document, so the program does not mistake a
  // missing value for FALSE.
  if (!self->new_document) return E_NOTIMPL;
  *value = *self->new_document;
  return S_OK;
}

struct ProcessFailedArgs : Object {
  INT32 kind = 0;
};
HRESULT STDMETHODCALLTYPE failed_kind(ProcessFailedArgs* self, INT32* value) {
  *value = self->kind;
  return S_OK;
}

// Arguments for the tabout command: run_command sets the reason, calls the handler and reads
// `handled` back as the program's answer.
struct MoveFocusArgs : Object {
  INT32 reason = 0;
  BOOL handled = FALSE;
};
HRESULT STDMETHODCALLTYPE move_focus_reason(MoveFocusArgs* self, INT32* value) {
  if (value == nullptr) return E_POINTER;
  *value = self->reason;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE move_focus_get_handled(MoveFocusArgs* self, BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = self->handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE move_focus_put_handled(MoveFocusArgs* self, BOOL value) {
  // Any non-zero value is stored as 1, so the log shows "move focus handled=1" or "=0" whatever
  // the program passed.
  self->handled = value ? TRUE : FALSE;
  return S_OK;
}
std::vector<void*> move_focus_table;

struct MessageArgs : Object {
  std::wstring source;
  std::wstring json_text;
  // Present only when the relay's event has a text field, which keeps an empty string message
  // apart from a message that is not a string.
  std::optional<std::wstring> text;
};
HRESULT STDMETHODCALLTYPE message_source(MessageArgs* self, LPWSTR* value) {
  *value = copy_out(self->source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE message_json(MessageArgs* self, LPWSTR* value) {
  *value = copy_out(self->json_text);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE message_text(MessageArgs* self, LPWSTR* value) {
  // A message without text gives a null pointer and an error, and the program has to read the JSON
  // form instead. An empty text still succeeds.
  if (!self->text) {
    *value = nullptr;
    return E_INVALIDARG;
  }
  *value = copy_out(*self->text);
  return S_OK;
}

// Arguments whose answer to the relay waits until the handlers have returned
// and every deferral they took is complete.
struct Deferrable : Object {
  // Deferrals taken and not yet completed.
  int deferrals = 0;
  // Set once all handlers have returned. Without it, a handler that takes and completes a deferral
  // within its own call would trigger the answer before the later handlers had run.
  bool raised = false;
  bool answered = false;
  // Sends the answer to the relay. It refers to the arguments by plain pointer, so it may run only
  // while someone holds a reference to them.
  std::function<void()> answer;
};

void answer_when_done(Deferrable* args) {
  // Called after the handlers return and after each completed deferral; whichever comes last sends
  // the answer. With one deferral out, the first call sees a count of 1 and returns, and the later
  // Complete brings it to 0 and answers.
  if (!args->raised || args->deferrals > 0 || args->answered) return;
  // Marked before the call, so that anything the answer sets off cannot send a second one for the
  // same request.
  args->answered = true;
  args->answer();
}

// Holds a reference to its arguments, which lets the program complete it long after the raising
// function has released its own.
struct Deferral : Object {
  Deferrable* args = nullptr;
  bool completed = false;
};
HRESULT STDMETHODCALLTYPE deferral_complete(Deferral* self) {
  // A second Complete is refused; it would lower the count again and could answer while another
  // handler's deferral is still open.
  if (self->completed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  self->completed = true;
  --self->args->deferrals;
  answer_when_done(self->args);
  return S_OK;
}
// One function serves the new-window, resource and certificate arguments, as all three derive from
// Deferrable. Any other arguments type put behind it would be read wrongly.
HRESULT STDMETHODCALLTYPE get_deferral(Deferrable* self, IUnknown** value) {
  if (value == nullptr) return E_POINTER;
  // Once the answer has gone out there is nothing left to hold back, so no further deferral is
  // given.
  if (self->answered) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  auto* deferral = make_object<Deferral>(tables.deferral, "Deferral", {"ICoreWebView2Deferral"});
  deferral->args = self;
  // Paired with the release in on_destroy. Destroying a deferral gives back this reference but
  // does not lower the count; that happens in Complete.
  object_add_ref(self);
  ++self->deferrals;
  deferral->on_destroy = [deferral] { object_release(deferral->args); };
  *value = as_unknown(deferral);
  return S_OK;
}

// The `handled` value is read when the answer is sent, so a handler may still change it while it
// holds a deferral.
struct NewWindowArgs : Deferrable {
  std::wstring uri;
  BOOL user_initiated = FALSE;
  BOOL handled = FALSE;
};
HRESULT STDMETHODCALLTYPE new_window_uri(NewWindowArgs* self, LPWSTR* value) {
  *value = copy_out(self->uri);
  return S_OK;
}
// The relay has no way to show the page in a web view the host supplies.
HRESULT STDMETHODCALLTYPE new_window_put_window(NewWindowArgs*, IUnknown* window) {
  if (window == nullptr) return S_OK;
  note("NewWindowRequested new window", "refused");
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE new_window_get_window(NewWindowArgs*, IUnknown** value) {
  *value = nullptr;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_put_handled(NewWindowArgs* self, BOOL handled) {
  // Stored here and sent to the relay later, by the answer that handle_event sets for the
  // new_window event.
  self->handled = handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_get_handled(NewWindowArgs* self, BOOL* handled) {
  *handled = self->handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_user_initiated(NewWindowArgs* self, BOOL* value) {
  *value = self->user_initiated;
  return S_OK;
}

struct Request : Object {
  std::wstring uri;
  std::wstring method;
};
HRESULT STDMETHODCALLTYPE request_uri(Request* self, LPWSTR* value) {
  *value = copy_out(self->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE request_method(Request* self, LPWSTR* value) {
  *value = copy_out(self->method);
  return S_OK;
}

// What the program wants served for a request. The stream is read only when the answer is sent, so
// the object keeps its own reference to it until it is destroyed.
struct Response : Object {
  IStream* content = nullptr;
  int status = 0;
  std::wstring reason;
  std::wstring headers;
};
HRESULT STDMETHODCALLTYPE response_content(Response* self, IStream** value) {
  // The caller receives a reference of its own, as COM requires of a returned interface. A
  // response without a body returns a null stream and still succeeds.
  if (self->content != nullptr) self->content->AddRef();
  *value = self->content;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE response_status(Response* self, int* value) {
  *value = self->status;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE response_reason(Response* self, LPWSTR* value) {
  *value = copy_out(self->reason);
  return S_OK;
}

// Owns one reference to each of its two objects: the request's from its creation, the response's
// taken in resource_put_response.
struct ResourceArgs : Deferrable {
  Request* request = nullptr;
  Response* response = nullptr;
  INT32 context = 0;
  ~ResourceArgs() {
    if (response != nullptr) object_release(response);
    if (request != nullptr) object_release(request);
  }
};
HRESULT STDMETHODCALLTYPE resource_request(ResourceArgs* self, IUnknown** value) {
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
  // Only responses this library made are understood: anything else is refused
  // before it is read as one.
  if (value != nullptr && *reinterpret_cast<void***>(value) != tables.response.data())
    return E_INVALIDARG;
  // The check above compared the table pointer, so the cast is made only for objects built on the
  // response table. Null passes too and takes a response back, after which the request goes on to
  // the browser.
  auto* response = reinterpret_cast<Response*>(value);
  // The new reference is taken before the old one is dropped. If the same response is put twice,
  // the other order could destroy it in between.
  if (response != nullptr) object_add_ref(response);
  if (self->response != nullptr) object_release(self->response);
  self->response = response;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE resource_context(ResourceArgs* self, INT32* value) {
  *value = self->context;
  return S_OK;
}

// The action is carried out once the handlers have returned and every
// deferral is complete.
struct CertificateErrorArgs : Deferrable {
  std::wstring uri;
  INT32 status = 0;
  INT32 action = 2;  // COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT
};
HRESULT STDMETHODCALLTYPE certificate_status(CertificateErrorArgs* self, INT32* value) {
  *value = self->status;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE certificate_uri(CertificateErrorArgs* self, LPWSTR* value) {
  *value = copy_out(self->uri);
  return S_OK;
}
// The relay does not pass the certificate on.
HRESULT STDMETHODCALLTYPE certificate_server_certificate(CertificateErrorArgs*, IUnknown** value) {
  *value = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE certificate_get_action(CertificateErrorArgs* self, INT32* value) {
  *value = self->action;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE certificate_put_action(CertificateErrorArgs* self, INT32 value) {
  // Accepts 0, 1 and 2; anything else is refused here, before it could be stored and sent to the
  // relay.
  if (value < 0 || value > 2) return E_INVALIDARG;
  // The action is sent once. A change after that would not reach the relay, so it is an error
  // instead of a silent success.
  if (self->answered) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  self->action = value;
  return S_OK;
}

// Fills one function table per arguments type. The number given to make_vtable counts the three
// IUnknown slots as well: a deferral has the single method Complete and a table of 4. The function
// types must match the interface exactly, as the program calls through the slot without any check.
void make_argument_tables() {
  constexpr auto moving = "ICoreWebView2MoveFocusRequestedEventArgs";
  move_focus_table = make_vtable<6>();
  set(move_focus_table, slot_of(moving, "get_Reason"), &move_focus_reason);
  set(move_focus_table, slot_of(moving, "get_Handled"), &move_focus_get_handled);
  set(move_focus_table, slot_of(moving, "put_Handled"), &move_focus_put_handled);
  constexpr auto starting = "ICoreWebView2NavigationStartingEventArgs";
  tables.starting = make_vtable<10>();
  set(tables.starting, slot_of(starting, "get_Uri"), &starting_uri);
  set(tables.starting, slot_of(starting, "get_IsUserInitiated"), &starting_user_initiated);
  set(tables.starting, slot_of(starting, "get_IsRedirected"), &starting_redirected);
  set(tables.starting, slot_of(starting, "get_Cancel"), &starting_get_cancel);
  set(tables.starting, slot_of(starting, "put_Cancel"), &starting_put_cancel);
  set(tables.starting, slot_of(starting, "get_NavigationId"), &starting_navigation_id);
  constexpr auto loading = "ICoreWebView2ContentLoadingEventArgs";
  tables.loading = make_vtable<5>();
  set(tables.loading, slot_of(loading, "get_IsErrorPage"), &loading_is_error_page);
  set(tables.loading, slot_of(loading, "get_NavigationId"), &loading_navigation_id);
  constexpr auto completed = "ICoreWebView2NavigationCompletedEventArgs";
  tables.completed = make_vtable<6>();
  set(tables.completed, slot_of(completed, "get_IsSuccess"), &completed_success);
  set(tables.completed, slot_of(completed, "get_WebErrorStatus"), &completed_status);
  set(tables.completed, slot_of(completed, "get_NavigationId"), &completed_navigation_id);
  tables.source = make_vtable<4>();
  set(tables.source, slot_of("ICoreWebView2SourceChangedEventArgs", "get_IsNewDocument"),
      &source_new_document);
  tables.failed = make_vtable<4>();
  set(tables.failed, slot_of("ICoreWebView2ProcessFailedEventArgs", "get_ProcessFailedKind"),
      &failed_kind);
  constexpr auto message = "ICoreWebView2WebMessageReceivedEventArgs";
  tables.message = make_vtable<6>();
  set(tables.message, slot_of(message, "get_Source"), &message_source);
  set(tables.message, slot_of(message, "get_WebMessageAsJson"), &message_json);
  set(tables.message, slot_of(message, "TryGetWebMessageAsString"), &message_text);
  constexpr auto window = "ICoreWebView2NewWindowRequestedEventArgs";
  tables.new_window = make_vtable<11>();
  set(tables.new_window, slot_of(window, "get_Uri"), &new_window_uri);
  set(tables.new_window, slot_of(window, "put_NewWindow"), &new_window_put_window);
  set(tables.new_window, slot_of(window, "get_NewWindow"), &new_window_get_window);
  set(tables.new_window, slot_of(window, "put_Handled"), &new_window_put_handled);
  set(tables.new_window, slot_of(window, "get_Handled"), &new_window_get_handled);
  set(tables.new_window, slot_of(window, "get_IsUserInitiated"), &new_window_user_initiated);
  set(tables.new_window, slot_of(window, "GetDeferral"), &get_deferral);
  tables.request = make_vtable<10>();
  set(tables.request, slot_of("ICoreWebView2WebResourceRequest", "get_Uri"), &request_uri);
  set(tables.request, slot_of("ICoreWebView2WebResourceRequest", "get_Method"), &request_method);
  constexpr auto response = "ICoreWebView2WebResourceResponse";
  tables.response = make_vtable<10>();
  set(tables.response, slot_of(response, "get_Content"), &response_content);
  set(tables.response, slot_of(response, "get_StatusCode"), &response_status);
  set(tables.response, slot_of(response, "get_ReasonPhrase"), &response_reason);
  constexpr auto resource = "ICoreWebView2WebResourceRequestedEventArgs";
  tables.resource = make_vtable<8>();
  set(tables.resource, slot_of(resource, "get_Request"), &resource_request);
  set(tables.resource, slot_of(resource, "get_Response"), &resource_get_response);
  set(tables.resource, slot_of(resource, "put_Response"), &resource_put_response);
  set(tables.resource, slot_of(resource, "GetDeferral"), &get_deferral);
  tables.deferral = make_vtable<4>();
  set(tables.deferral, slot_of("ICoreWebView2Deferral", "Complete"), &deferral_complete);
  set(tables.resource, slot_of(resource, "get_ResourceContext"), &resource_context);
  constexpr auto certificate = "ICoreWebView2ServerCertificateErrorDetectedEventArgs";
  tables.certificate = make_vtable<9>();
  set(tables.certificate, slot_of(certificate, "get_ErrorStatus"), &certificate_status);
  set(tables.certificate, slot_of(certificate, "get_RequestUri"), &certificate_uri);
  set(tables.certificate, slot_of(certificate, "get_ServerCertificate"),
      &certificate_server_certificate);
  set(tables.certificate, slot_of(certificate, "get_Action"), &certificate_get_action);
  set(tables.certificate, slot_of(certificate, "put_Action"), &certificate_put_action);
  set(tables.certificate, slot_of(certificate, "GetDeferral"), &get_deferral);
}

// ---- Events from the relay ---------------------------------------------------------------

std::string read_stream(IStream* stream) {
  std::string bytes;
  // A response without a stream is sent with an empty body.
  if (stream == nullptr) return bytes;
  LARGE_INTEGER zero{};
  // The program usually leaves the position at the end after writing the content, and reading from
  // there would give an empty body.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  char buffer[1 << 15];
  ULONG read = 0;
  // At the end of the data Read may still report success, with S_FALSE, so a count of zero bytes
  // is what ends the loop. A failure ends it too, with the bytes read so far.
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) {
    bytes.append(buffer, read);
  }
  return bytes;
}

// Raises WebResourceRequested and answers the relay, which waits for one of two requests: continue
// with the browser's own load, or use the program's response. With no handler registered the first
// goes out at once, so the page's request is not left hanging.
void resource_requested(const json& event) {
  auto* asked = make_object<Request>(tables.request, "WebResourceRequest",
                                     {"ICoreWebView2WebResourceRequest"});
  asked->uri = wide_of(event, "uri");
  asked->method = wide_of(event, "method");
  auto* args = make_object<ResourceArgs>(tables.resource, "WebResourceRequestedEventArgs",
                                         {"ICoreWebView2WebResourceRequestedEventArgs"});
  // The arguments take over the request's creation reference, so it is not released here.
  args->request = asked;
  args->context = static_cast<INT32>(number_of(event, "context"));
  // The relay's id is kept as the JSON value it came as and sent back unchanged; its type does not
  // matter here.
  const json id = event.contains("request") ? event["request"] : json();
  // The arguments are captured without a reference. A counted one would be held by their own
  // member, and they would never be destroyed. The answer runs while this function or a deferral
  // still holds them.
  args->answer = [args, id] {
    if (args->response == nullptr) {
      request("resource_continue", {{"request", id}});
      return;
    }
    const Response& response = *args->response;
    // The body may be any bytes, which JSON text cannot carry, so it goes as base64. It is read
    // here, after the deferrals, so content written to the stream in the meantime is included.
    request("resource_response", {{"request", id},
                                  {"status", response.status},
                                  {"reason", utf8(response.reason.c_str())},
                                  {"headers", utf8(response.headers.c_str())},
                                  {"body", base64(read_stream(response.content))}});
  };
  raise(Event::resource_requested, as_unknown(args));
  // The order matters: the handlers return, then `raised` allows the answer, then it is attempted,
  // and last this function's reference goes. If a deferral is open, nothing is sent yet and the
  // deferral's reference keeps the arguments alive.
  args->raised = true;
  answer_when_done(args);
  object_release(args);
}

// Follows the same steps as resource_requested. If no handler puts an action, the initial value 2
// is sent.
void certificate_error(const json& event) {
  auto* args = make_object<CertificateErrorArgs>(
      tables.certificate, "ServerCertificateErrorDetectedEventArgs",
      {"ICoreWebView2ServerCertificateErrorDetectedEventArgs"});
  args->uri = wide(text_of(event, "uri"));
  args->status = static_cast<INT32>(number_of(event, "web_error_status"));
  const json id = event.contains("request") ? event["request"] : json();
  args->answer = [args, id] {
    note("ServerCertificateErrorDetected action", std::to_string(args->action));
    request("certificate_error_answer", {{"request", id}, {"action", args->action}});
  };
  raise(Event::certificate_error, as_unknown(args));
  args->raised = true;
  answer_when_done(args);
  object_release(args);
}

void handle_event(const std::string& name, const json& event) {
  // The page's first address and title may come before the view is handed out.
  if (name == "source_changed") view.source = wide_of(event, "uri");
  // Stored before the event is raised below, so a handler of the title event that asks for
  // get_DocumentTitle reads the new title.
  if (name == "title_changed") view.title = wide_of(event, "title");
  // A closed view raises nothing more, as the engine's.
  if (view.web_view == nullptr || relay.closing) return;
  // For this and the other events without an answer, the arguments live for the length of the
  // call: they are built, passed to the handlers and released. A handler that needs them longer
  // must take a reference.
  if (name == "navigation_starting") {
    auto* args = make_object<NavigationStartingArgs>(tables.starting, "NavigationStartingEventArgs",
                                                     {"ICoreWebView2NavigationStartingEventArgs"});
    args->uri = wide_of(event, "uri");
    args->navigation = static_cast<std::uint64_t>(number_of(event, "navigation_id"));
    args->user_initiated = flag_of(event, "user_initiated");
    args->redirected = flag_of(event, "redirected");
    raise(Event::navigation_starting, as_unknown(args));
    object_release(args);
  } else if (name == "content_loading") {
    auto* args = make_object<ContentLoadingArgs>(tables.loading, "ContentLoadingEventArgs",
                                                 {"ICoreWebView2ContentLoadingEventArgs"});
    args->navigation = static_cast<std::uint64_t>(number_of(event, "navigation_id"));
    args->error_page = flag_of(event, "error_page");
    raise(Event::content_loading, as_unknown(args));
    object_release(args);
  } else if (name == "navigation_completed") {
    auto* args =
        make_object<NavigationCompletedArgs>(tables.completed, "NavigationCompletedEventArgs",
                                             {"ICoreWebView2NavigationCompletedEventArgs"});
    args->navigation = static_cast<std::uint64_t>(number_of(event, "navigation_id"));
    args->success = flag_of(event, "success");
    args->web_error_status = static_cast<INT32>(number_of(event, "web_error_status"));
    raise(Event::navigation_completed, as_unknown(args));
    object_release(args);
  } else if (name == "source_changed") {
    auto* args = make_object<SourceChangedArgs>(tables.source, "SourceChangedEventArgs", {});
    // Left unset when the relay does not send a boolean, so the getter can say it does not know.
    if (const auto found = event.find("new_document"); found != event.end() && found->is_boolean())
      args->new_document = found->get<bool>() ? TRUE : FALSE;
    raise(Event::source_changed, as_unknown(args));
    object_release(args);
  } else if (name == "title_changed") {
    // Carries no arguments; the handler is given the web view as the sender and reads the title
    // from it.
    raise(Event::title_changed, nullptr);
  } else if (name == "web_message") {
    auto* args = make_object<MessageArgs>(tables.message, "WebMessageReceivedEventArgs",
                                          {"ICoreWebView2WebMessageReceivedEventArgs"});
    args->source = wide_of(event, "source");
    args->json_text = wide_of(event, "json");
    // Tested by presence and not by content, so an empty string message still counts as text.
    if (event.contains("text")) args->text = wide_of(event, "text");
    raise(Event::web_message, as_unknown(args));
    object_release(args);
  } else if (name == "resource_requested") {
    resource_requested(event);
  } else if (name == "new_window") {
    auto* args = make_object<NewWindowArgs>(tables.new_window, "NewWindowRequestedEventArgs",
                                            {"ICoreWebView2NewWindowRequestedEventArgs"});
    args->uri = wide_of(event, "uri");
    args->user_initiated = flag_of(event, "user_initiated");
    const json id = event.contains("window") ? event["window"] : json();
    // Runs after the handlers and their deferrals, so `handled` is the final value. If no handler
    // touched it, false is sent.
    args->answer = [args, id] {
      request("new_window_handled", {{"window", id}, {"handled", args->handled != FALSE}});
    };
    raise(Event::new_window, as_unknown(args));
    // Same closing steps as in resource_requested: allow the answer, try it, then drop this
    // function's reference.
    args->raised = true;
    answer_when_done(args);
    object_release(args);
  } else if (name == "server_certificate_error") {
    certificate_error(event);
  } else if (name == "close_requested") {
    raise(Event::close_requested, nullptr);
  } else if (name == "process_failed") {
    auto* args = make_object<ProcessFailedArgs>(tables.failed, "ProcessFailedEventArgs",
                                                {"ICoreWebView2ProcessFailedEventArgs"});
    args->kind = static_cast<INT32>(number_of(event, "kind"));
    raise(Event::process_failed, as_unknown(args));
    object_release(args);
  }
}

// Sorts one line from the relay: an integer id marks the answer to a request, otherwise an event
// name is looked for. A message with neither is ignored.
void dispatch(const std::string& line) {
  // Parsing is told not to throw; bad text yields a discarded value, which is not an object and is
  // caught by the next test.
  const json message = json::parse(line, nullptr, false);
  if (!message.is_object()) {
    note("unreadable line from the relay");
    return;
  }
  if (const auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
    const auto waiting = relay.waiting.find(id->get<std::int64_t>());
    // An id nobody waits for is recorded and dropped. This also covers an answer to the kill line,
    // whose id 0 is never stored.
    if (waiting == relay.waiting.end()) {
      note("answer to no request");
      return;
    }
    // Taken out of the map before it runs, because the program's handler may send requests or pump
    // messages, and a dropped connection handled in there replaces the whole map.
    Answered answered = std::move(waiting->second);
    relay.waiting.erase(waiting);
    answered(message);
    return;
  }
  const std::string event = text_of(message, "event");
  if (!event.empty()) {
    note("event", event);
    handle_event(event, message);
  }
}

// The browser went away with the connection: every waiting completion fails
// and ProcessFailed is raised, unless the host closed the view itself.
void connection_lost() {
  // Read before the callbacks run, since a failing start request sets relay.closing itself and
  // would make a lost connection look like a closed one.
  const bool expected = relay.closing;
  note("connection ended", expected ? "closed" : "lost");
  // Invalidating the socket first makes any request sent by the callbacks below fail at once, and
  // lets the host create another environment after a close.
  if (relay.socket != INVALID_SOCKET) {
    closesocket(relay.socket);
    relay.socket = INVALID_SOCKET;
  }
  // Closes the handle only; the thread itself is finishing, as its last act was to post the
  // message that led here.
  if (relay.reader != nullptr) {
    CloseHandle(relay.reader);
    relay.reader = nullptr;
  }
  // Moved to a local map, so callbacks that reach back into the relay do not change the map being
  // walked.
  auto waiting = std::move(relay.waiting);
  relay.waiting.clear();
  for (auto& [id, answered] : waiting) {
    // Every waiting callback gets a failure, which is also where the handler references they hold
    // are released. The host thus hears about each call it made, before ProcessFailed and
    // BrowserProcessExited are raised.
    answered(failure(HRESULT_FROM_WIN32(ERROR_CONNECTION_ABORTED), "the relay connection ended"));
  }
  if (!expected && view.web_view != nullptr && has_handlers(Event::process_failed)) {
    auto* args = make_object<ProcessFailedArgs>(tables.failed, "ProcessFailedEventArgs",
                                                {"ICoreWebView2ProcessFailedEventArgs"});
    args->kind = 0;  // the browser process exited
    raise(Event::process_failed, as_unknown(args));
    object_release(args);
  }
  // The relay answers a close once the browser process has ended; the
  // connection ends after it.
  if (view.environment != nullptr)
    raise_environment_event(view.environment, "BrowserProcessExited");
}

// ---- Settings ------------------------------------------------------------------------

// Documented defaults of the flags, by setter name; the rest start off.
bool default_flag(std::string_view put) {
  // Only these two setters name flags that start off. Any other name gives true, so
  // put_IsScriptEnabled, for one, starts on.
  return put != "put_IsPasswordAutosaveEnabled" && put != "put_IsNonClientRegionSupportEnabled";
}

// Finds a setting's method name from its slot. The versions of the settings interface extend one
// another in a single table, so a slot number names one method across them.
std::string_view settings_setter(int slot) {
  for (const auto& entry : engine_abi::slots) {
    // The prefix is needed because unrelated interfaces use the same slot numbers for other
    // methods.
    if (entry.interface_name.starts_with("ICoreWebView2Settings") && entry.slot == slot)
      return entry.method;
  }
  return {};
}

void forward_setting(std::string_view setter, json value) {
  // Drops the leading "put_", so put_IsScriptEnabled is sent as "IsScriptEnabled". The name must
  // have at least those four characters: substr throws on a shorter one, such as the empty name of
  // an unknown slot.
  request("setting", {{"name", std::string(setter.substr(4))}, {"value", std::move(value)}});
}

template <int Put>
HRESULT STDMETHODCALLTYPE settings_put_flag(Settings* self, BOOL value) {
  // The key is the setter's slot, for reading as well as writing: settings_get_flag is
  // instantiated with the same Put as its setter. Non-zero values are stored as 1.
  self->flags[Put] = value ? TRUE : FALSE;
  // The setter succeeds whatever the relay makes of the value; a refusal shows up in the log as
  // "failed setting".
  forward_setting(settings_setter(Put), value != FALSE);
  return S_OK;
}

template <int Put>
HRESULT STDMETHODCALLTYPE settings_get_flag(Settings* self, BOOL* value) {
  if (value == nullptr) return E_POINTER;
  // A flag that was never put reads as its default, without asking the browser.
  const auto found = self->flags.find(Put);
  *value = found != self->flags.end() ? found->second : default_flag(settings_setter(Put));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE settings_put_user_agent(Settings* self, LPCWSTR value) {
  // A null agent is stored and sent as the empty string, and from then on the getter returns it as
  // a put value.
  self->user_agent = value != nullptr ? value : L"";
  forward_setting("put_UserAgent", utf8(self->user_agent->c_str()));
  return S_OK;
}

// Chromium's own agent string is not asked for, so only a put one is known.
HRESULT STDMETHODCALLTYPE settings_get_user_agent(Settings* self, LPWSTR* value) {
  if (value == nullptr) return E_POINTER;
  if (!self->user_agent) return E_NOTIMPL;
  *value = copy_out(*self->user_agent);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE settings_put_pdf_items(Settings* self, INT32 value) {
  self->hidden_pdf_toolbar_items = value;
  forward_setting("put_HiddenPdfToolbarItems", value);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE settings_get_pdf_items(Settings* self, INT32* value) {
  if (value == nullptr) return E_POINTER;
  *value = self->hidden_pdf_toolbar_items.value_or(0);
  return S_OK;
}

std::vector<void*> settings_table;

void make_settings_table() {
  settings_table = make_vtable<engine_abi::settings_slots>();
// Installs both halves of one flag. The setter's slot is the template argument of the two
// functions, so each flag gets its own pair and both use the same key; slot_of must therefore be a
// constant expression here.
#define FLAG(owner, method)                                                                \
  set(settings_table, slot_of(owner, method), &settings_put_flag<slot_of(owner, method)>); \
  set(settings_table, slot_of(owner, method) - 1, &settings_get_flag<slot_of(owner, method)>)
  FLAG("ICoreWebView2Settings", "put_IsScriptEnabled");
  FLAG("ICoreWebView2Settings", "put_IsWebMessageEnabled");
  FLAG("ICoreWebView2Settings", "put_AreDefaultScriptDialogsEnabled");
  FLAG("ICoreWebView2Settings", "put_IsStatusBarEnabled");
  FLAG("ICoreWebView2Settings", "put_AreDevToolsEnabled");
  FLAG("ICoreWebView2Settings", "put_AreDefaultContextMenusEnabled");
  FLAG("ICoreWebView2Settings", "put_AreHostObjectsAllowed");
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
  // Each getter sits just before its setter.
  set(settings_table, slot_of("ICoreWebView2Settings2", "put_UserAgent"), &settings_put_user_agent);
  set(settings_table, slot_of("ICoreWebView2Settings2", "put_UserAgent") - 1,
      &settings_get_user_agent);
  set(settings_table, slot_of("ICoreWebView2Settings7", "put_HiddenPdfToolbarItems"),
      &settings_put_pdf_items);
  set(settings_table, slot_of("ICoreWebView2Settings7", "put_HiddenPdfToolbarItems") - 1,
      &settings_get_pdf_items);
}

// ---- The web view ------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE view_settings(Object*, IUnknown** value) {
  if (value == nullptr) return E_POINTER;
  // The same object is returned each time, with a reference for the caller, so settings made
  // through one pointer are seen through the next.
  object_add_ref(view.settings);
  *value = as_unknown(view.settings);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE view_source(Object*, LPWSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = copy_out(view.source);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE view_title(Object*, LPWSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = copy_out(view.title);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE view_navigate(Object*, LPCWSTR uri) {
  if (uri == nullptr) return E_INVALIDARG;
  // Success means that the request was sent. How the navigation went arrives later through
  // NavigationStarting and NavigationCompleted.
  return request("navigate", {{"url", utf8(uri)}});
}

HRESULT STDMETHODCALLTYPE view_navigate_to_string(Object*, LPCWSTR html) {
  if (html == nullptr) return E_INVALIDARG;
  return request("navigate_to_string", {{"html", utf8(html)}});
}

// One function is generated per event, since the slot called is all that tells them apart. The
// view keeps a reference to the handler until it is removed.
template <Event Kind>
HRESULT STDMETHODCALLTYPE view_add_handler(Object*, IUnknown* handler, INT64* token) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  handler->AddRef();
  // The counter is shared with the controller's focus handler, so a token is not given twice
  // within this view.
  const INT64 given = view.next_token++;
  view.registrations.push_back({given, Kind, handler});
  *token = given;
  return S_OK;
}

// EventRegistrationToken is a struct of one 64-bit value, passed as that value.
template <Event Kind>
HRESULT STDMETHODCALLTYPE view_remove_handler(Object*, INT64 token) {
  for (auto entry = view.registrations.begin(); entry != view.registrations.end(); ++entry) {
    // Token and event must both match: a token passed to the remove method of another event
    // removes nothing. An unknown token is no error.
    if (entry->token == token && entry->event == Kind) {
      IUnknown* handler = entry->handler;
      // The entry is erased before the reference is released. Releasing may destroy the handler,
      // and its destructor may call back and change the list.
      view.registrations.erase(entry);
      handler->Release();
      break;
    }
  }
  return S_OK;
}

// The relay holds certificate errors for an answer only while someone listens:
// without a handler the browser shows its own page, as the engine does.
HRESULT STDMETHODCALLTYPE view_add_certificate_handler(Object* self, IUnknown* handler,
                                                       INT64* token) {
  // The relay is told only when the first handler arrives; adding a second sends nothing.
  const bool first = !has_handlers(Event::certificate_error);
  const HRESULT added = view_add_handler<Event::certificate_error>(self, handler, token);
  if (SUCCEEDED(added) && first) request("certificate_errors", {{"handled", true}});
  return added;
}

HRESULT STDMETHODCALLTYPE view_remove_certificate_handler(Object* self, INT64 token) {
  // Checked before and after, so the relay is told only when the last handler goes. Removing with
  // an unknown token, or with no handler registered, sends nothing.
  const bool had = has_handlers(Event::certificate_error);
  const HRESULT removed = view_remove_handler<Event::certificate_error>(self, token);
  if (had && !has_handlers(Event::certificate_error))
    request("certificate_errors", {{"handled", false}});
  return removed;
}

HRESULT STDMETHODCALLTYPE view_add_script(Object*, LPCWSTR script, IUnknown* handler) {
  if (script == nullptr) return E_INVALIDARG;
  // The program may release its handler as soon as this call returns, so a reference is held until
  // the answer arrives.
  if (handler != nullptr) handler->AddRef();
  const HRESULT sent =
      request("add_script", {{"source", utf8(script)}}, [handler](const json& answer) {
        if (handler == nullptr) return;
        const std::wstring id = wide_of(answer, "script_id");
        // Slot 3 is the first after the three of IUnknown, the handler's Invoke. It is called for
        // refusals too, with the failure code and an empty id.
        call_slot<HRESULT>(handler, 3, outcome(answer), static_cast<LPCWSTR>(id.c_str()));
        handler->Release();
      });
  // A request that was not sent has no callback to run, so the reference is given back here. Each
  // AddRef above is matched by exactly one of the two releases.
  if (FAILED(sent) && handler != nullptr) handler->Release();
  return sent;
}

HRESULT STDMETHODCALLTYPE view_remove_script(Object*, LPCWSTR id) {
  if (id == nullptr) return E_INVALIDARG;
  return request("remove_script", {{"script_id", utf8(id)}});
}

HRESULT STDMETHODCALLTYPE view_execute_script(Object*, LPCWSTR script, IUnknown* handler) {
  if (script == nullptr) return E_INVALIDARG;
  if (handler != nullptr) handler->AddRef();
  const HRESULT sent =
      request("execute_script", {{"source", utf8(script)}}, [handler](const json& answer) {
        if (handler == nullptr) return;
        const HRESULT result = outcome(answer);
        // A failed script hands over the JSON text null, so the handler gets a valid string along
        // with the failure code.
        const std::wstring value = SUCCEEDED(result) ? wide_of(answer, "result_json") : L"null";
        call_slot<HRESULT>(handler, 3, result, static_cast<LPCWSTR>(value.c_str()));
        handler->Release();
      });
  if (FAILED(sent) && handler != nullptr) handler->Release();
  return sent;
}

HRESULT STDMETHODCALLTYPE view_post_json(Object*, LPCWSTR message) {
  if (message == nullptr) return E_INVALIDARG;
  const std::string text = utf8(message);
  // Invalid JSON is refused at once, while the caller can still see the error. The text is sent as
  // a string inside the request and so keeps its own spacing and number format.
  if (!json::accept(text)) return E_INVALIDARG;
  return request("post_message", {{"json", text}});
}

HRESULT STDMETHODCALLTYPE view_post_string(Object*, LPCWSTR message) {
  if (message == nullptr) return E_INVALIDARG;
  // The field name tells the two kinds of message apart: "text" here, "json" in view_post_json.
  return request("post_message", {{"text", utf8(message)}});
}

// Shared by the four filter methods. The kinds are sent unsigned, so a mask with all bits set, -1
// as an INT32, goes out as 4294967295.
HRESULT filter(const char* op, LPCWSTR uri, INT32 context, INT32 source_kinds) {
  if (uri == nullptr) return E_INVALIDARG;
  return request(op, {{"uri", utf8(uri)},
                      {"context", context},
                      {"source_kinds", static_cast<std::uint32_t>(source_kinds)}});
}

HRESULT STDMETHODCALLTYPE view_add_filter(Object*, LPCWSTR uri, INT32 context) {
  // The older method has no kinds to give and sends 1. Its remove counterpart sends the same
  // value, so both describe the same filter to the relay.
  return filter("add_filter", uri, context, 1);
}
HRESULT STDMETHODCALLTYPE view_remove_filter(Object*, LPCWSTR uri, INT32 context) {
  return filter("remove_filter", uri, context, 1);
}
HRESULT STDMETHODCALLTYPE view_add_filter_kinds(Object*, LPCWSTR uri, INT32 context, INT32 kinds) {
  return filter("add_filter", uri, context, kinds);
}
HRESULT STDMETHODCALLTYPE view_remove_filter_kinds(Object*, LPCWSTR uri, INT32 context,
                                                   INT32 kinds) {
  return filter("remove_filter", uri, context, kinds);
}

std::vector<void*> web_view_table;

// One table serves the base interface and the later ones the object answers to, as each version
// adds its slots after those of the one before.
void make_web_view_table() {
  web_view_table = make_vtable<engine_abi::web_view_slots>();
  // Being consteval, the lookup is done while compiling and costs nothing at run time.
  auto slot = [](std::string_view method) consteval {
    return slot_of("ICoreWebView2", method);
  };
  set(web_view_table, slot("get_Settings"), &view_settings);
  set(web_view_table, slot("get_Source"), &view_source);
  set(web_view_table, slot("Navigate"), &view_navigate);
  set(web_view_table, slot("NavigateToString"), &view_navigate_to_string);
  set(web_view_table, slot("add_NavigationStarting"),
      &view_add_handler<Event::navigation_starting>);
  set(web_view_table, slot("remove_NavigationStarting"),
      &view_remove_handler<Event::navigation_starting>);
  set(web_view_table, slot("add_ContentLoading"), &view_add_handler<Event::content_loading>);
  set(web_view_table, slot("remove_ContentLoading"), &view_remove_handler<Event::content_loading>);
  set(web_view_table, slot("add_SourceChanged"), &view_add_handler<Event::source_changed>);
  set(web_view_table, slot("remove_SourceChanged"), &view_remove_handler<Event::source_changed>);
  set(web_view_table, slot("add_NavigationCompleted"),
      &view_add_handler<Event::navigation_completed>);
  set(web_view_table, slot("remove_NavigationCompleted"),
      &view_remove_handler<Event::navigation_completed>);
  set(web_view_table, slot("add_ProcessFailed"), &view_add_handler<Event::process_failed>);
  set(web_view_table, slot("remove_ProcessFailed"), &view_remove_handler<Event::process_failed>);
  set(web_view_table, slot("AddScriptToExecuteOnDocumentCreated"), &view_add_script);
  set(web_view_table, slot("RemoveScriptToExecuteOnDocumentCreated"), &view_remove_script);
  set(web_view_table, slot("ExecuteScript"), &view_execute_script);
  set(web_view_table, slot("PostWebMessageAsJson"), &view_post_json);
  set(web_view_table, slot("PostWebMessageAsString"), &view_post_string);
  set(web_view_table, slot("add_WebMessageReceived"), &view_add_handler<Event::web_message>);
  set(web_view_table, slot("remove_WebMessageReceived"), &view_remove_handler<Event::web_message>);
  set(web_view_table, slot("add_NewWindowRequested"), &view_add_handler<Event::new_window>);
  set(web_view_table, slot("remove_NewWindowRequested"), &view_remove_handler<Event::new_window>);
  set(web_view_table, slot("add_DocumentTitleChanged"), &view_add_handler<Event::title_changed>);
  set(web_view_table, slot("remove_DocumentTitleChanged"),
      &view_remove_handler<Event::title_changed>);
  set(web_view_table, slot("get_DocumentTitle"), &view_title);
  set(web_view_table, slot("add_WebResourceRequested"),
      &view_add_handler<Event::resource_requested>);
  set(web_view_table, slot("remove_WebResourceRequested"),
      &view_remove_handler<Event::resource_requested>);
  set(web_view_table, slot("AddWebResourceRequestedFilter"), &view_add_filter);
  set(web_view_table, slot("RemoveWebResourceRequestedFilter"), &view_remove_filter);
  set(web_view_table, slot("add_WindowCloseRequested"), &view_add_handler<Event::close_requested>);
  set(web_view_table, slot("remove_WindowCloseRequested"),
      &view_remove_handler<Event::close_requested>);
  set(web_view_table, slot_of("ICoreWebView2_14", "add_ServerCertificateErrorDetected"),
      &view_add_certificate_handler);
  set(web_view_table, slot_of("ICoreWebView2_14", "remove_ServerCertificateErrorDetected"),
      &view_remove_certificate_handler);
  set(web_view_table,
      slot_of("ICoreWebView2_22", "AddWebResourceRequestedFilterWithRequestSourceKinds"),
      &view_add_filter_kinds);
  set(web_view_table,
      slot_of("ICoreWebView2_22", "RemoveWebResourceRequestedFilterWithRequestSourceKinds"),
      &view_remove_filter_kinds);
}

// ---- The controller and the engine's window -------------------------------------------------

LRESULT CALLBACK engine_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The keyboard left the engine's window (to a notice bar's button, say):
  // the page loses the focus, as a page in a window that is not focused.
  if (message == WM_KILLFOCUS && window == view.engine_window) request("blur", json::object());
  // The handle is cleared, as the host may destroy its window and this child with it, and later
  // controller calls test for null. A window whose create_view is still unanswered does not match,
  // since view.engine_window is set by the answer.
  if (message == WM_DESTROY && window == view.engine_window) {
    view.engine_window = nullptr;
    note("engine window destroyed");
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The engine draws into a child window of the host's; the program's drop
// target takes it over from the engine's own.
HWND make_engine_window(HWND parent) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &engine_window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"OndravaEngineChromiumView";
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassW(&window_class);
  // The child starts out filling the host's client area. The client rectangle begins at 0, 0, so
  // its right and bottom are the width and height.
  RECT client{};
  GetClientRect(parent, &client);
  HWND window =
      CreateWindowExW(0, window_class.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                      client.bottom, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return nullptr;
  // Made once per view and reused if another window is made. It is registered on the window here
  // and may be replaced by the program's own target.
  if (view.engine_drop_target == nullptr) view.engine_drop_target = new EngineDropTarget();
  note("engine window",
       "register=" + std::to_string(RegisterDragDrop(window, view.engine_drop_target)));
  return window;
}

HRESULT STDMETHODCALLTYPE controller_get_visible(Object*, BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = view.visible;
  return S_OK;
}

// Headless Chromium draws nothing here: visibility is the child window's only.
HRESULT STDMETHODCALLTYPE controller_put_visible(Object*, BOOL visible) {
  view.visible = visible ? TRUE : FALSE;
  // The window does not exist any more after a close; the value is still stored, so the getter
  // agrees with the last put.
  if (view.engine_window != nullptr) ShowWindow(view.engine_window, visible ? SW_SHOW : SW_HIDE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_get_bounds(Object*, RECT* value) {
  if (value == nullptr) return E_POINTER;
  *value = view.bounds;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_put_bounds(Object*, RECT bounds) {
  view.bounds = bounds;
  // MoveWindow and the relay want a size, not the far corner: bounds of 10, 20, 810, 620 place the
  // window at 10, 20 with 800 by 600. The position matters to the child window alone and is not
  // sent.
  const long width = bounds.right - bounds.left;
  const long height = bounds.bottom - bounds.top;
  if (view.engine_window != nullptr)
    MoveWindow(view.engine_window, bounds.left, bounds.top, width, height, FALSE);
  return request("bounds", {{"width", width}, {"height", height}});
}

HRESULT STDMETHODCALLTYPE controller_get_parent(Object*, HWND* value) {
  if (value == nullptr) return E_POINTER;
  *value = view.engine_window != nullptr ? GetParent(view.engine_window) : nullptr;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_put_parent(Object*, HWND parent) {
  // Without a window there is nothing to move: it is already closed or the host destroyed it.
  if (view.engine_window == nullptr) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  if (!IsWindow(parent)) return E_INVALIDARG;
  SetParent(view.engine_window, parent);
  return S_OK;
}

// Nothing to do, as the engine's window is a child and moves along with its parent.
HRESULT STDMETHODCALLTYPE controller_notify_moved(Object*) {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_close(Object*) {
  // A second Close succeeds without sending anything, since the first one's request is already on
  // its way.
  if (relay.closing) return S_OK;
  // The relay answers once the browser process has ended; the connection, so
  // the environment, ends with this side's end of it.
  const HRESULT sent = request("close", json::object(), [](const json&) {
    // Ends only the sending direction. The relay sees the end and closes its side, the reader
    // thread still receives until then, and connection_lost runs as the last step.
    if (relay.socket != INVALID_SOCKET) shutdown(relay.socket, SD_SEND);
  });
  // Set after the close request, which request() would otherwise refuse, and before the window is
  // destroyed: losing the focus there must not send a blur, and no more events may be raised.
  relay.closing = true;
  if (view.engine_window != nullptr && IsWindow(view.engine_window)) {
    // The drop target must be revoked while the window still exists, as OLE finds the registration
    // through the window.
    RevokeDragDrop(view.engine_window);
    DestroyWindow(view.engine_window);
  }
  return SUCCEEDED(sent) ? S_OK : sent;
}

// The page takes the keyboard: at the element it had (0), its first (1) or
// its last (2), and the engine's window the system's focus.
HRESULT STDMETHODCALLTYPE controller_move_focus(Object*, INT32 reason) {
  // Reasons outside 0 to 2 are refused before anything is sent or the focus is changed.
  if (reason < 0 || reason > 2) return E_INVALIDARG;
  const HRESULT sent = request("focus", {{"reason", reason}});
  if (FAILED(sent)) return sent;
  // The system focus is moved only after the request has gone out, and not when the window has it
  // already.
  if (view.engine_window != nullptr && GetFocus() != view.engine_window)
    SetFocus(view.engine_window);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_add_move_focus(Object*, IUnknown* handler, INT64* token) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  // There is room for a single handler; a second is refused until the first is removed, so it is
  // not lost unnoticed.
  if (view.move_focus_handler != nullptr) return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
  handler->AddRef();
  view.move_focus_handler = handler;
  *token = view.next_token++;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_remove_move_focus(Object*, INT64) {
  // The token is not compared, as at most one handler exists. The field is cleared before the
  // release, so code run by the handler's destructor finds it empty.
  if (IUnknown* handler = std::exchange(view.move_focus_handler, nullptr)) handler->Release();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_web_view(Object*, IUnknown** value) {
  if (value == nullptr) return E_POINTER;
  object_add_ref(view.web_view);
  *value = as_unknown(view.web_view);
  return S_OK;
}

std::vector<void*> controller_table;

void make_controller_table() {
  controller_table = make_vtable<engine_abi::controller_slots>();
  auto slot = [](std::string_view method) consteval {
    return slot_of("ICoreWebView2Controller", method);
  };
  set(controller_table, slot("get_IsVisible"), &controller_get_visible);
  set(controller_table, slot("put_IsVisible"), &controller_put_visible);
  set(controller_table, slot("get_Bounds"), &controller_get_bounds);
  set(controller_table, slot("put_Bounds"), &controller_put_bounds);
  set(controller_table, slot("get_ParentWindow"), &controller_get_parent);
  set(controller_table, slot("put_ParentWindow"), &controller_put_parent);
  set(controller_table, slot("NotifyParentWindowPositionChanged"), &controller_notify_moved);
  set(controller_table, slot("Close"), &controller_close);
  set(controller_table, slot("get_CoreWebView2"), &controller_web_view);
  set(controller_table, slot("MoveFocus"), &controller_move_focus);
  set(controller_table, slot("add_MoveFocusRequested"), &controller_add_move_focus);
  set(controller_table, slot("remove_MoveFocusRequested"), &controller_remove_move_focus);
}

// The relay's browser always uses the one profile in the user data folder:
// another profile or private mode is refused rather than pretended.
struct ControllerOptions : Object {
  std::wstring profile;
  BOOL in_private = FALSE;
};
HRESULT STDMETHODCALLTYPE options_get_profile(ControllerOptions* self, LPWSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = copy_out(self->profile);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE options_put_profile(ControllerOptions* self, LPCWSTR name) {
  // Null and the empty name mean the default profile, the one in use anyway, and are accepted.
  if (name != nullptr && *name != L'\0') return E_NOTIMPL;
  self->profile.clear();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE options_get_private(ControllerOptions* self, BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = self->in_private;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE options_put_private(ControllerOptions* self, BOOL enabled) {
  if (enabled) return E_NOTIMPL;
  self->in_private = FALSE;
  return S_OK;
}
std::vector<void*> controller_options_table;

// ---- Commands from a test ------------------------------------------------------------

// As Windows ends the user's session: the question and the announcement to the
// program's window, then every process is ended at once, the browser's too
// when it is still running.
void end_session(HWND top) {
  // SendMessageW waits for the window's answer. The answer is recorded but does not stop the rest:
  // the end of the session follows even when the program refuses.
  const LRESULT agreed = SendMessageW(top, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
  note("WM_QUERYENDSESSION answered", std::to_string(agreed));
  SendMessageW(top, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  // Looked up after the program has handled WM_ENDSESSION, so the log shows whether it managed to
  // end its browser in time.
  const bool running = relay.socket != INVALID_SOCKET;
  note("browser at the end of the session", running ? "running" : "ended");
  if (running) {
    // Written directly: a close may be under way, which request() would refuse.
    const std::string line = "{\"id\":0,\"op\":\"kill\"}\n";
    // The loop that follows peeks without removing data, leaving it to the reader thread, and ends
    // when the connection is closed or fails. The UI thread waits meanwhile, so nothing received
    // in that time is dispatched to the program.
    send(relay.socket, line.data(), static_cast<int>(line.size()), 0);
    // The relay ends the connection once the browser is gone.
    char byte = 0;
    while (recv(relay.socket, &byte, 1, MSG_PEEK) > 0) Sleep(50);
  }
  note("session ended");
  // Terminates without running destructors or cleanup, as when the system ends a process itself.
  // Nothing after this line runs, so endsession is the one command without a "done" record.
  TerminateProcess(GetCurrentProcess(), 1);
}

// Runs one line of the control file. Each command checks its number of fields and the object it
// needs; if either is missing the line is recorded as unknown, and "done" still follows, so a
// waiting test goes on.
void run_command(const std::string& line) {
  const auto field = fields(line);
  const std::string& command = field[0];
  if (command == "drop" && field.size() == 4 && view.engine_window != nullptr) {
    drop_files_on(view.engine_window, view.engine_drop_target, field[1], field[2], field[3], true);
  } else if (command == "dragleave" && field.size() == 2 && view.engine_window != nullptr) {
    drop_files_on(view.engine_window, view.engine_drop_target, "10", "10", field[1], false);
  } else if (command == "newversion" && view.environment != nullptr) {
    raise_environment_event(view.environment, "NewBrowserVersionAvailable");
  } else if (command == "tabout" && field.size() == 2 && view.move_focus_handler != nullptr) {
    auto* args = make_object<MoveFocusArgs>(move_focus_table, "MoveFocusRequestedEventArgs",
                                            {"ICoreWebView2MoveFocusRequestedEventArgs"});
    args->reason = std::stoi(field[1]);
    // The handler runs within this call, so `handled` holds the program's answer on the next line.
    invoke(view.move_focus_handler, as_unknown(view.controller), as_unknown(args));
    note("move focus handled", std::to_string(args->handled));
    object_release(args);
  } else if (command == "endsession" && view.engine_window != nullptr) {
    // The session messages go to the top-level window, found from the engine's child window
    // through its chain of parents.
    end_session(GetAncestor(view.engine_window, GA_ROOT));
  } else {
    note("unknown command", line);
  }
  note("done " + command);
}

// Timer callback on the UI thread. The control file is read afresh on each tick, so a test gives
// new commands by appending lines; changes to lines already counted have no effect.
void CALLBACK poll_commands(HWND, UINT, UINT_PTR, DWORD) {
  const std::vector<std::string> lines = control_lines(L"ONDRAVA_ENGINE_CONTROL");
  // One command per turn: each may pump messages of its own.
  if (view.commands_done < lines.size()) run_command(lines[view.commands_done++]);
}

// ---- The environment ----------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE environment_create_response(Object*, IStream* content, int status,
                                                      LPCWSTR reason, LPCWSTR headers,
                                                      IUnknown** value) {
  if (value == nullptr) return E_POINTER;
  auto* response = make_object<Response>(tables.response, "WebResourceResponse",
                                         {"ICoreWebView2WebResourceResponse"});
  response->status = status;
  response->reason = reason != nullptr ? reason : L"";
  response->headers = headers != nullptr ? headers : L"";
  // The stream is kept with a reference until the response is destroyed, because its content is
  // read much later, when the relay is answered. Missing reason and header texts become empty
  // strings.
  response->content = content;
  if (content != nullptr) content->AddRef();
  response->on_destroy = [response] {
    if (response->content != nullptr) response->content->Release();
  };
  *value = as_unknown(response);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE environment_version(Object*, LPWSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = copy_out(wide(view.version));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE environment_create_options(Object*, IUnknown** value) {
  if (value == nullptr) return E_POINTER;
  *value = as_unknown(make_object<ControllerOptions>(controller_options_table, "ControllerOptions",
                                                     {"ICoreWebView2ControllerOptions"}));
  return S_OK;
}

// Counted apart from the view's tokens and not reset with a new environment, so tokens stay
// distinct across environments.
INT64 last_environment_token = 0;

// The event name is a template argument, so one function body serves both events; the name and the
// calling environment are stored with the handler.
template <const char* Event>
HRESULT STDMETHODCALLTYPE environment_add_handler(Object* self, IUnknown* handler, INT64* token) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  handler->AddRef();
  *token = ++last_environment_token;
  environment_handlers.push_back({self, Event, handler, *token});
  return S_OK;
}
template <const char* Event>
HRESULT STDMETHODCALLTYPE environment_remove_handler(Object* self, INT64 token) {
  for (auto entry = environment_handlers.begin(); entry != environment_handlers.end(); ++entry) {
    // The token must belong to this environment and this event. An unknown one changes nothing and
    // is still reported as success.
    if (entry->environment == self && entry->event == Event && entry->token == token) {
      entry->handler->Release();
      environment_handlers.erase(entry);
      return S_OK;
    }
  }
  return S_OK;
}
// Named arrays with static storage, because a string literal cannot be used as a template
// argument.
constexpr char new_version_event[] = "NewBrowserVersionAvailable";
constexpr char process_exited_event[] = "BrowserProcessExited";

std::vector<void*> environment_table;

// Called once the relay has confirmed the view. Until then view.web_view is null and handle_event
// raises nothing, though it already stores the address and the title.
void make_view_objects() {
  view.settings = make_object<Settings>(
      settings_table, "Settings",
      {"ICoreWebView2Settings", "ICoreWebView2Settings2", "ICoreWebView2Settings3",
       "ICoreWebView2Settings4", "ICoreWebView2Settings5", "ICoreWebView2Settings6",
       "ICoreWebView2Settings7", "ICoreWebView2Settings8", "ICoreWebView2Settings9"});
  view.web_view = make_object<Object>(web_view_table, "WebView",
                                      {"ICoreWebView2", "ICoreWebView2_14", "ICoreWebView2_22"});
  view.controller =
      make_object<Object>(controller_table, "Controller", {"ICoreWebView2Controller"});
}

// Creates the child window, asks the relay for a page of the same size and completes the host's
// handler from the answer. Errors found before sending are returned directly; those after it reach
// the handler.
HRESULT create_controller(HWND parent, IUnknown* handler) {
  if (handler == nullptr) return E_POINTER;
  if (!IsWindow(parent)) return E_INVALIDARG;
  // Catches a second controller after the first is complete. Two requests sent before either
  // answer both pass here and are sorted out in the callback.
  if (view.controller != nullptr) return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
  HWND window = make_engine_window(parent);
  if (window == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  RECT client{};
  GetClientRect(parent, &client);
  // Held until the callback has run, or given back below if the request is not sent.
  handler->AddRef();
  const HRESULT sent =
      request("create_view", {{"width", client.right}, {"height", client.bottom}},
              [handler, window, client](const json& answer) {
                constexpr int invoke_slot =
                    slot_of("ICoreWebView2CreateCoreWebView2ControllerCompletedHandler", "Invoke");
                const HRESULT result = outcome(answer);
                // The second of two overlapping requests finds a controller in place: its own
                // window is removed and its handler gets E_UNEXPECTED, though the relay's answer
                // was a success.
                if (FAILED(result) || view.controller != nullptr) {
                  // The host may have destroyed the parent while waiting, and this child with it,
                  // hence the test.
                  if (IsWindow(window)) DestroyWindow(window);
                  call_slot<HRESULT>(handler, invoke_slot, FAILED(result) ? result : E_UNEXPECTED,
                                     static_cast<IUnknown*>(nullptr));
                } else {
                  // The window, bounds and objects are set before the handler runs, since the host
                  // normally starts using the controller from inside it.
                  view.engine_window = window;
                  view.bounds = client;
                  make_view_objects();
                  call_slot<HRESULT>(handler, invoke_slot, S_OK, as_unknown(view.controller));
                  // Commands are polled every 25 ms, beginning after the host has its controller.
                  // The timer id is fixed, so a later environment replaces the timer on the kept
                  // relay window and does not add a second one.
                  if (!variable(L"ONDRAVA_ENGINE_CONTROL").empty())
                    SetTimer(relay.window, 1, 25, &poll_commands);
                }
                handler->Release();
              });
  // The callback was not stored, so the window and the handler's reference are given back here,
  // and the caller sees the error as the return value.
  if (FAILED(sent)) {
    DestroyWindow(window);
    handler->Release();
  }
  return sent;
}

HRESULT STDMETHODCALLTYPE environment_create_controller(Object*, HWND parent, IUnknown* handler) {
  return create_controller(parent, handler);
}

// The options need not be read: their setters refuse everything but the default profile and normal
// mode, so they cannot ask for anything different.
HRESULT STDMETHODCALLTYPE environment_create_controller_with_options(Object*, HWND parent,
                                                                     IUnknown*, IUnknown* handler) {
  return create_controller(parent, handler);
}

// Fills the tables once per process. Objects of an earlier environment may still point into them,
// so they are not rebuilt when another one is created.
void make_tables() {
  static bool made = false;
  if (made) return;
  made = true;
  make_argument_tables();
  make_settings_table();
  make_web_view_table();
  make_controller_table();
  constexpr auto options = "ICoreWebView2ControllerOptions";
  controller_options_table = make_vtable<7>();
  set(controller_options_table, slot_of(options, "get_ProfileName"), &options_get_profile);
  set(controller_options_table, slot_of(options, "put_ProfileName"), &options_put_profile);
  set(controller_options_table, slot_of(options, "get_IsInPrivateModeEnabled"),
      &options_get_private);
  set(controller_options_table, slot_of(options, "put_IsInPrivateModeEnabled"),
      &options_put_private);
  environment_table = make_vtable<engine_abi::environment_slots>();
  set(environment_table, slot_of("ICoreWebView2Environment", "CreateCoreWebView2Controller"),
      &environment_create_controller);
  set(environment_table, slot_of("ICoreWebView2Environment", "CreateWebResourceResponse"),
      &environment_create_response);
  set(environment_table, slot_of("ICoreWebView2Environment", "get_BrowserVersionString"),
      &environment_version);
  set(environment_table,
      slot_of("ICoreWebView2Environment10", "CreateCoreWebView2ControllerOptions"),
      &environment_create_options);
  set(environment_table,
      slot_of("ICoreWebView2Environment10", "CreateCoreWebView2ControllerWithOptions"),
      &environment_create_controller_with_options);
  set(environment_table, slot_of("ICoreWebView2Environment", "add_NewBrowserVersionAvailable"),
      &environment_add_handler<new_version_event>);
  set(environment_table, slot_of("ICoreWebView2Environment", "remove_NewBrowserVersionAvailable"),
      &environment_remove_handler<new_version_event>);
  set(environment_table, slot_of("ICoreWebView2Environment5", "add_BrowserProcessExited"),
      &environment_add_handler<process_exited_event>);
  set(environment_table, slot_of("ICoreWebView2Environment5", "remove_BrowserProcessExited"),
      &environment_remove_handler<process_exited_event>);
}

// ---- Creating the environment --------------------------------------------------------------

// Without a folder the engine keeps its data beside the program: <exe>.WebView2.
std::wstring default_user_data_folder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length equal to the buffer size means the path was cut off. An empty result is returned, as
  // a folder made from part of a path would be a wrong one.
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring folder(path, length);
  const std::size_t slash = folder.find_last_of(L"\\/");
  const std::size_t dot = folder.rfind(L'.');
  // Removes the extension, but only a dot after the last separator counts: C:\app\tool.exe gives
  // C:\app\tool.WebView2, and C:\app.d\tool, without an extension, gives C:\app.d\tool.WebView2.
  if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) folder.resize(dot);
  return folder + L".WebView2";
}

// Ends a creation, well or badly, and gives back the handler reference the exported function took.
// It must run exactly once per accepted call, from the message queue.
void complete_environment(IUnknown* handler, HRESULT result) {
  constexpr int invoke_slot =
      slot_of("ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", "Invoke");
  if (FAILED(result)) {
    call_slot<HRESULT>(handler, invoke_slot, result, static_cast<IUnknown*>(nullptr));
  } else {
    // The tables must be filled before the first object is built on them; on failure no object is
    // made.
    make_tables();
    view.environment = make_object<Object>(
        environment_table, "Environment",
        {"ICoreWebView2Environment", "ICoreWebView2Environment2", "ICoreWebView2Environment3",
         "ICoreWebView2Environment4", "ICoreWebView2Environment5", "ICoreWebView2Environment6",
         "ICoreWebView2Environment7", "ICoreWebView2Environment8", "ICoreWebView2Environment9",
         "ICoreWebView2Environment10"});
    call_slot<HRESULT>(handler, invoke_slot, S_OK, as_unknown(view.environment));
    // Drops the creation reference after the handler had its chance to take its own.
    // view.environment stays behind as a plain pointer without a count.
    object_release(view.environment);
  }
  handler->Release();
}

}  // namespace

// Entry point for creating an environment: connects to the relay, asks it to start the browser and
// returns at once. Once the connection has been tried, success or failure reaches the handler
// through the message queue and never inside this call, so the host needs one path for both.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(BOOL, int, LPCWSTR user_data_folder,
                                                IUnknown* options, IUnknown* handler) {
  if (handler == nullptr) return E_POINTER;
  // One environment at a time: its relay connection is its browser. Another
  // may follow once that browser has ended (a restart on the same profile).
  if (relay.socket != INVALID_SOCKET || (relay.window != nullptr && !relay.closing))
    return HRESULT_FROM_WIN32(ERROR_BUSY);
  // The previous environment has ended. Its state is thrown away, apart from the command position
  // and the token counter, which must go on counting.
  if (relay.closing) {
    note("environment", "after the last one ended");
    relay.closing = false;
    const std::size_t commands_done = view.commands_done;
    const INT64 next_token = view.next_token;
    view = View{};
    view.commands_done = commands_done;
    view.next_token = next_token;
  }
  std::string arguments;
  std::string language;
  if (options != nullptr) {
    // Options are optional, and an object without this interface counts as none; arguments and
    // language then stay empty.
    if (IUnknown* first = query(options, "ICoreWebView2EnvironmentOptions")) {
      constexpr auto name = "ICoreWebView2EnvironmentOptions";
      arguments = text_option(first, slot_of(name, "get_AdditionalBrowserArguments"));
      language = text_option(first, slot_of(name, "get_Language"));
      first->Release();
    }
  }
  // "<failed>" marks an option that could not be read. It is treated as not given, so that the
  // marker does not end up on the browser's command line.
  if (arguments == "<failed>") arguments.clear();
  if (language == "<failed>") language.clear();
  // The window has to exist before the connection: the reader thread posts to it from its first
  // line on, and a failure to connect is delivered through it.
  if (!make_relay_window()) return HRESULT_FROM_WIN32(GetLastError());
  const std::wstring folder = user_data_folder != nullptr && *user_data_folder != L'\0'
                                  ? std::wstring(user_data_folder)
                                  : default_user_data_folder();
  // This reference belongs to the completion. Each path below leads to one call of
  // complete_environment, which releases it.
  handler->AddRef();
  const HRESULT connected = connect_relay();
  if (FAILED(connected)) {
    note("relay", "not reached");
    // The call itself reports success, and the handler gets the connection error on a later turn
    // of the message loop.
    later([handler, connected] { complete_environment(handler, connected); });
    return S_OK;
  }
  const std::wstring devtools_file = variable(L"ONDRAVA_ENGINE_DEVTOOLS_FILE");
  // The data folder is sent both as the program named it and as a Unix path, since the relay and
  // its browser may run outside Wine and could not open the Windows form.
  json start = {
      {"user_data_folder", utf8(folder.c_str())},
      {"unix_user_data_folder", unix_path(folder)},
      {"additional_arguments", arguments},
      {"language", language},
      {"browser", utf8(variable(L"ONDRAVA_ENGINE_CHROMIUM").c_str())},
      {"devtools_file", unix_path(devtools_file)},
  };
  const HRESULT sent = request("start", std::move(start), [handler](const json& answer) {
    const HRESULT result = outcome(answer);
    if (SUCCEEDED(result)) {
      // Kept for get_BrowserVersionString, and set before the handler runs, as the host may ask
      // for it there.
      view.version = text_of(answer, "version");
    } else {
      note("start failed", text_of(answer, "error"));
      // The relay ends a failed environment's connection; nothing is left to close.
      relay.closing = true;
    }
    complete_environment(handler, result);
  });
  // The start callback is not stored when sending fails, so the completion is queued here in its
  // place, and the handler still hears once.
  if (FAILED(sent)) later([handler, sent] { complete_environment(handler, sent); });
  return S_OK;
}
