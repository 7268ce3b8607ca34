#include <cstdint>

#include <webkit2/webkit2.h>

#include "backends/gtk/gtk_backend.hpp"
#include "shell/browsing/browser_keys.hpp"
#include "shell/browsing/zoom.hpp"

namespace ondrava::gtk {

namespace {

shell::ZoomKey zoom_key(guint keyval) {
  switch (keyval) {
    case GDK_KEY_plus:
      return shell::ZoomKey::plus;
    case GDK_KEY_equal:
      return shell::ZoomKey::equal;
    case GDK_KEY_KP_Add:
      return shell::ZoomKey::keypad_add;
    case GDK_KEY_minus:
      return shell::ZoomKey::minus;
    case GDK_KEY_underscore:
      return shell::ZoomKey::underscore;
    case GDK_KEY_KP_Subtract:
      return shell::ZoomKey::keypad_subtract;
    case GDK_KEY_0:
      return shell::ZoomKey::digit_0;
    case GDK_KEY_KP_0:
      return shell::ZoomKey::keypad_0;
    default:
      return shell::ZoomKey::other;
  }
}

gboolean apply(GtkWidget* widget, const shell::ZoomAnswer& answer) {
  switch (answer.verdict) {
    case shell::ZoomVerdict::pass:
      return FALSE;
    case shell::ZoomVerdict::swallow:
      return TRUE;
    case shell::ZoomVerdict::zoom:
      webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(widget), answer.level);
      return TRUE;
  }
  return FALSE;
}

gboolean on_zoom_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  const auto* window = static_cast<NativeWindow*>(data);
  return apply(widget, shell::zoom_key_pressed(
                           zoom_key(event->keyval), key_modifiers(event->state), window->zoom,
                           webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(widget))));
}

gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer data) {
  const auto* window = static_cast<NativeWindow*>(data);
  double dx = 0;
  double dy = 0;
  if (event->direction == GDK_SCROLL_UP) {
    dy = -1;
  } else if (event->direction == GDK_SCROLL_DOWN) {
    dy = 1;
  } else if (event->direction == GDK_SCROLL_SMOOTH) {
    gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
  }
  return apply(widget,
               shell::zoom_wheel_turned(dy, key_modifiers(event->state), window->zoom,
                                        webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(widget))));
}

// Pinch zoom needs a second finger (touch screen) or a touchpad pinch; without
// user zoom the second finger's touch sequence never reaches the engine.
gboolean on_event(GtkWidget* /*widget*/, GdkEvent* event, gpointer data) {
  auto* window = static_cast<NativeWindow*>(data);
  if (window->zoom == shell::UserZoom::allowed) return FALSE;
  switch (event->type) {
    case GDK_TOUCHPAD_PINCH:
      return TRUE;
    case GDK_TOUCH_BEGIN: {
      GdkEventSequence* sequence = gdk_event_get_event_sequence(event);
      const bool second = !window->active_touches.empty();
      window->active_touches.insert(sequence);
      if (second) window->blocked_touches.insert(sequence);
      return second;
    }
    case GDK_TOUCH_UPDATE:
      return window->blocked_touches.contains(gdk_event_get_event_sequence(event));
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL: {
      GdkEventSequence* sequence = gdk_event_get_event_sequence(event);
      window->active_touches.erase(sequence);
      return window->blocked_touches.erase(sequence) > 0;
    }
    default:
      return FALSE;
  }
}

// Whatever changes the zoom behind our back (a page script cannot, but engine
// shortcuts of a later version might) is undone.
void on_zoom_changed(GObject* object, GParamSpec* /*property*/, gpointer data) {
  const auto* window = static_cast<NativeWindow*>(data);
  auto* view = WEBKIT_WEB_VIEW(object);
  const double level = webkit_web_view_get_zoom_level(view);
  const double kept = shell::zoom_level_kept(window->zoom, level);
  if (kept != level) webkit_web_view_set_zoom_level(view, kept);
}

}  // namespace

std::uint8_t key_modifiers(unsigned int state) {
  std::uint8_t modifiers = shell::no_modifier;
  if ((state & GDK_CONTROL_MASK) != 0) modifiers |= shell::control;
  if ((state & GDK_SHIFT_MASK) != 0) modifiers |= shell::shift;
  if ((state & GDK_MOD1_MASK) != 0) modifiers |= shell::alt;
  return modifiers;
}

void install_zoom_guard(NativeWindow& window) {
  // These signals stop at the first handler that returns TRUE, and ours run
  // before the web view's own class handlers.
  g_signal_connect(window.web_view, "key-press-event", G_CALLBACK(on_zoom_key_press), &window);
  g_signal_connect(window.web_view, "scroll-event", G_CALLBACK(on_scroll), &window);
  g_signal_connect(window.web_view, "event", G_CALLBACK(on_event), &window);
  g_signal_connect(window.web_view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), &window);
}

}  // namespace ondrava::gtk
