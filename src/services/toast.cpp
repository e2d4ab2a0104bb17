/*
 * Builds the toast document for a ToastRequest as a tree of XmlNode values and writes a tree out
 * as markup. toast_document draws the template, duration and audio from toast_template,
 * toast_duration and toast_audio and adds buttons. to_xml escapes every attribute and text value
 * as it writes, so request strings stay text.
 */
#include "toast.h"

#include <array>
#include <string_view>

namespace tavolin::services {

// Searches the list in order and returns the first attribute with that key, or null; the pointer
// stays valid only while the attribute list is unchanged.
const std::string* XmlNode::attribute(const std::string& key) const {
    for (auto& [k, v] : attributes)
        if (k == key) return &v;
    return nullptr;
}

const XmlNode* XmlNode::child(const std::string& element) const {
    for (auto& c : children)
        if (c.name == element) return &c;
    return nullptr;
}

// Example: "Alarm10" and "Call" map to looping sources, while "Alarm1", "Alarm11" and any unknown
// name match no rule and end up silent.
ToastAudio toast_audio(const std::optional<std::string>& sound) {
    // When no sound is asked for, the toast gets an audio element marked silent; "Default" instead
    // gives no element at all.
    if (!sound) return {true, true, {}};
    const std::string& s = *sound;
    if (s == "Default") return {false, false, {}};
    static constexpr std::array<std::string_view, 4> plain{"IM", "Mail", "Reminder", "SMS"};
    for (auto name : plain)
        if (s == name) return {true, false, "ms-winsoundevent:Notification." + s};
    // Alarm, Alarm2..Alarm10, Call, Call2..Call10: looping sounds, played once.
    for (std::string_view stem : {std::string_view("Alarm"), std::string_view("Call")}) {
        if (s.compare(0, stem.size(), stem) != 0) continue;
        std::string_view rest = std::string_view(s).substr(stem.size());
        bool looping = rest.empty() || (rest.size() == 1 && rest[0] >= '2' && rest[0] <= '9') || rest == "10";
        if (looping) return {true, false, "ms-winsoundevent:Notification.Looping." + s};
    }
    return {true, true, {}};
}

std::string toast_duration(const ToastRequest& request) {
    // 25000 ms is the threshold: 24999 gives "short", while 25000 or never_expires gives "long";
    // an absent timeout is short.
    if (request.never_expires || (request.timeout_ms && *request.timeout_ms >= 25000)) return "long";
    return "short";
}

std::string toast_template(uint32_t windows_major, bool has_image) {
    // Major version 7 and above get the generic template; below that a legacy template is used,
    // with an image slot only when an image is given.
    if (windows_major >= 7) return "ToastGeneric";
    return has_image ? "ToastImageAndText04" : "ToastText04";
}

XmlNode toast_document(const ToastRequest& request, uint32_t windows_major) {
    auto text = [](const char* id, std::string value) { return XmlNode{"text", {{"id", id}}, std::move(value), {}}; };
    XmlNode binding{"binding", {{"template", toast_template(windows_major, request.image_path.has_value())}}, {}, {}};
    // All three text elements are always written, an absent subtitle as empty text, so ids 1 to 3
    // keep their places.
    binding.children.push_back(text("1", request.title));
    binding.children.push_back(text("2", request.subtitle.value_or("")));
    binding.children.push_back(text("3", request.body));
    if (request.image_path)
        binding.children.push_back(XmlNode{"image", {{"id", "1"}, {"src", *request.image_path}}, {}, {}});

    XmlNode toast{"toast", {{"duration", toast_duration(request)}}, {}, {}};
    // The urgency is passed through as the scenario, and only when one is set.
    if (request.urgency) toast.attributes.push_back({"scenario", *request.urgency});
    toast.children.push_back(XmlNode{"visual", {}, {}, {std::move(binding)}});

    // Children are appended in the order visual, audio, actions.
    ToastAudio audio = toast_audio(request.sound);
    if (audio.present) {
        XmlNode a{"audio", {}, {}, {}};
        if (audio.silent)
            a.attributes.push_back({"silent", "true"});
        else
            a.attributes.push_back({"src", audio.src});
        toast.children.push_back(std::move(a));
    }

    // With no buttons there is no actions element; each button's action id becomes its arguments
    // attribute.
    if (!request.buttons.empty()) {
        XmlNode actions{"actions", {}, {}, {}};
        for (auto& b : request.buttons)
            actions.children.push_back(XmlNode{"action", {{"content", b.text}, {"arguments", b.action_id}}, {}, {}});
        toast.children.push_back(std::move(actions));
    }
    return toast;
}

namespace {

// Ampersands and angle brackets are escaped everywhere, double quotes only in attributes, which
// to_xml wraps in double quotes.
std::string escape(const std::string& s, bool attribute) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if (attribute) {
                    out += "&quot;";
                    break;
                }
                [[fallthrough]];
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string to_xml(const XmlNode& node) {
    std::string out = "<" + node.name;
    for (auto& [k, v] : node.attributes) out += " " + k + "=\"" + escape(v, true) + "\"";
    // A node with no text and no children closes itself; otherwise its text comes before its
    // children, written depth first.
    if (node.text.empty() && node.children.empty()) return out + "/>";
    out += ">" + escape(node.text, false);
    for (auto& c : node.children) out += to_xml(c);
    return out + "</" + node.name + ">";
}

}  // namespace tavolin::services
