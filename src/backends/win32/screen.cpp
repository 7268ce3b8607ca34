// DPI awareness, monitors, scale factors, work areas and frames.
#include <windows.h>

#include "backends/win32/win32_backend.hpp"
#include "backends/win32/win32_text.hpp"

namespace ondrava::win32 {
namespace {

// Functions of later Windows versions than the oldest the program starts on
// are looked up at run time rather than imported.
template <class Function>
Function find_function(const wchar_t* module_name, const char* function_name) {
  // A module already loaded is used as it stands; otherwise it is loaded from the system directory
  // alone, so a DLL of the same name beside the program is not picked up. It is not freed here,
  // which keeps the pointers held in the callers' statics valid.
  HMODULE module = GetModuleHandleW(module_name);
  if (module == nullptr)
    module = LoadLibraryExW(module_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  // GetProcAddress gives null for a name the module lacks, so one null test in the caller covers
  // both a missing module and a missing function.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, function_name)));
}

using SetProcessDpiAwarenessContextFunction = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
using SetProcessDpiAwarenessFunction = HRESULT(WINAPI*)(int);
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using GetSystemMetricsForDpiFunction = int(WINAPI*)(int, UINT);

constexpr int process_per_monitor_dpi_aware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE
constexpr int monitor_effective_dpi = 0;          // MDT_EFFECTIVE_DPI

// RECT holds edges, the result an origin and a size: left -1920 and right 0 become x -1920 and
// width 1920. Origins left of or above the primary monitor are negative.
PhysicalRect to_physical(const RECT& rect) {
  return {static_cast<std::int32_t>(rect.left), static_cast<std::int32_t>(rect.top),
          static_cast<std::int32_t>(rect.right - rect.left),
          static_cast<std::int32_t>(rect.bottom - rect.top)};
}

// Tries the monitor's own DPI, then the screen's, then default_dpi, so a failed query does not
// yield 0. system_metric_at passes a null monitor: the first query then fails and the screen's
// device context answers.
unsigned int monitor_dpi(HMONITOR monitor) {
  // Looked up on the first call only; a null result is kept too, so a missing function is not
  // searched for again.
  static const auto get_dpi_for_monitor =
      find_function<GetDpiForMonitorFunction>(L"shcore.dll", "GetDpiForMonitor");
  UINT dpi_x = 0;
  UINT dpi_y = 0;
  if (get_dpi_for_monitor != nullptr &&
      SUCCEEDED(get_dpi_for_monitor(monitor, monitor_effective_dpi, &dpi_x, &dpi_y)) && dpi_x > 0) {
    return dpi_x;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<unsigned int>(dpi) : static_cast<unsigned int>(default_dpi);
}

struct MonitorEntry {
  HMONITOR handle = nullptr;
  MONITORINFOEXW info{};
  // Stays false when the monitor's details could not be read; readers must then skip the entry,
  // since its rectangles are still zero.
  bool info_read = false;
};

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* entries = reinterpret_cast<std::vector<MonitorEntry>*>(data);
  MonitorEntry entry;
  entry.handle = monitor;
  // The size tells GetMonitorInfoW that this is the extended structure, with room for the device
  // name read_monitors needs; it must be set before the call.
  entry.info.cbSize = sizeof entry.info;
  entry.info_read = GetMonitorInfoW(monitor, &entry.info) != 0;
  entries->push_back(entry);
  return TRUE;
}

std::vector<MonitorEntry> enumerate_monitors() {
  std::vector<MonitorEntry> entries;
  // The callback runs before this call returns, so handing it the address of a local vector is
  // sound. Failure gives a short or empty list.
  EnumDisplayMonitors(nullptr, nullptr, &collect_monitor, reinterpret_cast<LPARAM>(&entries));
  return entries;
}

}  // namespace

void make_process_dpi_aware() {
  // Newest first: per-monitor v2 (Windows 10 1703), per-monitor v1 through the
  // context call, then shcore's call (Windows 8.1). Each may fail because
  // awareness was already set (by the system, a manifest or a previous call).
  static const auto set_context = find_function<SetProcessDpiAwarenessContextFunction>(
      L"user32.dll", "SetProcessDpiAwarenessContext");
  if (set_context != nullptr) {
    if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
    if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return;
  }
  static const auto set_awareness =
      find_function<SetProcessDpiAwarenessFunction>(L"shcore.dll", "SetProcessDpiAwareness");
  if (set_awareness != nullptr && SUCCEEDED(set_awareness(process_per_monitor_dpi_aware))) return;
  // Last resort, system-wide awareness only. Its result is ignored: where awareness was set
  // before, that setting stands.
  SetProcessDPIAware();
}

unsigned int window_dpi(WindowHandle window) {
  static const auto get_dpi_for_window =
      find_function<GetDpiForWindowFunction>(L"user32.dll", "GetDpiForWindow");
  if (get_dpi_for_window != nullptr) {
    // Zero means the handle was not a valid window; the monitor's DPI is used then.
    if (UINT dpi = get_dpi_for_window(window); dpi > 0) return dpi;
  }
  return monitor_dpi(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY));
}

// Without the per-DPI call the metric is scaled from the system DPI: 17 at 96, asked for at 144,
// is 17 * 144 / 96 = 25.5, which MulDiv rounds to 26.
int system_metric_at(int index, unsigned int dpi) {
  static const auto metric_for_dpi =
      find_function<GetSystemMetricsForDpiFunction>(L"user32.dll", "GetSystemMetricsForDpi");
  if (metric_for_dpi != nullptr) return metric_for_dpi(index, dpi);
  // Before Windows 10 1607 the metrics are those of the system DPI.
  return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi),
                static_cast<int>(monitor_dpi(nullptr)));
}

// The primary monitor's top left corner is the origin, so (0, 0) asks for its DPI; a point on no
// monitor gets the primary's too.
unsigned int dpi_at(std::int32_t x, std::int32_t y) {
  return monitor_dpi(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTOPRIMARY));
}

std::optional<FrameInsets> frame_for(unsigned long style, unsigned long extended_style,
                                     unsigned int dpi) {
  static const auto adjust_for_dpi =
      find_function<AdjustWindowRectExForDpiFunction>(L"user32.dll", "AdjustWindowRectExForDpi");
  // Growing an empty client area leaves just the frame's offsets: a border of 8 and a caption side
  // of 31 give left -8 and top -31, while right and bottom are positive. FALSE means no menu bar
  // is counted. Without the per-DPI function, `dpi` has no effect.
  RECT rect{0, 0, 0, 0};
  const BOOL adjusted = adjust_for_dpi != nullptr
                            ? adjust_for_dpi(&rect, static_cast<DWORD>(style), FALSE,
                                             static_cast<DWORD>(extended_style), dpi)
                            : AdjustWindowRectEx(&rect, static_cast<DWORD>(style), FALSE,
                                                 static_cast<DWORD>(extended_style));
  if (!adjusted) return std::nullopt;
  return FrameInsets{static_cast<std::int32_t>(rect.left), static_cast<std::int32_t>(rect.top),
                     static_cast<std::int32_t>(rect.right), static_cast<std::int32_t>(rect.bottom)};
}

ScreenFacts read_screen_facts() {
  ScreenFacts facts;
  for (const auto& entry : enumerate_monitors()) {
    if (!entry.info_read) continue;
    MonitorInfo monitor;
    monitor.bounds = to_physical(entry.info.rcMonitor);
    monitor.work_area = to_physical(entry.info.rcWork);
    // The cast makes this a floating division: 144 over a default of 96 is 1.5, not 1.
    monitor.scale_factor = static_cast<double>(monitor_dpi(entry.handle)) / default_dpi;
    facts.monitors.push_back(monitor);
  }
  // The frame of a new window at the primary monitor's DPI, where the shell
  // places it; a window that lands elsewhere is corrected when it is created.
  facts.frame = frame_for(WS_OVERLAPPEDWINDOW, 0, dpi_at(0, 0));
  return facts;
}

// Enumerates afresh on each call, so a monitor plugged in or removed shows up in the next one.
// Bounds and scale are worked out as in read_screen_facts; keep the two alike.
std::vector<shell::MonitorDescription> read_monitors() {
  std::vector<shell::MonitorDescription> monitors;
  for (const auto& entry : enumerate_monitors()) {
    if (!entry.info_read) continue;
    shell::MonitorDescription monitor;
    // The system's device name, in the style of DISPLAY1, not the model name a user would know.
    monitor.name = to_utf8(entry.info.szDevice);
    monitor.bounds = to_physical(entry.info.rcMonitor);
    monitor.work_area = to_physical(entry.info.rcWork);
    monitor.scale_factor = static_cast<double>(monitor_dpi(entry.handle)) / default_dpi;
    monitors.push_back(monitor);
  }
  return monitors;
}

}  // namespace ondrava::win32
