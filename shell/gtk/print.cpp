// Printing on Linux. For a page's window.print() the engine opens its own
// print dialog, over the window and for the frame that asked; Ctrl+P opens
// one for the whole page. Either runs a main loop of its own while it is open.
#include "shell/gtk/print.h"

#include <gtk/gtkunixprint.h>

#include <utility>
#include <vector>

#include "shell/gtk/backend.h"

namespace shell::gtk {

namespace {

std::vector<GtkDialog*> open_print_dialogs() {
    std::vector<GtkDialog*> out;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_PRINT_UNIX_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            out.push_back(GTK_DIALOG(w->data));
    g_list_free(windows);
    return out;
}

GtkWindow* window_of(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
}

}  // namespace

void end_print_dialogs() {
    for (GtkDialog* dialog : open_print_dialogs()) gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
}

Printing::Printing(WebKitWebView* view) : view_(view) {
    g_signal_connect(view, "print", G_CALLBACK(on_print), this);
    // After the page has seen the key: the engine hands back what the page
    // left alone, and a page that takes Ctrl+P for itself keeps it, as in
    // browsers.
    g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key), this);
    gpointer dialog_class = g_type_class_ref(GTK_TYPE_DIALOG);
    response_signal_ = g_signal_lookup("response", GTK_TYPE_DIALOG);
    g_type_class_unref(dialog_class);
    response_hook_ = g_signal_add_emission_hook(response_signal_, 0, on_response, this, nullptr);
}

Printing::~Printing() {
    g_signal_remove_emission_hook(response_signal_, response_hook_);
    g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean Printing::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
    auto* printing = static_cast<Printing*>(self);
    // One dialog at a time, and none for a page that has to wait: its call
    // ends as if the user had cancelled.
    if (!open_print_dialogs().empty() || !printing->throttle_.allows(PrintThrottle::Clock::now())) return TRUE;
    if (printing->settings_) webkit_print_operation_set_print_settings(operation, printing->settings_.get());
    if (printing->page_setup_) webkit_print_operation_set_page_setup(operation, printing->page_setup_.get());
    printing->page_dialog_ = true;
    return FALSE;
}

gboolean Printing::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* printing = static_cast<Printing*>(self);
    auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (modifiers != GDK_CONTROL_MASK || gdk_keyval_to_lower(event->keyval) != GDK_KEY_p) return FALSE;
    if (!open_print_dialogs().empty()) return TRUE;
    auto operation = adopt(webkit_print_operation_new(printing->view_));
    if (printing->settings_) webkit_print_operation_set_print_settings(operation.get(), printing->settings_.get());
    if (printing->page_setup_) webkit_print_operation_set_page_setup(operation.get(), printing->page_setup_.get());
    printing->page_dialog_ = false;
    // Returns once the dialog is closed; printing goes on after that.
    webkit_print_operation_run_dialog(operation.get(), window_of(printing->view_));
    return TRUE;
}

// Every dialog's response passes here; the print dialogs over this view's
// window tell what the user chose.
gboolean Printing::on_response(GSignalInvocationHint*, guint count, const GValue* values, gpointer self) {
    auto* printing = static_cast<Printing*>(self);
    if (count < 2 || !G_VALUE_HOLDS_OBJECT(&values[0])) return TRUE;
    auto* dialog = G_OBJECT(g_value_get_object(&values[0]));
    if (!GTK_IS_PRINT_UNIX_DIALOG(dialog) ||
        gtk_window_get_transient_for(GTK_WINDOW(dialog)) != window_of(printing->view_))
        return TRUE;
    bool printed = g_value_get_int(&values[1]) == GTK_RESPONSE_OK;
    if (printed) {
        auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
        printing->settings_ = adopt(gtk_print_unix_dialog_get_settings(print_dialog));
        if (GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(print_dialog))
            printing->page_setup_ = adopt(gtk_page_setup_copy(setup));
    }
    if (std::exchange(printing->page_dialog_, false)) printing->throttle_.closed(printed, PrintThrottle::Clock::now());
    return TRUE;
}

}  // namespace shell::gtk
