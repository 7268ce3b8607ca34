/* The yardstick for start-up cost: the least a GTK program needs to show one
 * URL in a 1280 x 820 WebKitGTK view with a persistent profile, and nothing
 * more. Usage: bare_webkit URL. The profile lives in $XDG_DATA_HOME/bare-webkit
 * so that a run costs what a user's run costs (cookies on disk, cache). */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    g_printerr("usage: %s URL\n", argv[0]);
    return 2;
  }

  gchar* data_dir = g_build_filename(g_get_user_data_dir(), "bare-webkit", NULL);
  gchar* cache_dir = g_build_filename(data_dir, "cache", NULL);
  gchar* cookie_file = g_build_filename(data_dir, "cookies.sqlite", NULL);
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, NULL);
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data_manager), cookie_file,
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebKit");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();

  g_object_unref(context);
  g_object_unref(data_manager);
  g_free(cookie_file);
  g_free(cache_dir);
  g_free(data_dir);
  return 0;
}
