// Makes and reads the named objects by which a running program is found, in
// the same Wine prefix as the application: as the program makes them, as a
// program that ended leaves them, and as another account could make them
// first to catch later starts.
//
//   instance-objects who                      prints this user's identity and the
//                                             local application data folder
//   instance-objects inspect <name>           prints the owner and access list of
//                                             the mutex or mapping of that name
//   instance-objects hold <base> <seconds> <sign> <block> <window>
//       makes <base>.running and <base>.window, prints "ready", and keeps them
//       for <seconds> while a window titled "Instance stand-in" answers the
//       program's hand-over message (printing "handed over") as the program does.
//       sign:   none | free (this user's, owned by no one) | held (this user's,
//               owned: a running program) | abandoned (this user's, its owner
//               ended) | foreign (another account's, open to everyone, held) |
//               closed (another account's, open to no one)
//       block:  none | mine | foreign (another account's, open to everyone)
//       window: none | dead (a destroyed window) | own (the stand-in's, with its
//               process id) | other-process (the stand-in's, with another id)
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <cstdio>
#include <cstdlib>
#include <string>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

namespace {

constexpr const wchar_t* other_account = L"S-1-5-21-1-2-3-1001";

struct Block {
  volatile LONG64 process;
  volatile LONG64 window;
};

std::wstring wide(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
  if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), size);
  return result;
}

std::wstring sid_text(PSID sid) {
  LPWSTR text = nullptr;
  if (sid == nullptr || !ConvertSidToStringSidW(sid, &text)) return L"none";
  std::wstring result = text;
  LocalFree(text);
  return result;
}

std::wstring user_sid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  BYTE buffer[512];
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  return sid_text(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

// SECURITY_ATTRIBUTES from SDDL; the descriptor lives until the process ends.
SECURITY_ATTRIBUTES* attributes(const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    std::fprintf(stderr, "bad descriptor %ls: %lu\n", sddl.c_str(), GetLastError());
    std::exit(2);
  }
  auto* result = new SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  return result;
}

int inspect(const std::wstring& name) {
  HANDLE object = OpenMutexW(READ_CONTROL, FALSE, name.c_str());
  if (object == nullptr) object = OpenFileMappingW(READ_CONTROL, FALSE, name.c_str());
  if (object == nullptr) {
    std::printf("missing\n");
    return 0;
  }
  PSID owner = nullptr;
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read = GetSecurityInfo(object, SE_KERNEL_OBJECT,
                                     OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                     nullptr, &access, nullptr, &descriptor);
  if (read != ERROR_SUCCESS) {
    std::fprintf(stderr, "GetSecurityInfo failed: %lu\n", read);
    return 1;
  }
  std::printf("owner %ls\n", sid_text(owner).c_str());
  std::printf("access-list %s\n", access != nullptr ? "yes" : "no");
  for (DWORD index = 0; access != nullptr && index < access->AceCount; ++index) {
    ACE_HEADER* entry = nullptr;
    GetAce(access, index, reinterpret_cast<void**>(&entry));
    if (entry->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(entry);
      std::printf("grant %ls\n", sid_text(&allowed->SidStart).c_str());
    } else {
      std::printf("entry %d\n", entry->AceType);
    }
  }
  LocalFree(descriptor);
  return 0;
}

LRESULT CALLBACK stand_in_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  static const UINT handed_over = RegisterWindowMessageW(L"OndravaManager.StartHandedOver");
  if (message == handed_over && handed_over != 0) {
    std::printf("handed over\n");
    std::fflush(stdout);
    return 0x4f4d;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND make_window() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = stand_in_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"InstanceStandIn";
  RegisterClassW(&window_class);
  return CreateWindowExW(0, L"InstanceStandIn", L"Instance stand-in", WS_OVERLAPPEDWINDOW, 0, 0,
                         200, 100, nullptr, nullptr, window_class.hInstance, nullptr);
}

DWORD WINAPI take_and_end(void* mutex) {
  WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE);
  return 0;  // ends owning it: the mutex is abandoned
}

int hold(const std::wstring& base, int seconds, const std::string& sign, const std::string& block,
         const std::string& window_kind) {
  const std::wstring user = user_sid();
  const std::wstring mine = L"O:" + user + L"D:P(A;;GA;;;" + user + L")";
  const std::wstring open_to_everyone = std::wstring(L"O:") + other_account + L"D:P(A;;GA;;;WD)";
  const std::wstring closed = std::wstring(L"O:") + other_account + L"D:P";

  HANDLE mutex = nullptr;
  const std::wstring running = base + L".running";
  if (sign == "free" || sign == "held" || sign == "abandoned") {
    mutex = CreateMutexW(attributes(mine), FALSE, running.c_str());
  } else if (sign == "foreign") {
    mutex = CreateMutexW(attributes(open_to_everyone), FALSE, running.c_str());
  } else if (sign == "closed") {
    mutex = CreateMutexW(attributes(closed), FALSE, running.c_str());
  }
  if (sign != "none" && mutex == nullptr) {
    std::fprintf(stderr, "CreateMutexW failed: %lu\n", GetLastError());
    return 1;
  }
  if (sign == "held" || sign == "foreign") WaitForSingleObject(mutex, INFINITE);
  if (sign == "abandoned") {
    HANDLE thread = CreateThread(nullptr, 0, take_and_end, mutex, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }

  HWND window = make_window();
  LONG64 published_window = 0;
  LONG64 published_process = 0;
  if (window_kind == "dead") {
    HWND gone = make_window();
    DestroyWindow(gone);
    published_window = reinterpret_cast<LONG64>(gone);
    published_process = GetCurrentProcessId();
  } else if (window_kind == "own") {
    published_window = reinterpret_cast<LONG64>(window);
    published_process = GetCurrentProcessId();
  } else if (window_kind == "other-process") {
    published_window = reinterpret_cast<LONG64>(window);
    published_process = GetCurrentProcessId() + 4;
  }

  if (block != "none") {
    HANDLE mapping = CreateFileMappingW(
        INVALID_HANDLE_VALUE, attributes(block == "mine" ? mine : open_to_everyone), PAGE_READWRITE,
        0, sizeof(Block), (base + L".window").c_str());
    if (mapping == nullptr) {
      std::fprintf(stderr, "CreateFileMappingW failed: %lu\n", GetLastError());
      return 1;
    }
    auto* view = static_cast<Block*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(Block)));
    view->process = published_process;
    view->window = published_window;
  }

  std::printf("ready\n");
  std::fflush(stdout);
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  while (GetTickCount64() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  std::printf("done\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "who" && argc == 2) {
    PWSTR local = nullptr;
    SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &local);
    std::printf("sid %ls\nlocal %ls\n", user_sid().c_str(), local != nullptr ? local : L"");
    CoTaskMemFree(local);
    return 0;
  }
  if (command == "inspect" && argc == 3) return inspect(wide(argv[2]));
  if (command == "hold" && argc == 7) {
    return hold(wide(argv[2]), std::atoi(argv[3]), argv[4], argv[5], argv[6]);
  }
  std::fprintf(stderr,
               "usage: instance-objects who | inspect <name> | "
               "hold <base> <seconds> <sign> <block> <window>\n");
  return 2;
}
