// The app ID in a shell link's bytes: the block the installer's helper adds
// when the system's shell link does not store it, and reading it back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "installer/shortcut_id.h"

namespace {

using Bytes = std::vector<uint8_t>;

void u32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void u16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void wide(Bytes& b, std::u16string_view s) {
    for (char16_t c : s) u16(b, c);
}

// A link with an ID list, link info, a working folder and one extra block,
// laid out as Windows writes them.
Bytes sample_link(const Bytes& extra_blocks = {}) {
    Bytes b;
    u32(b, 0x4C);
    for (uint8_t x : {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46})
        b.push_back(x);
    u32(b, 0x01 | 0x02 | 0x10 | 0x80);  // ID list, link info, working folder, Unicode
    b.resize(0x4C, 0);
    u16(b, 2);  // ID list: only its terminator
    u16(b, 0);
    u32(b, 0x1C);  // link info, opaque here
    b.resize(b.size() + 0x18, 0xAB);
    u16(b, 3);
    wide(b, u"C:\\");
    u32(b, 12);  // some other extra block
    u32(b, 0xA0000003);
    u32(b, 0x12345678);
    b.insert(b.end(), extra_blocks.begin(), extra_blocks.end());
    u32(b, 0);  // terminal block
    return b;
}

// The property store block for com.tavolin.desktop, byte for byte.
const Bytes kIdBlock = [] {
    Bytes b;
    u32(b, 97);          // block size
    u32(b, 0xA0000009);  // property store data block
    u32(b, 85);          // storage size
    u32(b, 0x53505331);  // "1SPS"
    for (uint8_t x : {0x55, 0x28, 0x4C, 0x9F, 0x79, 0x9F, 0x39, 0x4B, 0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3})
        b.push_back(x);
    u32(b, 57);  // value size
    u32(b, 5);   // property ID
    b.push_back(0);
    u16(b, 0x1F);  // VT_LPWSTR
    u16(b, 0);
    u32(b, 20);  // characters with the NUL
    wide(b, u"com.tavolin.desktop");
    u16(b, 0);
    u32(b, 0);  // end of values
    u32(b, 0);  // end of storages
    return b;
}();

TEST(ShortcutId, AddsTheBlockBeforeTheTerminalBlockAndReadsItBack) {
    Bytes link = sample_link();
    ASSERT_FALSE(installer::read_link_app_id(link).value().has_value());

    auto added = installer::add_link_app_id(link, u"com.tavolin.desktop");
    ASSERT_TRUE(added.ok()) << added.error().message;
    EXPECT_EQ(*added, sample_link(kIdBlock));
    auto id = installer::read_link_app_id(*added);
    ASSERT_TRUE(id.ok()) << id.error().message;
    EXPECT_EQ(id->value_or(u"(none)"), u"com.tavolin.desktop");

    // An ID whose length needs padding to four bytes reads back the same.
    auto odd = installer::add_link_app_id(link, u"a.b");
    ASSERT_TRUE(odd.ok());
    EXPECT_EQ(installer::read_link_app_id(*odd)->value_or(u"(none)"), u"a.b");
}

TEST(ShortcutId, FindsTheIdAmongOtherStoragesAndProperties) {
    Bytes block;
    // A storage of string-named values (another format), then ours with
    // property 2 before property 5.
    Bytes named;
    u32(named, 0);  // size, patched below
    u32(named, 0x53505331);
    for (uint8_t x : {0x05, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10, 0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE})
        named.push_back(x);
    u32(named, 4 + 4 + 1 + 6 + 8);
    u32(named, 6);
    named.push_back(0);
    wide(named, u"ab");
    u16(named, 0);
    u16(named, 0x13);  // VT_UI4
    u16(named, 0);
    u32(named, 5);  // looks like our property ID, but is a value of another format
    u32(named, 0);
    named[0] = uint8_t(named.size());

    Bytes ours;
    u32(ours, 0);
    u32(ours, 0x53505331);
    for (uint8_t x : {0x55, 0x28, 0x4C, 0x9F, 0x79, 0x9F, 0x39, 0x4B, 0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3})
        ours.push_back(x);
    u32(ours, 4 + 4 + 1 + 8);
    u32(ours, 2);
    ours.push_back(0);
    u16(ours, 0x13);
    u16(ours, 0);
    u32(ours, 7);
    u32(ours, 4 + 4 + 1 + 8 + 8);
    u32(ours, 5);
    ours.push_back(0);
    u16(ours, 0x1F);
    u16(ours, 0);
    u32(ours, 4);
    wide(ours, u"x.y");
    u16(ours, 0);
    u32(ours, 0);
    ours[0] = uint8_t(ours.size());

    u32(block, 0);
    u32(block, 0xA0000009);
    block.insert(block.end(), named.begin(), named.end());
    block.insert(block.end(), ours.begin(), ours.end());
    u32(block, 0);
    block[0] = uint8_t(block.size());

    auto id = installer::read_link_app_id(sample_link(block));
    ASSERT_TRUE(id.ok()) << id.error().message;
    EXPECT_EQ(id->value_or(u"(none)"), u"x.y");
    // A store that is there already is not ours to extend.
    EXPECT_FALSE(installer::add_link_app_id(sample_link(block), u"com.tavolin.desktop").ok());
}

TEST(ShortcutId, RefusesMalformedLinksAndBadIdsWithoutReadingPastTheEnd) {
    Bytes full = sample_link(kIdBlock);
    // Every truncation loses the terminal block or cuts a part short.
    for (size_t n = 0; n < full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + ptrdiff_t(n));
        EXPECT_FALSE(installer::read_link_app_id(cut).ok()) << n;
        EXPECT_FALSE(installer::add_link_app_id(cut, u"a").ok()) << n;
    }
    Bytes wrong_class = sample_link();
    wrong_class[4] ^= 1;
    EXPECT_FALSE(installer::read_link_app_id(wrong_class).ok());
    Bytes huge_string = sample_link(kIdBlock);
    huge_string[huge_string.size() - 4 - 97 + 45] = 0xFF;  // character count
    EXPECT_FALSE(installer::read_link_app_id(huge_string).ok());

    for (std::u16string bad : {std::u16string(), std::u16string(129, u'a'), std::u16string(u"a b")})
        EXPECT_FALSE(installer::add_link_app_id(sample_link(), bad).ok());
}

}  // namespace
