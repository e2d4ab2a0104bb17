// Punycode decoding (RFC 3492), held against the RFC's samples and against
// what the reference URL parser's decoder answers.
#include <gtest/gtest.h>

#include "shell/punycode.h"

namespace {

TEST(Punycode, DecodesAsTheReferenceDoes) {
    struct Case {
        const char* encoded;
        std::u32string decoded;
    };
    const Case cases[] = {
        // RFC 3492, 7.1 (A) and (B).
        {"egbpdaj6bu4bxfgehfvwxn", U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F"},
        {"ihqwcrb4cv8a8dqg056pqjye", U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587"},
        {"mnchen-3ya", U"m\u00FCnchen"},
        {"MNCHEN-3YA", U"M\u00FCNCHEN"},
        {"zca", U"\u00DF"},
        {"n3h", U"\u2603"},
        {"ls8h", U"\U0001F4A9"},
        {"a", U"\u0080"},
        {"", U""},
        {"abc-", U"abc"},
        {"ab-c-de3a", U"ab-\u1C5Dc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        auto got = shell::punycode_decode(c.encoded);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.decoded);
    }
}

TEST(Punycode, RefusesWhatIsNotPunycode) {
    for (const char* bad : {"b", "-abc", "99999999999", "zzzzzzzzzzzz", "a!b", "\xC3\xBC-tda", "mnchen-3y"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(shell::punycode_decode(bad).has_value());
    }
    // Overflow on every step of a long run of the largest digit ends early.
    EXPECT_FALSE(shell::punycode_decode(std::string(100000, '9')).has_value());
}

}  // namespace
