// The COM objects this program implements itself (handlers, options, drop
// target): one reference count shared by all their interfaces.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

#include "shell/win32/handle.h"
#include "shell/win32/webview2_abi.h"

namespace shell::win32 {

template <class T>
constexpr const IID& iid_of() {
    if constexpr (requires { WebView2Iid<T>::value; })
        return WebView2Iid<T>::value;
    else
        return __uuidof(T);
}

// Derived implements the methods of Interfaces; this supplies IUnknown.
template <class Derived, class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    // The one place objects are made: the reference count starts at one and
    // the last Release deletes.
    template <class As = Derived, class... Args>
    static Com<As> create(Args&&... args) {
        Derived* made = new Derived(std::forward<Args>(args)...);
        return Com<As>::adopt(static_cast<As*>(made));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_of<First>()))
            *out = static_cast<First*>(this);
        else
            (void)((IsEqualIID(iid, iid_of<Rest>()) && (*out = static_cast<Rest*>(this))) || ...);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }

protected:
    ComObject() = default;
    ~ComObject() = default;

private:
    std::atomic<ULONG> refs_{1};
};

// A handler interface (one Invoke in slot 3) that calls a function.
template <class I, class... Args>
class Callback final : public ComObject<Callback<I, Args...>, I> {
public:
    explicit Callback(std::function<HRESULT(Args...)> call) : call_(std::move(call)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return call_ ? call_(args...) : S_OK; }

private:
    std::function<HRESULT(Args...)> call_;
};

template <class I, class... Args, class F>
Com<I> callback_for(HRESULT (STDMETHODCALLTYPE I::*)(Args...), F&& call) {
    return Callback<I, Args...>::template create<I>(std::function<HRESULT(Args...)>(std::forward<F>(call)));
}

// callback<ICoreWebView2XxxHandler>([](...) { ... return S_OK; })
template <class I, class F>
Com<I> callback(F&& call) {
    return callback_for<I>(&I::Invoke, std::forward<F>(call));
}

// A string the callee allocated with CoTaskMemAlloc.
class CoString {
public:
    CoString() = default;
    CoString(const CoString&) = delete;
    CoString& operator=(const CoString&) = delete;
    ~CoString() { CoTaskMemFree(p_); }
    LPWSTR* put() {
        CoTaskMemFree(p_);
        p_ = nullptr;
        return &p_;
    }
    const wchar_t* get() const { return p_ ? p_ : L""; }
    bool empty() const { return !p_ || !*p_; }

private:
    LPWSTR p_ = nullptr;
};

// A copy of text for a caller that frees it with CoTaskMemFree; null for none.
inline HRESULT co_copy(const wchar_t* text, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!text) return S_OK;
    size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    memcpy(*out, text, bytes);
    return S_OK;
}

}  // namespace shell::win32
