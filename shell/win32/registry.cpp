// The registry port on the Windows registry: six Reg* calls, wide strings.
#include <windows.h>

#include "shell/utf.h"
#include "shell/win32/handle.h"
#include "src/services/autostart.h"

namespace tavolin::services::reg {
namespace {

using shell::to_wide;

// Root::Machine maps to HKEY_LOCAL_MACHINE; any other Root value goes to HKEY_CURRENT_USER.
HKEY root_key(Root root) { return root == Root::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Adapts one open HKEY to reg::Key; each call hands back the Win32 status as uint32_t,
// ERROR_SUCCESS when it worked.
class RegistryKey : public reg::Key {
public:
    explicit RegistryKey(HKEY key) : key_(key) {}

    uint32_t query(const std::string& name, Value& out) override {
        std::wstring wide = to_wide(name);
        // Type and size first, then the data; a value that grows in between
        // is read again at its new size.
        for (;;) {
            DWORD type = 0, size = 0;
            LSTATUS e = RegQueryValueExW(key_.get(), wide.c_str(), nullptr, &type, nullptr, &size);
            if (e != ERROR_SUCCESS) return uint32_t(e);
            std::vector<uint8_t> data(size);
            DWORD got = size;
            // A zero-length value gives an empty buffer, so no data pointer is passed and the call
            // still succeeds with got left at zero.
            e = RegQueryValueExW(key_.get(), wide.c_str(), nullptr, &type, size ? data.data() : nullptr, &got);
            // ERROR_MORE_DATA means the value grew since its size was read, so the loop asks for
            // the size again.
            if (e == ERROR_MORE_DATA) continue;
            if (e != ERROR_SUCCESS) return uint32_t(e);
            // got may be smaller than the first size, so the buffer is trimmed to the bytes
            // actually written.
            data.resize(got);
            out = Value{type, std::move(data)};
            return ERROR_SUCCESS;
        }
    }

    // The bytes are stored as given; type alone tells the registry how to read them back.
    uint32_t set(const std::string& name, uint32_t type, const std::vector<uint8_t>& data) override {
        return uint32_t(RegSetValueExW(key_.get(), to_wide(name).c_str(), 0, type, data.data(), DWORD(data.size())));
    }

    uint32_t remove(const std::string& name) override {
        return uint32_t(RegDeleteValueW(key_.get(), to_wide(name).c_str()));
    }

private:
    shell::win32::Key key_;
};

class Registry : public RegistryPort {
public:
    uint32_t create_key(Root root, const std::string& path, uint32_t access, std::unique_ptr<reg::Key>& out) override {
        HKEY key = nullptr;
        LSTATUS e = RegCreateKeyExW(root_key(root), to_wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    access, nullptr, &key, nullptr);
        // out changes only on success, so a failing call leaves whatever it held before.
        if (e == ERROR_SUCCESS) out = std::make_unique<RegistryKey>(key);
        return uint32_t(e);
    }

    uint32_t open_key(Root root, const std::string& path, uint32_t access, std::unique_ptr<reg::Key>& out) override {
        HKEY key = nullptr;
        LSTATUS e = RegOpenKeyExW(root_key(root), to_wide(path).c_str(), 0, access, &key);
        if (e == ERROR_SUCCESS) out = std::make_unique<RegistryKey>(key);
        return uint32_t(e);
    }
};

}  // namespace

// Each call makes a new Registry with no state; open keys live on in the reg::Key objects it hands
// out.
std::unique_ptr<RegistryPort> make_registry_port() { return std::make_unique<Registry>(); }

}  // namespace tavolin::services::reg
