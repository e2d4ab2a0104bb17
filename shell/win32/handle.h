// RAII owners for Windows handles and COM pointers.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <utility>

namespace shell::win32 {

// Owns a handle and frees it with Close; Invalid marks "none".
template <class H, auto Close, intptr_t Invalid = 0>
class Owned {
public:
    Owned() = default;
    explicit Owned(H h) : h_(h) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    // The source is left holding the invalid value, so its destructor closes nothing and only one
    // Owned ever closes a given handle.
    Owned(Owned&& o) noexcept : h_(std::exchange(o.h_, invalid())) {}
    Owned& operator=(Owned&& o) noexcept {
        // Without the self-check, reset would close the handle and then store it again, still
        // closed.
        if (this != &o) reset(std::exchange(o.h_, invalid()));
        return *this;
    }
    ~Owned() { reset(); }

    H get() const { return h_; }
    explicit operator bool() const { return h_ != invalid(); }
    H release() { return std::exchange(h_, invalid()); }
    // The old handle is closed before the new one is stored; handles equal to the invalid value
    // are never passed to Close.
    void reset(H h = invalid()) {
        if (h_ != invalid()) Close(h_);
        h_ = h;
    }

private:
    // FileHandle's -1 matches INVALID_HANDLE_VALUE, which CreateFileW returns on failure; the
    // other aliases treat null as none.
    static H invalid() { return reinterpret_cast<H>(Invalid); }
    H h_ = invalid();
};

inline void close_handle(HANDLE h) { CloseHandle(h); }
inline void delete_dc(HDC h) { DeleteDC(h); }
inline void delete_object(HGDIOBJ h) { DeleteObject(h); }
inline void destroy_icon(HICON h) { DestroyIcon(h); }
inline void destroy_window(HWND h) { DestroyWindow(h); }
inline void close_key(HKEY h) { RegCloseKey(h); }

using Handle = Owned<HANDLE, close_handle>;
using FileHandle = Owned<HANDLE, close_handle, -1>;
using Dc = Owned<HDC, delete_dc>;
using Bitmap = Owned<HBITMAP, delete_object>;
using IconHandle = Owned<HICON, destroy_icon>;
using WindowHandle = Owned<HWND, destroy_window>;
using Key = Owned<HKEY, close_key>;

// A COM interface pointer that releases on destruction.
template <class T>
class Com {
public:
    Com() = default;
    Com(std::nullptr_t) {}
    // Adopts a reference the caller already owns.
    static Com adopt(T* p) {
        Com c;
        c.p_ = p;
        return c;
    }
    // Copying takes its own reference, so each Com releases exactly once.
    Com(const Com& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    Com(Com&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    // The parameter is taken by value (copy and swap): the previous pointer moves into o and is
    // released when o is destroyed, which covers copy, move and self-assignment alike.
    Com& operator=(Com o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Com() {
        if (p_) p_->Release();
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held and hands out the slot.
    T** put() {
        // Releasing first lets a Com be reused as an out-parameter without leaking the reference
        // it held.
        if (p_) p_->Release();
        p_ = nullptr;
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

    template <class U>
    Com<U> as(REFIID iid) const {
        Com<U> out;
        // When p_ is null or the query fails, out stays empty (QueryInterface nulls the slot on
        // failure), so callers must test the result.
        if (p_) p_->QueryInterface(iid, out.put_void());
        return out;
    }

private:
    T* p_ = nullptr;
};

}  // namespace shell::win32
