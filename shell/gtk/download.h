// A web view's downloads: saved into the user's download folder under a name
// that was free, told of in a notification when they end, shown in the file
// manager when the user asks. Nothing downloaded is ever opened, run or made
// executable.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "shell/app.h"
#include "shell/gtk/gobject.h"

namespace shell::gtk {

class Downloads {
public:
    Downloads(WebKitWebView* view, AppHandle app);
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    // A response the engine cannot show is saved, as in browsers, instead of
    // dropped (the engine saves attachments by itself). Whether it decided.
    static bool save_unshowable(WebKitPolicyDecision* decision);

    // Stops every download under way and removes what it wrote.
    void stop_all();

private:
    struct Saving {
        Object<WebKitDownload> download;
        std::string name;  // as the user is told it
        std::string path;  // where it is saved, once chosen
        bool failed = false;
        bool cancelled = false;
    };

    static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean on_destination(WebKitDownload* download, gchar* suggested, gpointer self);
    static void on_failed(WebKitDownload* download, GError* error, gpointer self);
    static void on_finished(WebKitDownload* download, gpointer self);
    static gboolean on_input(GtkWidget*, GdkEvent*, gpointer self);

    // Tells the user the download failed, and stops it.
    void fail(Saving& saving);

    WebKitWebView* view_;
    WebKitWebContext* context_;
    AppHandle app_;
    std::map<WebKitDownload*, Saving> saving_;
    // Browsers' rule for downloads the user did not ask for: after one, the
    // next needs the user's hand in the window first. Only the first of those
    // refused in a row is told of.
    bool may_start_ = true;
    bool refusal_told_ = false;
};

}  // namespace shell::gtk
