// Drives the Chromium-backed engine library through the parts of the
// engine's interface the program leaves alone (every event with its
// arguments, handler removal, settings read back, message checks, request
// filters by kind, a dropped connection) and prints one line per thing it
// sees, for chromium_library.py, whose scripted relay stands in for
// Chromium. Calls go by slot from engine_slots.hpp, as the library's own
// objects are built, so the probe shares nothing with the program.
//
//   engine-library-probe.exe <user data folder> [close]
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <cstdio>
#include <functional>
#include <string>

#include <shlwapi.h>

#include "../engine_objects.hpp"
#include "../engine_slots.hpp"

namespace engine_objects {

// Goes to stderr, which leaves stdout to the lines printed by say.
void note(const std::string& key, const std::string& value) {
  std::fprintf(stderr, "%s %s\n", key.c_str(), value.c_str());
}

}  // namespace engine_objects

namespace {

using namespace engine_objects;
using engine_abi::slot_of;

// Flushes after each line, because stdout into a pipe is buffered in blocks and lines already said
// would be lost if the process died inside the library.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The cast to unsigned long keeps a failing, negative HRESULT at eight digits, so E_FAIL prints as
// 0x80004005. With the terminator that is 11 characters, within the 16 of the buffer.
std::string code(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// The value starts at -1, which is neither TRUE nor FALSE, so a getter that writes nothing shows
// up as -1 in the output. The getter's own HRESULT is dropped.
BOOL flag(IUnknown* object, int slot) {
  BOOL value = -1;
  call_slot<HRESULT>(object, slot, &value);
  return value;
}

// Unlike flag, this starts from zero, so a getter that writes nothing cannot be told from one that
// answered 0.
template <class Number>
Number number(IUnknown* object, int slot) {
  Number value{};
  call_slot<HRESULT>(object, slot, &value);
  return value;
}

// A handler object whose Invoke (slot 3) runs a function of its two arguments.
template <class First, class Second>
struct Handler : Object {
  // Whatever the function captured lives as long as the handler object does.
  std::function<void(First, Second)> run;
};

// The arguments are lent for the length of the call. A function that needs one afterwards has to
// AddRef it, as the "/later" branches below do.
template <class First, class Second>
HRESULT STDMETHODCALLTYPE handler_invoke(Handler<First, Second>* self, First first, Second second) {
  self->run(first, second);
  return S_OK;
}

// Builds the COM callback object handed to the library. The vtable is a function-local static, so
// there is one for each pair of argument types, built on first use, and it outlives the handlers
// that point to it.
template <class First, class Second>
IUnknown* handler(std::function<void(First, Second)> run) {
  static std::vector<void*> table = [] {
    // Four slots: the three of IUnknown at 0 to 2, then Invoke at 3.
    auto made = make_vtable<4>();
    set(made, 3, &handler_invoke<First, Second>);
    return made;
  }();
  auto* made = make_object<Handler<First, Second>>(table, "Handler", {});
  made->run = std::move(run);
  return as_unknown(made);
}

using EventHandler = std::function<void(IUnknown*, IUnknown*)>;

// Work for later turns of the message loop, as a host finishing an answer elsewhere.
std::vector<std::function<void()>> later_work;

// The first timer to fire runs all the tasks queued so far, even one queued a moment ago, and the
// timers of the others then find an empty list. A task can therefore start sooner than 200 ms
// after it was queued.
void CALLBACK run_later(HWND, UINT, UINT_PTR timer, DWORD) {
  // A Windows timer repeats until it is killed, so this one is stopped before any task runs.
  KillTimer(nullptr, timer);
  // The list is moved out first, so a task that calls later adds to a fresh list and not to the
  // one being walked.
  auto work = std::move(later_work);
  later_work.clear();
  for (auto& task : work) task();
}

// With no window given, SetTimer makes a new timer on each call. The callback is dispatched by the
// message loop in main, so tasks run on this same thread and only while that loop turns.
void later(std::function<void()> task) {
  later_work.push_back(std::move(task));
  SetTimer(nullptr, 0, 200, &run_later);
}

// Takes the arguments' deferral now and completes it after `finish` ran later.
void defer(IUnknown* args, int slot, std::function<void()> finish) {
  IUnknown* deferral = nullptr;
  const HRESULT taken = call_slot<HRESULT>(args, slot, &deferral);
  if (FAILED(taken)) {
    say("deferral " + code(taken));
    return;
  }
  // The reference to the deferral passes to this task, which releases it at the end.
  later([deferral, finish = std::move(finish)] {
    // The answer has to be in place before Complete, since completing the deferral tells the
    // library that the host is done with the event.
    finish();
    const HRESULT first =
        call_slot<HRESULT>(deferral, slot_of("ICoreWebView2Deferral", "Complete"));
    // Completed a second time on purpose, to print how the library answers a repeated call.
    const HRESULT again =
        call_slot<HRESULT>(deferral, slot_of("ICoreWebView2Deferral", "Complete"));
    say("completed " + code(first) + " again " + code(again));
    deferral->Release();
  });
}

// Filled in by the creation callbacks, environment first and then web_view, and kept until the
// process ends. The handlers and calls below rely on them being set.
IUnknown* environment = nullptr;
IUnknown* web_view = nullptr;
HWND window = nullptr;
bool close_at_once = false;  // "close" as the second argument

constexpr auto view_name = "ICoreWebView2";

// Subscribes to one event of web_view, which must already be set. Success prints nothing and
// failure prints the method with its code. The token matters just to a caller that wants to remove
// the handler again.
INT64 add(const char* method, EventHandler run) {
  INT64 token = 0;
  const HRESULT result =
      call_slot<HRESULT>(web_view, engine_abi::slot_of_runtime(view_name, method),
                         handler<IUnknown*, IUnknown*>(std::move(run)), &token);
  if (FAILED(result)) say(std::string(method) + " " + code(result));
  return token;
}

// The body holds the byte values 0 to 255 once each, so a zero byte or bytes that are not valid
// UTF-8 would show any place that treats the body as text. The status, reason and two headers,
// parted by CRLF, are likewise distinctive. A caller that answers late must hold its own reference
// to args.
void respond_with_every_byte(IUnknown* args) {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  // SHCreateMemStream copies the bytes, so the stream does not depend on the local string.
  IStream* body = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                    static_cast<UINT>(bytes.size()));
  IUnknown* response = nullptr;
  call_slot<HRESULT>(environment, slot_of("ICoreWebView2Environment", "CreateWebResourceResponse"),
                     body, 201, static_cast<LPCWSTR>(L"Made"),
                     static_cast<LPCWSTR>(L"A: b\r\nC: d"), &response);
  body->Release();
  call_slot<HRESULT>(args, slot_of("ICoreWebView2WebResourceRequestedEventArgs", "put_Response"),
                     response);
  response->Release();
}

// Runs before anything is navigated or closed, so that the events that follow have a handler
// waiting. The handlers print what they read, and some also answer the event according to how its
// address ends.
void register_handlers() {
  add("add_NavigationStarting", [](IUnknown*, IUnknown* args) {
    constexpr auto name = "ICoreWebView2NavigationStartingEventArgs";
    // Cancelling is tried on each navigation before the other values are read, and the resulting
    // code ends the line.
    const HRESULT cancel = call_slot<HRESULT>(args, slot_of(name, "put_Cancel"), TRUE);
    say("navigation_starting " +
        std::to_string(number<std::uint64_t>(args, slot_of(name, "get_NavigationId"))) + " " +
        text_option(args, slot_of(name, "get_Uri")) + " " +
        std::to_string(flag(args, slot_of(name, "get_IsUserInitiated"))) + " " +
        std::to_string(flag(args, slot_of(name, "get_IsRedirected"))) + " cancel " + code(cancel));
  });
  add("add_ContentLoading", [](IUnknown*, IUnknown* args) {
    constexpr auto name = "ICoreWebView2ContentLoadingEventArgs";
    say("content_loading " +
        std::to_string(number<std::uint64_t>(args, slot_of(name, "get_NavigationId"))) + " " +
        std::to_string(flag(args, slot_of(name, "get_IsErrorPage"))));
  });
  // Added and taken back at once: it must never run.
  const INT64 removed = add("add_ContentLoading", [](IUnknown*, IUnknown*) { say("removed ran"); });
  // Removal goes by token, so the ContentLoading handler added just before stays in place.
  call_slot<HRESULT>(web_view, slot_of(view_name, "remove_ContentLoading"), removed);
  // The address comes from the sender, as the arguments tell only whether the document is new. A
  // printed -1 means that the getter wrote nothing, and the code beside it says why.
  add("add_SourceChanged", [](IUnknown* sender, IUnknown* args) {
    BOOL new_document = -1;
    const HRESULT told = call_slot<HRESULT>(
        args, slot_of("ICoreWebView2SourceChangedEventArgs", "get_IsNewDocument"), &new_document);
    say("source_changed " + text_option(sender, slot_of(view_name, "get_Source")) + " " +
        code(told) + " " + std::to_string(new_document));
  });
  add("add_NavigationCompleted", [](IUnknown*, IUnknown* args) {
    constexpr auto name = "ICoreWebView2NavigationCompletedEventArgs";
    say("navigation_completed " +
        std::to_string(number<std::uint64_t>(args, slot_of(name, "get_NavigationId"))) + " " +
        std::to_string(flag(args, slot_of(name, "get_IsSuccess"))) + " " +
        std::to_string(number<INT32>(args, slot_of(name, "get_WebErrorStatus"))));
  });
  // The title is read from the view itself. The line also records whether the library passed null
  // for the arguments, as WebView2 does for events that have none.
  add("add_DocumentTitleChanged", [](IUnknown* sender, IUnknown* args) {
    say("title " + text_option(sender, slot_of(view_name, "get_DocumentTitle")) +
        (args == nullptr ? " no arguments" : " arguments"));
  });
  // A message that is not a string makes TryGetWebMessageAsString fail, so the line then carries
  // the JSON form and the failure code without any text. A string message shows in both forms.
  add("add_WebMessageReceived", [](IUnknown*, IUnknown* args) {
    constexpr auto name = "ICoreWebView2WebMessageReceivedEventArgs";
    LPWSTR text = nullptr;
    const HRESULT as_string =
        call_slot<HRESULT>(args, slot_of(name, "TryGetWebMessageAsString"), &text);
    std::string line = "web_message " + text_option(args, slot_of(name, "get_Source")) + " " +
                       text_option(args, slot_of(name, "get_WebMessageAsJson")) + " " +
                       code(as_string);
    if (text != nullptr) {
      line += " " + utf8(text);
      CoTaskMemFree(text);
    }
    say(line);
  });
  // An address ending in "/handled" is marked during the event, one ending in "/later" after the
  // handler has returned, and others are left alone. The line is printed last, so it shows the
  // mark for the first kind but not yet for the second.
  add("add_NewWindowRequested", [](IUnknown*, IUnknown* args) {
    constexpr auto name = "ICoreWebView2NewWindowRequestedEventArgs";
    const std::string uri = text_option(args, slot_of(name, "get_Uri"));
    if (uri.ends_with("/handled")) call_slot<HRESULT>(args, slot_of(name, "put_Handled"), TRUE);
    if (uri.ends_with("/later")) {
      // Keeps the arguments alive until the task has run. The task releases them itself, just
      // before the deferral is completed.
      args->AddRef();
      defer(args, slot_of(name, "GetDeferral"), [args] {
        call_slot<HRESULT>(args, slot_of(name, "put_Handled"), TRUE);
        args->Release();
      });
    }
    say("new_window " + uri + " " +
        std::to_string(flag(args, slot_of(name, "get_IsUserInitiated"))) + " handled " +
        std::to_string(flag(args, slot_of(name, "get_Handled"))));
  });
  // The ending of the address picks the answer: "/binary" is answered within the handler, "/later"
  // through a deferral, and "/foreign" is offered an unsuitable object. Other requests are printed
  // without a response being set.
  add("add_WebResourceRequested", [](IUnknown*, IUnknown* args) {
    constexpr auto name = "ICoreWebView2WebResourceRequestedEventArgs";
    IUnknown* request = nullptr;
    call_slot<HRESULT>(args, slot_of(name, "get_Request"), &request);
    const std::string uri =
        text_option(request, slot_of("ICoreWebView2WebResourceRequest", "get_Uri"));
    std::string line =
        "resource " + uri + " " +
        text_option(request, slot_of("ICoreWebView2WebResourceRequest", "get_Method")) + " " +
        std::to_string(number<INT32>(args, slot_of(name, "get_ResourceContext")));
    request->Release();
    if (uri.ends_with("/binary")) respond_with_every_byte(args);
    // Answered only after the handler returned, as a host reading a file would.
    if (uri.ends_with("/later")) {
      args->AddRef();
      defer(args, slot_of(name, "GetDeferral"), [args] {
        respond_with_every_byte(args);
        args->Release();
      });
    }
    // An object the library did not make, offered as the response.
    if (uri.ends_with("/foreign")) {
      // A callback object stands in here, since it is a real COM object but has none of a
      // response's methods. The code from put_Response joins the line.
      IUnknown* foreign = handler<IUnknown*, IUnknown*>([](IUnknown*, IUnknown*) {});
      line += " put " + code(call_slot<HRESULT>(args, slot_of(name, "put_Response"), foreign));
      foreign->Release();
    }
    say(line);
  });
  add("add_WindowCloseRequested", [](IUnknown*, IUnknown*) { say("close_requested"); });
  // In a run without "close", this is what ends the message loop once the view exists, so such a
  // run lasts until the browser process is reported gone.
  add("add_ProcessFailed", [](IUnknown*, IUnknown* args) {
    const auto kind = number<INT32>(
        args, slot_of("ICoreWebView2ProcessFailedEventArgs", "get_ProcessFailedKind"));
    say("process_failed " + std::to_string(kind));
    // The browser's end is the last thing the scripted relay brings about.
    if (kind == 0) PostQuitMessage(0);
  });
}

// Navigate comes last, so the request filter, the settings and the document script have been asked
// for before the first page is opened.
void call_the_view() {
  const auto post_json = [](const wchar_t* message) {
    return code(call_slot<HRESULT>(web_view, slot_of(view_name, "PostWebMessageAsJson"), message));
  };
  // The first message is broken JSON and the second is valid, so one line shows both how the
  // library refuses and how it accepts.
  say("post_json " + post_json(L"{bad") + " " + post_json(L"{\"a\":[1,\"two\"]}"));
  say("post_string " +
      code(call_slot<HRESULT>(web_view, slot_of(view_name, "PostWebMessageAsString"),
                              static_cast<LPCWSTR>(L"plain \"text\""))));
  // The newer interface has to be asked for, and null means the library does not offer it. This is
  // the one request filter the probe adds, so without the interface none is set.
  IUnknown* newer = query(web_view, "ICoreWebView2_22");
  say(std::string("version 22 ") + (newer != nullptr ? "offered" : "missing"));
  if (newer != nullptr) {
    call_slot<HRESULT>(
        newer, slot_of("ICoreWebView2_22", "AddWebResourceRequestedFilterWithRequestSourceKinds"),
        static_cast<LPCWSTR>(L"https://a.test/*"), 0, 6);
    newer->Release();
  }

  IUnknown* settings = nullptr;
  call_slot<HRESULT>(web_view, slot_of(view_name, "get_Settings"), &settings);
  constexpr auto first = "ICoreWebView2Settings";
  call_slot<HRESULT>(settings, slot_of(first, "put_IsScriptEnabled"), FALSE);
  call_slot<HRESULT>(settings, slot_of("ICoreWebView2Settings2", "put_UserAgent"),
                     static_cast<LPCWSTR>(L"Agent/1"));
  // Getters sit one slot before their setters in these interfaces: put_IsScriptEnabled is slot 4,
  // so 4 - 1 = 3 is get_IsScriptEnabled. The script flag and the agent were just written, while
  // the status bar flag was not and shows the library's own value. The Settings2 slots are used on
  // the same pointer, which relies on its table running on that far.
  say("settings " + std::to_string(flag(settings, slot_of(first, "put_IsScriptEnabled") - 1)) +
      " " + std::to_string(flag(settings, slot_of(first, "put_IsStatusBarEnabled") - 1)) + " " +
      text_option(settings, slot_of("ICoreWebView2Settings2", "put_UserAgent") - 1));
  settings->Release();

  call_slot<HRESULT>(web_view, slot_of(view_name, "AddScriptToExecuteOnDocumentCreated"),
                     static_cast<LPCWSTR>(L"1"),
                     handler<HRESULT, LPCWSTR>([](HRESULT result, LPCWSTR id) {
                       say("script_added " + code(result) + " " + utf8(id));
                     }));
  // The captured source points to a string literal, which lasts for the whole program, so it still
  // holds when the result arrives after this loop has ended.
  for (const wchar_t* source : {L"answered", L"unanswered"}) {
    call_slot<HRESULT>(web_view, slot_of(view_name, "ExecuteScript"), source,
                       handler<HRESULT, LPCWSTR>([source](HRESULT result, LPCWSTR json) {
                         // A long result is told by its size and ends.
                         std::string text = utf8(json);
                         // Sizes count UTF-8 bytes: 64 are printed whole, while 100 become "100 ",
                         // the first 8, "..", and the last 8.
                         if (text.size() > 64)
                           text = std::to_string(text.size()) + " " + text.substr(0, 8) + ".." +
                                  text.substr(text.size() - 8);
                         say("execute_script " + utf8(source) + " " + code(result) + " " + text);
                       }));
  }
  call_slot<HRESULT>(web_view, slot_of(view_name, "Navigate"),
                     static_cast<LPCWSTR>(L"https://start.test/"));
}

// Second step of the start-up, called with the outcome of the request made in environment_created.
// A failure ends the message loop, as no event could follow.
void controller_created(HRESULT result, IUnknown* controller) {
  if (FAILED(result)) {
    say("controller " + code(result));
    PostQuitMessage(0);
    return;
  }
  // The controller is lent for this callback, so a reference is taken to keep it, and the view
  // with it, past the return.
  controller->AddRef();
  call_slot<HRESULT>(controller, slot_of("ICoreWebView2Controller", "get_CoreWebView2"), &web_view);
  // What the page said before the view existed is already known.
  say("controller " + code(result) + " " + text_option(web_view, slot_of(view_name, "get_Source")) +
      " " + text_option(web_view, slot_of(view_name, "get_DocumentTitle")));
  // Done in both modes. With "close" the handlers must be in place too, or the silence after Close
  // would prove nothing.
  register_handlers();
  if (!close_at_once) {
    call_the_view();
    return;
  }
  // After Close nothing is raised, not even the relay's end, and calls fail.
  constexpr auto name = "ICoreWebView2Controller";
  say("close " + code(call_slot<HRESULT>(controller, slot_of(name, "Close"))));
  const RECT bounds{0, 0, 10, 10};
  say("bounds " + code(call_slot<HRESULT>(controller, slot_of(name, "put_Bounds"), bounds)) +
      " navigate " +
      code(call_slot<HRESULT>(web_view, slot_of(view_name, "Navigate"),
                              static_cast<LPCWSTR>(L"https://a.test/"))));
  // No event will end this run, so a timer does. The wait also leaves time for an event raised
  // after Close to be printed and so noticed.
  SetTimer(nullptr, 0, 1500, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); });
}

// First step of the start-up, called with the outcome of the create call in main. It keeps the
// environment, tries the controller options and then asks for the controller, where
// controller_created carries on.
void environment_created(HRESULT result, IUnknown* created) {
  say("environment " + code(result));
  if (FAILED(result)) {
    PostQuitMessage(0);
    return;
  }
  environment = created;
  environment->AddRef();
  say("version " +
      text_option(environment, slot_of("ICoreWebView2Environment", "get_BrowserVersionString")));
  IUnknown* options = nullptr;
  // Called on the environment pointer directly, without asking for the newer interface first, so
  // the object's table has to reach this slot.
  call_slot<HRESULT>(environment,
                     slot_of("ICoreWebView2Environment10", "CreateCoreWebView2ControllerOptions"),
                     &options);
  constexpr auto name = "ICoreWebView2ControllerOptions";
  // Calls one setter of the options and returns its code as text, so that the line below can set
  // the same property twice and show both answers.
  const auto put = [options](const char* method, auto value) {
    return code(call_slot<HRESULT>(options, engine_abi::slot_of_runtime(name, method), value));
  };
  say("options private " + put("put_IsInPrivateModeEnabled", TRUE) + " " +
      put("put_IsInPrivateModeEnabled", FALSE) + " profile " +
      put("put_ProfileName", static_cast<LPCWSTR>(L"Other")) + " " +
      put("put_ProfileName", static_cast<LPCWSTR>(L"")));
  // The options are dropped here. The controller is requested without them, so what was put into
  // them has no bearing on the view.
  options->Release();
  call_slot<HRESULT>(environment,
                     slot_of("ICoreWebView2Environment", "CreateCoreWebView2Controller"), window,
                     handler<HRESULT, IUnknown*>(&controller_created));
}

}  // namespace

// Returns 2 for missing arguments and 1 if the library does not load. Later failures are printed
// as lines and still return 0, so the reader has to judge by the output and not by the exit code.
int main(int count, char** arguments) {
  if (count < 2) {
    std::fprintf(stderr, "usage: engine-library-probe.exe <user data folder> [close]\n");
    return 2;
  }
  close_at_once = count > 2 && std::string(arguments[2]) == "close";
  const std::wstring library = variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER") +
                               L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  HMODULE module = LoadLibraryW(library.c_str());
  if (module == nullptr) {
    std::fprintf(stderr, "the library did not load\n");
    return 1;
  }
  using Create = HRESULT(STDMETHODCALLTYPE*)(BOOL, int, LPCWSTR, IUnknown*, IUnknown*);
  auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(
      GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
  // Makes this thread a single-threaded apartment, which WebView2 needs, so it comes before the
  // create call.
  OleInitialize(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"EngineLibraryProbe";
  RegisterClassW(&window_class);
  // Must exist before the create call, because environment_created passes it on as the
  // controller's parent. It is never shown.
  window = CreateWindowExW(0, window_class.lpszClassName, L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 640,
                           480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  const std::wstring folder = wide(arguments[1]);
  const HRESULT started =
      create(FALSE, 0, folder.c_str(), nullptr, handler<HRESULT, IUnknown*>(&environment_created));
  if (FAILED(started)) {
    say("environment call " + code(started));
    return 0;
  }
  MSG message;
  // Timer callbacks are dispatched from here. GetMessageW gives 0 once PostQuitMessage was called
  // and -1 on an error, and the comparison ends the loop for both. A quit posted before the loop
  // starts is still found.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
