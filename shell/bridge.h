// The command bridge: page messages in, judged, routed to a service on the
// runtime, answered on the UI thread; and page channels for later messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "acl.h"
#include "app.h"

namespace shell {

// A page function that native code may call again later. It lives as long as
// the document that created it.
struct Channel {
    std::string window;
    uint64_t document = 0;
    uint32_t id = 0;
};

// Sends value to the channel's page function (the send itself happens on the
// UI thread). False when the channel's document is gone: nothing is sent and
// the caller should forget the channel.
bool send_to_channel(AppHandle& app, const Channel& channel, const nlohmann::json& value);
// The same, for values whose key order matters to the page.
bool send_to_channel(AppHandle& app, const Channel& channel, const nlohmann::ordered_json& value);

// Keys given more than once inside one object of a page message, which a JSON
// object alone cannot show (it keeps the last). Kept as a tree along the paths
// that lead to them, so that it never outgrows the message, however deep or
// repetitive that is.
class DuplicateKeys {
public:
    DuplicateKeys() = default;
    // From JSON pointers: "/options/title" is "title" twice inside "options".
    DuplicateKeys(std::initializer_list<std::string_view> pointers);

    // Whether key is given more than once directly in this object.
    bool has(std::string_view key) const { return keys_.find(key) != keys_.end(); }
    // Whether any key is.
    bool any() const { return !keys_.empty(); }
    // Those below the member or element token ("title", "0") of this value.
    const DuplicateKeys& in(std::string_view token) const;
    // Every one as a JSON pointer (for tests).
    std::set<std::string> pointers() const;

    // While a message is read.
    void add(std::string key) { keys_.insert(std::move(key)); }
    DuplicateKeys& below(std::string token);
    // Moves those below token out of this tree.
    DuplicateKeys take(std::string_view token);

private:
    std::set<std::string, std::less<>> keys_;
    std::map<std::string, std::unique_ptr<DuplicateKeys>, std::less<>> below_;
};

// Bounds on one page message, so that what one costs is bounded too. The web
// app's commands are small records (a notification's texts and options, its
// action types, a listener): a few kilobytes, a few levels and a few dozen
// values as JSON.stringify writes them. The bounds leave it hundreds of times
// that, room for inline data such as an image in a notification's options,
// while one message stays within a few milliseconds and ~10 MiB, and the JSON
// library's recursive copies and writes of a parsed message (and the services'
// readers) stay within a small stack on any thread.
inline constexpr size_t kMaxMessageBytes = size_t(1) << 20;  // 1 MiB of text
inline constexpr size_t kMaxMessageDepth = 128;              // levels, the message itself being one
inline constexpr size_t kMaxMessageValues = 100000;          // values of any kind, containers included

// One page command on its way to a service. Copies share the answer: the
// first resolve or reject wins, later ones are ignored.
class Invocation {
public:
    struct Reply;

    Invocation(AppHandle app, std::string command, nlohmann::json args, std::string window, uint64_t document,
               uint32_t resolve_id, uint32_t reject_id, DuplicateKeys duplicates = {});

    // "plugin:notification|notify"
    const std::string& command() const { return command_; }
    // The service name between "plugin:" and the bar ("notification").
    std::string service() const;
    // The command name after the bar ("notify").
    std::string name() const;
    const nlohmann::json& args() const { return *args_; }
    const std::string& window() const { return window_; }
    // The document that sent it (Window::document()).
    uint64_t document() const { return document_; }

    // Keys given twice inside args[key].
    const DuplicateKeys& duplicates_in(std::string_view key) const;

    // The page channel passed as args[key], if that is one.
    std::optional<Channel> channel(std::string_view key) const;

    void resolve(const nlohmann::json& value);
    void reject(const std::string& text);
    bool answered() const;

private:
    AppHandle app_;
    std::string command_;
    // Shared, not copied: a call is copied into tasks, a message may be big.
    std::shared_ptr<const nlohmann::json> args_;
    std::string window_;
    uint64_t document_;
    std::shared_ptr<const DuplicateKeys> duplicates_;
    std::shared_ptr<Reply> reply_;
};

// What becomes of one page message: dropped (there is nothing to answer to),
// answered at once with a rejection, or handed to its service.
struct PageMessage {
    enum class Fate { Drop, Reject, Run };
    Fate fate = Fate::Drop;
    uint32_t resolve_id = 0;
    uint32_t reject_id = 0;
    std::string command;
    std::string rejection;     // Reject
    nlohmann::json args;       // Run: the command's argument object
    DuplicateKeys duplicates;  // Run: keys given twice inside args
};

// Reads and judges one message that caller posted. What it costs is bounded
// by the limits above, and a caller that may not run the command costs no
// more than reading the head of its message.
PageMessage read_page_message(std::string_view text, const acl::CommandAccessTable& table,
                              const acl::Caller& caller);

// The page-side function the bridge calls with answers and channel messages.
inline constexpr std::string_view kPageReceiver = "window.__TAVOLIN_INTERNALS__.receive";

}  // namespace shell
