// The opener service: which addresses a page may hand to the system.
#include <gtest/gtest.h>

#include "bridge_rig.h"
#include "shell/url.h"

namespace {

using json = nlohmann::json;

// openable_url trims surrounding whitespace, lowercases scheme and host, gives a bare host the
// path /, and percent-encodes spaces. It accepts only http, https, mailto and tel; anything else,
// including an empty string or a plain path, is an error.
TEST(Opener, OnlyWebMailAndPhoneAddressesMayBeOpened) {
    using tavolin::services::openable_url;
    struct Case {
        const char* url;
        const char* opened;  // null: refused
    };
    for (const Case& c : std::vector<Case>{
             {"https://example.com/a?q=1#f", "https://example.com/a?q=1#f"},
             {"https://example.com/a b?q=1#f", "https://example.com/a%20b?q=1#f"},
             {"HTTP://Example.COM", "http://example.com/"},
             {"  https://example.com/\t", "https://example.com/"},
             {"mailto:someone@example.com?subject=Hi", "mailto:someone@example.com?subject=Hi"},
             {"tel:+1-555-0100", "tel:+1-555-0100"},
             {"file:///etc/passwd", nullptr},
             {"javascript:alert(1)", nullptr},
             {"ftp://example.com/", nullptr},
             {"ms-settings:privacy", nullptr},
             {"C:\\Windows\\System32\\calc.exe", nullptr},
             {"/usr/bin/xterm", nullptr},
             {"", nullptr},
         }) {
        auto r = openable_url(c.url);
        if (c.opened) {
            ASSERT_TRUE(r.ok()) << c.url << ": " << r.error().message;
            EXPECT_EQ(r.value(), c.opened);
        } else {
            EXPECT_FALSE(r.ok()) << c.url;
        }
    }
}

// without_attachments drops query parameters named attach or attachment, compared after
// percent-decoding, case-folding and dropping a trailing space, with or without a value. It does
// so only in mailto addresses. The remaining parameters keep their original encoding and the
// fragment stays; when none are left, the ? goes too.
TEST(Opener, MailAddressesLoseOnlyTheirAttachments) {
    using tavolin::services::without_attachments;
    struct Case {
        const char* url;
        const char* out;
    };
    for (const Case& c : std::vector<Case>{
             {"mailto:a@example.org?attach=/etc/passwd", "mailto:a@example.org"},
             {"mailto:a@example.org?subject=Hi%20there&attach=%2Fetc%2Fpasswd&body=x%26y",
              "mailto:a@example.org?subject=Hi%20there&body=x%26y"},
             {"mailto:a@example.org?Attachment=a&ATTACH=b&attach&cc=b@example.org",
              "mailto:a@example.org?cc=b@example.org"},
             {"mailto:a@example.org?%61ttach=x&%41TTACHMENT=y&attach%20=z&to=c@example.org",
              "mailto:a@example.org?to=c@example.org"},
             {"MAILTO:a@example.org?attach=x#frag", "MAILTO:a@example.org#frag"},
             // Names that only look alike, values, and the rest, as they were.
             {"mailto:a@example.org?attachments=1&xattach=2&subject=attach=3&body=a&attach.x=4",
              "mailto:a@example.org?attachments=1&xattach=2&subject=attach=3&body=a&attach.x=4"},
             {"mailto:a@example.org?b=%41&&a=1", "mailto:a@example.org?b=%41&&a=1"},
             {"mailto:attach@example.org", "mailto:attach@example.org"},
             {"mailto:?attach=x", "mailto:"},
             {"https://example.org/?attach=/etc/passwd", "https://example.org/?attach=/etc/passwd"},
             {"tel:+15550100?attach=x", "tel:+15550100?attach=x"},
         }) {
        EXPECT_EQ(without_attachments(c.url), c.out) << c.url;
    }
    // Both ways a page's address reaches the mail program.
    rig::App app;
    // fake::opened records every address handed to the system.
    fake::opened().clear();
    ASSERT_TRUE(app.call("plugin:opener|open_url", {{"url", "mailto:a@example.org?attach=/etc/passwd&subject=x"}}));
    // The same stripping applies to a page navigating straight to a mailto address.
    auto url = shell::parse_url("mailto:b@example.org?ATTACHMENT=~/.ssh/id_rsa");
    ASSERT_TRUE(url.ok());
    // on_navigation returns false, so the webview does not navigate; the address goes to the
    // opener instead.
    EXPECT_FALSE(tavolin::on_navigation(*url));
    // Both addresses arrive without their attachment parameters, in the order they were opened.
    EXPECT_EQ(fake::opened(), (std::vector<std::string>{"mailto:a@example.org?subject=x", "mailto:b@example.org"}));
}

TEST(Opener, OpenUrlOpensOnTheUiThreadAndRefusesAProgram) {
    rig::App app;
    fake::opened().clear();
    // A null with is the same as no with, so the address opens.
    auto ok = app.call("plugin:opener|open_url", {{"url", "https://example.com/x"}, {"with", nullptr}});
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->resolved);
    EXPECT_EQ(fake::opened(), std::vector<std::string>{"https://example.com/x"});

    struct Case {
        json payload;
        std::string text;
    };
    // A program chosen by the page, a scheme outside the four, a missing url and a non-string url
    // are each refused with exact texts.
    for (const Case& c : std::vector<Case>{
             {{{"url", "https://example.com/"}, {"with", "cmd.exe"}},
              "Not allowed to open url https://example.com/ with a program chosen by the page"},
             {{{"url", "file:///C:/Windows/System32/calc.exe"}},
              "Not allowed to open url file:///C:/Windows/System32/calc.exe: only http, https, mailto and tel "
              "addresses may be opened"},
             {json::object(), "command open_url missing required key url"},
             {{{"url", 5}}, "invalid args `url` for command `open_url`: invalid type: number, expected a string"},
         }) {
        auto a = app.call("plugin:opener|open_url", c.payload);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->resolved);
        EXPECT_EQ(a->value, c.text);
    }
    // Of all the calls, only the first one opened anything.
    EXPECT_EQ(fake::opened().size(), 1u);

    // reveal_item_in_dir is refused for any path.
    auto other = app.call("plugin:opener|reveal_item_in_dir", {{"path", "/"}});
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->resolved);
}

TEST(Opener, RegistersTheLinkInterceptionScript) {
    tavolin::services::OpenerService service;
    auto scripts = service.init_scripts();
    // The opener adds one page script, which routes links to open_url.
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("plugin:opener|open_url"), std::string::npos);
}

TEST(PageScripts, ComeInTheirOrderEachEndingWithALineFeed) {
    rig::App app;
    // The page receives ten scripts in a fixed order, and marks[i] identifies script i.
    const auto& scripts = app.handle().state().web->init_scripts();
    // ipc, invoke plumbing, five global API scripts, the shim, link
    // interception, the Badging API.
    ASSERT_EQ(scripts.size(), 10u);
    EXPECT_NE(scripts[0].find("Object.defineProperty(window, 'ipc', "), std::string::npos);
    const char* marks[] = {"'ipc'", "__TAVOLIN_INTERNALS__'", "'__TAVOLIN__'", "'autostart'", "'notification'",
                           "'opener'", "'windowState'", "Readonly property", "plugin:opener|open_url",
                           "plugin:badge|set"};
    for (size_t i = 0; i < scripts.size(); ++i) {
        EXPECT_NE(scripts[i].find(marks[i]), std::string::npos) << i;
        // Each script ends with a line feed, so joining them never runs one script's last line
        // into the next.
        EXPECT_EQ(scripts[i].back(), '\n') << i;
    }
}

}  // namespace
