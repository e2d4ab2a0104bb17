// The application user model ID inside a shell link (.lnk) file's bytes: the
// System.AppUserModel.ID property of the link's property store data block.
//
// Windows' own shell link object reads and writes it through IPropertyStore.
// Some shells (Wine's) accept the property but never store it; for those the
// installer's helper writes the block itself, and the tests read it back here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace installer {

// The ID the link carries; nothing when it carries none; an error when the
// bytes are not a well-formed shell link.
shell::Result<std::optional<std::u16string>> read_link_app_id(const std::vector<uint8_t>& link);

// The link with a property store data block holding only the ID, placed
// before the terminal block. Refuses a link that already has a property store
// (it is Windows' to edit) and an ID Windows would refuse.
shell::Result<std::vector<uint8_t>> add_link_app_id(const std::vector<uint8_t>& link, std::u16string_view id);

}  // namespace installer
