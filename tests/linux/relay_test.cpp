// Single instance on Linux with real processes: this test program starts
// itself again as a later copy, which connects to the relay socket, hands
// over its directory and arguments and ends with 0 before its next service
// starts. Raw frames exercise the receiving side directly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/services/services.h"
#include "src/services/single_instance.h"
#include "tests/support/bare_app.h"

namespace {

namespace fs = std::filesystem;
namespace relay = tavolin::services::relay;
using namespace std::string_literals;

constexpr const char* kLaterCopy = "--relay-later-copy";
constexpr int kWentOn = 3;

class WentOn : public shell::Service {
public:
    std::string_view name() const override { return "went-on"; }
    shell::Status init(shell::AppHandle&) override { _exit(kWentOn); }
};

std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// Started as a later copy (argument 1 the marker, argument 2 the
// identifier): run the real service and nothing else.
[[maybe_unused]] const bool later_copy = [] {
    auto args = own_arguments();
    if (args.size() < 3 || args[1] != kLaterCopy) return false;
    shell::Builder builder;
    builder.add_service(tavolin::services::single_instance([](shell::AppHandle&, std::vector<std::string>, std::string) {}))
        .add_service(std::make_unique<WentOn>());
    auto app = builder.build(bare::context(args[2], "Tavolin"), std::make_unique<bare::Backend>());
    _exit(app.ok() ? 4 : 5);  // neither should happen
}();

// Runs fn's condition against the GLib default context until it holds or
// the time is up.
template <class Done>
bool pump_until(Done done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Starts this program as a later copy in folder, serving the relay until it
// ends; its exit status, or -1.
int run_later_copy(const std::vector<std::string>& args, const fs::path& folder) {
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::string dir = folder.string();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    bool ended = pump_until([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string frame(uint32_t code, const std::string& payload, uint32_t length) {
    std::string f;
    for (uint32_t v : {code, length})
        for (int i = 0; i < 4; ++i) f += char((v >> (8 * i)) & 0xFF);
    return f + payload;
}

class LinuxRelay : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/tavolin-relay-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        runtime_ = templ;
        const char* old = getenv("XDG_RUNTIME_DIR");
        if (old) old_runtime_ = old;
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override {
        if (app_) app_->handle().service("single-instance")->on_exit(app_->handle());
        app_.reset();
        if (old_runtime_) setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(runtime_);
    }

    void start(const std::string& identifier) {
        identifier_ = identifier;
        shell::Builder builder;
        builder.add_service(tavolin::services::single_instance(
            [this](shell::AppHandle&, std::vector<std::string> args, std::string cwd) {
                ++calls_;
                args_ = std::move(args);
                cwd_ = std::move(cwd);
            }));
        auto built = builder.build(bare::context(identifier, "Tavolin"), std::make_unique<bare::Backend>());
        ASSERT_TRUE(built.ok()) << built.error().message;
        app_ = std::move(built.value());
        // As the event loop does once it runs: hand-overs are answered from here on.
        app_->ready();
    }

    fs::path socket_path() const { return runtime_ / (identifier_ + "-siw.sock"); }
    fs::path lock_path(const std::string& identifier) const { return runtime_ / (identifier + "-sim.lock"); }

    // Sends bytes as a peer would; the answer byte, or -1 when the relay
    // closed without one.
    int exchange(const std::string& bytes) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -2;
        }
        EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        shutdown(fd, SHUT_WR);
        int answer = -1;
        pump_until([&] {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return false;
            char c;
            if (recv(fd, &c, 1, 0) == 1) answer = c;
            return true;
        });
        close(fd);
        return answer;
    }

    fs::path runtime_;
    std::optional<std::string> old_runtime_;
    std::string identifier_;
    std::unique_ptr<shell::App> app_;
    int calls_ = 0;
    std::vector<std::string> args_;
    std::string cwd_;
};

TEST_F(LinuxRelay, LaterCopyHandsOverItsDirectoryAndArgumentsAndEndsWithZero) {
    start("com.tavolin.test-handover");
    EXPECT_TRUE(fs::is_socket(socket_path()));
    fs::path folder = runtime_ / "dossier \xC3\xA9t\xC3\xA9";
    fs::create_directories(folder);
    std::vector<std::string> args{"/opt/Tavolin/tavolin", kLaterCopy, identifier_, "a b", "x|y", "",
                                  "\xC3\xBCnic\xC3\xB6" "de\xE2\x9C\x93", "bad\xFF", "--hidden"};
    EXPECT_EQ(run_later_copy(args, folder), 0);
    ASSERT_EQ(calls_, 1);
    EXPECT_EQ(cwd_, folder.string());
    args[7] = "bad\xEF\xBF\xBD";
    EXPECT_EQ(args_, args);
}

TEST_F(LinuxRelay, LaterCopyWithoutARelayGivesUpAndEndsWithZero) {
    start("com.tavolin.test-bystander");
    // Claimed by a copy that never gets as far as its socket.
    int lock = open(lock_path("com.tavolin.test-nosocket").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(run_later_copy({"tavolin", kLaterCopy, "com.tavolin.test-nosocket"}, runtime_), 0);
    EXPECT_EQ(calls_, 0);
    close(lock);
}

TEST_F(LinuxRelay, ReceivingSideDecodesBothCodesAndAnswersOne) {
    start("com.tavolin.test-raw");
    std::string bar = "C:\\w|a|b\0ignored|x"s;
    EXPECT_EQ(exchange(frame(1542, bar, uint32_t(bar.size()))), 1);
    EXPECT_EQ(cwd_, "C:\\w");
    EXPECT_EQ(args_, (std::vector<std::string>{"a", "b"}));
    std::string nul = "/home\0a\0"s;
    EXPECT_EQ(exchange(frame(1543, nul, uint32_t(nul.size()))), 1);
    EXPECT_EQ(cwd_, "/home");
    EXPECT_EQ(args_, (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(calls_, 2);

    EXPECT_EQ(exchange(frame(99, "x", 1)), 1);                    // not ours: answered, ignored
    EXPECT_EQ(exchange(frame(1543, "", 4u << 20)), -1);           // far too large: dropped
    EXPECT_EQ(exchange(frame(1543, "/half", 10).substr(0, 6)), -1);  // cut short: dropped
    EXPECT_EQ(calls_, 2);
}

TEST_F(LinuxRelay, OrderlyExitRemovesTheSocketAndFreesTheLock) {
    start("com.tavolin.test-release");
    int probe = open(lock_path(identifier_).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
    app_->handle().service("single-instance")->on_exit(app_->handle());
    app_.reset();
    EXPECT_FALSE(fs::exists(socket_path()));
    EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);
    close(probe);
}

TEST_F(LinuxRelay, WithoutARuntimeFolderAPrivateFolderUnderTmpServes) {
    unsetenv("XDG_RUNTIME_DIR");
    std::string id = "com.tavolin.test-fallback-" + std::to_string(getpid());
    start(id);
    fs::path folder = "/tmp/tavolin-runtime-" + std::to_string(geteuid());
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_TRUE(fs::is_socket(folder / (id + "-siw.sock")));
    app_->handle().service("single-instance")->on_exit(app_->handle());
    app_.reset();
    EXPECT_FALSE(fs::exists(folder / (id + "-siw.sock")));
    fs::remove(folder / (id + "-sim.lock"));
}

}  // namespace
