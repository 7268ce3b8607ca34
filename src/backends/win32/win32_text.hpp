#pragma once

// Text across the Win32 boundary: UTF-8 inside the program, UTF-16 at the
// API, and readable descriptions of the system's error codes. Shared by every
// Windows-side file.

#include <string>
#include <string_view>

namespace ondrava::win32 {

// Invalid UTF-8 becomes U+FFFD, one per bad sequence, so nothing is dropped
// silently.
std::wstring to_wide(std::string_view utf8);
// Each unpaired surrogate becomes one U+FFFD (support/path_text.hpp), as the
// GTK backend's page messages do.
std::string to_utf8(std::wstring_view wide);
// The system's text for a GetLastError code, then " (os error N)".
std::string os_error_text(unsigned long code);
// The system's text for an HRESULT, then " (HRESULT 0xXXXXXXXX)".
std::string hresult_text(long hresult);

}  // namespace ondrava::win32
