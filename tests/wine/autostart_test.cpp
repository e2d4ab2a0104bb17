// Start at login against the real (Wine) registry: the Run value under the
// machine's root, the fall-back to the user's root, the Startup-approved
// value only where its key exists, and the values is-enabled refuses.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "shell/utf.h"
#include "src/services/autostart.h"
#include "src/services/services.h"
#include "tests/support/bare_app.h"

namespace {

namespace reg = tavolin::services::reg;
using reg::Root;
using tavolin::services::LoginRecord;

// The per-user Run key; every test reads, writes and cleans its value under both
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER with this same path.
const std::wstring kRun = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kApprovedParent = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved";
// Only the user root's copy of this key is looked at. SetUp records whether it and its parent
// exist, so TearDown deletes only keys that a test created.
const std::wstring kApproved = kApprovedParent + L"\\Run";

// A value name of this test run only, so a prefix can be shared.
std::string test_name() { return "TavolinTest-" + std::to_string(GetCurrentProcessId()); }

// Result of a direct registry read. status stays ERROR_FILE_NOT_FOUND, with type 0 and no data,
// until read_value fills it.
struct Raw {
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    DWORD type = 0;
    std::vector<uint8_t> data;
};

// Reads a value with plain Reg* calls, independent of the adapter.
Raw read_value(HKEY root, const std::wstring& path, const std::string& name) {
    Raw r;
    HKEY key;
    // If the key cannot be opened, the open's error is returned as the status, and type and data
    // stay empty.
    r.status = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key);
    if (r.status != ERROR_SUCCESS) return r;
    DWORD size = 0;
    std::wstring wname = shell::to_wide(name);
    // The first query passes no buffer and only learns the size in bytes. The vector is sized to
    // it, and the second query reads the bytes into it.
    r.status = RegQueryValueExW(key, wname.c_str(), nullptr, &r.type, nullptr, &size);
    if (r.status == ERROR_SUCCESS) {
        r.data.resize(size);
        r.status = RegQueryValueExW(key, wname.c_str(), nullptr, &r.type, r.data.data(), &size);
    }
    RegCloseKey(key);
    return r;
}

// Creates the key if it is missing; the approval test uses this to make the Startup-approved key.
// The ASSERT only returns from this helper, so the calling test goes on after a failure.
void write_value(HKEY root, const std::wstring& path, const std::string& name, DWORD type, const std::vector<uint8_t>& data) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, shell::to_wide(name).c_str(), 0, type, data.data(), DWORD(data.size())), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Does nothing if the key cannot be opened for writing. TearDown can therefore sweep both roots
// and both keys whether or not a test touched them.
void delete_value(HKEY root, const std::wstring& path, const std::string& name) {
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, shell::to_wide(name).c_str());
    RegCloseKey(key);
}

// Opened for reading only, so a root that refuses writes still reports its keys.
bool key_exists(HKEY root, const std::wstring& path) {
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// REG_SZ layout: the UTF-16 units plus the terminating NUL. For example, L"ab" gives (2 + 1) * 2 =
// 6 bytes. The tests compare registry data to this byte for byte.
std::vector<uint8_t> sz(const std::wstring& text) {
    auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
    return std::vector<uint8_t>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
}

// Machine-denied: the real registry, except that the machine's root refuses
// to be written, as it does for a standard user.
class StandardUser : public reg::RegistryPort {
public:
    // Any key creation under the machine root is refused, so enable has to fall back to the user
    // root.
    uint32_t create_key(Root root, const std::string& path, uint32_t access, std::unique_ptr<reg::Key>& out) override {
        if (root == Root::Machine) return reg::kAccessDenied;
        return real_->create_key(root, path, access, out);
    }
    uint32_t open_key(Root root, const std::string& path, uint32_t access, std::unique_ptr<reg::Key>& out) override {
        // Read access to the machine root still works, so is_enabled keeps seeing values another
        // account wrote there (see MachineValueOutlivesAStandardUsersDisable).
        if (root == Root::Machine && access != reg::kRead) return reg::kAccessDenied;
        return real_->open_key(root, path, access, out);
    }

private:
    // Every call not refused is forwarded to the real port, so the writes land in the real
    // registry.
    std::unique_ptr<reg::RegistryPort> real_ = reg::make_registry_port();
};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Recorded before the test runs, because the approval test may create these keys itself.
        user_had_approved_ = key_exists(HKEY_CURRENT_USER, kApproved);
        user_had_approved_parent_ = key_exists(HKEY_CURRENT_USER, kApprovedParent);
    }
    void TearDown() override {
        // Removes the test's value from both roots and both keys, whichever ones the test wrote.
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            delete_value(root, kRun, name_);
            delete_value(root, kApproved, name_);
        }
        // The child key is deleted before its parent, because RegDeleteKeyW does not remove a key
        // that still has subkeys.
        if (!user_had_approved_) RegDeleteKeyW(HKEY_CURRENT_USER, kApproved.c_str());
        if (!user_had_approved_parent_) RegDeleteKeyW(HKEY_CURRENT_USER, kApprovedParent.c_str());
    }

    std::string name_ = test_name();
    // The path is UTF-8 with non-ASCII letters; command_ is the UTF-16 text the Run value is
    // expected to hold for it.
    LoginRecord record_{name_, "C:\\Program Files\\Tavolin \xC3\xA9t\xC3\xA9\\tavolin.exe", {"--hidden"}};
    // Quoted executable path, then the arguments, each after one space.
    std::wstring command_ = L"\"C:\\Program Files\\Tavolin \u00E9t\u00E9\\tavolin.exe\" --hidden";
    bool user_had_approved_ = false, user_had_approved_parent_ = false;
};

TEST_F(RegistryTest, EnableWithMachineAccessWritesTheMachineRunValue) {
    // The unrestricted port: in this registry the machine root accepts writes, so enable is
    // expected to choose it.
    auto registry = reg::make_registry_port();
    ASSERT_TRUE(reg::enable(*registry, record_).ok());
    Raw machine = read_value(HKEY_LOCAL_MACHINE, kRun, name_);
    ASSERT_EQ(machine.status, ERROR_SUCCESS);
    EXPECT_EQ(machine.type, DWORD(REG_SZ));
    EXPECT_EQ(machine.data, sz(command_));
    // Nothing may go to the user root once the machine root accepted the value.
    EXPECT_EQ(read_value(HKEY_CURRENT_USER, kRun, name_).status, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(reg::is_enabled(*registry, name_).value());

    ASSERT_TRUE(reg::disable(*registry, name_).ok());
    EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, kRun, name_).status, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(reg::is_enabled(*registry, name_).value());
    // A second disable finds no value and still reports success.
    EXPECT_TRUE(reg::disable(*registry, name_).ok());  // nothing left to remove
}

TEST_F(RegistryTest, StandardUserGetsTheUserValueAndApprovalOnlyWhereTheKeyExists) {
    StandardUser registry;
    ASSERT_TRUE(reg::enable(registry, record_).ok());
    EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, kRun, name_).status, ERROR_FILE_NOT_FOUND);
    Raw user = read_value(HKEY_CURRENT_USER, kRun, name_);
    ASSERT_EQ(user.status, ERROR_SUCCESS);
    EXPECT_EQ(user.type, DWORD(REG_SZ));
    EXPECT_EQ(user.data, sz(command_));
    // This only applies if the key was absent before the test; enable must not create it.
    if (!user_had_approved_) {
        EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kApproved));
    }

    // The user turned the entry off in the startup list: not enabled, until
    // enable runs again and clears the mark.
    write_value(HKEY_CURRENT_USER, kApproved, name_, REG_BINARY, {3, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 1, 2, 3, 4});
    EXPECT_FALSE(reg::is_enabled(registry, name_).value());
    ASSERT_TRUE(reg::enable(registry, record_).ok());
    Raw approved = read_value(HKEY_CURRENT_USER, kApproved, name_);
    ASSERT_EQ(approved.status, ERROR_SUCCESS);
    EXPECT_EQ(approved.type, DWORD(REG_BINARY));
    // The second enable overwrites the mark with exactly these twelve bytes.
    EXPECT_EQ(approved.data, (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(reg::is_enabled(registry, name_).value());

    ASSERT_TRUE(reg::disable(registry, name_).ok());
    EXPECT_EQ(read_value(HKEY_CURRENT_USER, kRun, name_).status, ERROR_FILE_NOT_FOUND);
    // Disable leaves the Startup-approved value alone.
    EXPECT_EQ(read_value(HKEY_CURRENT_USER, kApproved, name_).status, ERROR_SUCCESS);
}

TEST_F(RegistryTest, MachineValueOutlivesAStandardUsersDisable) {
    // A machine value this user cannot delete, with a command that differs from the record's.
    write_value(HKEY_LOCAL_MACHINE, kRun, name_, REG_SZ, sz(L"\"C:\\elsewhere.exe\""));
    StandardUser registry;
    ASSERT_TRUE(reg::enable(registry, record_).ok());
    ASSERT_TRUE(reg::disable(registry, name_).ok());
    EXPECT_EQ(read_value(HKEY_CURRENT_USER, kRun, name_).status, ERROR_FILE_NOT_FOUND);
    // The user value is gone, yet the machine value alone keeps is_enabled true.
    EXPECT_TRUE(reg::is_enabled(registry, name_).value());
}

TEST_F(RegistryTest, IsEnabledRefusesValuesThatAreNotText) {
    auto registry = reg::make_registry_port();
    // A number where text is expected is refused with kInvalidData, not read as enabled.
    write_value(HKEY_CURRENT_USER, kRun, name_, REG_DWORD, {1, 0, 0, 0});
    auto number = reg::is_enabled(*registry, name_);
    ASSERT_FALSE(number.ok());
    EXPECT_EQ(number.error().code, reg::kInvalidData);

    // REG_SZ bytes that the adapter cannot convert to text are refused with kNoUnicodeTranslation.
    write_value(HKEY_CURRENT_USER, kRun, name_, REG_SZ, {'a', 0, 0x00, 0xDC, 0, 0});
    auto broken = reg::is_enabled(*registry, name_);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().code, reg::kNoUnicodeTranslation);

    // REG_EXPAND_SZ is accepted as text; the value is enabled.
    write_value(HKEY_CURRENT_USER, kRun, name_, REG_EXPAND_SZ, sz(L"%SystemRoot%\\x.exe"));
    EXPECT_TRUE(reg::is_enabled(*registry, name_).value());
}

TEST_F(RegistryTest, TheServiceRegistersThisExecutableWithHiddenStart) {
    auto service = tavolin::services::autostart({"--hidden"});
    // Kept before the move; the builder and the built app own the service after this, so app must
    // stay alive while login is used.
    auto* login = service.get();
    shell::Builder builder;
    builder.add_service(std::move(service));
    // The context carries name_, so the service writes under this run's value name and TearDown
    // can find it.
    auto app = builder.build(bare::context("com.tavolin.test", name_), std::make_unique<bare::Backend>());
    ASSERT_TRUE(app.ok()) << app.error().message;

    ASSERT_TRUE(login->enable().ok());
    wchar_t exe[MAX_PATH];
    // The test process's own executable, which the service is expected to register.
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    ASSERT_GT(n, 0u);
    Raw value = read_value(HKEY_LOCAL_MACHINE, kRun, name_);
    ASSERT_EQ(value.status, ERROR_SUCCESS);
    // The service quotes its executable path and appends the "--hidden" it was built with.
    EXPECT_EQ(value.data, sz(L"\"" + std::wstring(exe, n) + L"\" --hidden"));
    EXPECT_TRUE(login->is_enabled().value());
    ASSERT_TRUE(login->disable().ok());
    EXPECT_FALSE(login->is_enabled().value());
}

}  // namespace
