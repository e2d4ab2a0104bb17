// A page message: read, judged, routed to its service on the runtime.
//
// Everything here runs on the UI thread for whatever a page cares to post, so
// the work for one message is bounded: the text is read in passes that are
// linear in its length and never recurse, the parsed value is never deeper
// than kMaxMessageDepth (the JSON library copies and writes values
// recursively), and a caller the permission table refuses costs no more than
// reading the head of its message, where the page-side invoke writes the
// command and the two callback ids.
#include <exception>
#include <vector>

#include "acl.h"
#include "bridge.h"
#include "webhost.h"

namespace shell {

namespace {

using json = nlohmann::json;

// What the page-side invoke sends:
//   {"cmd": "plugin:x|y", "callback": n, "error": n, "payload": {...}, "options": ...}
// The head is what the bridge needs before it judges: the command and the two
// callback ids, members of the top object. Reading stops as soon as all three
// were seen; what lies between is only stepped over.
class HeadReader : public nlohmann::json_sax<json> {
public:
    std::optional<uint32_t> resolve_id;
    std::optional<uint32_t> reject_id;
    std::string command;
    bool complete = false;  // all three seen: the reading stopped early on purpose

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t value) override {
        if (depth_ == 1 && (member_ == Member::Callback || member_ == Member::Error) && value <= UINT32_MAX)
            (member_ == Member::Callback ? resolve_id : reject_id) = uint32_t(value);
        return scalar();
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& value) override {
        if (depth_ == 1 && member_ == Member::Cmd) command = std::move(value);
        return scalar();
    }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) object_ = true;
        return open();
    }
    bool start_array(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        if (depth_ == 1) {
            // A later member of the same name stands, as in a JSON object.
            if (k == "cmd") {
                member_ = Member::Cmd;
                command.clear();
            } else if (k == "callback") {
                member_ = Member::Callback;
                resolve_id.reset();
            } else if (k == "error") {
                member_ = Member::Error;
                reject_id.reset();
            } else {
                member_ = Member::Other;
            }
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Member { Other, Cmd, Callback, Error };

    // A top-level member's value ends here: stop once the head is known.
    bool member_done() {
        if (depth_ != 1 || !object_) return true;
        seen_ |= member_ == Member::Cmd ? 1 : member_ == Member::Callback ? 2 : member_ == Member::Error ? 4 : 0;
        complete = seen_ == 7;
        return !complete;
    }
    bool scalar() { return member_done(); }
    bool open() {
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return member_done();
    }

    size_t depth_ = 0;
    bool object_ = false;
    Member member_ = Member::Other;
    unsigned seen_ = 0;
};

// Builds the message's value and notes its duplicate keys in the same pass.
// Like the JSON library's own builder (a later member of the same name
// replaces an earlier one), with the message's bounds, and linear: a
// duplicate's place in the tree is found from the open containers, each
// placed at most once.
class MessageBuilder : public nlohmann::json_sax<json> {
public:
    json root;
    DuplicateKeys duplicates;
    enum class Stop { None, Depth, Values } stop = Stop::None;

    bool null() override { return put(json(nullptr)); }
    bool boolean(bool v) override { return put(json(v)); }
    bool number_integer(number_integer_t v) override { return put(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
    bool string(string_t& v) override { return put(json(std::move(v))); }
    bool binary(binary_t& v) override { return put(json(std::move(v))); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        Frame& f = frames_.back();
        auto& members = f.value->get_ref<json::object_t&>();
        auto [it, fresh] = members.try_emplace(k);
        if (!fresh) {
            DuplicateKeys& here = tree(frames_.size() - 1);
            here.take(k);  // what was noted inside the value it replaces no longer stands
            here.add(k);
            it->second = nullptr;
        }
        f.member = &*it;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // One open container.
    struct Frame {
        json* value = nullptr;
        std::string token;                             // its member name or index in its parent
        json::object_t::value_type* member = nullptr;  // objects: the member being read
        DuplicateKeys* duplicates = nullptr;           // made once a duplicate shows up below
    };

    bool count() {
        if (++values_ <= kMaxMessageValues) return true;
        stop = Stop::Values;
        return false;
    }

    // Where the next value goes; a container also learns its token there.
    json* slot(std::string* token) {
        if (frames_.empty()) return &root;
        Frame& f = frames_.back();
        if (f.value->is_array()) {
            auto& items = f.value->get_ref<json::array_t&>();
            if (token) *token = std::to_string(items.size());
            return &items.emplace_back();
        }
        if (token) *token = f.member->first;
        return &f.member->second;
    }

    bool put(json value) {
        if (!count()) return false;
        *slot(nullptr) = std::move(value);
        return true;
    }

    bool open(json value) {
        if (!count()) return false;
        if (frames_.size() >= kMaxMessageDepth) {
            stop = Stop::Depth;
            return false;
        }
        Frame f;
        f.value = slot(&f.token);
        *f.value = std::move(value);
        frames_.push_back(std::move(f));
        return true;
    }

    bool close() {
        frames_.pop_back();
        return true;
    }

    // The duplicate tree of open container i, made (with the path to it) on
    // first use.
    DuplicateKeys& tree(size_t i) {
        size_t made = i + 1;
        while (made > 0 && !frames_[made - 1].duplicates) --made;
        for (size_t k = made; k <= i; ++k)
            frames_[k].duplicates = k == 0 ? &duplicates : &frames_[k - 1].duplicates->below(frames_[k].token);
        return *frames_[i].duplicates;
    }

    std::vector<Frame> frames_;
    size_t values_ = 0;
};

PageMessage rejected(PageMessage& m, std::string why) {
    m.fate = PageMessage::Fate::Reject;
    m.rejection = std::move(why);
    return std::move(m);
}

const std::string kInvalid = "invalid command message: ";

}  // namespace

PageMessage read_page_message(std::string_view text, const acl::CommandAccessTable& table,
                              const acl::Caller& caller) {
    PageMessage m;
    // A message too long is not read beyond its bound, only far enough to
    // answer it.
    std::string_view head_text = text.substr(0, kMaxMessageBytes);
    HeadReader head;
    bool read = json::sax_parse(head_text.begin(), head_text.end(), &head, nlohmann::detail::input_format_t::json,
                                true);
    if (!head.resolve_id || !head.reject_id) return m;  // nothing to answer to
    m.resolve_id = *head.resolve_id;
    m.reject_id = *head.reject_id;
    m.command = std::move(head.command);

    if (text.size() > kMaxMessageBytes)
        return rejected(m, kInvalid + "it is longer than " + std::to_string(kMaxMessageBytes) + " bytes");
    if (!read && !head.complete) return rejected(m, kInvalid + "it is not valid JSON");
    if (m.command.empty()) return rejected(m, kInvalid + "\"cmd\" must be a non-empty string");
    if (!acl::judge(table, m.command, caller)) return rejected(m, acl::refusal(m.command));

    // Allowed: now the whole of it.
    MessageBuilder builder;
    if (!json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true)) {
        switch (builder.stop) {
            case MessageBuilder::Stop::Depth:
                return rejected(m,
                                kInvalid + "it nests deeper than " + std::to_string(kMaxMessageDepth) + " levels");
            case MessageBuilder::Stop::Values:
                return rejected(m,
                                kInvalid + "it holds more than " + std::to_string(kMaxMessageValues) + " values");
            case MessageBuilder::Stop::None:
                return rejected(m, kInvalid + "it is not valid JSON");
        }
    }
    m.args = json::object();
    if (auto it = builder.root.find("payload"); it != builder.root.end() && !it->is_null()) m.args = std::move(*it);
    if (!m.args.is_object()) {
        std::string name = m.command.substr(m.command.find('|') + 1);
        return rejected(m, "invalid args for command `" + name + "`: the arguments must be an object");
    }
    m.duplicates = builder.duplicates.take("payload");
    m.fate = PageMessage::Fate::Run;
    return m;
}

void WebHost::on_message(Window& window, const std::string& page_url, const std::string& text) {
    // The web view carries its window's label. (The judge lets the channel
    // data fetch through for every page.)
    acl::Caller caller = acl::caller_for(window.label(), window.label(), page_url);
    PageMessage m = read_page_message(text, app_.context().access, caller);
    if (m.fate == PageMessage::Fate::Drop) return;

    Invocation call(app_, std::move(m.command), std::move(m.args), window.label(), window.document(), m.resolve_id,
                    m.reject_id, std::move(m.duplicates));
    if (m.fate == PageMessage::Fate::Reject) {
        call.reject(m.rejection);
        return;
    }
    Service* service = call.service().empty() ? nullptr : app_.service(call.service());
    std::string not_found = "Command " + call.name() + " not found";
    if (!service) {
        call.reject(not_found);
        return;
    }
    AppHandle app = app_;
    app_.spawn([app, service, call, not_found]() mutable {
        try {
            if (!service->handle(app, call)) call.reject(not_found);
        } catch (const std::exception& e) {
            // A service bug must not take a runtime thread down with it.
            call.reject(e.what());
        }
    });
}

}  // namespace shell
