// Printing a web view's page: Ctrl+P and the page's window.print() open
// GTK's print dialog over the window, one dialog at a time, and a page that
// keeps asking after the user said no is made to wait (shell/print_throttle.h).
#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/gobject.h"
#include "shell/print_throttle.h"

namespace shell::gtk {

class Printing {
public:
    explicit Printing(WebKitWebView* view);
    ~Printing();
    Printing(const Printing&) = delete;
    Printing& operator=(const Printing&) = delete;

private:
    static gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self);
    static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean on_response(GSignalInvocationHint*, guint count, const GValue* values, gpointer self);

    WebKitWebView* view_;
    PrintThrottle throttle_;
    bool page_dialog_ = false;  // the dialog open now is a page's
    guint response_signal_ = 0;
    gulong response_hook_ = 0;
    // What the user chose last, offered again in the next dialog.
    Object<GtkPrintSettings> settings_;
    Object<GtkPageSetup> page_setup_;
};

}  // namespace shell::gtk
