// What an administrator set for every user of the machine, from the program's
// key under HKLM\SOFTWARE\Policies, where Group Policy writes. The values are
// read as they are stored; the shell decides what they mean.
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include "shell/machine_policy.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <ondrava/build_config.hpp>

#include "backends/win32/engine_loader.hpp"
#include "backends/win32/win32_text.hpp"

namespace ondrava::win32 {

namespace {

// Longer values are no switch; they are named by type only.
constexpr DWORD longest_value = 1024;

std::wstring policy_key() {
  return L"SOFTWARE\\Policies\\" + to_wide(build_config::identifier);
}

std::optional<shell::PolicyValue> read_policy_value(std::string_view name) {
  using Kind = shell::PolicyValue::Kind;
  HKEY key = nullptr;
  // The 64-bit view, where policies for a 64-bit program are written.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, policy_key().c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                    &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring value_name = to_wide(name);
  DWORD type = 0;
  DWORD size = 0;
  LSTATUS status = RegQueryValueExW(key, value_name.c_str(), nullptr, &type, nullptr, &size);
  std::optional<shell::PolicyValue> value;
  if (status == ERROR_SUCCESS) {
    if (type == REG_DWORD && size == sizeof(DWORD)) {
      DWORD number = 0;
      DWORD read = sizeof number;
      if (RegQueryValueExW(key, value_name.c_str(), nullptr, nullptr,
                           reinterpret_cast<BYTE*>(&number), &read) == ERROR_SUCCESS) {
        value = shell::PolicyValue{Kind::number, std::to_string(number)};
      }
    } else if (type == REG_SZ && size <= longest_value * sizeof(wchar_t)) {
      std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
      DWORD read = size;
      if (RegQueryValueExW(key, value_name.c_str(), nullptr, nullptr,
                           reinterpret_cast<BYTE*>(text.data()), &read) == ERROR_SUCCESS) {
        // Stored with or without its terminating null.
        std::wstring wide(text.data(), read / sizeof(wchar_t));
        while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
        value = shell::PolicyValue{Kind::text, to_utf8(wide)};
      }
    } else {
      value = shell::PolicyValue{Kind::other, "registry type " + std::to_string(type) + " of " +
                                                  std::to_string(size) + " bytes"};
    }
  }
  RegCloseKey(key);
  return value;
}

bool read_switch(std::string_view name) {
  const shell::PolicySwitch read = shell::read_policy_switch(name, read_policy_value(name));
  if (read.ignored) std::fprintf(stderr, "%s\n", read.ignored->c_str());
  return read.on;
}

}  // namespace

bool single_sign_on_allowed() {
  // Read once, at the first environment: a change applies at the next start.
  static const bool allowed = read_switch(shell::single_sign_on_policy);
  return allowed;
}

}  // namespace ondrava::win32
