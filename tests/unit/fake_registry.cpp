#include "fake_registry.h"

#include <cstdio>

namespace fake {

namespace {

constexpr uint32_t kQueryValue = 0x0001;  // KEY_QUERY_VALUE
constexpr uint32_t kSetValue = 0x0002;    // KEY_SET_VALUE

std::string short_path(const std::string& path) {
    if (path == reg::kRunPath) return "Run";
    if (path == reg::kApprovedPath) return "Approved";
    return path;
}

std::string mask(uint32_t access) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(access));
    return text;
}

}  // namespace

// A key handed out by the fake; it checks the access it was opened with the
// way Windows does.
class RegistryKey : public reg::Key {
public:
    RegistryKey(Registry& registry, reg::Root root, std::string path, uint32_t access)
        : registry_(registry), root_(root), path_(std::move(path)), access_(access) {}

    uint32_t query(const std::string& name, reg::Value& out) override {
        registry_.log("query", root_, path_, name);
        if (uint32_t e = registry_.fault("query", root_, path_)) return e;
        if (!(access_ & kQueryValue)) return reg::kAccessDenied;
        auto& values = registry_.keys[{root_, path_}];
        auto it = values.find(name);
        if (it == values.end()) return reg::kFileNotFound;
        out = it->second;
        return reg::kOk;
    }

    uint32_t set(const std::string& name, uint32_t type, const std::vector<uint8_t>& data) override {
        registry_.log("set", root_, path_, name);
        if (uint32_t e = registry_.fault("set", root_, path_)) return e;
        if (!(access_ & kSetValue)) return reg::kAccessDenied;
        registry_.keys[{root_, path_}][name] = reg::Value{type, data};
        return reg::kOk;
    }

    uint32_t remove(const std::string& name) override {
        registry_.log("delete", root_, path_, name);
        if (uint32_t e = registry_.fault("delete", root_, path_)) return e;
        if (!(access_ & kSetValue)) return reg::kAccessDenied;
        auto& values = registry_.keys[{root_, path_}];
        return values.erase(name) ? reg::kOk : reg::kFileNotFound;
    }

private:
    Registry& registry_;
    reg::Root root_;
    std::string path_;
    uint32_t access_;
};

uint32_t Registry::create_key(reg::Root root, const std::string& path, uint32_t access, std::unique_ptr<reg::Key>& out) {
    log("create", root, path, mask(access));
    if (uint32_t e = fault("create", root, path, access)) return e;
    keys[{root, path}];
    out = std::make_unique<RegistryKey>(*this, root, path, access);
    return reg::kOk;
}

uint32_t Registry::open_key(reg::Root root, const std::string& path, uint32_t access, std::unique_ptr<reg::Key>& out) {
    log("open", root, path, mask(access));
    if (uint32_t e = fault("open", root, path, access)) return e;
    if (!keys.count({root, path})) return reg::kFileNotFound;
    out = std::make_unique<RegistryKey>(*this, root, path, access);
    return reg::kOk;
}

const reg::Value* Registry::value(reg::Root root, const std::string& path, const std::string& name) const {
    auto key = keys.find({root, path});
    if (key == keys.end()) return nullptr;
    auto it = key->second.find(name);
    return it == key->second.end() ? nullptr : &it->second;
}

uint32_t Registry::fault(const std::string& op, reg::Root root, const std::string& path, uint32_t access) const {
    for (const auto& f : faults_)
        if (f.op == op && f.root == root && f.path == path && (f.access == 0 || f.access == access)) return f.error;
    return reg::kOk;
}

void Registry::log(const std::string& op, reg::Root root, const std::string& path, const std::string& detail) {
    calls.push_back(op + (root == reg::Root::Machine ? " HKLM " : " HKCU ") + short_path(path) + " " + detail);
}

}  // namespace fake

namespace tavolin::services::reg {
// The program's own start-at-login service sees an empty registry.
std::unique_ptr<RegistryPort> make_registry_port() { return std::make_unique<fake::Registry>(); }
}  // namespace tavolin::services::reg
