#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "backends/win32/win32_text.hpp"

#include <algorithm>
#include <cstdio>

#include <windows.h>

#include "support/path_text.hpp"

namespace ondrava::win32 {
namespace {

std::string system_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) {
    std::wstring_view view(buffer, length);
    // The system ends its texts with a line break, sometimes after a full stop.
    while (!view.empty() && (view.back() == L'\n' || view.back() == L'\r' || view.back() == L' ')) {
      view.remove_suffix(1);
    }
    text = to_utf8(view);
  }
  if (buffer != nullptr) LocalFree(buffer);
  if (text.empty()) text = "unknown error";
  return text;
}

}  // namespace

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // Without MB_ERR_INVALID_CHARS the conversion replaces bad sequences with
  // U+FFFD instead of failing.
  const int length = static_cast<int>(std::min<std::size_t>(utf8.size(), 0x7fffffff));
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  // By the program's own rule rather than the system's, which has changed
  // between versions: script text, which the engine hands over as it is, may
  // hold unpaired surrogates.
  return utf16_to_utf8(wide);
}

std::string os_error_text(unsigned long code) {
  return system_text(static_cast<DWORD>(code)) + " (os error " + std::to_string(code) + ")";
}

std::string hresult_text(long hresult) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%08lX",
                static_cast<unsigned long>(hresult) & 0xFFFFFFFFul);
  return system_text(static_cast<DWORD>(hresult)) + " (HRESULT " + number + ")";
}

}  // namespace ondrava::win32
