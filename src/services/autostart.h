// Start at login: the decisions about the Windows Run and Startup-approved
// values, written once over a small registry port, and the same contract as
// an XDG autostart entry for the Linux port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/path.h"
#include "shell/result.h"

namespace tavolin::services {

// What gets registered, fixed when the service starts.
struct LoginRecord {
    std::string name;        // the value name / entry name ("Tavolin")
    std::string executable;  // full path of the running executable, UTF-8
    std::vector<std::string> args;
};

// ---- Windows registry -------------------------------------------------------

namespace reg {

enum class Root { Machine, User };

// Win32 error codes the decisions look at.
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kAccessDenied = 5;

inline constexpr uint32_t kSz = 1;        // REG_SZ
inline constexpr uint32_t kExpandSz = 2;  // REG_EXPAND_SZ
inline constexpr uint32_t kBinary = 3;    // REG_BINARY
inline constexpr uint32_t kDword = 4;     // REG_DWORD

inline constexpr uint32_t kReadWrite = 0x2001F;  // KEY_READ | KEY_WRITE
inline constexpr uint32_t kWrite = 0x20006;      // KEY_WRITE
inline constexpr uint32_t kRead = 0x20019;       // KEY_READ

inline constexpr const char* kRunPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kApprovedPath =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

struct Value {
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// An open key; closing it is the destructor's job. Every call answers with a
// Win32 error code, 0 for success.
class Key {
public:
    virtual ~Key() = default;
    virtual uint32_t query(const std::string& name, Value& out) = 0;
    virtual uint32_t set(const std::string& name, uint32_t type, const std::vector<uint8_t>& data) = 0;
    virtual uint32_t remove(const std::string& name) = 0;
};

class RegistryPort {
public:
    virtual ~RegistryPort() = default;
    // Opens the key, creating it (and its parents) when missing.
    virtual uint32_t create_key(Root root, const std::string& path, uint32_t access, std::unique_ptr<Key>& out) = 0;
    // Opens an existing key.
    virtual uint32_t open_key(Root root, const std::string& path, uint32_t access, std::unique_ptr<Key>& out) = 0;
};

// Defined once per backend that has a registry, and by the unit tests.
std::unique_ptr<RegistryPort> make_registry_port();

// A Win32 error code as the HRESULT the callers see.
int64_t hresult(uint32_t win32_error);
inline constexpr int64_t kNoUnicodeTranslation = int32_t(0x80070459);
inline constexpr int64_t kInvalidData = int32_t(0x8007000D);

// The Run value's data: the quoted executable path, a space, the arguments.
std::string start_command(const LoginRecord& record);
// UTF-16LE with its terminating NUL, as REG_SZ data.
std::vector<uint8_t> sz_bytes(std::string_view text);
// 0x02 and eleven zero bytes: "approved" in the Startup-approved list.
std::vector<uint8_t> approved_bytes();

// Machine-first: HKLM, and HKCU only when HKLM denies access at any step.
shell::Status enable(RegistryPort& registry, const LoginRecord& record);
// Both roots, the machine first; access denied on the machine is tolerated.
shell::Status disable(RegistryPort& registry, const std::string& name);
shell::Result<bool> is_enabled(RegistryPort& registry, const std::string& name);

}  // namespace reg

// ---- XDG autostart entry ----------------------------------------------------

namespace xdg {

// One argument as the Exec key of a desktop entry needs it: quoted where it
// has reserved characters, "%" doubled, and escaped for a string value.
std::string exec_argument(std::string_view arg);
// The whole entry file.
std::string entry_text(const LoginRecord& record);

// folder is the autostart folder ($XDG_CONFIG_HOME/autostart); the entry is
// folder/<name>.desktop, written through a temporary file and a rename.
shell::Status enable(const shell::Path& folder, const LoginRecord& record);
shell::Status disable(const shell::Path& folder, const std::string& name);
// Present and not turned off (Hidden=true, X-GNOME-Autostart-enabled=false).
shell::Result<bool> is_enabled(const shell::Path& folder, const std::string& name);

}  // namespace xdg

}  // namespace tavolin::services
