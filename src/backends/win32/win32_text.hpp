#pragma once

// UTF-16 conversions and readable texts for Win32 error codes, shared by all
// Windows-side code.

#include <string>
#include <string_view>

namespace ondrava::win32 {

std::wstring to_wide(std::string_view utf8);  // invalid UTF-8: U+FFFD replacement
std::string to_utf8(std::wstring_view wide);
std::string os_error_text(unsigned long code);  // system text + " (os error N)"
std::string hresult_text(long hresult);         // system text + " (HRESULT 0xXXXXXXXX)"

}  // namespace ondrava::win32
