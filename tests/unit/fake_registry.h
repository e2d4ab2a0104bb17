// An in-memory registry for the start-at-login decisions: keys, values, the
// access each key was opened with, and a failure injected at any step.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/services/autostart.h"

namespace fake {

namespace reg = tavolin::services::reg;

class Registry : public reg::RegistryPort {
public:
    using Path = std::pair<reg::Root, std::string>;

    uint32_t create_key(reg::Root root, const std::string& path, uint32_t access, std::unique_ptr<reg::Key>& out) override;
    uint32_t open_key(reg::Root root, const std::string& path, uint32_t access, std::unique_ptr<reg::Key>& out) override;

    // Makes the step fail with error: op is "create", "open", "query", "set"
    // or "delete"; path is the key path the step works on; access, when not
    // 0, limits an "open" or "create" fault to that access mask.
    void fail(std::string op, reg::Root root, std::string path, uint32_t error, uint32_t access = 0) {
        faults_.push_back({std::move(op), root, std::move(path), error, access});
    }
    bool has_key(reg::Root root, const std::string& path) const { return keys.count({root, path}) > 0; }
    const reg::Value* value(reg::Root root, const std::string& path, const std::string& name) const;
    void put(reg::Root root, const std::string& path, const std::string& name, reg::Value v) { keys[{root, path}][name] = std::move(v); }

    std::map<Path, std::map<std::string, reg::Value>> keys;
    // Every call as "op HKLM|HKCU <Run|Approved> [mask|name]", in order.
    std::vector<std::string> calls;

private:
    friend class RegistryKey;
    struct Fault {
        std::string op;
        reg::Root root;
        std::string path;
        uint32_t error;
        uint32_t access;
    };
    uint32_t fault(const std::string& op, reg::Root root, const std::string& path, uint32_t access = 0) const;
    void log(const std::string& op, reg::Root root, const std::string& path, const std::string& detail);
    std::vector<Fault> faults_;
};

}  // namespace fake
