// Toasts: the request the notification service hands over, the toast
// document built from it, and the port through which a backend shows it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/result.h"

namespace tavolin::services {

struct ToastButton {
    std::string action_id;
    std::string text;
    bool operator==(const ToastButton&) const = default;
};

struct ToastRequest {
    std::string app_name;
    std::string title;
    std::optional<std::string> subtitle;
    std::string body;
    std::string icon;
    std::vector<ToastButton> buttons;
    std::optional<std::string> sound;
    std::optional<std::string> image_path;
    // Absent: the presenter shows the toast under kFallbackAppId.
    std::optional<std::string> app_id;
    // Milliseconds; absent is the default (a short toast). Never: nullopt
    // with never_expires set.
    std::optional<uint32_t> timeout_ms;
    bool never_expires = false;
    std::optional<std::string> urgency;
};

// An identity every Windows 10 and later knows, for builds not installed
// under their own.
inline constexpr const char* kFallbackAppId =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// An element of the toast document, built node by node so that text stays text.
struct XmlNode {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<XmlNode> children;

    const std::string* attribute(const std::string& key) const;
    // The first child with that element name, or null.
    const XmlNode* child(const std::string& element) const;
};

// What the toast's audio element says: nothing (the system's default sound),
// silent, or a sound source.
struct ToastAudio {
    bool present = true;
    bool silent = false;
    std::string src;
};
ToastAudio toast_audio(const std::optional<std::string>& sound);

// "short" or "long".
std::string toast_duration(const ToastRequest& request);

// The binding template for the given Windows major version.
std::string toast_template(uint32_t windows_major, bool has_image);

// The whole document, in the child order Windows expects.
XmlNode toast_document(const ToastRequest& request, uint32_t windows_major);

// Markup text of a document, for logs and tests; presenters build from the tree.
std::string to_xml(const XmlNode& node);

struct ToastOutcome {
    enum class Kind { Activated, Dismissed, Failed };
    Kind kind = Kind::Failed;
    std::string arguments;  // Activated: empty for the toast itself, else the button's action id
    int reason = 0;         // Dismissed: the system's reason code
    std::string error;      // Failed
};

using OutcomeReceiver = std::function<void(const ToastOutcome&)>;

// Held by whoever waits for a toast's outcome. The presenter holds what it
// needs to report the outcome (the toast, its event handlers, the receiver)
// through the watch alone: letting it go releases all of that, outcome or
// not, and the receiver is not called any more (a call already under way
// may finish).
class ToastWatch {
public:
    virtual ~ToastWatch() = default;
    // Takes the toast off the screen where the system allows it, without
    // waiting; a system that does may report it dismissed. Any thread.
    virtual void withdraw() {}
};

// Shows toasts. Thread-safe; present() returns once the system took the
// toast (or failed). The receiver, when given, hears the outcome at most
// once, on whatever thread the system reports it, for as long as the watch
// returned is held; without a receiver no watch is returned.
class ToastPresenter {
public:
    virtual ~ToastPresenter() = default;
    virtual shell::Result<std::unique_ptr<ToastWatch>> present(const ToastRequest& request,
                                                               OutcomeReceiver receiver) = 0;
};

// Defined once per backend, and by the unit tests.
std::unique_ptr<ToastPresenter> make_toast_presenter();

}  // namespace tavolin::services
