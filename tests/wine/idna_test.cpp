// Domain names to ASCII on Windows without the system's ICU (Wine has none):
// the fallback gives the URL Standard's answer or none, never another host.
// The ICU path is held against the whole URL corpus in tests/oracle.
#include <gtest/gtest.h>

#include "shell/url.h"
#include "shell/win32/idna.h"

namespace {

using shell::win32::idna_fallback_to_ascii;

TEST(IdnaFallback, TakesAsciiAndPlainInternationalNames) {
    struct Case {
        const char* domain;
        const char* ascii;
    };
    const Case cases[] = {
        {"app.tavolin.com", "app.tavolin.com"},
        {"App.Tavolin.COM", "app.tavolin.com"},
        {"a_b.-x-", "a_b.-x-"},
        {"m\xC3\xBC" "nchen.de", "xn--mnchen-3ya.de"},
        {"xn--mnchen-3ya.de", "xn--mnchen-3ya.de"},
        {"XN--MNCHEN-3YA.de", "xn--mnchen-3ya.de"},
        {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.test", "xn--e1afmkfd.test"},
        {"m\xC3\xBC" "nchen\xE3\x80\x82" "de", "xn--mnchen-3ya.de"},
        {"a..b.", "a..b."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        auto got = idna_fallback_to_ascii(c.domain);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.ascii);
    }
}

TEST(IdnaFallback, RefusesPunycodeThatIsNotAValidLabel) {
    for (const char* domain : {
             "xn--.com",                // nothing to decode
             "xn--a.com",               // decodes to a control character
             "xn--abc-.com",            // decodes to ASCII only
             "xn--tda-.de",             // the same
             "xn--mnchen-3y.de",        // truncated
             "xn--xn--mnchen-3ya-.de",  // decodes to a label that begins with "xn--"
             "xn--1ug.de",              // a joiner alone
         }) {
        SCOPED_TRACE(domain);
        EXPECT_FALSE(idna_fallback_to_ascii(domain).has_value());
    }
    // Valid names it may not vouch for: refused, or taken as they are.
    for (const char* domain : {"xn--mnchen-3yz.de", "xn--0ca.de", "xn--mgba3a4f16a.ir", "xn--ls8h.la"}) {
        SCOPED_TRACE(domain);
        auto got = idna_fallback_to_ascii(domain);
        if (got) {
            EXPECT_EQ(*got, domain);
        }
    }
}

TEST(IdnaFallback, RefusesWhatWouldNeedTheMappingOrUncheckedRules) {
    for (const char* domain : {
             "M\xC3\x9C" "NCHEN.de",         // upper case beyond ASCII
             "\xEF\xBD\x85\xEF\xBD\x98.com",  // full-width letters
             "e\xCC\x81.com",                 // not NFC
             "\xCC\x81.com",                  // a combining mark first
             "a\xE2\x80\x8D" "b.com",         // a joiner
             "\xD9\xA1\xD9\xA2.example",      // Arabic digits: the bidi rule
             "\xD7\x90\xD7\x91.com",          // Hebrew
             "a\xE2\x92\x88" "com",           // maps to "1."
         }) {
        SCOPED_TRACE(domain);
        EXPECT_FALSE(idna_fallback_to_ascii(domain).has_value());
    }
}

TEST(IdnaFallback, TheUrlParserTakesItsAnswers) {
    // Whichever path this machine takes, these have one answer.
    auto u = shell::parse_url("https://m\xC3\xBC" "nchen.de/x");
    ASSERT_TRUE(u.ok());
    EXPECT_EQ(u->hostname(), "xn--mnchen-3ya.de");
    EXPECT_FALSE(shell::parse_url("https://xn--/").ok());
    EXPECT_FALSE(shell::parse_url("https://xn--a.example/").ok());
}

}  // namespace
