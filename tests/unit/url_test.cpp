// The URL parser on the cases the program's decisions hang on; the breadth of
// the standard is held against whatwg-url by the oracle tier.
#include <gtest/gtest.h>

#include "shell/url.h"

namespace {

struct Case {
    const char* input;
    // With no base, input is parsed on its own; relative input then fails.
    const char* base;  // nullptr: none
    // The remaining fields are only checked when href is set.
    const char* href;  // nullptr: must fail
    const char* hostname;
    const char* port;
    const char* pathname;
};

TEST(UrlParser, ComponentsAndFailures) {
    // Special schemes are lowercased and drop their default port; tabs and newlines are removed
    // anywhere and outer spaces trimmed; backslashes act as slashes; text before @ is userinfo,
    // not host; %2e counts as a dot segment; hex and octal IPv4 parts are normalized; Unicode
    // hosts become Punycode; mailto, about and data keep an opaque path with its case; a file
    // drive's | becomes : and .. stops at the drive. Failures cover a port over 65535, a space or
    // NUL in the host, an octet of 256, two ::, an empty host, and relative input with no base or
    // a base with an opaque path.
    const Case cases[] = {
        {"https://app.tavolin.com/", nullptr, "https://app.tavolin.com/", "app.tavolin.com", "", "/"},
        {"HTTPS://App.Tavolin.COM:443", nullptr, "https://app.tavolin.com/", "app.tavolin.com", "", "/"},
        {"http://app.tavolin.com:8080/a/./b/../c?q#f", nullptr, "http://app.tavolin.com:8080/a/c?q#f", "app.tavolin.com", "8080", "/a/c"},
        {" \thttps://app.tav\nolin.com/x \n", nullptr, "https://app.tavolin.com/x", "app.tavolin.com", "", "/x"},
        {"https:\\\\evil.com\\x", nullptr, "https://evil.com/x", "evil.com", "", "/x"},
        {"https://app.tavolin.com@evil.com/", nullptr, "https://app.tavolin.com@evil.com/", "evil.com", "", "/"},
        {"https://app.tavolin.com/%2e%2E/../x", nullptr, "https://app.tavolin.com/x", "app.tavolin.com", "", "/x"},
        {"http://0x7f.1/", nullptr, "http://127.0.0.1/", "127.0.0.1", "", "/"},
        {"http://0177.0.0.1/", nullptr, "http://127.0.0.1/", "127.0.0.1", "", "/"},
        {"http://[0:0::FFFF:127.0.0.1]:80/", nullptr, "http://[::ffff:7f00:1]/", "[::ffff:7f00:1]", "", "/"},
        {"https://münchen.de/", nullptr, "https://xn--mnchen-3ya.de/", "xn--mnchen-3ya.de", "", "/"},
        {"https://app%2Etavolin.com/", nullptr, "https://app.tavolin.com/", "app.tavolin.com", "", "/"},
        {"mailto:Someone@Example.com", nullptr, "mailto:Someone@Example.com", "", "", "Someone@Example.com"},
        {"about:blank", nullptr, "about:blank", "", "", "blank"},
        {"data:text/html,<b>x</b>", nullptr, "data:text/html,<b>x</b>", "", "", "text/html,<b>x</b>"},
        {"ossel://localhost/index.html", nullptr, "ossel://localhost/index.html", "localhost", "", "/index.html"},
        {"../x?y", "https://app.tavolin.com/a/b/c", "https://app.tavolin.com/a/x?y", "app.tavolin.com", "", "/a/x"},
        {"//evil.com/x", "https://app.tavolin.com/a", "https://evil.com/x", "evil.com", "", "/x"},
        {"file:///C|/x/../..", nullptr, "file:///C:/", "", "", "/C:/"},
        {"https://x:65536/", nullptr, nullptr, "", "", ""},
        {"https://a b/", nullptr, nullptr, "", "", ""},
        {"https://a%00b/", nullptr, nullptr, "", "", ""},
        {"http://1.2.3.256/", nullptr, nullptr, "", "", ""},
        {"http://[1::2::3]/", nullptr, nullptr, "", "", ""},
        {"https://", nullptr, nullptr, "", "", ""},
        {"x", nullptr, nullptr, "", "", ""},
        {"x", "mailto:a@b", nullptr, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::optional<shell::Url> base;
        // The base strings in the table must parse, since the result is dereferenced without a
        // check.
        if (c.base) base = *shell::parse_url(c.base);
        auto u = shell::parse_url(c.input, base ? &*base : nullptr);
        if (!c.href) {
            // On an unexpected success, the href it produced is printed.
            EXPECT_FALSE(u.ok()) << u->href();
            continue;
        }
        ASSERT_TRUE(u.ok());
        EXPECT_EQ(u->href(), c.href);
        EXPECT_EQ(u->hostname(), c.hostname);
        EXPECT_EQ(u->port_text(), c.port);
        EXPECT_EQ(u->pathname(), c.pathname);
        // What we serialize parses back to itself.
        auto again = shell::parse_url(u->href());
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again->href(), u->href());
    }
}

#ifndef _WIN32
// Names that IDNA2008 refuses but the URL Standard's UTS #46 processing takes:
// if they failed to parse, a link to them would not count as leaving the app.
TEST(UrlParser, InternationalNamesAsTheUrlStandardMapsThem) {
    // Emoji, symbol and leading-hyphen labels parse; a label mixing left-to-right and Hebrew
    // letters, and malformed Punycode, fail.
    const std::pair<const char*, const char*> cases[] = {
        {"https://\xF0\x9F\x92\xA9.la/", "xn--ls8h.la"},  // an emoji
        {"https://\xE2\x98\x83.net/", "xn--n3h.net"},  // a symbol
        {"https://-\xC3\xBC.de/", "xn----eha.de"},  // a leading hyphen
        {"https://a\xD7\x90.example/", nullptr},  // left-to-right and Hebrew in one label
        {"https://xn--zz.example/", nullptr},  // broken Punycode
    };
    for (auto [input, host] : cases) {
        SCOPED_TRACE(input);
        auto u = shell::parse_url(input);
        if (!host) {
            EXPECT_FALSE(u.ok());
            continue;
        }
        ASSERT_TRUE(u.ok());
        EXPECT_EQ(u->hostname(), host);
    }
}
#endif

TEST(UrlParser, Origins) {
    // Default ports are dropped and others kept; a blob URL takes its inner URL's origin only when
    // that is http or https here. File, data and custom-scheme URLs give "null".
    const std::pair<const char*, const char*> cases[] = {
        {"https://app.tavolin.com:443/x", "https://app.tavolin.com"},
        {"http://ossel.localhost/index.html", "http://ossel.localhost"},
        {"ws://h:81/", "ws://h:81"},
        {"blob:https://app.tavolin.com/1234", "https://app.tavolin.com"},
        {"blob:ossel://localhost/1234", "null"},
        {"file:///x", "null"},
        {"ossel://localhost/x", "null"},
        {"data:,x", "null"},
    };
    for (auto [input, origin] : cases) EXPECT_EQ(shell::parse_url(input)->origin(), origin) << input;
}

TEST(UrlParser, GettersLeaveOutEmptyQueryAndFragment) {
    auto u = shell::parse_url("https://h/p?#");
    ASSERT_TRUE(u.ok());
    // An empty ? and # stay in href, but search and hash return "" for them; host_with_port adds a
    // port only when it is not the default.
    EXPECT_EQ(u->href(), "https://h/p?#");
    EXPECT_EQ(u->search(), "");
    EXPECT_EQ(u->hash(), "");
    EXPECT_EQ(u->host_with_port(), "h");
    EXPECT_EQ(shell::parse_url("https://h:8443/")->host_with_port(), "h:8443");
}

TEST(UrlParser, PercentEncodingAndDecoding) {
    // The path encodes space, " < > ` { } ^ and non-ASCII as UTF-8 bytes. The query encodes ' only
    // for special schemes, so the sc: URL keeps it.
    EXPECT_EQ(shell::parse_url("https://h/a b\"<>`{}^é")->pathname(), "/a%20b%22%3C%3E%60%7B%7D%5E%C3%A9");
    EXPECT_EQ(shell::parse_url("https://h/?a b'")->search(), "?a%20b%27");
    EXPECT_EQ(shell::parse_url("sc://h/?a b'")->search(), "?a%20b'");
    // Only complete %XX triplets with hex digits are decoded: %zz and the trailing %4 stay as
    // written.
    EXPECT_EQ(shell::percent_decode("%41%2f%zz%4"), "A/%zz%4");
}

TEST(UrlParser, HugeInputsParse) {
    std::string long_path = "https://app.tavolin.com/" + std::string(1 << 20, 'a');
    auto u = shell::parse_url(long_path);
    ASSERT_TRUE(u.ok());
    // The size counts the leading slash, hence 2^20 + 1.
    EXPECT_EQ(u->pathname().size(), (1u << 20) + 1);
    std::string dots = "https://h";
    for (int i = 0; i < 100000; ++i) dots += "/..";
    // 100000 ".." segments all stop at the root, so the path comes out as "/".
    EXPECT_EQ(shell::parse_url(dots)->pathname(), "/");
}

}  // namespace
