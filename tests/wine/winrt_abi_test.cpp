// The hand-written Windows Runtime declarations: slot positions as the
// compiler lays them out, the delegates' IIDs recomputed from their
// parameterised type signatures, and the HSTRING owner.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "shell/win32/winrt_abi.h"

namespace {

namespace rt = shell::win32::winrt;

// The vtable slot of a virtual member function. MinGW follows the Itanium
// C++ ABI: such a pointer holds 1 + the slot's byte offset.
template <class M>
size_t slot(M member) {
    // The pointer-to-member must have the two-word form, a function word and a this adjustment;
    // otherwise the copy below would misread it.
    static_assert(sizeof(M) == 2 * sizeof(void*));
    // Mirrors that pair, so memcpy can expose the bits without casting the member pointer.
    struct {
        uintptr_t ptr;
        ptrdiff_t adjust;
    } raw;
    std::memcpy(&raw, &member, sizeof raw);
    // A virtual member's word is 1 plus the slot's byte offset, so it is odd. On 64-bit, slot 3 is
    // stored as 1 + 3 × 8 = 25; 25 % 8 is 1, and (25 − 1) / 8 gives back 3.
    EXPECT_EQ(raw.ptr % sizeof(void*), 1u) << "not a virtual function";
    return (raw.ptr - 1) / sizeof(void*);
}

// Compares each declared method's computed slot with the position it must have. Slots 3 to 5
// follow IUnknown's three methods, so an interface's own methods start at 6, and a handler's
// Invoke sits at 3. A missing or extra declaration before a sampled method shifts that method and
// fails its row.
TEST(WinRtAbi, EveryMethodSitsInItsMetadataSlot) {
    struct Row {
        const char* name;
        size_t got, want;
    };
    const Row rows[] = {
        {"IInspectable::GetIids", slot(&IInspectable::GetIids), 3},
        {"IInspectable::GetTrustLevel", slot(&IInspectable::GetTrustLevel), 5},
        {"IActivationFactory::ActivateInstance", slot(&rt::IActivationFactory::ActivateInstance), 6},
        {"IXmlDocument::get_Doctype", slot(&rt::IXmlDocument::get_Doctype), 6},
        {"IXmlDocument::CreateElement", slot(&rt::IXmlDocument::CreateElement), 9},
        {"IXmlDocument::CreateTextNode", slot(&rt::IXmlDocument::CreateTextNode), 11},
        {"IXmlDocument::GetElementsByTagName", slot(&rt::IXmlDocument::GetElementsByTagName), 16},
        {"IXmlDocument::get_DocumentUri", slot(&rt::IXmlDocument::get_DocumentUri), 18},
        {"IXmlDocument::ImportNode", slot(&rt::IXmlDocument::ImportNode), 22},
        {"IXmlNode::get_NodeValue", slot(&rt::IXmlNode::get_NodeValue), 6},
        {"IXmlNode::HasChildNodes", slot(&rt::IXmlNode::HasChildNodes), 17},
        {"IXmlNode::AppendChild", slot(&rt::IXmlNode::AppendChild), 22},
        {"IXmlNode::Normalize", slot(&rt::IXmlNode::Normalize), 27},
        {"IXmlNode::put_Prefix", slot(&rt::IXmlNode::put_Prefix), 28},
        {"IXmlElement::get_TagName", slot(&rt::IXmlElement::get_TagName), 6},
        {"IXmlElement::SetAttribute", slot(&rt::IXmlElement::SetAttribute), 8},
        {"IXmlElement::GetElementsByTagName", slot(&rt::IXmlElement::GetElementsByTagName), 13},
        {"IXmlElement::GetAttributeNodeNS", slot(&rt::IXmlElement::GetAttributeNodeNS), 18},
        {"IXmlText::SplitText", slot(&rt::IXmlText::SplitText), 6},
        {"IXmlNodeSerializer::GetXml", slot(&rt::IXmlNodeSerializer::GetXml), 6},
        {"IXmlNodeSerializer::get_InnerText", slot(&rt::IXmlNodeSerializer::get_InnerText), 7},
        {"IXmlNodeSerializer::put_InnerText", slot(&rt::IXmlNodeSerializer::put_InnerText), 8},
        {"IToastNotificationManagerStatics::CreateToastNotifier",
         slot(&rt::IToastNotificationManagerStatics::CreateToastNotifier), 6},
        {"IToastNotificationManagerStatics::CreateToastNotifierWithId",
         slot(&rt::IToastNotificationManagerStatics::CreateToastNotifierWithId), 7},
        {"IToastNotificationManagerStatics::GetTemplateContent",
         slot(&rt::IToastNotificationManagerStatics::GetTemplateContent), 8},
        {"IToastNotifier::Show", slot(&rt::IToastNotifier::Show), 6},
        {"IToastNotifier::get_Setting", slot(&rt::IToastNotifier::get_Setting), 8},
        {"IToastNotifier::GetScheduledToastNotifications", slot(&rt::IToastNotifier::GetScheduledToastNotifications), 11},
        {"IToastNotificationFactory::CreateToastNotification",
         slot(&rt::IToastNotificationFactory::CreateToastNotification), 6},
        {"IToastNotification::get_Content", slot(&rt::IToastNotification::get_Content), 6},
        {"IToastNotification::add_Dismissed", slot(&rt::IToastNotification::add_Dismissed), 9},
        {"IToastNotification::remove_Dismissed", slot(&rt::IToastNotification::remove_Dismissed), 10},
        {"IToastNotification::add_Activated", slot(&rt::IToastNotification::add_Activated), 11},
        {"IToastNotification::remove_Activated", slot(&rt::IToastNotification::remove_Activated), 12},
        {"IToastNotification::add_Failed", slot(&rt::IToastNotification::add_Failed), 13},
        {"IToastNotification::remove_Failed", slot(&rt::IToastNotification::remove_Failed), 14},
        {"IToastActivatedEventArgs::get_Arguments", slot(&rt::IToastActivatedEventArgs::get_Arguments), 6},
        {"IToastDismissedEventArgs::get_Reason", slot(&rt::IToastDismissedEventArgs::get_Reason), 6},
        {"IToastFailedEventArgs::get_ErrorCode", slot(&rt::IToastFailedEventArgs::get_ErrorCode), 6},
        {"IToastActivatedHandler::Invoke", slot(&rt::IToastActivatedHandler::Invoke), 3},
        {"IToastDismissedHandler::Invoke", slot(&rt::IToastDismissedHandler::Invoke), 3},
        {"IToastFailedHandler::Invoke", slot(&rt::IToastFailedHandler::Invoke), 3},
    };
    // Each row's name is printed when its slot differs.
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
    // These types cross the ABI by value, so their sizes are fixed at compile time: 8 bytes for
    // the token, 1 for boolean, and 4 for each of the two enums.
    static_assert(sizeof(EventRegistrationToken) == 8);
    static_assert(sizeof(::boolean) == 1);
    static_assert(sizeof(rt::ToastDismissalReason) == 4 && sizeof(rt::NodeType) == 4);
}

// ---- Parameterised IIDs: UUID version 5 (SHA-1) over the type signature ----

std::array<uint8_t, 20> sha1(const std::vector<uint8_t>& message) {
    // SHA-1 is written out here so the IIDs can be recomputed without another library; h starts
    // from the standard's initial state.
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<uint8_t> m = message;
    // The length appended at the end counts bits of the original message. A 116-byte message gets
    // 0x80 (117 bytes), then three zeros to reach 120 (which is 56 mod 64), then 8 length bytes:
    // 128 bytes in all, two blocks.
    uint64_t bits = uint64_t(message.size()) * 8;
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 7; i >= 0; --i) m.push_back(uint8_t(bits >> (i * 8)));
    auto rotl = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    // Each 64-byte block updates h in turn, so the blocks must be processed in order.
    for (size_t block = 0; block < m.size(); block += 64) {
        uint32_t w[80];
        // Words are read big-endian.
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(m[block + i * 4]) << 24 | uint32_t(m[block + i * 4 + 1]) << 16 |
                   uint32_t(m[block + i * 4 + 2]) << 8 | m[block + i * 4 + 3];
        // Expands the 16 message words to 80 by XOR and a one-bit rotation.
        for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            // The four groups of 20 rounds each use their own function and constant; the third
            // group uses the majority function.
            if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
            else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            else f = b ^ c ^ d, k = 0xCA62C1D6;
            uint32_t t = rotl(a, 5) + f + e + k + w[i];
            // The registers shift down by one; only c is rotated, by 30.
            e = d, d = c, c = rotl(b, 30), b = a, a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    std::array<uint8_t, 20> out;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) out[i * 4 + j] = uint8_t(h[i] >> (24 - j * 8));
    return out;
}

// Hashes the namespace bytes followed by the signature's bytes as given, with no terminator. The
// first 16 digest bytes become the IID: Data1, Data2 and Data3 are read big-endian into the native
// fields, and Data4 is copied in order.
IID parameterised_iid(const std::string& signature) {
    // The Windows Runtime's namespace for parameterised types, big-endian.
    std::vector<uint8_t> data = {0x11, 0xF4, 0x7A, 0xD5, 0x7B, 0x73, 0x42, 0xC0,
                                 0xAB, 0xAE, 0x87, 0x8B, 0x1E, 0x16, 0xAD, 0xEE};
    data.insert(data.end(), signature.begin(), signature.end());
    auto d = sha1(data);
    IID iid;
    iid.Data1 = uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
    iid.Data2 = uint16_t(d[4] << 8 | d[5]);
    // Forces the high nibble of Data3 to 5 and keeps the other 12 bits, so digest bytes 0xAB 0xCD
    // give 0x5BCD.
    iid.Data3 = uint16_t(((d[6] << 8 | d[7]) & 0x0FFF) | 0x5000);
    std::memcpy(iid.Data4, &d[8], 8);
    // Sets the top two bits of the first Data4 byte to 10, so 0xFF becomes 0xBF.
    iid.Data4[0] = uint8_t((iid.Data4[0] & 0x3F) | 0x80);
    return iid;
}

// Each signature wraps an IID in pinterface(...) and passes two arguments: the ToastNotification
// runtime class, then the event's argument class, or plain IInspectable for Activated. Any change
// to these strings, including the case of the hex digits, changes the hash.
TEST(WinRtAbi, DelegateIidsAreThoseOfTheirParameterisedTypes) {
    const std::string handler = "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};";
    const std::string toast = "rc(Windows.UI.Notifications.ToastNotification;{997e2675-059e-4e60-8b06-1760917c8b80});";
    EXPECT_TRUE(IsEqualIID(parameterised_iid(handler + toast + "cinterface(IInspectable))"),
                           rt::IToastActivatedHandler::iid));
    EXPECT_TRUE(IsEqualIID(parameterised_iid(handler + toast +
                                             "rc(Windows.UI.Notifications.ToastDismissedEventArgs;"
                                             "{3f89d935-d9cb-4538-a0f0-ffe7659938f8}))"),
                           rt::IToastDismissedHandler::iid));
    EXPECT_TRUE(IsEqualIID(parameterised_iid(handler + toast +
                                             "rc(Windows.UI.Notifications.ToastFailedEventArgs;"
                                             "{35176862-cfd4-44f8-ad64-f500fd896c3b}))"),
                           rt::IToastFailedHandler::iid));
}

TEST(WinRtAbi, HStringsOwnTheirTextIncludingEmbeddedNuls) {
    HRESULT hr = E_FAIL;
    // A view of length 5 keeps the embedded null, so the HSTRING must hold all five characters,
    // and view() must return them all rather than stopping at the null.
    rt::HString s = rt::HString::make(std::wstring_view(L"a\0<b>", 5), hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(s.view(), std::wstring_view(L"a\0<b>", 5));
    // Moving transfers the handle: the source is left null, and the target still sees five
    // characters.
    rt::HString moved = std::move(s);
    EXPECT_EQ(s.get(), nullptr);
    EXPECT_EQ(moved.view().size(), 5u);

    // An empty input still reports S_OK, and view() on the resulting handle must give an empty
    // view instead of failing.
    rt::HString empty = rt::HString::make(L"", hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(empty.get(), nullptr);  // the empty string is the null handle
    EXPECT_TRUE(empty.view().empty());
}

}  // namespace
