#include "bridge.h"

#include <mutex>
#include <vector>

namespace shell {

namespace {

using json = nlohmann::json;

// JSON text that is also a safe JavaScript expression: ASCII only, so no line
// separator or stray byte can end the literal early.
template <class J>
std::string js_literal(const J& value) {
    return value.dump(-1, ' ', true, J::error_handler_t::replace);
}

// Calls the page's receiver with id and value, on the UI thread, unless the
// document that asked is gone by then.
void deliver(AppHandle& app, const std::string& label, uint64_t document, uint32_t id, const std::string& literal) {
    std::string script = std::string(kPageReceiver) + "(" + std::to_string(id) + ", " + literal + ")";
    app.post([app, label, document, script = std::move(script)] {
        auto w = app.window(label);
        if (w && w->document() == document) w->eval(script);
    });
}

std::string escape_pointer_token(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

// Walks the text once and notes every key that repeats within its object.
class DuplicateFinder : public nlohmann::json_sax<json> {
public:
    std::set<std::string> found;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        Frame& f = frames_.back();
        f.token = escape_pointer_token(k);
        if (!f.keys.insert(k).second) found.insert(path() + "/" + f.token);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Frame {
        bool object = false;
        std::set<std::string> keys;
        std::string token;  // of the member being read
        size_t index = 0;   // arrays: of the next element
    };

    // The pointer of the current container.
    std::string path() const {
        std::string p;
        for (size_t i = 0; i + 1 < frames_.size(); ++i) p += "/" + frames_[i].token;
        return p;
    }
    // A value starts: inside an array, it takes the next index.
    void place() {
        if (!frames_.empty() && !frames_.back().object) frames_.back().token = std::to_string(frames_.back().index++);
    }
    bool value() {
        place();
        return true;
    }
    bool open(bool object) {
        place();
        frames_.push_back(Frame{object, {}, {}, 0});
        return true;
    }
    bool close() {
        frames_.pop_back();
        return true;
    }

    std::vector<Frame> frames_;
};

}  // namespace

std::set<std::string> duplicate_keys(std::string_view text) {
    DuplicateFinder finder;
    json::sax_parse(text.begin(), text.end(), &finder, nlohmann::detail::input_format_t::json, false);
    return std::move(finder.found);
}

namespace {

bool send_literal(AppHandle& app, const Channel& channel, const std::string& literal) {
    auto w = app.window(channel.window);
    if (!w || w->document() != channel.document) return false;
    deliver(app, channel.window, channel.document, channel.id, literal);
    return true;
}

}  // namespace

bool send_to_channel(AppHandle& app, const Channel& channel, const nlohmann::json& value) {
    return send_literal(app, channel, js_literal(value));
}

bool send_to_channel(AppHandle& app, const Channel& channel, const nlohmann::ordered_json& value) {
    return send_literal(app, channel, js_literal(value));
}

// ---- Invocation -------------------------------------------------------------

struct Invocation::Reply {
    std::mutex lock;
    bool answered = false;
    uint32_t resolve_id = 0;
    uint32_t reject_id = 0;
};

Invocation::Invocation(AppHandle app, std::string command, nlohmann::json args, std::string window,
                       uint64_t document, uint32_t resolve_id, uint32_t reject_id, std::set<std::string> duplicates)
    : app_(std::move(app)),
      command_(std::move(command)),
      args_(std::move(args)),
      window_(std::move(window)),
      document_(document),
      duplicates_(std::move(duplicates)),
      reply_(std::make_shared<Reply>()) {
    reply_->resolve_id = resolve_id;
    reply_->reject_id = reject_id;
}

std::string Invocation::service() const {
    constexpr std::string_view prefix = "plugin:";
    if (command_.compare(0, prefix.size(), prefix) != 0) return {};
    auto bar = command_.find('|', prefix.size());
    if (bar == std::string::npos) return {};
    return command_.substr(prefix.size(), bar - prefix.size());
}

std::string Invocation::name() const {
    auto bar = command_.find('|');
    return bar == std::string::npos ? command_ : command_.substr(bar + 1);
}

std::set<std::string> Invocation::duplicates_in(std::string_view key) const {
    std::string prefix = "/" + escape_pointer_token(std::string(key));
    std::set<std::string> out;
    for (auto& d : duplicates_)
        if (d.size() > prefix.size() && d.compare(0, prefix.size(), prefix) == 0 && d[prefix.size()] == '/')
            out.insert(d.substr(prefix.size()));
    return out;
}

std::optional<Channel> Invocation::channel(std::string_view key) const {
    constexpr std::string_view tag = "__CHANNEL__:";
    auto it = args_.find(key);
    if (it == args_.end() || !it->is_string()) return std::nullopt;
    const std::string& text = it->get_ref<const std::string&>();
    if (text.compare(0, tag.size(), tag) != 0 || text.size() == tag.size() || text.size() > tag.size() + 10)
        return std::nullopt;
    uint64_t id = 0;
    for (size_t i = tag.size(); i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        id = id * 10 + uint64_t(text[i] - '0');
    }
    if (id > UINT32_MAX) return std::nullopt;
    return Channel{window_, document_, uint32_t(id)};
}

void Invocation::resolve(const nlohmann::json& value) {
    uint32_t id;
    {
        std::lock_guard<std::mutex> hold(reply_->lock);
        if (reply_->answered) return;
        reply_->answered = true;
        id = reply_->resolve_id;
    }
    deliver(app_, window_, document_, id, js_literal(value));
}

void Invocation::reject(const std::string& text) {
    uint32_t id;
    {
        std::lock_guard<std::mutex> hold(reply_->lock);
        if (reply_->answered) return;
        reply_->answered = true;
        id = reply_->reject_id;
    }
    deliver(app_, window_, document_, id, js_literal(json(text)));
}

bool Invocation::answered() const {
    std::lock_guard<std::mutex> hold(reply_->lock);
    return reply_->answered;
}

}  // namespace shell
