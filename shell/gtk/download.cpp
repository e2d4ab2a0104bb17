// Downloads on Linux. The engine's own way would save into the home folder
// under the server's name, fail on a name that is taken and then delete the
// file that had it; so each download's name is taken here first, by making
// the file, and the engine puts what it wrote (beside it) in its place at
// the end.
#include "shell/gtk/download.h"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "shell/download.h"
#include "shell/file.h"
#include "shell/gtk/backend.h"
#include "shell/log.h"
#include "shell/platform.h"
#include "src/services/toast.h"

namespace shell::gtk {

namespace {

using tavolin::services::OutcomeReceiver;
using tavolin::services::ToastOutcome;
using tavolin::services::ToastPresenter;
using tavolin::services::ToastRequest;
using tavolin::services::ToastWatch;

constexpr const char* kFileManager = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

// Makes path as a new empty file, never through a link; false when the name
// is taken.
Result<bool> create_new(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == EEXIST) return false;
    return Error{std::strerror(errno), errno};
}

// Removes the file made for a download that wrote nothing into it.
void remove_if_empty(const std::string& path) {
    struct stat info {};
    if (!path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        ::unlink(path.c_str());
}

// Removes what a download under way has on disk: the file made for it and
// the one the engine writes into until the end (named after it).
void remove_unfinished(const std::string& path) {
    remove_if_empty(path);
    if (path.empty()) return;
    std::string partial = path + ".wkdownload";
    struct stat info {};
    if (::lstat(partial.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(partial.c_str());
}

std::set<Downloads*>& live() {
    static std::set<Downloads*> all;
    return all;
}

// The name for a download that ended before it had one.
std::string name_before_destination(WebKitDownload* download) {
    if (WebKitURIResponse* response = webkit_download_get_response(download))
        if (const char* suggested = webkit_uri_response_get_suggested_filename(response); suggested && *suggested)
            return download_file_name(suggested);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    std::string last;
    if (parsed) {
        std::string path = g_uri_get_path(parsed);
        last = path.substr(path.find_last_of('/') + 1);
        Chars plain(g_uri_unescape_string(last.c_str(), nullptr));
        if (plain) last = plain.get();
        g_uri_unref(parsed);
    }
    return download_file_name(last);
}

// A download the engine called finished that brought fewer bytes than its
// response announced: the connection ended early (HTTP/1.0 servers end a
// body by closing it, so the engine takes that for the end).
bool cut_short(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (!response) return false;
    guint64 expected = webkit_uri_response_get_content_length(response);
    // A compressed body's length is not the length of what it expands to.
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* encoding = headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    if (encoding && g_ascii_strcasecmp(encoding, "identity") != 0) return false;
    return expected > 0 && webkit_download_get_received_data_length(download) < expected;
}

void open_folder_of(const std::string& file) {
    Chars folder(g_path_get_dirname(file.c_str()));
    (void)system_open(folder.get(), std::nullopt);
}

// Asks the file manager to show file in its folder, selected; without a file
// manager that answers, or without the file any more, the folder opens.
// Never the file itself.
void show_in_folder(const std::string& file) {
    if (!g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) return open_folder_of(file);
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> file(static_cast<std::string*>(data));
            auto bus = adopt(g_bus_get_finish(result, nullptr));
            Chars uri(g_filename_to_uri(file->c_str(), nullptr, nullptr));
            if (!bus || !uri) return open_folder_of(*file);
            const gchar* uris[] = {uri.get(), nullptr};
            g_dbus_connection_call(
                bus.get(), kFileManager, kFileManagerPath, kFileManager, "ShowItems",
                g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                [](GObject* bus, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<std::string> file(static_cast<std::string*>(data));
                    Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
                    if (!reply) open_folder_of(*file);
                },
                file.release());
        },
        new std::string(file));
}

// The notifications' presenter, and the watches of those that offer to show
// a file: the newest few; an older one's action does nothing any more.
struct Notices {
    std::mutex lock;
    std::deque<std::unique_ptr<ToastWatch>> watches;
};
constexpr size_t kWatched = 32;

ToastPresenter& presenter() {
    static std::unique_ptr<ToastPresenter> shared = tavolin::services::make_toast_presenter();
    return *shared;
}

// Tells the user text, offering to show file when there is one. The
// presenter waits for the notification server, so it runs off the UI thread.
void tell(AppHandle& app, const std::string& text, const std::string& file = {}) {
    static Notices notices;
    ToastRequest request;
    auto exe = executable_path();
    request.app_name = exe ? Path::from_utf8(exe.value()).file_name() : app.context().config.product_name;
    request.icon = request.app_name;
    request.title = text;
    OutcomeReceiver receiver;
    if (!file.empty()) {
        request.buttons.push_back({"show", kShowDownloadLabel});
        // The notification itself or its button: either shows the file.
        receiver = [app, file](const ToastOutcome& outcome) mutable {
            if (outcome.kind == ToastOutcome::Kind::Activated) app.post([file] { show_in_folder(file); });
        };
    }
    app.spawn([request, receiver] {
        auto watch = presenter().present(request, receiver);
        if (!watch) log("a download's notice was not shown: ", watch.error().message);
        if (!watch || !watch.value()) return;
        std::lock_guard<std::mutex> hold(notices.lock);
        notices.watches.push_back(std::move(watch.value()));
        if (notices.watches.size() > kWatched) notices.watches.pop_front();
    });
}

}  // namespace

Downloads::Downloads(WebKitWebView* view, AppHandle app)
    : view_(view), context_(webkit_web_view_get_context(view)), app_(std::move(app)) {
    live().insert(this);
    g_signal_connect(context_, "download-started", G_CALLBACK(on_started), this);
    for (const char* input : {"button-press-event", "key-press-event", "touch-event"})
        g_signal_connect(view, input, G_CALLBACK(on_input), this);
}

Downloads::~Downloads() {
    live().erase(this);
    g_signal_handlers_disconnect_by_data(context_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    stop_all();
}

void Downloads::stop_all() {
    // Stopped without a word, as at the end of a browser's session.
    for (auto& [download, saving] : std::exchange(saving_, {})) {
        g_signal_handlers_disconnect_by_data(download, this);
        webkit_download_cancel(download);
        remove_unfinished(saving.path);
    }
}

void end_downloads() {
    for (Downloads* downloads : live()) downloads->stop_all();
}

bool Downloads::save_unshowable(WebKitPolicyDecision* decision) {
    if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) return false;
    webkit_policy_decision_download(decision);
    return true;
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    auto* downloads = static_cast<Downloads*>(self);
    WebKitWebView* from = webkit_download_get_web_view(download);
    if (from && from != downloads->view_) return;  // another window's
    // No page asked for it: nobody to tell, so it is not saved.
    if (!from) return webkit_download_cancel(download);
    downloads->saving_[download] = Saving{retain(download), {}, {}, false, false};
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_destination), self);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), self);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), self);
}

gboolean Downloads::on_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
    auto* downloads = static_cast<Downloads*>(self);
    auto it = downloads->saving_.find(download);
    if (it == downloads->saving_.end()) return FALSE;
    Saving& saving = it->second;
    saving.name = download_file_name(suggested ? suggested : "");

    if (!downloads->may_start_) {
        if (!std::exchange(downloads->refusal_told_, true)) tell(downloads->app_, download_refused_text(saving.name));
        saving.cancelled = true;
        webkit_download_cancel(download);
        return TRUE;
    }
    downloads->may_start_ = false;

    auto folder = downloads_folder();
    if (!folder || !create_folders(folder.value())) {
        downloads->fail(saving);
        return TRUE;
    }
    auto name = reserve_file_name(saving.name, [&](const std::string& candidate) {
        return create_new((folder.value() / candidate).native());
    });
    if (!name) {
        downloads->fail(saving);
        return TRUE;
    }
    saving.name = name.value();
    saving.path = (folder.value() / saving.name).native();
    Chars uri(g_filename_to_uri(saving.path.c_str(), nullptr, nullptr));
    if (!uri) {
        downloads->fail(saving);
        return TRUE;
    }
    // The file there is the one just made for it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri.get());
    return TRUE;
}

void Downloads::fail(Saving& saving) {
    log("a download found no place in the download folder");
    saving.failed = true;
    tell(app_, download_failed_text(saving.name));
    // Cancelling may end the download, and its record, before it returns.
    auto download = retain(saving.download.get());
    webkit_download_cancel(download.get());
}

void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer self) {
    auto* downloads = static_cast<Downloads*>(self);
    auto it = downloads->saving_.find(download);
    if (it == downloads->saving_.end()) return;
    Saving& saving = it->second;
    // Cancelled, by the user or by this file, is told nothing more.
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
        if (!saving.failed) saving.cancelled = true;
        return;
    }
    if (saving.failed || saving.cancelled) return;
    if (saving.name.empty()) saving.name = name_before_destination(download);
    // (Not the engine's text: it may name the file.)
    log("a download failed: ", error ? g_quark_to_string(error->domain) : "", " ", std::to_string(error ? error->code : 0));
    saving.failed = true;
    tell(downloads->app_, download_failed_text(saving.name));
}

void Downloads::on_finished(WebKitDownload* download, gpointer self) {
    auto* downloads = static_cast<Downloads*>(self);
    auto it = downloads->saving_.find(download);
    if (it == downloads->saving_.end()) return;
    Saving saving = std::move(it->second);
    downloads->saving_.erase(it);
    g_signal_handlers_disconnect_by_data(download, self);

    if (saving.failed || saving.cancelled) {
        remove_unfinished(saving.path);
        return;
    }
    if (cut_short(download)) {
        log("a download ended short of its announced length");
        ::unlink(saving.path.c_str());
        tell(downloads->app_, download_failed_text(saving.name));
        return;
    }
    tell(downloads->app_, download_done_text(saving.name), saving.path);
}

gboolean Downloads::on_input(GtkWidget*, GdkEvent*, gpointer self) {
    auto* downloads = static_cast<Downloads*>(self);
    downloads->may_start_ = true;
    downloads->refusal_told_ = false;
    return FALSE;
}

}  // namespace shell::gtk
