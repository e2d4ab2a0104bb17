/*
 * Reads and inserts the application user model ID in the raw bytes of a shell link.
 * extra_data_offset checks the header and skips the optional ID list, link info and counted
 * strings that the header flags announce. extra_data then walks the size-prefixed extra data
 * blocks up to the terminal one. read_link_app_id hands the first property store block to
 * find_app_id, which scans its storages and values for the ID. add_link_app_id builds a new store
 * holding only the ID and splices it in just before the terminal block, leaving all other bytes
 * unchanged.
 */
#include "installer/shortcut_id.h"

#include <array>
#include <cstring>

namespace installer {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHeaderSize = 0x4C;
// {00021401-0000-0000-C000-000000000046}, as stored.
constexpr std::array<uint8_t, 16> kLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// Link flags that say which optional parts follow the header.
constexpr uint32_t kHasIdList = 0x01, kHasLinkInfo = 0x02, kIsUnicode = 0x80;
// HasName, HasRelativePath, HasWorkingDir, HasArguments, HasIconLocation: one
// counted string each, in this order.
constexpr std::array<uint32_t, 5> kStringFlags = {0x04, 0x08, 0x10, 0x20, 0x40};

constexpr uint32_t kPropertyStoreSignature = 0xA0000009;
constexpr uint32_t kStorageVersion = 0x53505331;  // "1SPS"
// The System.AppUserModel format ID {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, as stored.
constexpr std::array<uint8_t, 16> kAppUserModelFmtid = {0x55, 0x28, 0x4C, 0x9F, 0x79, 0x9F, 0x39, 0x4B,
                                                        0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3};
constexpr uint32_t kAppUserModelIdPid = 5;
constexpr uint16_t kVtLpwstr = 0x001F;

// Every parse failure becomes an Error with this prefix and code 0.
shell::Error malformed(const std::string& what) { return shell::Error{"not a well-formed shell link: " + what, 0}; }

// Bounds-checked little-endian reads over [begin, end).
struct Cursor {
    const Bytes& bytes;
    size_t pos;
    size_t end;

    // Testing pos <= end first keeps end - pos from wrapping when a cursor has been moved past its
    // window.
    bool has(size_t n) const { return pos <= end && n <= end - pos; }
    // Reads without bounds checks; callers must confirm the span with has() first.
    uint32_t u32_at(size_t at) const {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    }
    uint16_t u16_at(size_t at) const { return uint16_t(bytes[at] | bytes[at + 1] << 8); }
};

void put_u32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put_u16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Where the extra data blocks start, after the header, the ID list, the link
// info and the string data.
shell::Result<size_t> extra_data_offset(const Bytes& link) {
    Cursor c{link, 0, link.size()};
    // The header's first field must equal the header size itself.
    if (!c.has(kHeaderSize) || c.u32_at(0) != kHeaderSize) return malformed("header");
    if (std::memcmp(link.data() + 4, kLinkClsid.data(), kLinkClsid.size()) != 0) return malformed("class ID");
    // The flags field sits at offset 0x14 in the header; its bits decide which sections the parser
    // skips below.
    uint32_t flags = c.u32_at(0x14);
    c.pos = kHeaderSize;
    if (flags & kHasIdList) {
        if (!c.has(2)) return malformed("ID list");
        // The ID list's 16-bit size excludes the two bytes that hold it.
        size_t n = c.u16_at(c.pos);
        c.pos += 2;
        if (!c.has(n)) return malformed("ID list");
        c.pos += n;
    }
    if (flags & kHasLinkInfo) {
        if (!c.has(4)) return malformed("link info");
        // The link info size counts its own four-byte field, so a size below 4 is rejected and the
        // skip starts at the field itself.
        size_t n = c.u32_at(c.pos);
        if (n < 4 || !c.has(n)) return malformed("link info");
        c.pos += n;
    }
    size_t unit = (flags & kIsUnicode) ? 2 : 1;
    for (uint32_t flag : kStringFlags) {
        if (!(flags & flag)) continue;
        if (!c.has(2)) return malformed("string data");
        // Counts are in characters: with the Unicode flag a count of 5 spans 10 bytes after the
        // count field, without it 5 bytes.
        size_t n = size_t(c.u16_at(c.pos)) * unit;
        c.pos += 2;
        if (!c.has(n)) return malformed("string data");
        c.pos += n;
    }
    return c.pos;
}

struct Block {
    size_t offset;
    uint32_t size;
    uint32_t signature;
};

// The extra data blocks, and where the terminal block sits.
struct ExtraData {
    std::vector<Block> blocks;
    size_t terminal;
};

shell::Result<ExtraData> extra_data(const Bytes& link) {
    auto start = extra_data_offset(link);
    if (!start) return start.error();
    ExtraData out{{}, 0};
    Cursor c{link, *start, link.size()};
    for (;;) {
        if (!c.has(4)) return malformed("extra data has no terminal block");
        uint32_t size = c.u32_at(c.pos);
        // A size below 4 marks the terminal block; its offset is kept so that an insertion lands
        // in front of it.
        if (size < 4) {
            out.terminal = c.pos;
            return out;
        }
        // A real block needs at least its size and signature fields, so 8 bytes.
        if (size < 8 || !c.has(size)) return malformed("extra data block");
        out.blocks.push_back({c.pos, size, c.u32_at(c.pos + 4)});
        c.pos += size;
    }
}

// A VT_LPWSTR value: type, padding, character count with the NUL, the
// characters, padding to four bytes.
shell::Result<std::u16string> read_string_value(Cursor c) {
    if (!c.has(8)) return malformed("property value");
    if (c.u16_at(c.pos) != kVtLpwstr) return malformed("the app ID is not a string");
    // The count includes the terminating NUL, so "Ab" is stored as count 3 spanning 6 bytes.
    size_t count = c.u32_at(c.pos + 4);
    c.pos += 8;
    // Dividing the bytes left by 2 keeps count * 2 from overflowing while still bounding the read.
    if (count == 0 || count > (c.end - c.pos) / 2) return malformed("property value");
    std::u16string text;
    for (size_t i = 0; i < count; ++i) text.push_back(char16_t(c.u16_at(c.pos + 2 * i)));
    if (text.back() != u'\0') return malformed("string value without its terminating NUL");
    text.pop_back();
    return text;
}

// Walks the serialized property storages of one property store block.
shell::Result<std::optional<std::u16string>> find_app_id(const Bytes& link, const Block& block) {
    // Skips the block's own size and signature fields.
    Cursor c{link, block.offset + 8, block.offset + block.size};
    for (;;) {
        if (!c.has(4)) return malformed("property store has no terminator");
        uint32_t storage_size = c.u32_at(c.pos);
        // A zero storage size ends the store; reaching it means no ID was found, which is not an
        // error.
        if (storage_size == 0) return std::optional<std::u16string>();
        // 24 bytes of storage header (size, version, 16-byte format ID) plus at least the 4-byte
        // value terminator.
        if (storage_size < 24 + 4 || !c.has(storage_size)) return malformed("property storage");
        if (c.u32_at(c.pos + 4) != kStorageVersion) return malformed("property storage version");
        bool ours = std::memcmp(link.data() + c.pos + 8, kAppUserModelFmtid.data(), 16) == 0;
        Cursor v{link, c.pos + 24, c.pos + storage_size};
        for (;;) {
            if (!v.has(4)) return malformed("property storage has no terminator");
            uint32_t value_size = v.u32_at(v.pos);
            if (value_size == 0) break;
            // A value holds at least its size, the property ID and one reserved byte, 9 bytes in
            // all; its typed data starts right after them.
            if (value_size < 9 || !v.has(value_size)) return malformed("property value");
            // Values of other format IDs may be named by strings; only ours is read.
            if (ours && v.u32_at(v.pos + 4) == kAppUserModelIdPid) {
                auto text = read_string_value(Cursor{link, v.pos + 9, v.pos + value_size});
                if (!text) return text.error();
                return std::optional<std::u16string>(std::move(*text));
            }
            v.pos += value_size;
        }
        c.pos += storage_size;
    }
}

}  // namespace

shell::Result<std::optional<std::u16string>> read_link_app_id(const Bytes& link) {
    auto extra = extra_data(link);
    if (!extra) return extra.error();
    for (const Block& block : extra->blocks)
        if (block.signature == kPropertyStoreSignature) return find_app_id(link, block);
    return std::optional<std::u16string>();
}

shell::Result<Bytes> add_link_app_id(const Bytes& link, std::u16string_view id) {
    // Lengths are counted in UTF-16 code units, not user-visible characters.
    if (id.empty() || id.size() > 128 || id.find(u' ') != std::u16string_view::npos)
        return shell::Error{"the app ID must be 1 to 128 characters without spaces", 0};
    auto extra = extra_data(link);
    if (!extra) return extra.error();
    for (const Block& block : extra->blocks)
        if (block.signature == kPropertyStoreSignature) return shell::Error{"the link already has a property store", 0};

    Bytes value;
    put_u16(value, kVtLpwstr);
    put_u16(value, 0);
    // The count includes the NUL appended after the characters.
    put_u32(value, uint32_t(id.size() + 1));
    for (char16_t ch : id) put_u16(value, uint16_t(ch));
    put_u16(value, 0);
    while (value.size() % 4) value.push_back(0);

    // For the ID "Ab": value is 2+2+4+4+2 = 14 bytes padded to 16, value_size 25, storage_size
    // 24+25+4 = 53, block_size 8+53+4 = 65.
    const uint32_t value_size = 4 + 4 + 1 + uint32_t(value.size());
    const uint32_t storage_size = 4 + 4 + 16 + value_size + 4;
    const uint32_t block_size = 4 + 4 + storage_size + 4;
    Bytes block;
    put_u32(block, block_size);
    put_u32(block, kPropertyStoreSignature);
    put_u32(block, storage_size);
    put_u32(block, kStorageVersion);
    block.insert(block.end(), kAppUserModelFmtid.begin(), kAppUserModelFmtid.end());
    put_u32(block, value_size);
    put_u32(block, kAppUserModelIdPid);
    block.push_back(0);  // reserved
    block.insert(block.end(), value.begin(), value.end());
    put_u32(block, 0);  // end of the storage's values
    put_u32(block, 0);  // end of the store's storages

    // The original bytes up to the terminal block, then the new block, then the terminal block and
    // anything after it.
    Bytes out(link.begin(), link.begin() + ptrdiff_t(extra->terminal));
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), link.begin() + ptrdiff_t(extra->terminal), link.end());
    return out;
}

}  // namespace installer
