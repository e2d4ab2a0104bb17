// Toasts through the Windows Runtime: the document is built node by node
// from the platform-neutral tree, so titles and bodies stay plain text.
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "handle.h"
#include "hresult.h"
#include "shell/utf.h"
#include "src/services/toast.h"
#include "toast.h"
#include "winrt.h"

namespace shell::win32 {
namespace {

winrt::HString text_hstring(const std::string& text, HRESULT& hr) { return winrt::HString::make(to_wide(text), hr); }

template <class T>
HRESULT query(IUnknown* object, Com<T>& out) {
    return object->QueryInterface(T::iid, out.put_void());
}

}  // namespace

HRESULT append_xml(winrt::IXmlDocument* doc, winrt::IXmlNode* parent, const tavolin::services::XmlNode& node) {
    namespace rt = winrt;
    using tavolin::services::XmlNode;
    HRESULT hr = S_OK;
    rt::HString name = text_hstring(node.name, hr);
    if (FAILED(hr)) return hr;
    Com<rt::IXmlElement> element;
    if (FAILED(hr = doc->CreateElement(name.get(), element.put()))) return hr;
    for (const auto& [key, value] : node.attributes) {
        rt::HString k = text_hstring(key, hr);
        if (FAILED(hr)) return hr;
        rt::HString v = text_hstring(value, hr);
        if (FAILED(hr)) return hr;
        if (FAILED(hr = element->SetAttribute(k.get(), v.get()))) return hr;
    }
    Com<rt::IXmlNode> element_node;
    if (FAILED(hr = query(element.get(), element_node))) return hr;
    if (!node.text.empty()) {
        rt::HString data = text_hstring(node.text, hr);
        if (FAILED(hr)) return hr;
        Com<rt::IXmlText> text;
        if (FAILED(hr = doc->CreateTextNode(data.get(), text.put()))) return hr;
        Com<rt::IXmlNode> text_node, appended;
        if (FAILED(hr = query(text.get(), text_node))) return hr;
        if (FAILED(hr = element_node->AppendChild(text_node.get(), appended.put()))) return hr;
    }
    for (const XmlNode& child : node.children)
        if (FAILED(hr = append_xml(doc, element_node.get(), child))) return hr;
    Com<rt::IXmlNode> appended;
    return parent->AppendChild(element_node.get(), appended.put());
}

}  // namespace shell::win32

namespace tavolin::services {
namespace {

namespace rt = shell::win32::winrt;
using shell::win32::Com;
using shell::win32::query;
using shell::win32::text_hstring;

// The first failure met, named by the step that met it.
shell::Error failure(const std::string& step, HRESULT hr) {
    return shell::Error{step + ": " + shell::win32::hresult_text(hr), int64_t(hr)};
}

// The running Windows' major version, as the kernel reports it (the
// compatibility shims of GetVersionEx would lie).
uint32_t windows_major() {
    using Get = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto get = ntdll ? reinterpret_cast<Get>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion"))) : nullptr;
    RTL_OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (get && get(&info) == 0) return info.dwMajorVersion;
    return 10;  // only a Windows with toasts gets this far
}

shell::Result<Com<rt::IXmlDocument>> build_document(const XmlNode& tree) {
    Com<rt::IActivationFactory> factory;
    HRESULT hr =
        rt::activation_factory(L"Windows.Data.Xml.Dom.XmlDocument", rt::IActivationFactory::iid, factory.put_void());
    if (FAILED(hr)) return failure("Windows.Data.Xml.Dom.XmlDocument is not available", hr);
    Com<IInspectable> instance;
    if (FAILED(hr = factory->ActivateInstance(instance.put()))) return failure("no XML document", hr);
    Com<rt::IXmlDocument> doc;
    Com<rt::IXmlNode> root;
    if (FAILED(hr = query(instance.get(), doc)) || FAILED(hr = query(instance.get(), root)))
        return failure("no XML document", hr);
    if (FAILED(hr = shell::win32::append_xml(doc.get(), root.get(), tree)))
        return failure("the toast document could not be built", hr);
    return doc;
}

// What the toast's handlers report to: the receiver, heard at most once, and
// the toast itself, kept alive until then (its events stop with its last
// reference). Only the watch owns it; the handlers, which the toast owns,
// reach it weakly, so toast → handlers → pending → toast is no cycle and the
// waiter letting go of its watch frees all three.
struct Pending {
    std::mutex lock;
    OutcomeReceiver receiver;
    Com<rt::IToastNotification> toast;
    Com<rt::IToastNotifier> notifier;  // once shown

    void finish(const ToastOutcome& outcome) {
        OutcomeReceiver heard;
        Com<rt::IToastNotification> keep;
        {
            std::lock_guard<std::mutex> hold(lock);
            heard = std::exchange(receiver, nullptr);
            keep = std::exchange(toast, nullptr);
            notifier = nullptr;
        }
        if (heard) heard(outcome);
    }
};

struct Watch final : ToastWatch {
    explicit Watch(std::shared_ptr<Pending> p) : pending(std::move(p)) {}
    // Hide takes the toast off the screen and out of the action centre.
    void withdraw() override {
        Com<rt::IToastNotification> toast;
        Com<rt::IToastNotifier> notifier;
        {
            std::lock_guard<std::mutex> hold(pending->lock);
            toast = pending->toast;
            notifier = pending->notifier;
        }
        if (toast && notifier) notifier->Hide(toast.get());
    }
    std::shared_ptr<Pending> pending;
};

// A delegate object for one of the toast's events. The runtime calls it on a
// thread of its own choosing, hence agile.
template <class Interface, class Args>
class Handler final : public Interface {
public:
    using Call = void (*)(Pending&, Args*);
    Handler(std::weak_ptr<Pending> pending, Call call) : pending_(std::move(pending)), call_(call) {}

    static Com<Interface> make(std::weak_ptr<Pending> pending, Call call) {
        return Com<Interface>::adopt(std::make_unique<Handler>(std::move(pending), call).release());
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, Interface::iid) || IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, rt::IID_IAgileObject)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (left == 0) std::unique_ptr<Handler> self(this);
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(rt::IToastNotification*, Args* args) override {
        // Nobody waits any more: the outcome goes nowhere.
        if (auto pending = pending_.lock()) call_(*pending, args);
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
    std::weak_ptr<Pending> pending_;
    Call call_;
};

void on_activated(Pending& pending, IInspectable* args) {
    ToastOutcome outcome;
    outcome.kind = ToastOutcome::Kind::Activated;
    Com<rt::IToastActivatedEventArgs> activated;
    rt::HString arguments;
    if (args && SUCCEEDED(query(args, activated)) && SUCCEEDED(activated->get_Arguments(arguments.put())))
        outcome.arguments = shell::from_wide(arguments.view());
    pending.finish(outcome);
}

void on_dismissed(Pending& pending, rt::IToastDismissedEventArgs* args) {
    ToastOutcome outcome;
    outcome.kind = ToastOutcome::Kind::Dismissed;
    rt::ToastDismissalReason reason = rt::ToastDismissalReason::UserCanceled;
    if (args && SUCCEEDED(args->get_Reason(&reason))) outcome.reason = int(reason);
    pending.finish(outcome);
}

// Not asked for, but a waiting caller would otherwise wait for ever.
void on_failed(Pending& pending, rt::IToastFailedEventArgs* args) {
    ToastOutcome outcome;
    outcome.kind = ToastOutcome::Kind::Failed;
    HRESULT code = E_FAIL;
    if (args) args->get_ErrorCode(&code);
    outcome.error = shell::win32::hresult_text(code);
    pending.finish(outcome);
}

shell::Status attach_handlers(rt::IToastNotification* toast, const std::shared_ptr<Pending>& pending) {
    EventRegistrationToken token{};
    HRESULT hr = toast->add_Activated(
        Handler<rt::IToastActivatedHandler, IInspectable>::make(pending, on_activated).get(), &token);
    if (FAILED(hr)) return failure("the toast's Activated event could not be joined", hr);
    hr = toast->add_Dismissed(
        Handler<rt::IToastDismissedHandler, rt::IToastDismissedEventArgs>::make(pending, on_dismissed).get(), &token);
    if (FAILED(hr)) return failure("the toast's Dismissed event could not be joined", hr);
    hr = toast->add_Failed(Handler<rt::IToastFailedHandler, rt::IToastFailedEventArgs>::make(pending, on_failed).get(),
                           &token);
    if (FAILED(hr)) return failure("the toast's Failed event could not be joined", hr);
    return {};
}

}  // namespace

shell::Result<std::unique_ptr<ToastWatch>> watch_toast(rt::IToastNotification* toast, OutcomeReceiver receiver) {
    auto pending = std::make_shared<Pending>();
    pending->receiver = std::move(receiver);
    toast->AddRef();
    pending->toast = Com<rt::IToastNotification>::adopt(toast);
    if (auto attached = attach_handlers(toast, pending); !attached) return attached.error();
    return std::unique_ptr<ToastWatch>(std::make_unique<Watch>(std::move(pending)));
}

namespace {

// Shows the toast; with a receiver, returns the watch through which it hears
// the outcome. A toast not shown takes its pending outcome with it, so the
// receiver's owner learns that none is coming.
shell::Result<std::unique_ptr<ToastWatch>> show(const ToastRequest& request, OutcomeReceiver receiver) {
    auto doc = build_document(toast_document(request, windows_major()));
    if (!doc) return doc.error();

    Com<rt::IToastNotificationFactory> toasts;
    HRESULT hr = rt::activation_factory(L"Windows.UI.Notifications.ToastNotification",
                                        rt::IToastNotificationFactory::iid, toasts.put_void());
    if (FAILED(hr)) return failure("Windows.UI.Notifications.ToastNotification is not available", hr);
    Com<rt::IToastNotification> toast;
    if (FAILED(hr = toasts->CreateToastNotification(doc->get(), toast.put()))) return failure("no toast", hr);

    std::unique_ptr<ToastWatch> watch;
    if (receiver) {
        auto watched = watch_toast(toast.get(), std::move(receiver));
        if (!watched) return watched.error();
        watch = std::move(watched.value());
    }

    Com<rt::IToastNotificationManagerStatics> manager;
    hr = rt::activation_factory(L"Windows.UI.Notifications.ToastNotificationManager",
                                rt::IToastNotificationManagerStatics::iid, manager.put_void());
    if (FAILED(hr)) return failure("Windows.UI.Notifications.ToastNotificationManager is not available", hr);
    rt::HString app_id = text_hstring(request.app_id.value_or(kFallbackAppId), hr);
    if (FAILED(hr)) return failure("no toast notifier", hr);
    Com<rt::IToastNotifier> notifier;
    if (FAILED(hr = manager->CreateToastNotifierWithId(app_id.get(), notifier.put())))
        return failure("no toast notifier", hr);
    if (FAILED(hr = notifier->Show(toast.get()))) return failure("the toast could not be shown", hr);
    if (auto* watched = dynamic_cast<Watch*>(watch.get())) {
        std::lock_guard<std::mutex> hold(watched->pending->lock);
        if (watched->pending->toast) watched->pending->notifier = notifier;
    }
    // Gives Windows a moment with the toast before this thread moves on.
    Sleep(10);
    return watch;
}

class WinRtPresenter final : public ToastPresenter {
public:
    shell::Result<std::unique_ptr<ToastWatch>> present(const ToastRequest& request, OutcomeReceiver receiver) override {
        return show(request, std::move(receiver));
    }
};

}  // namespace

std::unique_ptr<ToastPresenter> make_toast_presenter() { return std::make_unique<WinRtPresenter>(); }

}  // namespace tavolin::services
