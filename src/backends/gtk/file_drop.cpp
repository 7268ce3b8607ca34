#include <gtk/gtk.h>

#include "backends/gtk/gtk_backend.hpp"

namespace ondrava::gtk {

namespace {

void report(NativeWindow& window, shell::DropPhase phase, bool with_paths) {
  shell::ShellEvents* events = window.backend->events();
  if (events == nullptr) return;
  shell::FileDropEvent event;
  event.phase = phase;
  if (with_paths) event.paths = window.drop.paths;
  event.x = window.drop.x;
  event.y = window.drop.y;
  events->on_file_drop(window.id, event);
}

std::vector<FilePath> paths_from(GtkSelectionData* data) {
  std::vector<FilePath> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    // Only local files have a path; other URIs are no file drop.
    if (gchar* file = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.push_back(FilePath::from_native(file));
      g_free(file);
    }
  }
  g_strfreev(uris);
  return paths;
}

GdkAtom uri_list_target() {
  return gdk_atom_intern_static_string("text/uri-list");
}

bool offers_files(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
       target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target()) return true;
  }
  return false;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  auto& window = *static_cast<NativeWindow*>(data);
  // Drags without files are refused here too: the page gets no drops at all.
  if (!offers_files(context)) {
    gdk_drag_status(context, GdkDragAction{}, time);
    return TRUE;
  }
  window.drop.x = x;
  window.drop.y = y;
  window.drop.leave_pending = false;
  if (!window.drop.entered) {
    // The paths come with the data; "enter" is reported once they arrive.
    window.drop.entered = true;
    window.drop.dropping = false;
    gtk_drag_get_data(widget, context, uri_list_target(), time);
  } else if (window.drop.enter_reported) {
    report(window, shell::DropPhase::over, false);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean report_leave(gpointer data) {
  auto& window = *static_cast<NativeWindow*>(data);
  window.drop_leave_source = 0;
  if (window.drop.leave_pending) {
    window.drop = DropState{};
    report(window, shell::DropPhase::leave, false);
  }
  return G_SOURCE_REMOVE;
}

// GTK sends "drag-leave" before "drag-drop" too; the leave is held back until
// it is clear that no drop follows.
void on_drag_leave(GtkWidget* widget, GdkDragContext* /*context*/, guint /*time*/, gpointer data) {
  auto& window = *static_cast<NativeWindow*>(data);
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (!window.drop.entered) return;
  window.drop.leave_pending = true;
  // forget_window removes this source, so it never outlives the window.
  if (window.drop_leave_source == 0) {
    window.drop_leave_source = g_idle_add_full(G_PRIORITY_DEFAULT, report_leave, &window, nullptr);
  }
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
  auto& window = *static_cast<NativeWindow*>(data);
  if (!offers_files(context) || !window.drop.entered) {
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
  }
  window.drop.leave_pending = false;
  window.drop.dropping = true;
  window.drop.x = x;
  window.drop.y = y;
  gtk_drag_get_data(widget, context, uri_list_target(), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint /*x*/, gint /*y*/,
                           GtkSelectionData* selection, guint /*info*/, guint time, gpointer data) {
  auto& window = *static_cast<NativeWindow*>(data);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  // A late answer to a drag that has already ended.
  if (!window.drop.entered) return;
  window.drop.paths = paths_from(selection);
  // Motion goes on while the data is on its way: "over" waits for "enter",
  // and a drop that overtakes the first answer still comes after an "enter".
  if (!window.drop.enter_reported) {
    window.drop.enter_reported = true;
    report(window, shell::DropPhase::enter, true);
  }
  if (window.drop.dropping) {
    report(window, shell::DropPhase::drop, true);
    gtk_drag_finish(context, TRUE, FALSE, time);
    window.drop = DropState{};
  }
}

}  // namespace

void install_file_drop(NativeWindow& window) {
  // Handlers connected here run before the web view's own and end each
  // emission, so the page never sees a native file drop.
  g_signal_connect(window.web_view, "drag-motion", G_CALLBACK(on_drag_motion), &window);
  g_signal_connect(window.web_view, "drag-leave", G_CALLBACK(on_drag_leave), &window);
  g_signal_connect(window.web_view, "drag-drop", G_CALLBACK(on_drag_drop), &window);
  g_signal_connect(window.web_view, "drag-data-received", G_CALLBACK(on_drag_data_received),
                   &window);
}

}  // namespace ondrava::gtk
