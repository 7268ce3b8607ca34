#include <algorithm>
#include <cmath>
#include <limits>

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>

#include "backends/gtk/gtk_backend.hpp"

namespace ondrava::gtk {

namespace {

int to_gtk_pixels(double logical) {
  if (!std::isfinite(logical)) return logical > 0 ? G_MAXSHORT : 0;
  // X11 keeps window sizes and positions in 16 bits.
  return static_cast<int>(std::lround(std::clamp(logical, -32768.0, 32767.0)));
}

std::int32_t to_physical(int logical, int scale) {
  return static_cast<std::int32_t>(std::clamp<long long>(static_cast<long long>(logical) * scale,
                                                         std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max()));
}

void on_window_destroy(GtkWidget* /*widget*/, gpointer data) {
  auto* window = static_cast<NativeWindow*>(data);
  GtkBackend* backend = window->backend;
  const shell::WindowId id = window->id;
  window->window = nullptr;  // GTK is taking it down
  backend->forget_window(window);
  if (shell::ShellEvents* events = backend->events()) events->on_window_destroyed(id);
}

// Button functions can only be set on the realised native window. There is
// no per-button switch in GTK itself; the window manager honours these hints.
void on_window_realize(GtkWidget* widget, gpointer data) {
  const auto* window = static_cast<NativeWindow*>(data);
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (window->maximizable && window->minimizable && window->closable) return;
  // With GDK_FUNC_ALL present the other bits name what is taken away.
  int functions = GDK_FUNC_ALL;
  if (!window->maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (!window->minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (!window->closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(surface, static_cast<GdkWMFunction>(functions));
}

void apply_size_limits(GtkWindow* window, GtkWidget* content, const WindowAttributes& attributes) {
  GdkGeometry geometry{};
  int hints = 0;
  if (attributes.min_width || attributes.min_height) {
    // A missing minimum is zero: the widgets' own minimum still applies.
    geometry.min_width = to_gtk_pixels(attributes.min_width.value_or(0));
    geometry.min_height = to_gtk_pixels(attributes.min_height.value_or(0));
    if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(content))) {
      // There GTK draws the title bar and shadow inside the window and takes
      // a window's size hints to include them, so the content could shrink
      // below its minimum; asked of the content, the frame is added on top.
      gtk_widget_set_size_request(content, geometry.min_width, geometry.min_height);
    } else {
      hints |= GDK_HINT_MIN_SIZE;
    }
  }
  if (attributes.max_width || attributes.max_height) {
    geometry.max_width =
        std::max(to_gtk_pixels(attributes.max_width.value_or(G_MAXSHORT)), geometry.min_width);
    geometry.max_height =
        std::max(to_gtk_pixels(attributes.max_height.value_or(G_MAXSHORT)), geometry.min_height);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) {
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
}

void apply_background(GtkWidget* widget, const WindowAttributes& attributes) {
  if (attributes.transparent) {
    // Transparency needs a visual with an alpha channel and a compositor.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, visual);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  if (attributes.background_color) {
    const Color& color = *attributes.background_color;
    const std::string css = "window { background-color: rgba(" + std::to_string(color.red) + "," +
                            std::to_string(color.green) + "," + std::to_string(color.blue) + "," +
                            std::to_string(color.alpha / 255.0) + "); }";
    GObjectRef<GtkCssProvider> provider = GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    if (gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr)) {
      gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                     GTK_STYLE_PROVIDER(provider.get()),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
  }
}

}  // namespace

Result<void> GtkBackend::create_window(shell::WindowId id, const shell::WindowSpec& window_spec) {
  if (!loop_created_) return fail("cannot create a window before the event loop exists");
  if (windows_.contains(id)) return fail("a window with this id already exists");
  const WindowAttributes& attributes = window_spec.attributes;

  auto native = std::make_unique<NativeWindow>();
  native->backend = this;
  native->id = id;
  native->maximizable = attributes.maximizable;
  native->minimizable = attributes.minimizable;
  native->closable = attributes.closable;
  native->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (native->window == nullptr) return fail("GTK could not create a window");
  GtkWindow* window = GTK_WINDOW(native->window);

  gtk_window_set_title(window, attributes.title.c_str());
  gtk_window_set_default_size(window, std::max(1, to_gtk_pixels(attributes.content_size.width)),
                              std::max(1, to_gtk_pixels(attributes.content_size.height)));
  // Wayland gives clients no say over where their windows go: there the
  // compositor places the window and this request is ignored.
  if (attributes.outer_position) {
    gtk_window_move(window, to_gtk_pixels(attributes.outer_position->x),
                    to_gtk_pixels(attributes.outer_position->y));
  }
  gtk_window_set_resizable(window, attributes.resizable);
  gtk_window_set_decorated(window, attributes.decorated);
  gtk_window_set_deletable(window, attributes.closable);
  gtk_window_set_keep_above(window, attributes.always_on_top);
  gtk_window_set_keep_below(window, attributes.always_below);
  gtk_window_set_skip_taskbar_hint(window, attributes.hidden_from_taskbar);
  gtk_window_set_accept_focus(window, attributes.focusable);
  gtk_window_set_focus_on_map(window, attributes.focused_at_start && attributes.focusable);
  // Capture protection, the drop shadow and the native class name have no
  // counterpart here: X11 window managers draw shadows and set no capture
  // rules, and the X11 class comes from the program name.
  if (attributes.theme) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *attributes.theme == Theme::dark ? TRUE : FALSE, nullptr);
  }
  apply_background(native->window, attributes);
  if (window_spec.icon) {
    // An unusable icon leaves the window without one rather than failing it.
    (void)apply_window_icon(native->window, *window_spec.icon, window_spec.larger_icons);
  }
  if (attributes.maximized_at_start) gtk_window_maximize(window);
  if (attributes.fullscreen) gtk_window_fullscreen(window);

  native->layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), native->layout);
  apply_size_limits(window, native->layout, attributes);

  g_signal_connect(native->window, "realize", G_CALLBACK(on_window_realize), native.get());

  NativeWindow& created = *native;
  windows_.emplace(id, std::move(native));
  if (Result<void> web_view = create_web_view(created, window_spec.webview); !web_view) {
    // No half-made window stays behind.
    GtkWidget* widget = created.window;
    forget_window(&created);
    gtk_widget_destroy(widget);
    return web_view;
  }
  g_signal_connect(created.window, "destroy", G_CALLBACK(on_window_destroy), &created);

  gtk_widget_show_all(created.layout);
  if (attributes.visible_at_start) gtk_widget_show(created.window);
  if (attributes.focused_at_start && created.web_view != nullptr) {
    gtk_widget_grab_focus(created.web_view);
  }
  return {};
}

Result<shell::WindowState> GtkBackend::window_state(shell::WindowId id) {
  NativeWindow* native = find_window(id);
  if (native == nullptr || native->window == nullptr) return fail("no such window");
  GtkWindow* window = GTK_WINDOW(native->window);
  const int scale = gtk_widget_get_scale_factor(native->window);

  shell::WindowState state;
  state.scale_factor = scale;
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  GdkWindow* gdk_window = gtk_widget_get_window(native->window);
  int inner_x = 0;
  int inner_y = 0;
  GdkRectangle frame{0, 0, width, height};
  if (gdk_window != nullptr) {
    gdk_window_get_origin(gdk_window, &inner_x, &inner_y);
    gdk_window_get_frame_extents(gdk_window, &frame);
  } else {
    gtk_window_get_position(window, &frame.x, &frame.y);
    inner_x = frame.x;
    inner_y = frame.y;
  }
  state.inner = PhysicalRect{to_physical(inner_x, scale), to_physical(inner_y, scale),
                             to_physical(width, scale), to_physical(height, scale)};
  state.outer = PhysicalRect{to_physical(frame.x, scale), to_physical(frame.y, scale),
                             to_physical(frame.width, scale), to_physical(frame.height, scale)};

  const GdkWindowState flags =
      gdk_window != nullptr ? gdk_window_get_state(gdk_window) : GdkWindowState{};
  state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
  state.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  state.focused = gtk_window_is_active(window);
  state.always_on_top = (flags & GDK_WINDOW_STATE_ABOVE) != 0;
  state.decorated = gtk_window_get_decorated(window);
  state.resizable = gtk_window_get_resizable(window);
  state.maximizable = native->maximizable;
  state.minimizable = native->minimizable;
  state.closable = gtk_window_get_deletable(window);
  state.visible = gtk_widget_get_visible(native->window);
  state.enabled = gtk_widget_get_sensitive(native->window);
  if (const char* title = gtk_window_get_title(window)) state.title = title;
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  state.theme = dark ? Theme::dark : Theme::light;
  return state;
}

Result<void> GtkBackend::toggle_maximize(shell::WindowId id) {
  NativeWindow* native = find_window(id);
  if (native == nullptr || native->window == nullptr) return fail("no such window");
  GtkWindow* window = GTK_WINDOW(native->window);
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
  return {};
}

}  // namespace ondrava::gtk
