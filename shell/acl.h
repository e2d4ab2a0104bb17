// Which page may run which command.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class UrlPattern;
}

namespace shell::acl {

struct CallContext {
    bool remote = false;
    // Remote only: the parsed pattern and the text it was parsed from.
    std::shared_ptr<const UrlPattern> pattern;
    std::string pattern_source;
};

struct GrantEntry {
    CallContext context;
    std::vector<std::string> windows;   // glob patterns over window labels
    std::vector<std::string> webviews;  // glob patterns over web-view labels
    std::optional<std::string> scope;
};

struct CommandAccessTable {
    std::map<std::string, std::vector<GrantEntry>> allowed;
    std::map<std::string, std::vector<GrantEntry>> denied;
};

}  // namespace shell::acl
