/*
 * Answers a page's questions about windows, monitors, the cursor and web views. Commands about the
 * whole desktop are handled first; the rest go through target_window, which picks the window from
 * a label or from the caller. After that the backend is asked for a fresh state of that window,
 * and the answer is one value from it. Apart from the maximise toggle, the commands here change
 * nothing.
 */
#include <cmath>

#include "shell/application.hpp"
#include "shell/command_lists.hpp"
#include "shell/groups/groups.hpp"

namespace ondrava::shell {
namespace {

nlohmann::json position_json(std::int32_t x, std::int32_t y) {
  return {{"x", x}, {"y", y}};
}
nlohmann::json size_json(std::int32_t width, std::int32_t height) {
  return {{"width", width}, {"height", height}};
}

// A monitor without a name gets null and not an empty text. The work area is nested with the same
// position and size shape as the monitor itself, so a page can read both in the same way.
nlohmann::json monitor_json(const MonitorDescription& monitor) {
  return {{"name", monitor.name ? nlohmann::json(*monitor.name) : nlohmann::json(nullptr)},
          {"position", position_json(monitor.bounds.left, monitor.bounds.top)},
          {"size", size_json(monitor.bounds.width, monitor.bounds.height)},
          {"work_area",
           {{"position", position_json(monitor.work_area.left, monitor.work_area.top)},
            {"size", size_json(monitor.work_area.width, monitor.work_area.height)}}},
          {"scale_factor", monitor.scale_factor}};
}

// Returns the first monitor whose bounds contain the point, or null when none does. The point may
// come straight from a page, so it is tested before it is made an integer.
nlohmann::json monitor_at(Backend& backend, double x, double y) {
  // Converting a double outside the int32 range is undefined behaviour; 1e9 lies well inside the
  // limit of 2147483647. NaN needs its own test, because the comparisons with 1e9 are false for
  // it.
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9 || std::fabs(y) > 1e9) {
    return nullptr;
  }
  // Floor, not a plain cast, which rounds towards zero: -0.5 must become -1, left of the origin,
  // and not 0.
  auto px = static_cast<std::int32_t>(std::floor(x));
  auto py = static_cast<std::int32_t>(std::floor(y));
  for (const auto& monitor : backend.monitors()) {
    if (monitor.bounds.contains(px, py)) return monitor_json(monitor);
  }
  return nullptr;
}

// The window a command is about: the "label" argument, or the calling window.
Result<WindowId> target_window(CallContext& context, const nlohmann::json& args) {
  auto label = args::optional_text(args, "label");
  if (!label) return std::unexpected(label.error());
  // The view points into label or the call context, so it must not outlive this function; the id
  // returned below is a plain value.
  std::string_view wanted = *label ? std::string_view(**label) : context.window_label;
  const ShellWindow* window = context.application.window_by_label(wanted);
  // A label that matches no window is an error; the calling window is used only when no label was
  // given.
  if (window == nullptr) return fail("window \"" + std::string(wanted) + "\" not found");
  return window->id;
}

class WindowGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "window"; }
  std::span<const std::string_view> commands() const override { return window_commands; }

  // The order matters: commands above target_window work without a window, so they still answer
  // when the label names none. Below it, a missing window is reported before an unknown command.
  Result<nlohmann::json> invoke(CallContext& context, std::string_view command,
                                const nlohmann::json& args) override {
    Backend& backend = context.application.backend();
    if (command == "get_all_windows") {
      nlohmann::json labels = nlohmann::json::array();
      for (const auto& window : context.application.windows()) labels.push_back(window.label);
      return labels;
    }
    if (command == "activity_name") {
      // Answered with a reason, so the page learns that the command is known but belongs to
      // another system.
      return fail("activity_name exists only on Android, not on this operating system");
    }
    if (command == "scene_identifier") {
      return fail("scene_identifier exists only on iOS, not on this operating system");
    }
    if (command == "available_monitors") {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& monitor : backend.monitors()) list.push_back(monitor_json(monitor));
      return list;
    }
    // Takes the monitor that covers the point (0, 0), which on Windows is the top-left corner of
    // the primary one. The answer is null if no monitor covers it.
    if (command == "primary_monitor") return monitor_at(backend, 0, 0);
    if (command == "monitor_from_point") {
      auto x = args::number(args, "x");
      if (!x) return std::unexpected(x.error());
      auto y = args::number(args, "y");
      if (!y) return std::unexpected(y.error());
      return monitor_at(backend, *x, *y);
    }
    if (command == "cursor_position") {
      auto position = backend.cursor_position();
      if (!position) return fail("the cursor position is not available");
      return nlohmann::json{{"x", position->x}, {"y", position->y}};
    }

    auto id = target_window(context, args);
    if (!id) return std::unexpected(id.error());
    // Handled apart from the queries below because it acts on the window. When the window may not
    // be maximised it still answers null, so the page sees no error.
    if (command == "internal_toggle_maximize") {
      auto state = backend.window_state(*id);
      if (!state) return std::unexpected(state.error());
      // A window the user may not resize or maximise is not maximised by a
      // double-click either.
      if (state->resizable && state->maximizable) {
        if (auto toggled = backend.toggle_maximize(*id); !toggled) {
          return std::unexpected(toggled.error());
        }
      }
      return nullptr;
    }

    // Fetched anew for each command and not kept, so an answer reflects the window at the time of
    // asking. The reference s is valid only as long as state is.
    auto state = backend.window_state(*id);
    if (!state) return std::unexpected(state.error());
    const WindowState& s = *state;
    if (command == "scale_factor") return s.scale_factor;
    // The inner rectangle is the content area and the outer one the whole window; both are passed
    // on as the backend reports them.
    if (command == "inner_position") return position_json(s.inner.left, s.inner.top);
    if (command == "outer_position") return position_json(s.outer.left, s.outer.top);
    if (command == "inner_size") return size_json(s.inner.width, s.inner.height);
    if (command == "outer_size") return size_json(s.outer.width, s.outer.height);
    if (command == "is_fullscreen") return s.fullscreen;
    if (command == "is_minimized") return s.minimized;
    if (command == "is_maximized") return s.maximized;
    if (command == "is_focused") return s.focused;
    if (command == "is_decorated") return s.decorated;
    if (command == "is_resizable") return s.resizable;
    if (command == "is_maximizable") return s.maximizable;
    if (command == "is_minimizable") return s.minimizable;
    if (command == "is_closable") return s.closable;
    if (command == "is_visible") return s.visible;
    if (command == "is_enabled") return s.enabled;
    if (command == "is_always_on_top") return s.always_on_top;
    if (command == "title") return s.title;
    // Any theme other than dark is reported as light.
    if (command == "theme") return s.theme == Theme::dark ? "dark" : "light";
    if (command == "current_monitor") {
      // The window's centre decides, not its corner. With left 1900 and width 101 the centre is
      // 1950.5, so a window that starts on a 1920 wide monitor counts as being on the next one.
      // Dividing by 2.0 keeps the half, which monitor_at then rounds down.
      return monitor_at(backend, s.outer.left + s.outer.width / 2.0,
                        s.outer.top + s.outer.height / 2.0);
    }
    return fail("Command " + std::string(command) + " not found");
  }
};

// Treats each window as having one web view that shares its label, so the same lookup by label
// serves both groups.
class WebviewGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "webview"; }
  std::span<const std::string_view> commands() const override { return webview_commands; }

  Result<nlohmann::json> invoke(CallContext& context, std::string_view command,
                                const nlohmann::json& args) override {
    if (command == "get_all_webviews") {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& window : context.application.windows()) {
        // A window can outlast its web view; such a window is left out of the list.
        if (!window.webview_alive) continue;
        list.push_back({{"label", window.label}, {"window_label", window.label}});
      }
      return list;
    }
    // Developer tools are never offered, so there is nothing to toggle.
    if (command == "internal_toggle_devtools") return nullptr;

    auto id = target_window(context, args);
    if (!id) return std::unexpected(id.error());
    // target_window gives only an id, so the window is looked up again to see whether its web view
    // is still alive.
    const ShellWindow* window = context.application.window(*id);
    if (window == nullptr || !window->webview_alive) return fail("the web view has been closed");
    // Asked for before the command is examined, so a failed state query also fails
    // webview_position, which does not use the state.
    auto state = context.application.backend().window_state(*id);
    if (!state) return std::unexpected(state.error());
    // The web view fills its window's content area.
    if (command == "webview_position") return position_json(0, 0);
    // Only the size is taken from the window's state: the position above is relative to the window
    // and so is constant.
    if (command == "webview_size") return size_json(state->inner.width, state->inner.height);
    return fail("Command " + std::string(command) + " not found");
  }
};

}  // namespace

std::unique_ptr<CommandGroup> make_window_group() {
  return std::make_unique<WindowGroup>();
}
std::unique_ptr<CommandGroup> make_webview_group() {
  return std::make_unique<WebviewGroup>();
}

}  // namespace ondrava::shell
