#include "bridge.h"

#include <algorithm>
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

std::string escape_pointer_token(std::string_view key) {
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

std::string unescape_pointer_token(std::string_view token) {
    std::string out;
    for (size_t i = 0; i < token.size(); ++i) {
        if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1'))
            out += token[++i] == '0' ? '~' : '/';
        else
            out += token[i];
    }
    return out;
}

}  // namespace

// ---- DuplicateKeys ----------------------------------------------------------

DuplicateKeys::DuplicateKeys(std::initializer_list<std::string_view> pointers) {
    for (std::string_view pointer : pointers) {
        // "/a/b/c": c is given twice inside a/b.
        std::vector<std::string> tokens;
        for (size_t at = 0; at < pointer.size() && pointer[at] == '/';) {
            size_t end = std::min(pointer.find('/', at + 1), pointer.size());
            tokens.push_back(unescape_pointer_token(pointer.substr(at + 1, end - at - 1)));
            at = end;
        }
        if (tokens.empty()) continue;
        DuplicateKeys* node = this;
        for (size_t i = 0; i + 1 < tokens.size(); ++i) node = &node->below(tokens[i]);
        node->add(tokens.back());
    }
}

const DuplicateKeys& DuplicateKeys::in(std::string_view token) const {
    static const DuplicateKeys none;
    auto it = below_.find(token);
    return it == below_.end() ? none : *it->second;
}

DuplicateKeys& DuplicateKeys::below(std::string token) {
    auto& slot = below_[std::move(token)];
    if (!slot) slot = std::make_unique<DuplicateKeys>();
    return *slot;
}

DuplicateKeys DuplicateKeys::take(std::string_view token) {
    auto it = below_.find(token);
    if (it == below_.end()) return {};
    DuplicateKeys out = std::move(*it->second);
    below_.erase(it);
    return out;
}

std::set<std::string> DuplicateKeys::pointers() const {
    std::set<std::string> out;
    for (const auto& key : keys_) out.insert("/" + escape_pointer_token(key));
    for (const auto& [token, inner] : below_)
        for (const auto& pointer : inner->pointers()) out.insert("/" + escape_pointer_token(token) + pointer);
    return out;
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
                       uint64_t document, uint32_t resolve_id, uint32_t reject_id, DuplicateKeys duplicates)
    : app_(std::move(app)),
      command_(std::move(command)),
      args_(std::make_shared<const nlohmann::json>(std::move(args))),
      window_(std::move(window)),
      document_(document),
      duplicates_(std::make_shared<const DuplicateKeys>(std::move(duplicates))),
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

const DuplicateKeys& Invocation::duplicates_in(std::string_view key) const { return duplicates_->in(key); }

std::optional<Channel> Invocation::channel(std::string_view key) const {
    constexpr std::string_view tag = "__CHANNEL__:";
    auto it = args_->find(key);
    if (it == args_->end() || !it->is_string()) return std::nullopt;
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
