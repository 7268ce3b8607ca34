/*
 * Builds GTK menus from the shell's menu descriptions and reports chosen items back to it. One
 * recursive builder serves both the bar at the top of a window and popup menus; an item carries
 * its window and id in a small heap record that its signal handler reads. Accelerators are
 * translated into GDK key values and modifier masks, which the labels here use for display. A
 * popup destroys itself after it closes, while a menu bar stays until it is replaced or removed.
 */
#include <string_view>

#include <gtk/gtk.h>

#include "backends/gtk/gtk_backend.hpp"
#include "shell/image_limits.hpp"

namespace ondrava::gtk {

namespace {

// What an item needs to report itself. The window is borrowed, so it must outlive the menu item;
// the record belongs to the signal connection and is deleted by free_activation.
struct Activation {
  NativeWindow* window;
  std::uint64_t id;
};

void free_activation(gpointer data, GClosure* /*closure*/) {
  delete static_cast<Activation*>(data);
}

// The event sink is looked up at activation time rather than stored, so a choice made while there
// is none is dropped.
void on_item_activate(GtkMenuItem* /*item*/, gpointer data) {
  const auto* activation = static_cast<Activation*>(data);
  if (shell::ShellEvents* events = activation->window->backend->events()) {
    events->on_menu_activated(activation->window->id, activation->id);
  }
}

// Returns a new floating widget, which the menu shell it is appended to takes over. A submenu
// calls this again for each child, so the depth of recursion is the depth of the menu.
GtkWidget* make_item(NativeWindow& window, const shell::MenuItemView& view) {
  using Kind = shell::MenuItemView::Kind;
  if (view.kind == Kind::separator) return gtk_separator_menu_item_new();

  GtkWidget* item = view.kind == Kind::check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  // The pixbuf reads rows of width * 4 bytes straight from the buffer, so the buffer must hold
  // exactly width * height * 4: a 16 by 16 icon needs 1024 bytes. The cast makes the product a
  // size_t before it can wrap in 32 bits. An icon that fails a test is left out and the item keeps
  // its text.
  if (view.icon && view.icon->width > 0 && view.icon->height > 0 &&
      !shell::image_size_refusal(view.icon->width, view.icon->height) &&
      view.icon->rgba.size() ==
          static_cast<std::size_t>(view.icon->width) * view.icon->height * 4) {
    // Copied, because the pixbuf can outlive the menu description it was made from.
    GBytes* bytes = g_bytes_new(view.icon->rgba.data(), view.icon->rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(view.icon->width),
        static_cast<int>(view.icon->height), static_cast<int>(view.icon->width) * 4);
    g_bytes_unref(bytes);
    if (pixbuf != nullptr) {
      gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf), FALSE, FALSE, 0);
      g_object_unref(pixbuf);
    }
  }
  GtkWidget* label = gtk_accel_label_new(view.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  if (view.accelerator) {
    if (const guint key = accelerator_keyval(*view.accelerator); key != 0) {
      // This only draws the shortcut beside the text; it does not make the key trigger the item.
      gtk_accel_label_set_accel(
          GTK_ACCEL_LABEL(label), key,
          static_cast<GdkModifierType>(accelerator_modifier_mask(*view.accelerator)));
    }
  }
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
  gtk_widget_set_sensitive(item, view.enabled);

  // Returns before a handler is connected, so opening a submenu is not reported as an activation.
  if (view.kind == Kind::submenu) {
    GtkWidget* submenu = gtk_menu_new();
    for (const shell::MenuItemView& child : view.children) {
      gtk_menu_shell_append(GTK_MENU_SHELL(submenu), make_item(window, child));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    return item;
  }
  if (view.kind == Kind::check) {
    // Set before the handler is connected, so that it reports no activation.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), view.checked);
  }
  // Passing free_activation as the closure's notifier ties the record's life to the item: it is
  // deleted when the handler is disconnected or the item is destroyed.
  g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate),
                        new Activation{&window, view.id}, free_activation, GConnectFlags{});
  return item;
}

gboolean destroy_widget(gpointer data) {
  gtk_widget_destroy(GTK_WIDGET(data));
  return G_SOURCE_REMOVE;
}

// GTK deactivates a menu before it activates the chosen item, so the menu
// may go only once control is back in the loop.
void on_popup_deactivate(GtkMenuShell* menu, gpointer /*data*/) {
  // The idle source runs once, since destroy_widget returns G_SOURCE_REMOVE.
  g_idle_add(destroy_widget, menu);
}

}  // namespace

// Gives 0 for a key without a GDK counterpart here; make_item then shows the item without a
// shortcut.
unsigned int accelerator_keyval(const shell::Accelerator& accelerator) {
  using Key = shell::AcceleratorKey;
  if (accelerator.key >= Key::f1 && accelerator.key <= Key::f24) {
    // Relies on f1 to f24 being consecutive in the enum, as they are in GDK: f5 lies 4 after f1
    // and gives GDK_KEY_F1 + 4, which is GDK_KEY_F5.
    return GDK_KEY_F1 + static_cast<guint>(accelerator.key) - static_cast<guint>(Key::f1);
  }
  switch (accelerator.key) {
    case Key::character:
      // Goes through unsigned char because plain char may be signed: the byte 0xE9 would otherwise
      // widen to 0xFFFFFFE9 instead of code point 0xE9.
      return gdk_unicode_to_keyval(
          static_cast<guint32>(static_cast<unsigned char>(accelerator.character)));
    case Key::space:
      return GDK_KEY_space;
    case Key::tab:
      return GDK_KEY_Tab;
    case Key::enter:
      return GDK_KEY_Return;
    case Key::escape:
      return GDK_KEY_Escape;
    case Key::backspace:
      return GDK_KEY_BackSpace;
    case Key::delete_key:
      return GDK_KEY_Delete;
    case Key::insert:
      return GDK_KEY_Insert;
    case Key::home:
      return GDK_KEY_Home;
    case Key::end:
      return GDK_KEY_End;
    case Key::page_up:
      return GDK_KEY_Page_Up;
    case Key::page_down:
      return GDK_KEY_Page_Down;
    case Key::up:
      return GDK_KEY_Up;
    case Key::down:
      return GDK_KEY_Down;
    case Key::left:
      return GDK_KEY_Left;
    case Key::right:
      return GDK_KEY_Right;
    case Key::plus:
      return GDK_KEY_plus;
    case Key::minus:
      return GDK_KEY_minus;
    case Key::equal:
      return GDK_KEY_equal;
    case Key::comma:
      return GDK_KEY_comma;
    case Key::period:
      return GDK_KEY_period;
    case Key::slash:
      return GDK_KEY_slash;
    case Key::backslash:
      return GDK_KEY_backslash;
    case Key::semicolon:
      return GDK_KEY_semicolon;
    case Key::quote:
      return GDK_KEY_apostrophe;
    case Key::backquote:
      return GDK_KEY_grave;
    case Key::bracket_left:
      return GDK_KEY_bracketleft;
    case Key::bracket_right:
      return GDK_KEY_bracketright;
    case Key::print_screen:
      return GDK_KEY_Print;
    case Key::scroll_lock:
      return GDK_KEY_Scroll_Lock;
    case Key::pause:
      return GDK_KEY_Pause;
    case Key::caps_lock:
      return GDK_KEY_Caps_Lock;
    case Key::num_lock:
      return GDK_KEY_Num_Lock;
    case Key::volume_up:
      return GDK_KEY_AudioRaiseVolume;
    case Key::volume_down:
      return GDK_KEY_AudioLowerVolume;
    case Key::volume_mute:
      return GDK_KEY_AudioMute;
    case Key::media_play_pause:
      return GDK_KEY_AudioPlay;
    default:
      return 0;
  }
}

// Combines the held modifiers as bits: control (4) with shift (1) gives 5, and no modifiers give
// 0.
unsigned int accelerator_modifier_mask(const shell::Accelerator& accelerator) {
  const shell::AcceleratorModifiers& held = accelerator.modifiers;
  unsigned int mask = 0;
  if (held.control) mask |= GDK_CONTROL_MASK;
  if (held.shift) mask |= GDK_SHIFT_MASK;
  if (held.alt) mask |= GDK_MOD1_MASK;
  if (held.super) mask |= GDK_SUPER_MASK;
  // AltGr is ISO_Level3_Shift, which X keyboard maps put on Mod5.
  if (held.alt_graph) mask |= GDK_MOD5_MASK;
  return mask;
}

// The caller must place the returned shell in a container or attach it to a widget, and must show
// it; nothing is shown here.
GtkWidget* build_menu(NativeWindow& window, const shell::MenuItemView& menu, MenuPlace place) {
  GtkWidget* shell = place == MenuPlace::menu_bar ? gtk_menu_bar_new() : gtk_menu_new();
  // A submenu root is the container itself; any other item stands for itself.
  if (menu.kind == shell::MenuItemView::Kind::submenu) {
    for (const shell::MenuItemView& child : menu.children) {
      gtk_menu_shell_append(GTK_MENU_SHELL(shell), make_item(window, child));
    }
  } else {
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), make_item(window, menu));
  }
  return shell;
}

Result<void> GtkBackend::popup_menu(shell::WindowId id, const shell::MenuItemView& menu,
                                    std::optional<shell::PhysicalPosition> at) {
  NativeWindow* window = find_window(id);
  if (window == nullptr || window->window == nullptr) return fail("no such window");
  GtkWidget* popup = build_menu(*window, menu, MenuPlace::popup);
  // Attaching gives the popup an owner: it goes with the window if that is destroyed first.
  gtk_menu_attach_to_widget(GTK_MENU(popup), window->window, nullptr);
  g_signal_connect(popup, "deactivate", G_CALLBACK(on_popup_deactivate), nullptr);
  gtk_widget_show_all(popup);
  GdkWindow* gdk_window = gtk_widget_get_window(window->window);
  // A window that is not realized yet has no GdkWindow to measure from, so the menu then opens at
  // the pointer, as it does when no position is given.
  if (at && gdk_window != nullptr) {
    // Positions are physical pixels within the window's content area.
    const int scale = gtk_widget_get_scale_factor(window->window);
    // GTK wants logical pixels: at scale 2, a physical x of 301 becomes 150, the fraction being
    // cut off. With north-west gravity on both sides, the menu's top left corner meets this point.
    const GdkRectangle rect{static_cast<int>(at->x / scale), static_cast<int>(at->y / scale), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup), gdk_window, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(popup), nullptr);
  }
  return {};
}

Result<void> GtkBackend::set_window_menu(shell::WindowId id,
                                         const std::optional<shell::MenuItemView>& menu) {
  NativeWindow* window = find_window(id);
  if (window == nullptr || window->window == nullptr) return fail("no such window");
  // The old bar goes first in every case, so passing no menu simply removes it. The pointer is
  // cleared at once because the early return below would otherwise leave it dangling.
  if (window->menu_bar != nullptr) {
    gtk_widget_destroy(window->menu_bar);
    window->menu_bar = nullptr;
  }
  if (!menu) return {};
  window->menu_bar = build_menu(*window, *menu, MenuPlace::menu_bar);
  gtk_box_pack_start(GTK_BOX(window->layout), window->menu_bar, FALSE, FALSE, 0);
  // Packing puts the bar after the existing children; moving it to position 0 brings it above the
  // page.
  gtk_box_reorder_child(GTK_BOX(window->layout), window->menu_bar, 0);
  // Shows only the bar's own tree, so other hidden children of the layout stay hidden.
  gtk_widget_show_all(window->menu_bar);
  return {};
}

}  // namespace ondrava::gtk
