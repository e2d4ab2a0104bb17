// URL patterns: the Remote pattern as the permission table uses it, and the
// parts of the standard a mistake would show in. Breadth is held against
// urlpattern-polyfill by the oracle tier.
#include <gtest/gtest.h>

#include "shell/glob.h"
#include "shell/regex.h"
#include "shell/urlpattern.h"
#include "src/program.h"

namespace {

// Tests URL pattern parsing and matching, the regex engine, and label globs, each against tables
// of inputs and expected results. Most URL checks parse a pattern and then call matches(), which
// parses each URL with shell::parse_url and passes it to the pattern's test(). An unparsable URL
// both fails the EXPECT and counts as no match, so a table row cannot pass because its URL was
// bad. The regex tests cover where a match may start, which syntax is refused, and inputs sized to
// expose exponential or deeply recursive matching. One test requires only that odd inputs come
// back from parse.
bool matches(const shell::UrlPattern& p, const char* url) {
    auto u = shell::parse_url(url);
    EXPECT_TRUE(u.ok()) << url;
    return u && p.test(*u);
}

TEST(UrlPattern, RemotePatternKeepsToTheWebAppOriginOverHttps) {
    // The port stays empty, so only the scheme's default port matches. The components the pattern
    // string does not name (username, search, hash) come back as "*" wildcards.
    auto p = shell::UrlPattern::parse("https://app.tavolin.com/*");
    ASSERT_TRUE(p.ok()) << p.error().message;
    EXPECT_EQ(p->protocol(), "https");
    EXPECT_EQ(p->hostname(), "app.tavolin.com");
    EXPECT_EQ(p->port(), "");
    EXPECT_EQ(p->pathname(), "/*");
    EXPECT_EQ(p->username(), "*");
    EXPECT_EQ(p->search(), "*");
    EXPECT_EQ(p->hash(), "*");
    for (const char* yes : {"https://app.tavolin.com/", "https://APP.tavolin.com", "https://app.tavolin.com:443/inbox?x#y",
                            "https://u:p@app.tavolin.com/", "https://app.tavolin.com/%2e%2e/x"})
        EXPECT_TRUE(matches(*p, yes)) << yes;
    // These fail: another scheme, host or port; a host that only starts with the pattern's host;
    // the pattern's host used as userinfo before another host; a trailing-dot host; an IP address;
    // a custom scheme; and URLs with no host at all.
    for (const char* no : {"http://app.tavolin.com/", "https://www.tavolin.com/", "https://tavolin.com/",
                           "https://app.tavolin.com:8443/", "https://app.tavolin.com.evil.com/", "https://app.tavolin.com@evil.com/",
                           "https://app.tavolin.com./", "https://127.0.0.1/", "wss://app.tavolin.com/", "http://ossel.localhost/",
                           "ossel://localhost/index.html", "about:blank", "data:text/html,x"})
        EXPECT_FALSE(matches(*p, no)) << no;
}

TEST(UrlPattern, GroupsModifiersAndRegexps) {
    struct Case {
        const char* pattern;
        const char* url;
        bool match;
    };
    // The literal dot after * means the bare domain misses unless {*.}? makes the prefix optional.
    // A plain :id matches one segment only, :path* may cover several segments, and :path+ needs at
    // least one. An escaped backslash in the pattern matches a slash in an https path. A pattern
    // port written 0443 does not equal the default port.
    const Case cases[] = {
        {"https://*.tavolin.com/*", "https://a.b.tavolin.com/x", true},
        {"https://*.tavolin.com/*", "https://tavolin.com/x", false},
        {"https://{*.}?tavolin.com/*", "https://tavolin.com/x", true},
        {"http{s}?://h/*", "http://h/", true},
        {"https://h/:id(\\d+)", "https://h/123", true},
        {"https://h/:id(\\d+)", "https://h/12a", false},
        {"https://h/:id", "https://h/a/b", false},
        {"https://h/:path*", "https://h/a/b", true},
        {"https://h/:path+", "https://h/", false},
        {"https://h/foo{.:ext}?", "https://h/foo.json", true},
        {"https://h/foo{.:ext}?", "https://h/foo", true},
        {"https://h/(a|b)/*", "https://h/b/c", true},
        {"https://h/x\\?y", "https://h/x?y", true},
        {"https://h/a\\\\b", "https://h/a/b", true},
        {"https://h/café", "https://h/caf%C3%A9", true},
        {"https://h:0443/*", "https://h/", false},
        {"https://h:8080/*", "https://h:8080/", true},
        {"mailto:*", "mailto:a@b", true},
        {"foo://host/*", "foo://host/x", true},
    };
    for (const Case& c : cases) {
        auto p = shell::UrlPattern::parse(c.pattern);
        // ASSERT stops the loop at the first pattern that fails to parse, so matches() is never
        // called on an empty result.
        ASSERT_TRUE(p.ok()) << c.pattern << ": " << p.error().message;
        EXPECT_EQ(matches(*p, c.url), c.match) << c.pattern << " / " << c.url;
    }
}

TEST(UrlPattern, RelativePatternsNeedABase) {
    // With no base, a pattern that starts with a path has no protocol or host and is refused. With
    // a base, the base supplies them and the base's own path /x plays no part.
    EXPECT_FALSE(shell::UrlPattern::parse("/inbox/*").ok());
    auto p = shell::UrlPattern::parse("/inbox/*", std::string("https://app.tavolin.com/x"));
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->hostname(), "app.tavolin.com");
    EXPECT_TRUE(matches(*p, "https://app.tavolin.com/inbox/1"));
    EXPECT_FALSE(matches(*p, "https://app.tavolin.com/outbox/1"));
}

TEST(UrlPattern, InvalidPatternsAreErrors) {
    // The refused patterns are: unbalanced, empty or nested groups, an unclosed brace, a repeated
    // name :a, a space in the host or scheme, a port above 65535 or with a letter, and group
    // regexps with a bad class or a backreference.
    for (const char* bad : {"https://h/(", "https://h/()", "https://h/((a))", "https://h/{", "https://h/:a/:a", "https://a b/",
                            "https://h:99999/", "https://h:8a/", "htt ps://h/", "https://h/:id([a-])", "https://h/:id(\\1)"})
        EXPECT_FALSE(shell::UrlPattern::parse(bad).ok()) << bad;
}

TEST(UrlPattern, IgnoreCase) {
    // The third argument turns on ignore-case. The same pattern parsed without it, on the next
    // check, misses the lowercase path.
    auto p = shell::UrlPattern::parse("https://h/Inbox/*", std::nullopt, true);
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(matches(*p, "https://h/inbox/x"));
    EXPECT_FALSE(matches(*shell::UrlPattern::parse("https://h/Inbox/*"), "https://h/inbox/x"));
}

TEST(UrlPattern, TheProgramsRemotePatternParses) {
    // Ties the program's own pattern constant to its web app address, so changing either one alone
    // fails here.
    auto p = shell::UrlPattern::parse(tavolin::kRemotePattern);
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(matches(*p, tavolin::kWebAppAddress));
}

TEST(Regex, WholeTextSemantics) {
    struct Case {
        const char* re;
        const char* text;
        bool match;
    };
    // Unanchored expressions may match anywhere ("b" in "abc"), lookahead is supported, "." does
    // not match a newline, and a braced Unicode escape matches the text's UTF-8 bytes.
    const Case cases[] = {
        {"^(?:\\/([^\\/]+?))$", "/abc", true}, {"^(?:\\/([^\\/]+?))$", "/a/b", false}, {"^a{2,3}$", "aaaa", false},
        {"^a{2,3}$", "aaa", true},             {"b", "abc", true},                       {"^(?=a)\\w+$", "ab", true},
        {"^(?!a)\\w+$", "ab", false},          {"^[^a-c]$", "d", true},                  {"^\\bx\\b$", "x", true},
        {"^(a|)*$", "aaa", true},              {"^.$", "\n", false},                     {"^\\u{1F600}$", "\xF0\x9F\x98\x80", true},
    };
    for (const Case& c : cases) {
        auto r = shell::Regex::compile(c.re, false);
        ASSERT_TRUE(r.ok()) << c.re << ": " << r.error().message;
        EXPECT_EQ(r->test(c.text), c.match) << c.re << " / " << c.text;
    }
    // The refused expressions are: an unbalanced group, a doubled quantifier, a lone brace, a
    // class ending in a hyphen, a backreference, a property escape, lookbehind, a reversed range
    // and a reversed count.
    for (const char* bad : {"(", "a**", "{", "[a-]", "\\1", "\\p{L}", "(?<=a)b", "[z-a]", "a{3,2}"})
        EXPECT_FALSE(shell::Regex::compile(bad, false).ok()) << bad;
}

TEST(Regex, LongAndHostileTextsStayLinear) {
    // A backtracking matcher would take exponential time here, and a
    // recursive one would run out of stack on a megabyte.
    auto nested = shell::Regex::compile("^(a*)*b$", false);
    ASSERT_TRUE(nested.ok());
    // 5000 letters with no final b force every way of splitting the a's to be ruled out.
    EXPECT_FALSE(nested->test(std::string(5000, 'a')));
    auto any = shell::Regex::compile("^(.*)$", false);
    // A 1 MiB text, large enough to overflow a matcher that recurses once per character.
    EXPECT_TRUE(any->test(std::string(1 << 20, 'x')));
}

TEST(UrlPatternRegression, DotSegmentsThatEatTheRelativePrefixDoNotThrow) {
    // Found by the fuzzer: a relative pathname whose dot segments resolve to "/".
    for (const char* path : {"..", "../..", "..*)", "a/../.."}) {
        // The result is discarded. The test passes as long as parse returns, whatever it decides.
        auto p = shell::UrlPattern::parse(std::string("{\"pathname\":\"") + path + "\"}", std::nullopt, false);
        (void)p;
    }
    // The explicit length 48 keeps the embedded NUL byte and everything after it. The plain const
    // char* constructor would stop at the NUL.
    std::string crash("http{s}0\0//..*)\\.exa/..*)\\.exampht\203\243\243v/25?q=ttpm", 48);
    auto p = shell::UrlPattern::parse(crash, std::nullopt, false);
    (void)p;
}

TEST(Glob, Labels) {
    struct Case {
        const char* pattern;
        const char* label;
        bool match;
    };
    const Case cases[] = {
        {"main", "main", true},      {"main", "Main", false},   {"main", "main2", false}, {"main", "", false},
        {"*", "", true},             {"*", "anything", true},   {"ma*", "main", true},    {"*in", "main", true},
        {"m*n", "main", true},       {"m*x", "main", false},    {"m?in", "main", true},   {"m?in", "min", false},
        {"[lm]ain", "main", true},   {"[!m]ain", "main", false}, {"[a-z]*", "main", true}, {"\\*", "*", true},
        {"\\*", "main", false},      {"[main", "[main", false}, {"main\\", "main", false}, {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    // Matching is case-sensitive and covers the whole label. * may match nothing, ? takes exactly
    // one character, [!...] negates a class, and a backslash escapes a character. An unclosed
    // bracket or a trailing backslash never matches. The last row puts many stars against a long
    // label that cannot match.
    for (const Case& c : cases) EXPECT_EQ(shell::glob_match(c.pattern, c.label), c.match) << c.pattern << " / " << c.label;
}

}  // namespace
