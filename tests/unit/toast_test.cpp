// The toast document: sounds, duration, template and the element tree.
#include <gtest/gtest.h>

#include <cstring>

#include "src/services/toast.h"

namespace {

using namespace tavolin::services;

// Fixes the app name, icon and app id, so each test varies only the title, body and sound.
ToastRequest request(std::string title, std::string body = {}, std::optional<std::string> sound = std::nullopt) {
    ToastRequest r;
    r.app_name = "tavolin.exe";
    r.title = std::move(title);
    r.body = std::move(body);
    r.icon = "tavolin.exe";
    r.sound = std::move(sound);
    r.app_id = "com.tavolin.desktop";
    return r;
}

TEST(ToastDocument, TitleOnlyIsShortAndSilent) {
    // Even with no body, the three text elements with ids 1 to 3 are all there, 2 and 3 left
    // empty; with no sound the audio element is silent rather than absent, and version 10 picks
    // ToastGeneric.
    EXPECT_EQ(to_xml(toast_document(request("Hello"), 10)),
              "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\">"
              "<text id=\"1\">Hello</text><text id=\"2\"/><text id=\"3\"/></binding></visual>"
              "<audio silent=\"true\"/></toast>");
}

TEST(ToastDocument, SoundTableIsCaseSensitive) {
    struct Case {
        std::optional<std::string> sound;
        bool element;
        std::string attribute, value;
    };
    // Names are matched exactly, so "default", "sms", "Alarm1", "Alarm11", "Call02" and "" are
    // unknown and give silence. "Default" leaves out the audio element. Looping names take only
    // certain numbers: Alarm, Alarm2 and Alarm10 work and Alarm1 does not; Call and Call9 work and
    // Call02 does not.
    for (const Case& c : std::vector<Case>{
             {std::nullopt, true, "silent", "true"},
             {"Default", false, "", ""},
             {"default", true, "silent", "true"},
             {"IM", true, "src", "ms-winsoundevent:Notification.IM"},
             {"Mail", true, "src", "ms-winsoundevent:Notification.Mail"},
             {"Reminder", true, "src", "ms-winsoundevent:Notification.Reminder"},
             {"SMS", true, "src", "ms-winsoundevent:Notification.SMS"},
             {"sms", true, "silent", "true"},
             {"Alarm", true, "src", "ms-winsoundevent:Notification.Looping.Alarm"},
             {"Alarm2", true, "src", "ms-winsoundevent:Notification.Looping.Alarm2"},
             {"Alarm10", true, "src", "ms-winsoundevent:Notification.Looping.Alarm10"},
             {"Alarm1", true, "silent", "true"},
             {"Alarm11", true, "silent", "true"},
             {"Call9", true, "src", "ms-winsoundevent:Notification.Looping.Call9"},
             {"Call", true, "src", "ms-winsoundevent:Notification.Looping.Call"},
             {"Call02", true, "silent", "true"},
             {"", true, "silent", "true"},
         }) {
        SCOPED_TRACE(c.sound.value_or("(absent)"));
        XmlNode doc = toast_document(request("t", "World", c.sound), 10);
        const XmlNode* audio = doc.child("audio");
        ASSERT_EQ(audio != nullptr, c.element);
        if (!audio) continue;
        // Every sound is given by a single attribute, src or silent, never both.
        ASSERT_EQ(audio->attributes.size(), 1u);  // played once: never a loop attribute
        EXPECT_EQ(audio->attributes[0].first, c.attribute);
        EXPECT_EQ(audio->attributes[0].second, c.value);
    }
}

TEST(ToastDocument, MarkupInTextStaysText) {
    const std::string title = "<b>Tom & Jerry</b> \"quoted\" <!-- no -->";
    // Text is stored unescaped in the node and escaped only by to_xml, so "&amp;" in the body is
    // kept as written and would be escaped again on output.
    XmlNode doc = toast_document(request(title, "a<br/>b&amp;"), 10);
    // The path is toast, then visual, then binding.
    const XmlNode& binding = doc.children.at(0).children.at(0);
    EXPECT_EQ(binding.children.size(), 3u);  // no element came out of the text
    EXPECT_EQ(binding.children[0].text, title);
    // The body goes into the third text element; the second stays empty.
    EXPECT_EQ(binding.children[2].text, "a<br/>b&amp;");
    EXPECT_NE(to_xml(doc).find("&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;"), std::string::npos);
}

TEST(ToastDocument, ButtonsFollowInOrder) {
    ToastRequest r = request("Q", "Continue?", "Default");
    r.buttons = {{"yes", "Yes"}, {"no", "No"}};
    // Each button becomes an action in the order given, with its label as content and its id as
    // arguments; the "Default" sound means no audio element.
    EXPECT_EQ(to_xml(toast_document(r, 10)),
              "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\">"
              "<text id=\"1\">Q</text><text id=\"2\"/><text id=\"3\">Continue?</text></binding></visual>"
              "<actions><action content=\"Yes\" arguments=\"yes\"/><action content=\"No\" arguments=\"no\"/></actions>"
              "</toast>");
}

TEST(ToastDocument, TemplateAndDurationFollowTheSystem) {
    // Version 7 and up use ToastGeneric; version 6 uses ToastText04, or ToastImageAndText04 when
    // the second argument is true.
    EXPECT_EQ(toast_template(10, false), "ToastGeneric");
    EXPECT_EQ(toast_template(7, false), "ToastGeneric");
    EXPECT_EQ(toast_template(6, false), "ToastText04");
    EXPECT_EQ(toast_template(6, true), "ToastImageAndText04");
    EXPECT_EQ(*toast_document(request("x"), 6).children[0].children[0].attribute("template"), "ToastText04");

    ToastRequest r = request("x");
    // Duration is "long" at a timeout of 25000 ms or more, or when never_expires is set, and
    // "short" otherwise, including when no timeout is set.
    EXPECT_EQ(toast_duration(r), "short");
    r.timeout_ms = 24999;
    EXPECT_EQ(toast_duration(r), "short");
    r.timeout_ms = 25000;
    EXPECT_EQ(toast_duration(r), "long");
    r.timeout_ms.reset();
    r.never_expires = true;
    EXPECT_EQ(toast_duration(r), "long");
}

TEST(ToastDocument, FallbackIdentityIsPowerShells) {
    // Only the identifier's length is checked.
    EXPECT_EQ(std::strlen(kFallbackAppId), 76u);
}

}  // namespace
