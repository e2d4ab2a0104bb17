// The Windows toast presenter's document step, open to tests: Wine has no
// XmlDocument to build into.
#pragma once

#include "src/services/toast.h"
#include "winrt_abi.h"

namespace shell::win32 {

// Appends node, with its attributes, its text (as a text node) and its
// children, to parent; elements and text come from doc. Never parses markup.
HRESULT append_xml(winrt::IXmlDocument* doc, winrt::IXmlNode* parent, const tavolin::services::XmlNode& node);

}  // namespace shell::win32
