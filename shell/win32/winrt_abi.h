// The Windows Runtime interfaces behind toast notifications, declared here
// because MinGW-w64 ships none of them. Each vtable lists every slot in the
// order of the Windows metadata (the names are the SDK's ABI names), so a
// pointer the runtime hands out can be called through these structs.
// IUnknown and IInspectable come from the system headers.
#pragma once

#include <eventtoken.h>
#include <inspectable.h>
#include <roapi.h>
#include <windows.h>
#include <winstring.h>

#include <cstdint>
#include <string_view>
#include <utility>

namespace shell::win32::winrt {

// ---- Types that only appear in signatures ----------------------------------

struct IXmlDocumentType;
// These are only ever named as pointer types in vtable slots. That keeps each slot's position and
// pointer size without a definition.
struct IXmlDomImplementation;
struct IXmlDocumentFragment;
struct IXmlComment;
struct IXmlProcessingInstruction;
struct IXmlAttribute;
struct IXmlEntityReference;
struct IXmlCDataSection;
struct IXmlNamedNodeMap;
struct IXmlNodeList;
struct IScheduledToastNotification;
struct IVectorView_ScheduledToastNotification;  // IVectorView<ScheduledToastNotification>
// Appears only in IToastNotification's two ExpirationTime slots.
struct IReference_DateTime;                     // IReference<Windows.Foundation.DateTime>

// Declared ahead of their definitions below because the vtables refer to each other; for example,
// IXmlNode::get_OwnerDocument yields an IXmlDocument while IXmlDocument::ImportNode takes an
// IXmlNode.
struct IXmlDocument;
struct IXmlElement;
struct IXmlText;
struct IXmlNode;
struct IToastNotification;
struct IToastNotifier;
struct IToastDismissedEventArgs;
struct IToastFailedEventArgs;

// The int32_t underlying type keeps the enum four bytes wide, so get_NodeType can write into it
// directly.
enum class NodeType : int32_t {
    Invalid = 0,
    ElementNode = 1,
    AttributeNode = 2,
    TextNode = 3,
    DataSectionNode = 4,
    EntityReferenceNode = 5,
    EntityNode = 6,
    ProcessingInstructionNode = 7,
    CommentNode = 8,
    DocumentNode = 9,
    DocumentTypeNode = 10,
    DocumentFragmentNode = 11,
    NotationNode = 12,
};

// The value read through IToastDismissedEventArgs::get_Reason.
enum class ToastDismissalReason : int32_t { UserCanceled = 0, ApplicationHidden = 1, TimedOut = 2 };

// The value read through IToastNotifier::get_Setting; anything but Enabled names why toasts are
// off.
enum class NotificationSetting : int32_t {
    Enabled = 0,
    DisabledForApplication = 1,
    DisabledForUser = 2,
    DisabledByGroupPolicy = 3,
    DisabledByManifest = 4,
};

// Passed to GetTemplateContent to pick one of the predefined toast layouts.
enum class ToastTemplateType : int32_t {
    ToastImageAndText01 = 0,
    ToastImageAndText02 = 1,
    ToastImageAndText03 = 2,
    ToastImageAndText04 = 3,
    ToastText01 = 4,
    ToastText02 = 5,
    ToastText03 = 6,
    ToastText04 = 7,
};

// ---- Activation ------------------------------------------------------------

// 00000035-0000-0000-C000-000000000046
struct IActivationFactory : IInspectable {
    // A static member takes no room in the object or its vtable, so the struct still matches the
    // runtime's layout while callers can pass T::iid to QueryInterface or activation_factory.
    static constexpr IID iid{0x00000035, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    // The first slot after IUnknown's three and IInspectable's three, so index 6.
    virtual HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) = 0;
};

// A marker that tells COM an object may be called from any apartment.
// 94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90
inline constexpr IID IID_IAgileObject{0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};

// ---- Windows.Data.Xml.Dom --------------------------------------------------

// F7F3A506-1E87-42D6-BCFB-B8C809FA5494
struct IXmlDocument : IInspectable {
    // Deriving only from IInspectable means a document pointer cannot call IXmlNode methods
    // directly; they are reached through QueryInterface with IXmlNode::iid.
    static constexpr IID iid{0xF7F3A506, 0x1E87, 0x42D6, {0xBC, 0xFB, 0xB8, 0xC8, 0x09, 0xFA, 0x54, 0x94}};
    virtual HRESULT STDMETHODCALLTYPE get_Doctype(IXmlDocumentType** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Implementation(IXmlDomImplementation** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentElement(IXmlElement** value) = 0;
    // The element comes back as IXmlElement; to append it, it must first be queried for IXmlNode.
    virtual HRESULT STDMETHODCALLTYPE CreateElement(HSTRING tagName, IXmlElement** newElement) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDocumentFragment(IXmlDocumentFragment** newDocumentFragment) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTextNode(HSTRING data, IXmlText** newTextNode) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateComment(HSTRING data, IXmlComment** newComment) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    CreateProcessingInstruction(HSTRING target, HSTRING data, IXmlProcessingInstruction** newProcessingInstruction) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAttribute(HSTRING name, IXmlAttribute** newAttribute) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateEntityReference(HSTRING name, IXmlEntityReference** newEntityReference) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElementsByTagName(HSTRING tagName, IXmlNodeList** elements) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCDataSection(HSTRING data, IXmlCDataSection** newCDataSection) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentUri(HSTRING* value) = 0;
    // The namespace is an IInspectable*, not an HSTRING, so a plain string handle cannot be passed
    // here as it is.
    virtual HRESULT STDMETHODCALLTYPE CreateAttributeNS(IInspectable* namespaceUri, HSTRING qualifiedName,
                                                        IXmlAttribute** newAttribute) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateElementNS(IInspectable* namespaceUri, HSTRING qualifiedName,
                                                      IXmlElement** newElement) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElementById(HSTRING elementId, IXmlElement** element) = 0;
    // ::boolean is the one-byte type from the system headers, not C++ bool; callers pass 0 or 1.
    virtual HRESULT STDMETHODCALLTYPE ImportNode(IXmlNode* node, ::boolean deep, IXmlNode** newNode) = 0;
};

// 1C741D59-2122-47D5-A856-83F3D4214875
struct IXmlNode : IInspectable {
    // Tree operations live here, separate from IXmlElement and IXmlText, so the same object is
    // queried for this iid before it is inserted or appended.
    static constexpr IID iid{0x1C741D59, 0x2122, 0x47D5, {0xA8, 0x56, 0x83, 0xF3, 0xD4, 0x21, 0x48, 0x75}};
    virtual HRESULT STDMETHODCALLTYPE get_NodeValue(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_NodeValue(IInspectable* value) = 0;
    // Writes one of the NodeType values above.
    virtual HRESULT STDMETHODCALLTYPE get_NodeType(NodeType* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NodeName(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParentNode(IXmlNode** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ChildNodes(IXmlNodeList** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FirstChild(IXmlNode** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LastChild(IXmlNode** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PreviousSibling(IXmlNode** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NextSibling(IXmlNode** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Attributes(IXmlNamedNodeMap** value) = 0;
    // The out value is a one-byte ::boolean, not a C++ bool.
    virtual HRESULT STDMETHODCALLTYPE HasChildNodes(::boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_OwnerDocument(IXmlDocument** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE InsertBefore(IXmlNode* newChild, IXmlNode* referenceChild,
                                                   IXmlNode** insertedChild) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReplaceChild(IXmlNode* newChild, IXmlNode* referenceChild,
                                                   IXmlNode** previousChild) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveChild(IXmlNode* childNode, IXmlNode** removedChild) = 0;
    // Both arguments are IXmlNode pointers. A freshly created element or text node has to be
    // queried for IXmlNode before it can be appended.
    virtual HRESULT STDMETHODCALLTYPE AppendChild(IXmlNode* newChild, IXmlNode** appendedChild) = 0;
    virtual HRESULT STDMETHODCALLTYPE CloneNode(::boolean deep, IXmlNode** newNode) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NamespaceUri(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LocalName(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Prefix(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Normalize() = 0;
    // Sits after Normalize rather than beside get_Prefix. Moving it next to its getter would shift
    // both slots, and calls would land on the wrong method.
    virtual HRESULT STDMETHODCALLTYPE put_Prefix(IInspectable* value) = 0;
};

// 2DFB8A1F-6B10-4EF8-9F83-EFCCE8FAEC37
struct IXmlElement : IInspectable {
    // Attribute access by name; all names and values are HSTRINGs, which an HString can supply
    // through get().
    static constexpr IID iid{0x2DFB8A1F, 0x6B10, 0x4EF8, {0x9F, 0x83, 0xEF, 0xCC, 0xE8, 0xFA, 0xEC, 0x37}};
    virtual HRESULT STDMETHODCALLTYPE get_TagName(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttribute(HSTRING attributeName, HSTRING* attributeValue) = 0;
    // The handles are only read by the call, so the HString objects keep ownership of them.
    virtual HRESULT STDMETHODCALLTYPE SetAttribute(HSTRING attributeName, HSTRING attributeValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveAttribute(HSTRING attributeName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeNode(HSTRING attributeName, IXmlAttribute** attributeNode) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAttributeNode(IXmlAttribute* newAttribute,
                                                       IXmlAttribute** previousAttribute) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveAttributeNode(IXmlAttribute* attributeNode,
                                                          IXmlAttribute** removedAttribute) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElementsByTagName(HSTRING tagName, IXmlNodeList** elements) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAttributeNS(IInspectable* namespaceUri, HSTRING qualifiedName,
                                                     HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeNS(IInspectable* namespaceUri, HSTRING localName, HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveAttributeNS(IInspectable* namespaceUri, HSTRING localName) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAttributeNodeNS(IXmlAttribute* newAttribute,
                                                         IXmlAttribute** previousAttribute) = 0;
    // The last out-parameter holds the node found, despite its name.
    virtual HRESULT STDMETHODCALLTYPE GetAttributeNodeNS(IInspectable* namespaceUri, HSTRING localName,
                                                         IXmlAttribute** previousAttribute) = 0;
};

// F931A4CB-308D-4760-A1D5-43B67450AC7E
struct IXmlText : IInspectable {
    // SplitText is the interface's only own member; the node's text is reached through
    // IXmlNodeSerializer or IXmlNode instead.
    static constexpr IID iid{0xF931A4CB, 0x308D, 0x4760, {0xA1, 0xD5, 0x43, 0xB6, 0x74, 0x50, 0xAC, 0x7E}};
    virtual HRESULT STDMETHODCALLTYPE SplitText(UINT32 offset, IXmlText** secondPart) = 0;
};

// 5CC5B382-E6DD-4991-ABEF-06D8D2E7BD0C
struct IXmlNodeSerializer : IInspectable {
    // A separate interface queried from a node or document; GetXml yields its markup as a new
    // HSTRING that the caller must free, for instance by receiving it through HString::put.
    static constexpr IID iid{0x5CC5B382, 0xE6DD, 0x4991, {0xAB, 0xEF, 0x06, 0xD8, 0xD2, 0xE7, 0xBD, 0x0C}};
    virtual HRESULT STDMETHODCALLTYPE GetXml(HSTRING* outerXml) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_InnerText(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_InnerText(HSTRING value) = 0;
};

// ---- Windows.UI.Notifications ----------------------------------------------

// 50AC103F-D235-4598-BBEF-98FE4D1A3AD4
struct IToastNotificationManagerStatics : IInspectable {
    // A statics interface, obtained by passing the class name and this iid to activation_factory
    // rather than through ActivateInstance.
    static constexpr IID iid{0x50AC103F, 0xD235, 0x4598, {0xBB, 0xEF, 0x98, 0xFE, 0x4D, 0x1A, 0x3A, 0xD4}};
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** result) = 0;
    // applicationId selects which application the notifier shows toasts for.
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId, IToastNotifier** result) = 0;
    // Yields a new document holding the chosen template's markup, ready to be filled in through
    // the XML interfaces above.
    virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(ToastTemplateType type, IXmlDocument** result) = 0;
};

// 75927B93-03F3-41EC-91D3-6E5BAC1B38E7
struct IToastNotifier : IInspectable {
    static constexpr IID iid{0x75927B93, 0x03F3, 0x41EC, {0x91, 0xD3, 0x6E, 0x5B, 0xAC, 0x1B, 0x38, 0xE7}};
    // Takes a notification built through IToastNotificationFactory from its content document.
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* notification) = 0;
    // Tells whether toasts may show at all before Show is tried.
    virtual HRESULT STDMETHODCALLTYPE get_Setting(NotificationSetting* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSchedule(IScheduledToastNotification* scheduledToast) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IScheduledToastNotification* scheduledToast) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetScheduledToastNotifications(IVectorView_ScheduledToastNotification** result) = 0;
};

// 04124B20-82C6-4229-B109-FD9ED4662B53
struct IToastNotificationFactory : IInspectable {
    // The constructor factory: its only slot builds a notification from a content document.
    static constexpr IID iid{0x04124B20, 0x82C6, 0x4229, {0xB1, 0x09, 0xFD, 0x9E, 0xD4, 0x66, 0x2B, 0x53}};
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content, IToastNotification** value) = 0;
};

// The event delegates: TypedEventHandler<ToastNotification, ...>, derived
// from IUnknown only, their IIDs those of the parameterised instances.

// TypedEventHandler<ToastNotification, Object>
// AB54DE2D-97D9-5528-B6AD-105AFE156530
struct IToastActivatedHandler : IUnknown {
    // Because the base is IUnknown, not IInspectable, Invoke sits at slot 3, right after AddRef
    // and Release.
    static constexpr IID iid{0xAB54DE2D, 0x97D9, 0x5528, {0xB6, 0xAD, 0x10, 0x5A, 0xFE, 0x15, 0x65, 0x30}};
    // args arrives as a plain IInspectable; get_Arguments is reached by querying it for
    // IToastActivatedEventArgs::iid.
    virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IInspectable* args) = 0;
};

// TypedEventHandler<ToastNotification, ToastDismissedEventArgs>
// 61C2402F-0ED0-5A18-AB69-59F4AA99A368
struct IToastDismissedHandler : IUnknown {
    static constexpr IID iid{0x61C2402F, 0x0ED0, 0x5A18, {0xAB, 0x69, 0x59, 0xF4, 0xAA, 0x99, 0xA3, 0x68}};
    // args already has its specific type, so get_Reason needs no QueryInterface.
    virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IToastDismissedEventArgs* args) = 0;
};

// TypedEventHandler<ToastNotification, ToastFailedEventArgs>
// 95E3E803-C969-5E3A-9753-EA2AD22A9A33
struct IToastFailedHandler : IUnknown {
    static constexpr IID iid{0x95E3E803, 0xC969, 0x5E3A, {0x97, 0x53, 0xEA, 0x2A, 0xD2, 0x2A, 0x9A, 0x33}};
    // args already has its specific type; get_ErrorCode gives the failure's HRESULT.
    virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IToastFailedEventArgs* args) = 0;
};

// 997E2675-059E-4E60-8B06-1760917C8B80. The events are in the metadata's
// order: Dismissed, Activated, Failed.
struct IToastNotification : IInspectable {
    // Each add_ slot is directly followed by its remove_ slot, in the pair order the note above
    // gives.
    static constexpr IID iid{0x997E2675, 0x059E, 0x4E60, {0x8B, 0x06, 0x17, 0x60, 0x91, 0x7C, 0x8B, 0x80}};
    virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IReference_DateTime* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IReference_DateTime** value) = 0;
    // The token written here is what remove_Dismissed takes to unregister the same handler; the
    // same holds for the other two pairs.
    virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IToastDismissedHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Activated(IToastActivatedHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Failed(IToastFailedHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken token) = 0;
};

// E3BF92F3-C197-436F-8265-0625824F8DAC
struct IToastActivatedEventArgs : IInspectable {
    static constexpr IID iid{0xE3BF92F3, 0xC197, 0x436F, {0x82, 0x65, 0x06, 0x25, 0x82, 0x4F, 0x8D, 0xAC}};
    // The arguments string is returned as a new HSTRING that the caller frees.
    virtual HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* value) = 0;
};

// 3F89D935-D9CB-4538-A0F0-FFE7659938F8
struct IToastDismissedEventArgs : IInspectable {
    static constexpr IID iid{0x3F89D935, 0xD9CB, 0x4538, {0xA0, 0xF0, 0xFF, 0xE7, 0x65, 0x99, 0x38, 0xF8}};
    // Writes one of the ToastDismissalReason values.
    virtual HRESULT STDMETHODCALLTYPE get_Reason(ToastDismissalReason* value) = 0;
};

// 35176862-CFD4-44F8-AD64-F500FD896C3B
struct IToastFailedEventArgs : IInspectable {
    static constexpr IID iid{0x35176862, 0xCFD4, 0x44F8, {0xAD, 0x64, 0xF5, 0x00, 0xFD, 0x89, 0x6C, 0x3B}};
    // The out value is the HRESULT of the failure, not the call's own result.
    virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* value) = 0;
};

// ---- Strings ---------------------------------------------------------------

// Owns an HSTRING. The null handle is the empty string.
class HString {
public:
    // Default-constructed objects hold the null handle, which view() reads as an empty string.
    HString() = default;
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    // The source is left null, so its destructor frees nothing and ownership passes to this
    // object.
    HString(HString&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    HString& operator=(HString&& o) noexcept {
        // Self-move is skipped; otherwise reset() would free the handle about to be taken back.
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, nullptr);
        }
        return *this;
    }
    // Deleting happens only for a non-null handle.
    ~HString() { reset(); }

    // Copies text into a new string; on failure hr says why and the result is empty.
    static HString make(std::wstring_view text, HRESULT& hr) {
        HString s;
        // An empty view passes a null pointer with length 0, which yields the null handle. The
        // size is cast to the API's 32-bit length.
        hr = WindowsCreateString(text.empty() ? nullptr : text.data(), UINT32(text.size()), &s.h_);
        return s;
    }

    // The handle stays owned here; callers must not delete it.
    HSTRING get() const { return h_; }
    // For out-parameters: frees what is held and hands out the slot.
    HSTRING* put() {
        // Freeing first keeps a second call from leaking the earlier string.
        reset();
        return &h_;
    }
    std::wstring_view view() const {
        UINT32 length = 0;
        // length receives the character count, with no terminator counted, so the view below spans
        // exactly the string.
        const wchar_t* raw = WindowsGetStringRawBuffer(h_, &length);
        // A null buffer gives an empty view.
        return raw ? std::wstring_view(raw, length) : std::wstring_view();
    }

private:
    void reset() {
        // Clearing h_ afterwards lets reset run again, from the destructor or a later put, without
        // a double delete.
        if (h_) WindowsDeleteString(h_);
        h_ = nullptr;
    }
    HSTRING h_ = nullptr;
};

}  // namespace shell::win32::winrt
