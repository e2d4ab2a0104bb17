/* The engine's floor: one GTK window holding one WebKitGTK web view on one
 * address, and nothing else. Start-up and memory of the app are compared
 * with this program's, on the same page.
 * Usage: minimal-webkit URL [CERT.pem HOST...]
 * (a certificate to trust for the given hosts, for a local stand-in). */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) {
        g_printerr("usage: minimal-webkit URL [CERT.pem HOST...]\n");
        return 2;
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    if (argc > 2) {
        GError* error = NULL;
        GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[2], &error);
        if (!certificate) {
            g_printerr("minimal-webkit: %s\n", error->message);
            return 1;
        }
        for (int i = 3; i < argc; i++) webkit_web_context_allow_tls_certificate_for_host(context, certificate, argv[i]);
        g_object_unref(certificate);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
