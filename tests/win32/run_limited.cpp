// Runs a program with the limited token linked to this process's elevated one,
// as Windows starts a program for a user with User Account Control: Wine gives
// every process a full administrator token otherwise. Waits for the program and
// exits with its status.
//
//   run-limited <command line>
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: run-limited <command line>\n");
    return 2;
  }
  std::wstring command;
  for (int index = 1; index < argc; ++index) {
    if (index > 1) command += L' ';
    command += L'"';
    command += argv[index];
    command += L'"';
  }
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    std::fprintf(stderr, "OpenProcessToken failed: %lu\n", GetLastError());
    return 2;
  }
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  const BOOL got = GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size);
  CloseHandle(token);
  if (!got) {
    std::fprintf(stderr, "no linked token: %lu\n", GetLastError());
    return 2;
  }
  HANDLE primary = nullptr;
  if (!DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation,
                        TokenPrimary, &primary)) {
    std::fprintf(stderr, "DuplicateTokenEx failed: %lu\n", GetLastError());
    return 2;
  }
  CloseHandle(linked.LinkedToken);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessAsUserW(primary, nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                            nullptr, &startup, &process)) {
    std::fprintf(stderr, "CreateProcessAsUserW failed: %lu\n", GetLastError());
    return 2;
  }
  CloseHandle(primary);
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
