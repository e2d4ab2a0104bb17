// The Windows Runtime toast presenter where Wine has no toast runtime: the
// failure comes back as the presenter's error, and a waiting caller is let go.
// The document step runs against a recording DOM instead, and the outcome
// step against a toast of our own.
#include "shell/win32/toast.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/utf.h"
#include "shell/win32/handle.h"
#include "src/services/toast.h"

namespace {

using tavolin::services::ToastOutcome;

// The title carries <, & and " to exercise escaping. The two buttons and the sound give the
// document optional parts to build.
tavolin::services::ToastRequest request() {
    tavolin::services::ToastRequest r;
    r.title = "Hello <b> & \"you\"";
    r.body = "World";
    r.sound = "Default";
    r.buttons = {{"yes", "Yes"}, {"no", "No"}};
    r.app_id = "com.tavolin.desktop";
    return r;
}

TEST(ToastPresenter, ReportsTheRuntimesFailureAndLetsTheWaitingCallerGo) {
    auto presenter = tavolin::services::make_toast_presenter();
    // The callback below holds the only other owner of this token. Once the local is reset, watch
    // expires only when the presenter has destroyed the callback.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    bool heard = false;
    auto shown = presenter->present(request(), [token, &heard](const ToastOutcome&) { heard = true; });
    token.reset();
    ASSERT_FALSE(shown.ok());
    // HRESULT failures are negative. The presenter reports the runtime's code as its error code.
    EXPECT_LT(shown.error().code, 0) << "an HRESULT failure";
    EXPECT_FALSE(shown.error().message.empty());
    EXPECT_FALSE(heard);
    EXPECT_TRUE(watch.expired()) << "the receiver must not outlive a toast that was never shown";
}

}  // namespace

// ---- The document step, against a recording DOM ------------------------------

namespace {

namespace rt = shell::win32::winrt;

// Converts an HSTRING to UTF-8 using the returned length, not a terminator. A null buffer is
// treated as an empty string.
std::string narrow(HSTRING s) {
    UINT32 n = 0;
    const wchar_t* raw = WindowsGetStringRawBuffer(s, &n);
    return shell::from_wide(std::wstring_view(raw ? raw : L"", n));
}

// Every method the builder should not need returns E_NOTIMPL, so a call to one of them fails
// visibly instead of passing silently.
#define STUB(name, ...) \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }

// One object plays document, element and text node, as the runtime's do; it
// answers only what building a document may use.
class FakeNode final : public rt::IXmlDocument, public rt::IXmlElement, public rt::IXmlText, public rt::IXmlNode {
public:
    // The kind decides which interfaces QueryInterface hands out and how markup renders the node.
    enum class Kind { Document, Element, Text };
    // Every node shares one pool. Nodes made by any node are owned there, so raw child pointers
    // stay valid for the pool's lifetime.
    FakeNode(Kind kind, std::string name, std::vector<std::unique_ptr<FakeNode>>& pool)
        : kind(kind), name(std::move(name)), pool_(pool) {}

    // Fixed at construction; no method changes it.
    Kind kind;
    std::string name;  // element name, or the text of a text node
    // Kept in call order. A repeated key is appended, not replaced.
    std::vector<std::pair<std::string, std::string>> attributes;
    // Non-owning pointers into the pool, in append order.
    std::vector<FakeNode*> children;
    // Set by AppendChild. A second append of the same node is refused with E_INVALIDARG.
    bool attached = false;
    // Counted but never acted on: nothing is freed at zero. The document test reads it to check
    // that the builder balanced its references.
    long refs = 0;

    // Markup of what was built, for comparison with the tree's own.
    std::string markup() const {
        // Text escapes its content. A document renders only its children. An element with no
        // children self-closes; for example, an element named text with attribute id="1" renders
        // as <text id="1"/>.
        if (kind == Kind::Text) return escape(name, false);
        std::string out;
        for (auto* c : children) out += c->markup();
        if (kind == Kind::Document) return out;
        std::string open = "<" + name;
        for (auto& [k, v] : attributes) open += " " + k + "=\"" + escape(v, true) + "\"";
        return children.empty() ? open + "/>" : open + ">" + out + "</" + name + ">";
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        // IXmlNode is answered for every kind, and the other interfaces only for the matching
        // kind. Only a successful query adds a reference.
        if (IsEqualIID(iid, rt::IXmlNode::iid))
            *out = static_cast<rt::IXmlNode*>(this);
        else if (IsEqualIID(iid, rt::IXmlElement::iid) && kind == Kind::Element)
            *out = static_cast<rt::IXmlElement*>(this);
        else if (IsEqualIID(iid, rt::IXmlText::iid) && kind == Kind::Text)
            *out = static_cast<rt::IXmlText*>(this);
        else if (IsEqualIID(iid, rt::IXmlDocument::iid) && kind == Kind::Document)
            *out = static_cast<rt::IXmlDocument*>(this);
        if (!*out) return E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    // Like Release, this only moves the count. It is what the document test's reference check
    // relies on.
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--refs); }
    STUB(GetIids, ULONG*, IID**)
    STUB(GetRuntimeClassName, HSTRING*)
    STUB(GetTrustLevel, TrustLevel*)

    // IXmlDocument
    STUB(get_Doctype, rt::IXmlDocumentType**)
    STUB(get_Implementation, rt::IXmlDomImplementation**)
    STUB(get_DocumentElement, rt::IXmlElement**)
    HRESULT STDMETHODCALLTYPE CreateElement(HSTRING tag, rt::IXmlElement** out) override {
        *out = static_cast<rt::IXmlElement*>(make(Kind::Element, narrow(tag)));
        // The new node starts at one reference, the one handed out here, which the caller must
        // release.
        return S_OK;
    }
    STUB(CreateDocumentFragment, rt::IXmlDocumentFragment**)
    HRESULT STDMETHODCALLTYPE CreateTextNode(HSTRING data, rt::IXmlText** out) override {
        *out = static_cast<rt::IXmlText*>(make(Kind::Text, narrow(data)));
        // The text is stored exactly as given. Escaping happens only when markup renders it.
        return S_OK;
    }
    STUB(CreateComment, HSTRING, rt::IXmlComment**)
    STUB(CreateProcessingInstruction, HSTRING, HSTRING, rt::IXmlProcessingInstruction**)
    STUB(CreateAttribute, HSTRING, rt::IXmlAttribute**)
    STUB(CreateEntityReference, HSTRING, rt::IXmlEntityReference**)
    STUB(GetElementsByTagName, HSTRING, rt::IXmlNodeList**)
    STUB(CreateCDataSection, HSTRING, rt::IXmlCDataSection**)
    STUB(get_DocumentUri, HSTRING*)
    STUB(CreateAttributeNS, IInspectable*, HSTRING, rt::IXmlAttribute**)
    STUB(CreateElementNS, IInspectable*, HSTRING, rt::IXmlElement**)
    STUB(GetElementById, HSTRING, rt::IXmlElement**)
    STUB(ImportNode, rt::IXmlNode*, ::boolean, rt::IXmlNode**)

    // IXmlElement
    STUB(get_TagName, HSTRING*)
    STUB(GetAttribute, HSTRING, HSTRING*)
    HRESULT STDMETHODCALLTYPE SetAttribute(HSTRING key, HSTRING value) override {
        // Stored unescaped; markup escapes the value when rendering.
        attributes.emplace_back(narrow(key), narrow(value));
        return S_OK;
    }
    STUB(RemoveAttribute, HSTRING)
    STUB(GetAttributeNode, HSTRING, rt::IXmlAttribute**)
    STUB(SetAttributeNode, rt::IXmlAttribute*, rt::IXmlAttribute**)
    STUB(RemoveAttributeNode, rt::IXmlAttribute*, rt::IXmlAttribute**)
    STUB(SetAttributeNS, IInspectable*, HSTRING, HSTRING)
    STUB(GetAttributeNS, IInspectable*, HSTRING, HSTRING*)
    STUB(RemoveAttributeNS, IInspectable*, HSTRING)
    STUB(SetAttributeNodeNS, rt::IXmlAttribute*, rt::IXmlAttribute**)
    STUB(GetAttributeNodeNS, IInspectable*, HSTRING, rt::IXmlAttribute**)

    // IXmlText
    STUB(SplitText, UINT32, rt::IXmlText**)

    // IXmlNode
    STUB(get_NodeValue, IInspectable**)
    STUB(put_NodeValue, IInspectable*)
    STUB(get_NodeType, rt::NodeType*)
    STUB(get_NodeName, HSTRING*)
    STUB(get_ParentNode, rt::IXmlNode**)
    STUB(get_ChildNodes, rt::IXmlNodeList**)
    STUB(get_FirstChild, rt::IXmlNode**)
    STUB(get_LastChild, rt::IXmlNode**)
    STUB(get_PreviousSibling, rt::IXmlNode**)
    STUB(get_NextSibling, rt::IXmlNode**)
    STUB(get_Attributes, rt::IXmlNamedNodeMap**)
    STUB(HasChildNodes, ::boolean*)
    STUB(get_OwnerDocument, rt::IXmlDocument**)
    STUB(InsertBefore, rt::IXmlNode*, rt::IXmlNode*, rt::IXmlNode**)
    STUB(ReplaceChild, rt::IXmlNode*, rt::IXmlNode*, rt::IXmlNode**)
    STUB(RemoveChild, rt::IXmlNode*, rt::IXmlNode**)
    HRESULT STDMETHODCALLTYPE AppendChild(rt::IXmlNode* child, rt::IXmlNode** appended) override {
        // Text nodes take no children. The cast relies on every node in this test being a
        // FakeNode.
        if (kind == Kind::Text) return E_FAIL;
        auto* node = static_cast<FakeNode*>(child);
        // A second append is rejected, which catches a builder that reuses one node in two places.
        if (node->attached) return E_INVALIDARG;
        node->attached = true;
        children.push_back(node);
        // Worked example: a created node at 1 goes to 3 here. If the builder releases its creation
        // reference and the appended out-parameter, it ends at 1, the parent's hold the test
        // expects.
        node->refs += 2;  // the parent's hold and the caller's out-parameter
        *appended = child;
        return S_OK;
    }
    STUB(CloneNode, ::boolean, rt::IXmlNode**)
    STUB(get_NamespaceUri, IInspectable**)
    STUB(get_LocalName, IInspectable**)
    STUB(get_Prefix, IInspectable**)
    STUB(Normalize)
    STUB(put_Prefix, IInspectable*)

private:
    // The node goes into the shared pool with one reference for the caller's out-parameter.
    FakeNode* make(Kind k, std::string n) {
        pool_.push_back(std::make_unique<FakeNode>(k, std::move(n), pool_));
        pool_.back()->refs = 1;
        return pool_.back().get();
    }
    // &, < and > are always escaped, and " only inside attribute values. Worked example: the title
    // Hello <b> & "you" becomes Hello &lt;b&gt; &amp; "you" as text.
    static std::string escape(const std::string& s, bool attribute) {
        std::string out;
        for (char c : s) {
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else if (c == '"' && attribute)
                out += "&quot;";
            else
                out += c;
        }
        return out;
    }
    // A reference to the pool of the node that made this one, shared by all nodes built from it.
    std::vector<std::unique_ptr<FakeNode>>& pool_;
};

// A toast that keeps the handlers joined to its events, as the runtime's
// does, and says when its last reference goes.
class FakeToast final : public rt::IToastNotification {
public:
    // Starts at one reference, standing for the creator's own. The flag is set when the last
    // reference goes and the object deletes itself.
    explicit FakeToast(bool& gone) : gone_(gone) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        // Answers only the toast interface and IUnknown, adding a reference for the out-pointer.
        if (!IsEqualIID(iid, rt::IToastNotification::iid) && !IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
        *out = static_cast<rt::IToastNotification*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The remaining count is kept in a local, because the object may delete itself before
        // returning.
        ULONG left = --refs_;
        if (left == 0) {
            gone_ = true;
            delete this;
        }
        return left;
    }
    STUB(GetIids, ULONG*, IID**)
    STUB(GetRuntimeClassName, HSTRING*)
    STUB(GetTrustLevel, TrustLevel*)
    STUB(get_Content, rt::IXmlDocument**)
    STUB(put_ExpirationTime, rt::IReference_DateTime*)
    STUB(get_ExpirationTime, rt::IReference_DateTime**)
    HRESULT STDMETHODCALLTYPE add_Dismissed(rt::IToastDismissedHandler* h, EventRegistrationToken* t) override {
        // Each handler is kept in its slot, so the test can raise the event by invoking it
        // directly.
        return keep(dismissed, h, t);
    }
    STUB(remove_Dismissed, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_Activated(rt::IToastActivatedHandler* h, EventRegistrationToken* t) override {
        return keep(activated, h, t);
    }
    STUB(remove_Activated, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_Failed(rt::IToastFailedHandler* h, EventRegistrationToken* t) override {
        return keep(failed, h, t);
    }
    STUB(remove_Failed, EventRegistrationToken)

    shell::win32::Com<rt::IToastActivatedHandler> activated;
    // Each slot holds a reference to its handler. A handler that refers back to the toast makes a
    // cycle, which the second case of the outcome test checks is broken.
    shell::win32::Com<rt::IToastDismissedHandler> dismissed;
    shell::win32::Com<rt::IToastFailedHandler> failed;

private:
    template <class H>
    static HRESULT keep(shell::win32::Com<H>& slot, H* handler, EventRegistrationToken* token) {
        handler->AddRef();
        slot = shell::win32::Com<H>::adopt(handler);
        token->value = 1;
        return S_OK;
    }
    // Starts at 1 for the creator, who must release it.
    ULONG refs_ = 1;
    bool& gone_;
};

#undef STUB

TEST(ToastOutcome, TheWatchAloneHoldsTheToastItsHandlersAndTheReceiver) {
    // Heard while watched: the click on the toast itself.
    {
        bool gone = false;
        // Its one initial reference plays the presenter's. Releasing it below leaves only what the
        // watch holds.
        auto* toast = new FakeToast(gone);
        std::vector<ToastOutcome> heard;
        // Registers handlers on all three events and returns the watch that keeps them.
        auto watch = tavolin::services::watch_toast(toast, [&](const ToastOutcome& o) { heard.push_back(o); });
        ASSERT_TRUE(watch.ok());
        ASSERT_TRUE(toast->activated && toast->dismissed && toast->failed);
        toast->Release();  // what the presenter held of its own
        EXPECT_FALSE(gone) << "the watch keeps the toast, so that its events come";
        // Null event arguments give an outcome with no arguments.
        toast->activated->Invoke(toast, nullptr);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].kind, ToastOutcome::Kind::Activated);
        EXPECT_TRUE(heard[0].arguments.empty());
        // Heard once: the outcome let go of the toast.
        EXPECT_TRUE(gone);
    }
    // Never heard: the waiter gives up, and toast, handlers and receiver all go.
    {
        bool gone = false;
        auto* toast = new FakeToast(gone);
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> receiver_alive = token;
        // The receiver captures the token's only remaining owner once the local is reset, so
        // receiver_alive tells whether the receiver was destroyed.
        auto watch = tavolin::services::watch_toast(toast, [token](const ToastOutcome&) {});
        token.reset();
        ASSERT_TRUE(watch.ok());
        toast->Release();
        EXPECT_FALSE(gone);
        // Dropping the watch must release the toast along with its handlers and the receiver.
        watch.value().reset();
        EXPECT_TRUE(gone) << "toast → handlers → pending outcome → toast kept itself alive";
        EXPECT_TRUE(receiver_alive.expired());
    }
    // The system still holds the toast and raises an event after the waiter
    // gave up: nobody hears it.
    {
        bool gone = false;
        auto* toast = new FakeToast(gone);
        bool heard = false;
        auto watch = tavolin::services::watch_toast(toast, [&](const ToastOutcome&) { heard = true; });
        ASSERT_TRUE(watch.ok());
        // The toast's initial reference, playing the system's, is still held, so dropping the
        // watch alone must not free it.
        watch.value().reset();
        EXPECT_FALSE(gone);
        // An event after the watch is gone must reach no receiver.
        toast->dismissed->Invoke(toast, nullptr);
        EXPECT_FALSE(heard);
        // The last reference goes, and the object deletes itself.
        toast->Release();
        EXPECT_TRUE(gone);
    }
}

TEST(ToastDocument, IsBuiltNodeByNodeExactlyAsTheTreeSays) {
    tavolin::services::ToastRequest r = request();  // markup characters in the title, two buttons
    // Without a sound the document takes the path that leaves that element out.
    r.sound.reset();
    // The document is built for two major versions, each checked against its own tree.
    for (uint32_t major : {10u, 6u}) {
        tavolin::services::XmlNode tree = tavolin::services::toast_document(r, major);
        std::vector<std::unique_ptr<FakeNode>> pool;
        // The document itself sits on the stack and outside the pool, so only created nodes are
        // checked for references.
        FakeNode doc(FakeNode::Kind::Document, "", pool);
        // The fake document is both the factory for new nodes and the parent the tree is appended
        // to.
        ASSERT_EQ(shell::win32::append_xml(&doc, &doc, tree), S_OK);
        // The fake's own escaping must agree with to_xml, so text that was escaped twice, or
        // passed as raw markup, shows up as a difference.
        EXPECT_EQ(doc.markup(), tavolin::services::to_xml(tree));
        ASSERT_EQ(doc.children.size(), 1u);
        // The title went in as one text node, characters and all.
        FakeNode* binding = doc.children[0]->children[0]->children[0];
        ASSERT_EQ(binding->children[0]->children.size(), 1u);
        EXPECT_EQ(binding->children[0]->children[0]->kind, FakeNode::Kind::Text);
        EXPECT_EQ(binding->children[0]->children[0]->name, "Hello <b> & \"you\"");
        EXPECT_TRUE(binding->children[1]->children.empty());  // empty subtitle: no text node
        // Every reference the builder took, it gave back: only the parents' remain.
        for (auto& node : pool) EXPECT_EQ(node->refs, 1) << node->name;
    }
}

}  // namespace
