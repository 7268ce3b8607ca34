#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "backends/gtk/gtk_backend.hpp"

namespace ondrava::gtk {

namespace {

// Window managers answer within a few milliseconds; one that announces the
// request but never answers must not hold up the start for long.
constexpr gint64 answer_timeout_us = 1'000'000;
constexpr gulong poll_interval_us = 5'000;

std::optional<FrameInsets> read_extents(Display* x, Window window, Atom extents) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(x, window, extents, 0, 4, False, XA_CARDINAL, &type,
                                        &format, &count, &after, &data);
  std::optional<FrameInsets> insets;
  if (status == Success && type == XA_CARDINAL && format == 32 && count == 4 && data != nullptr) {
    // Format 32 properties come back as longs: left, right, top, bottom.
    const auto* values = reinterpret_cast<const long*>(data);
    auto clamp = [](long value) {
      return static_cast<std::int32_t>(value < 0 ? 0 : value > 4096 ? 4096 : value);
    };
    insets = FrameInsets{-clamp(values[0]), -clamp(values[2]), clamp(values[1]), clamp(values[3])};
  }
  if (data != nullptr) XFree(data);
  return insets;
}

}  // namespace

// The frame a window manager will put around a normal decorated window, asked
// for with _NET_REQUEST_FRAME_EXTENTS on a small unmapped window of the same
// kind: the answer comes back as its _NET_FRAME_EXTENTS property.
std::optional<FrameInsets> request_frame_extents() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  if (!gdk_x11_screen_supports_net_wm_hint(
          screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) {
    return std::nullopt;  // no window manager, or one that cannot tell
  }

  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(screen));
  gdk_x11_display_error_trap_push(display);
  XSetWindowAttributes attributes{};
  const Window probe = XCreateWindow(x, root, 0, 0, 100, 100, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, 0, &attributes);
  const Atom window_type = XInternAtom(x, "_NET_WM_WINDOW_TYPE", False);
  const Atom normal = XInternAtom(x, "_NET_WM_WINDOW_TYPE_NORMAL", False);
  XChangeProperty(x, probe, window_type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&normal), 1);
  const Atom request = XInternAtom(x, "_NET_REQUEST_FRAME_EXTENTS", False);
  const Atom extents = XInternAtom(x, "_NET_FRAME_EXTENTS", False);

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = probe;
  event.xclient.message_type = request;
  event.xclient.format = 32;
  XSendEvent(x, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
  XFlush(x);

  std::optional<FrameInsets> insets;
  const gint64 deadline = g_get_monotonic_time() + answer_timeout_us;
  while (!(insets = read_extents(x, probe, extents)) && g_get_monotonic_time() < deadline) {
    g_usleep(poll_interval_us);
  }
  XDestroyWindow(x, probe);
  XFlush(x);
  gdk_x11_display_error_trap_pop_ignored(display);
  return insets;
}

}  // namespace ondrava::gtk
