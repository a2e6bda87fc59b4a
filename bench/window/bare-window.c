/* The reference for the studio's window start: a bare WebKitGTK window of the
 * studio's size showing one static page, which ends two frames after the page
 * is shown (see probe.h). */
#include "probe.h"

#include <gtk/gtk.h>

static const char page[] =
    "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Vorlane</title>"
    "<style>body{margin:0;background:#09090d;color:#ececf1;font:14px sans-serif}"
    "main{padding:28px 32px}</style></head>"
    "<body><main><h1>Projets</h1><p>Une page statique, sans script.</p></main></body></html>";

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    WebKitUserContentManager* content_manager = webkit_user_content_manager_new();
    bench_probe_install(content_manager, "main");
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content_manager);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "vorlane-bench://bare/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
