#include <webkit2/webkit2.h>

#include "backends/gtk/gtk_backend.hpp"

namespace ondrava::gtk {

namespace {

constexpr double zoom_step = 1.1;
constexpr double min_zoom = 0.25;
constexpr double max_zoom = 5.0;

enum class ZoomKey { none, in, out, reset };

ZoomKey zoom_key(const GdkEventKey* event) {
  if ((event->state & GDK_CONTROL_MASK) == 0) return ZoomKey::none;
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      return ZoomKey::in;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      return ZoomKey::out;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      return ZoomKey::reset;
    default:
      return ZoomKey::none;
  }
}

void zoom_by(WebKitWebView* view, double factor) {
  const double level = webkit_web_view_get_zoom_level(view) * factor;
  webkit_web_view_set_zoom_level(view, level < min_zoom   ? min_zoom
                                       : level > max_zoom ? max_zoom
                                                          : level);
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  const auto* window = static_cast<NativeWindow*>(data);
  const ZoomKey key = zoom_key(event);
  if (key == ZoomKey::none) return FALSE;
  if (window->zoom_keys) {
    auto* view = WEBKIT_WEB_VIEW(widget);
    if (key == ZoomKey::reset) {
      webkit_web_view_set_zoom_level(view, 1.0);
    } else {
      zoom_by(view, key == ZoomKey::in ? zoom_step : 1 / zoom_step);
    }
  }
  return TRUE;
}

gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer data) {
  const auto* window = static_cast<NativeWindow*>(data);
  if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  if (window->zoom_keys) {
    double dx = 0;
    double dy = 0;
    if (event->direction == GDK_SCROLL_UP) {
      dy = -1;
    } else if (event->direction == GDK_SCROLL_DOWN) {
      dy = 1;
    } else if (event->direction == GDK_SCROLL_SMOOTH) {
      gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
    }
    if (dy < 0) zoom_by(WEBKIT_WEB_VIEW(widget), zoom_step);
    if (dy > 0) zoom_by(WEBKIT_WEB_VIEW(widget), 1 / zoom_step);
  }
  return TRUE;
}

// Pinch zoom needs a second finger (touch screen) or a touchpad pinch; without
// zoom_keys the second finger's touch sequence never reaches the engine.
gboolean on_event(GtkWidget* /*widget*/, GdkEvent* event, gpointer data) {
  auto* window = static_cast<NativeWindow*>(data);
  if (window->zoom_keys) return FALSE;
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
  if (!window->zoom_keys && webkit_web_view_get_zoom_level(view) != 1.0) {
    webkit_web_view_set_zoom_level(view, 1.0);
  }
}

}  // namespace

void install_zoom_guard(NativeWindow& window) {
  // These signals stop at the first handler that returns TRUE, and ours run
  // before the web view's own class handlers.
  g_signal_connect(window.web_view, "key-press-event", G_CALLBACK(on_key_press), &window);
  g_signal_connect(window.web_view, "scroll-event", G_CALLBACK(on_scroll), &window);
  g_signal_connect(window.web_view, "event", G_CALLBACK(on_event), &window);
  g_signal_connect(window.web_view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), &window);
}

}  // namespace ondrava::gtk
