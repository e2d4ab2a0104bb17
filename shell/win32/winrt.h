// Reaching Windows Runtime classes from any thread.
#pragma once

#include "winrt_abi.h"

namespace shell::win32::winrt {

// Joins the calling thread to the multi-threaded apartment
// (CoIncrementMTAUsage). The usage is kept for the life of the process: a
// toast's events may arrive long after the call that showed it.
HRESULT join_mta();

using GetFactory = HRESULT(WINAPI*)(HSTRING class_name, REFIID iid, void** factory);
using JoinApartment = HRESULT (*)();

// RoGetActivationFactory for class_name. A thread that has no apartment yet
// (CO_E_NOTINITIALIZED) joins the multi-threaded one and asks once more.
HRESULT activation_factory(const wchar_t* class_name, REFIID iid, void** out, GetFactory get = RoGetActivationFactory,
                           JoinApartment join = join_mta);

}  // namespace shell::win32::winrt
