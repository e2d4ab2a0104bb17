/*
 * Looks up Windows Runtime activation factories. A thread with no COM apartment is joined to the
 * multi-threaded apartment and the lookup is tried once more.
 */
#include "winrt.h"

namespace shell::win32::winrt {

HRESULT join_mta() {
    // Looked up at run time: MinGW's headers do not declare it.
    using Increment = HRESULT(WINAPI*)(void** cookie);
    HMODULE ole = GetModuleHandleW(L"ole32.dll");
    // GetModuleHandleW adds no reference, so LoadLibraryW is only the fallback when ole32 is not
    // loaded yet. The module is never freed, which keeps the function pointer valid.
    if (!ole) ole = LoadLibraryW(L"ole32.dll");
    auto increment =
        ole ? reinterpret_cast<Increment>(reinterpret_cast<void*>(GetProcAddress(ole, "CoIncrementMTAUsage")))
            : nullptr;
    if (!increment) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    void* cookie = nullptr;
    // The cookie is dropped, so the matching decrement can never be made.
    return increment(&cookie);
}

HRESULT activation_factory(const wchar_t* class_name, REFIID iid, void** out, GetFactory get, JoinApartment join) {
    HRESULT hr = S_OK;
    HString name = HString::make(class_name, hr);
    if (FAILED(hr)) return hr;
    hr = get(name.get(), iid, out);
    // Only CO_E_NOTINITIALIZED triggers the retry, and only after a successful join. Any other
    // failure, or a failed join, returns the first result unchanged.
    if (hr == CO_E_NOTINITIALIZED && SUCCEEDED(join())) hr = get(name.get(), iid, out);
    return hr;
}

}  // namespace shell::win32::winrt
