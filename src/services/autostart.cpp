// Start at login: the registry decisions and the service the program registers.
#include "autostart.h"

#include <algorithm>
#include <cstdio>

#include "services.h"
#include "shell/platform.h"
#include "shell/utf.h"

namespace tavolin::services {
namespace reg {
namespace {

// Formats the low 32 bits as eight upper-case hex digits: -2147024891 gives "0x80070005". The
// buffer holds those ten characters and the NUL.
std::string hex(int64_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(uint32_t(code)));
    return text;
}

// Builds the error callers see: the message with the code in hex appended, such as "cannot open
// the Run key (0x80070005)", and the numeric code kept beside it.
shell::Error failure(const std::string& what, int64_t code) {
    return shell::Error{what + " (" + hex(code) + ")", code};
}

// The steps below stop at the first Win32 error and hand it up unchanged, so
// enable and disable can tell access denied from everything else.
uint32_t write_under(RegistryPort& registry, Root root, const LoginRecord& record) {
    std::unique_ptr<Key> key;
    if (uint32_t e = registry.create_key(root, kRunPath, kReadWrite, key)) return e;
    uint32_t e = key->set(record.name, kSz, sz_bytes(start_command(record)));
    // The Run key is closed before its error is checked and before the approved key is opened, so
    // at most one key is held at a time.
    key.reset();
    if (e) return e;

    // Windows creates this key when the user first touches the startup list;
    // writing here clears an earlier "turned off" mark, creating it would not
    // be ours to do.
    std::unique_ptr<Key> approved;
    e = registry.open_key(root, kApprovedPath, kWrite, approved);
    // A missing approved key still counts as success: only the Run value is written.
    if (e == kFileNotFound) return kOk;
    if (e) return e;
    return approved->set(record.name, kBinary, approved_bytes());
}

// A missing key and a missing value both count as already removed, so disabling twice succeeds.
uint32_t remove_under(RegistryPort& registry, Root root, const std::string& name) {
    std::unique_ptr<Key> key;
    uint32_t e = registry.open_key(root, kRunPath, kWrite, key);
    if (e == kFileNotFound) return kOk;
    if (e) return e;
    e = key->remove(name);
    return e == kFileNotFound ? kOk : e;
}

// Answers whether the named Run value exists under one root. Absence is false; an unreadable key,
// a non-string type or text that is not valid UTF-16 is an error, not false.
shell::Result<bool> run_value_present(RegistryPort& registry, Root root, const std::string& name) {
    std::unique_ptr<Key> key;
    uint32_t e = registry.open_key(root, kRunPath, kRead, key);
    if (e == kFileNotFound) return false;
    if (e) return failure("cannot open the Run key", hresult(e));
    Value value;
    e = key->query(name, value);
    if (e == kFileNotFound) return false;
    if (e) return failure("cannot read the Run value", hresult(e));
    if (value.type != kSz && value.type != kExpandSz)
        return failure("the Run value is not a string", kInvalidData);

    std::u16string text;
    // Reads the data as little-endian UTF-16 pairs. An odd last byte is dropped, and trailing NULs
    // are stripped before validation.
    for (size_t i = 0; i + 1 < value.data.size(); i += 2)
        text.push_back(char16_t(value.data[i] | (value.data[i + 1] << 8)));
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    // Only presence and well-formed text are checked; the command it holds is never compared with
    // start_command.
    if (!shell::is_valid_utf16(text)) return failure("the Run value is not valid UTF-16", kNoUnicodeTranslation);
    return true;
}

shell::Result<bool> approved(RegistryPort& registry, Root root, const std::string& name) {
    std::unique_ptr<Key> key;
    uint32_t e = registry.open_key(root, kApprovedPath, kRead, key);
    // No approved key, or no value for this name, means nothing turned the entry off, so both
    // count as approved.
    if (e == kFileNotFound) return true;
    if (e) return failure("cannot open the Startup-approved key", hresult(e));
    Value value;
    e = key->query(name, value);
    if (e == kFileNotFound) return true;
    if (e) return failure("cannot read the Startup-approved value", hresult(e));
    // Data shorter than eight bytes counts as approved. Longer data is approved only when its last
    // eight bytes are all zero, which the twelve bytes of approved_bytes() satisfy.
    if (value.data.size() < 8) return true;
    return std::all_of(value.data.end() - 8, value.data.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

int64_t hresult(uint32_t e) {
    // Zero stays zero, and values with the top bit set pass through as they are. Others keep their
    // low 16 bits under 0x80070000, so 5 (access denied) becomes 0x80070005.
    if (int32_t(e) <= 0) return int32_t(e);
    return int32_t((e & 0xFFFF) | 0x80070000u);
}

std::string start_command(const LoginRecord& record) {
    // Only the executable is quoted. Each argument is appended after a space exactly as given,
    // giving "C:\x\t.exe" --hidden for one argument.
    std::string command = "\"" + record.executable + "\"";
    for (const auto& arg : record.args) command += " " + arg;
    return command;
}

std::vector<uint8_t> sz_bytes(std::string_view text) {
    std::u16string wide = shell::utf8_to_utf16(text);
    std::vector<uint8_t> bytes;
    // Each UTF-16 unit takes two bytes, low byte first, plus two bytes for the NUL: "ab" gives 61
    // 00 62 00 00 00.
    bytes.reserve((wide.size() + 1) * 2);
    for (char16_t c : wide) {
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

std::vector<uint8_t> approved_bytes() {
    std::vector<uint8_t> bytes(12, 0);
    bytes[0] = 0x02;
    return bytes;
}

shell::Status enable(RegistryPort& registry, const LoginRecord& record) {
    uint32_t e = write_under(registry, Root::Machine, record);
    // A standard user cannot write the machine's keys; the user's own will do.
    if (e == kAccessDenied) e = write_under(registry, Root::User, record);
    // When the machine fails for another reason, or the user fallback fails too, the error of the
    // last attempt is the one returned.
    if (e) return failure("cannot register start at login", hresult(e));
    return {};
}

shell::Status disable(RegistryPort& registry, const std::string& name) {
    uint32_t e = remove_under(registry, Root::Machine, name);
    // Any machine error other than access denied stops here, before the user's value is touched.
    if (e && e != kAccessDenied) return failure("cannot remove the machine's start-at-login value", hresult(e));
    e = remove_under(registry, Root::User, name);
    if (e) return failure("cannot remove the user's start-at-login value", hresult(e));
    return {};
}

shell::Result<bool> is_enabled(RegistryPort& registry, const std::string& name) {
    // The Run value is looked for under the machine first, then under the user. A read error at
    // either root is returned rather than treated as absent.
    auto present = run_value_present(registry, Root::Machine, name);
    if (!present) return present.error();
    if (!present.value()) {
        present = run_value_present(registry, Root::User, name);
        if (!present) return present.error();
        if (!present.value()) return false;
    }
    // Approval is checked under both roots, whichever root holds the Run value. A turned-off mark
    // or an error under the machine decides before the user's is read.
    auto machine = approved(registry, Root::Machine, name);
    if (!machine || !machine.value()) return machine;
    return approved(registry, Root::User, name);
}

}  // namespace reg

namespace {

class StartAtLogin : public Autostart {
public:
    explicit StartAtLogin(std::vector<std::string> args) : args_(std::move(args)) {}

    // Must succeed before enable, disable or is_enabled do anything; until then each of them
    // returns the "not initialised" error from usable().
    shell::Status init(shell::AppHandle& app) override {
        auto exe = shell::executable_path();
        if (!exe) return exe.error();
        // The record is fixed here from the package name, the running executable and the launch
        // arguments given to the factory.
        record_ = LoginRecord{app.context().package.name, exe.value(), args_};
#ifdef _WIN32
        registry_ = reg::make_registry_port();
#else
        // The autostart folder sits beside the roaming folder's equivalent,
        // $XDG_CONFIG_HOME; an unresolved home fails each call, not the start.
        auto config = app.backend().known_folder(shell::Folder::Roaming);
        if (config) folder_ = config.value() / "autostart";
        else folder_error_ = config.error();
#endif
        ready_ = true;
        return {};
    }

    shell::Status enable() override {
        if (auto st = usable(); !st) return st;
#ifdef _WIN32
        return reg::enable(*registry_, record_);
#else
        return xdg::enable(folder_, record_);
#endif
    }

    shell::Status disable() override {
        if (auto st = usable(); !st) return st;
#ifdef _WIN32
        return reg::disable(*registry_, record_.name);
#else
        return xdg::disable(folder_, record_.name);
#endif
    }

    shell::Result<bool> is_enabled() override {
        if (auto st = usable(); !st) return st.error();
#ifdef _WIN32
        return reg::is_enabled(*registry_, record_.name);
#else
        return xdg::is_enabled(folder_, record_.name);
#endif
    }

private:
    // Gate for every public call. On Linux an empty folder_ means init could not resolve it, and
    // the stored error is returned instead.
    shell::Status usable() const {
        if (!ready_) return shell::Error{"start at login is not initialised"};
#ifndef _WIN32
        if (folder_.empty()) return folder_error_;
#endif
        return {};
    }

    std::vector<std::string> args_;
    LoginRecord record_;
    bool ready_ = false;
#ifdef _WIN32
    std::unique_ptr<reg::RegistryPort> registry_;
#else
    shell::Path folder_;
    shell::Error folder_error_;
#endif
};

}  // namespace

// The returned service does nothing useful until init has been called on it with the app.
std::unique_ptr<Autostart> autostart(std::vector<std::string> launch_args) {
    return std::make_unique<StartAtLogin>(std::move(launch_args));
}

}  // namespace tavolin::services
