// The keyboard focus between the page and the bars: Tab and Shift+Tab from one
// control to the next and across the regions' edges, F6 and Shift+F6 from
// region to region, and the focus given back to the page when a bar holding it
// closes. The order comes from shell::FocusRegions; this file finds the
// widgets and moves the focus.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "backends/gtk/gtk_backend.hpp"
#include "shell/browsing/browser_keys.hpp"
#include "shell/browsing/focus_regions.hpp"
#include "shell/browsing/texts.hpp"

namespace ondrava::gtk {

namespace {

using shell::FocusEntry;
using shell::FocusKey;
using shell::FocusRegion;
using shell::FocusTarget;

std::size_t slot(FocusRegion region) {
  return static_cast<std::size_t>(region);
}

GtkWidget* region_widget(const NativeWindow& window, FocusRegion region) {
  if (region == FocusRegion::page) return window.web_view;
  return window.focus_regions[slot(region)];
}

bool region_shown(const NativeWindow& window, FocusRegion region) {
  GtkWidget* widget = region_widget(window, region);
  return widget != nullptr && gtk_widget_is_visible(widget) && gtk_widget_get_mapped(widget);
}

std::optional<FocusRegion> region_of(const NativeWindow& window, GtkWidget* focus) {
  if (focus == nullptr) return std::nullopt;
  for (FocusRegion region : shell::focus_regions_top_down) {
    GtkWidget* widget = region_widget(window, region);
    if (widget != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget))) {
      return region;
    }
  }
  return std::nullopt;
}

shell::FocusRegions shown_regions(const NativeWindow& window) {
  shell::FocusRegions regions;
  for (FocusRegion region : shell::focus_regions_top_down) {
    regions.set_shown(region, region_shown(window, region));
  }
  return regions;
}

void collect_controls(GtkWidget* widget, std::vector<GtkWidget*>& controls) {
  if (!gtk_widget_is_visible(widget) || !gtk_widget_get_mapped(widget) ||
      !gtk_widget_is_sensitive(widget)) {
    return;
  }
  // A control is one stop: a button's label or an entry's icons are not.
  if (gtk_widget_get_can_focus(widget)) {
    controls.push_back(widget);
    return;
  }
  if (!GTK_IS_CONTAINER(widget)) return;
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        collect_controls(child, *static_cast<std::vector<GtkWidget*>*>(data));
      },
      &controls);
}

// A bar's controls in the order they are drawn: rows top to bottom, each row
// in reading order.
std::vector<GtkWidget*> bar_controls(GtkWidget* bar) {
  std::vector<GtkWidget*> controls;
  collect_controls(bar, controls);
  const bool right_to_left = gtk_widget_get_direction(bar) == GTK_TEXT_DIR_RTL;
  struct Placed {
    GtkWidget* widget;
    int x;
    int y;
  };
  std::vector<Placed> placed;
  for (GtkWidget* control : controls) {
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(control, bar, 0, 0, &x, &y);
    if (right_to_left) x = -(x + gtk_widget_get_allocated_width(control));
    placed.push_back({control, x, y});
  }
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  controls.clear();
  for (const Placed& entry : placed) controls.push_back(entry.widget);
  return controls;
}

// A world of its own, where the page's scripts cannot replace what these use.
constexpr const char* focus_world = "ondrava-focus";

// The page's first or last element in its own Tab order; the web view's
// focus alone would leave the page without a focused element, which a
// screen reader has nothing to say about.
constexpr const char* focus_edge_script = R"((function (last) {
  const selector = 'a[href],area[href],button,input:not([type=hidden]),select,textarea,' +
      'iframe,summary,[tabindex],[contenteditable]:not([contenteditable=false])';
  const candidates = Array.from(document.querySelectorAll(selector)).filter((element) =>
      element.tabIndex >= 0 && !element.disabled && !element.closest('[inert]') &&
      element.getClientRects().length > 0 &&
      getComputedStyle(element).visibility !== 'hidden');
  const ordered = candidates.filter((element) => element.tabIndex > 0)
      .sort((a, b) => a.tabIndex - b.tabIndex)
      .concat(candidates.filter((element) => element.tabIndex === 0));
  const target = last ? ordered[ordered.length - 1] : ordered[0];
  if (target) target.focus();
}))";

// The element the page kept while the focus was elsewhere is not told again
// when the page has it back: focused anew, a screen reader hears of it.
constexpr const char* refocus_script = R"((function () {
  const element = document.activeElement;
  if (!element || element === document.body || element === document.documentElement) return;
  element.blur();
  element.focus();
}))";

// The page learns that its view has the focus a little after the view takes
// it, and an element focused before then is focused silently. Nothing happens
// once the user or the page has moved the focus meanwhile.
constexpr const char* once_page_focused = R"((function (act) {
  const before = document.activeElement;
  const now = () => { if (document.activeElement === before) act(); };
  if (document.hasFocus()) { now(); return; }
  const run = () => { clearTimeout(timer); now(); };
  window.addEventListener('focus', run, {once: true});
  const timer = setTimeout(() => window.removeEventListener('focus', run), 3000);
}))";

// A screen reader keeps the last object it hears of. The view's own object
// reports the focus on an idle turn of this loop, which may come after the
// page's report of its element: the page's script is sent only once the view
// has reported, or after half a second without a report.
struct PageEntry {
  GtkWidget* view;  // held
  AtkObject* accessible;
  std::string script;
  gulong reported = 0;
  guint fallback = 0;
};

void send_page_entry(PageEntry* entry) {
  if (entry->reported != 0) g_signal_handler_disconnect(entry->accessible, entry->reported);
  if (entry->fallback != 0) g_source_remove(entry->fallback);
  run_script(entry->view, std::move(entry->script), focus_world);
  g_object_unref(entry->view);
  delete entry;
}

void on_view_state_change(AtkObject* /*accessible*/, gchar* /*state*/, gboolean set,
                          gpointer data) {
  if (set) send_page_entry(static_cast<PageEntry*>(data));
}

gboolean on_view_report_late(gpointer data) {
  auto* entry = static_cast<PageEntry*>(data);
  entry->fallback = 0;
  send_page_entry(entry);
  return G_SOURCE_REMOVE;
}

void enter_page(NativeWindow& window, FocusEntry entry) {
  if (window.web_view == nullptr) return;
  const std::string act = entry == FocusEntry::kept
                              ? std::string(refocus_script)
                              : std::string(focus_edge_script) + ".bind(null, " +
                                    (entry == FocusEntry::last ? "true" : "false") + ")";
  std::string script = std::string(once_page_focused) + "(" + act + ");";
  AtkObject* accessible = gtk_widget_get_accessible(window.web_view);
  if (accessible == nullptr || gtk_widget_has_focus(window.web_view)) {
    gtk_widget_grab_focus(window.web_view);
    run_script(window.web_view, std::move(script), focus_world);
    return;
  }
  auto* pending =
      new PageEntry{GTK_WIDGET(g_object_ref(window.web_view)), accessible, std::move(script)};
  pending->reported = g_signal_connect(accessible, "state-change::focused",
                                       G_CALLBACK(on_view_state_change), pending);
  pending->fallback = g_timeout_add(500, on_view_report_late, pending);
  gtk_widget_grab_focus(window.web_view);
}

void enter(NativeWindow& window, FocusTarget target) {
  if (target.region == FocusRegion::page) {
    enter_page(window, target.entry);
    return;
  }
  const std::vector<GtkWidget*> controls = bar_controls(region_widget(window, target.region));
  if (controls.empty()) {
    enter_page(window, FocusEntry::kept);
    return;
  }
  gtk_widget_grab_focus(target.entry == FocusEntry::last ? controls.back() : controls.front());
}

// One step of Tab or Shift+Tab from the focused widget; false when the
// focus is not in one of the window's regions.
bool step(NativeWindow& window, FocusKey key) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window.window));
  const std::optional<FocusRegion> from = region_of(window, focus);
  if (!from) return false;
  // The engine's own dialogs, such as its sign-in dialog for HTTP
  // authentication, are widgets inside the view: Tab walks their fields as
  // GTK does.
  if (*from == FocusRegion::page && focus != nullptr && focus != window.web_view) return false;
  // The page that runs out of elements asks the window to take the focus,
  // and the engine also hands the unhandled Tab itself back to the window:
  // one press, two requests. Only the first moves.
  if (window.page_exit_tab_time != 0 && window.page_exit_tab_time == window.last_tab_time) {
    return true;
  }
  if (*from == FocusRegion::page) window.page_exit_tab_time = window.last_tab_time;
  if (*from != FocusRegion::page) {
    const std::vector<GtkWidget*> controls = bar_controls(region_widget(window, *from));
    auto at = std::find(controls.begin(), controls.end(), focus);
    if (at != controls.end()) {
      if (key == FocusKey::tab && std::next(at) != controls.end()) {
        gtk_widget_grab_focus(*std::next(at));
        return true;
      }
      if (key == FocusKey::shift_tab && at != controls.begin()) {
        gtk_widget_grab_focus(*std::prev(at));
        return true;
      }
    }
  }
  enter(window, shown_regions(window).target(*from, key));
  return true;
}

// GTK's Tab handling ends here: the window's key binding for a bar's
// control, and the page's Tab that found no further element, which the
// engine hands back to the window.
gboolean on_focus(GtkWidget* /*widget*/, GtkDirectionType direction, gpointer data) {
  auto* window = static_cast<NativeWindow*>(data);
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
  return step(*window, direction == GTK_DIR_TAB_FORWARD ? FocusKey::tab : FocusKey::shift_tab)
             ? TRUE
             : FALSE;
}

// F6 before the page sees it: browsers keep it for moving between the page
// and their bars. A Tab goes on its way, its time noted.
gboolean on_focus_key_press(GtkWidget* /*widget*/, GdkEventKey* event, gpointer data) {
  auto* window = static_cast<NativeWindow*>(data);
  if (event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab ||
      event->keyval == GDK_KEY_KP_Tab) {
    // Zero stands for no Tab; a press at time zero counts as the next one.
    window->last_tab_time = event->time != 0 ? event->time : 1;
    return FALSE;
  }
  if (event->keyval != GDK_KEY_F6) return FALSE;
  const int modifiers = key_modifiers(event->state);
  if ((modifiers & ~shell::shift) != 0) return FALSE;
  const FocusKey key = (modifiers & shell::shift) != 0 ? FocusKey::shift_f6 : FocusKey::f6;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window->window));
  const FocusRegion from = region_of(*window, focus).value_or(FocusRegion::page);
  enter(*window, shown_regions(*window).target(from, key));
  return TRUE;
}

// The web view's own accessible object takes the focus whenever the view
// does, before the page's element: named by the page's title, it tells a
// screen reader which page the user is in rather than nothing.
void name_page(GtkWidget* view) {
  const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
  AtkObject* accessible = gtk_widget_get_accessible(view);
  if (accessible == nullptr) return;
  atk_object_set_name(accessible, title != nullptr && *title != '\0'
                                      ? title
                                      : std::string(shell::texts::untitled_page).c_str());
}

void on_title_changed(GObject* view, GParamSpec* /*property*/, gpointer /*data*/) {
  name_page(GTK_WIDGET(view));
}

}  // namespace

void install_focus_regions(NativeWindow& window) {
  g_signal_connect(window.window, "focus", G_CALLBACK(on_focus), &window);
  g_signal_connect(window.window, "key-press-event", G_CALLBACK(on_focus_key_press), &window);
  if (window.web_view != nullptr) {
    name_page(window.web_view);
    g_signal_connect(window.web_view, "notify::title", G_CALLBACK(on_title_changed), nullptr);
  }
}

void set_focus_region(NativeWindow& window, shell::FocusRegion region, GtkWidget* bar) {
  if (region == FocusRegion::page) return;
  window.focus_regions[slot(region)] = bar;
}

void hide_focus_region(NativeWindow& window, shell::FocusRegion region) {
  GtkWidget* bar = region_widget(window, region);
  if (bar == nullptr || window.window == nullptr) return;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window.window));
  const std::optional<FocusRegion> focused = region_of(window, focus);
  gtk_widget_hide(bar);
  if (!focused) return;
  if (auto target = shell::FocusRegions::after_closing(region, *focused)) enter(window, *target);
}

void return_focus_to_page(NativeWindow& window) {
  enter_page(window, FocusEntry::kept);
}

}  // namespace ondrava::gtk
