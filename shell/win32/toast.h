// The Windows toast presenter's document and outcome steps, open to tests:
// Wine has no XmlDocument to build into and no toasts to raise events.
#pragma once

#include "src/services/toast.h"
#include "winrt_abi.h"

namespace shell::win32 {

// Appends node, with its attributes, its text (as a text node) and its
// children, to parent; elements and text come from doc. Never parses markup.
HRESULT append_xml(winrt::IXmlDocument* doc, winrt::IXmlNode* parent, const tavolin::services::XmlNode& node);

}  // namespace shell::win32

namespace tavolin::services {

// Joins toast's Activated, Dismissed and Failed events to receiver, which
// hears the first of them; the watch returned holds the toast and the
// receiver, and the toast's handlers reach them only through it.
shell::Result<std::unique_ptr<ToastWatch>> watch_toast(shell::win32::winrt::IToastNotification* toast,
                                                       OutcomeReceiver receiver);

}  // namespace tavolin::services
