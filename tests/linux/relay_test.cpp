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
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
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
constexpr const char* kFirstCopy = "--relay-first-copy";
constexpr const char* kFront = "--relay-front";
constexpr int kMayBeFirst = 7;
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

// Started as the front program's check (argument 2 the identifier): 0 when
// it handed over, kMayBeFirst when not.
[[maybe_unused]] const bool front = [] {
    auto args = own_arguments();
    if (args.size() < 3 || args[1] != kFront) return false;
    if (relay::handed_over(args[2])) relay::end_second_copy();
    _exit(kMayBeFirst);
}();

// Started as a running copy in a process of its own (argument 2 the
// identifier; argument 3, if given, how many descriptors it may open beyond
// those it has once it listens): says "ready", then "delivered <folder>" for
// each hand-over, on its standard output, until it is killed.
[[maybe_unused]] const bool first_copy = [] {
    auto args = own_arguments();
    if (args.size() < 3 || args[1] != kFirstCopy) return false;
    shell::Builder builder;
    builder.add_service(tavolin::services::single_instance([](shell::AppHandle&, std::vector<std::string>, std::string cwd) {
        std::printf("delivered %s\n", cwd.c_str());
        std::fflush(stdout);
    }));
    auto app = builder.build(bare::context(args[2], "Tavolin"), std::make_unique<bare::Backend>());
    if (!app.ok()) _exit(5);
    app.value()->ready();
    if (args.size() > 3) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()) +
                         std::stoul(args[3]);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    _exit(6);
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

// A running copy in a process of its own, whose standard output is read
// line by line.
class FirstCopy {
public:
    FirstCopy(const std::string& identifier, std::optional<int> headroom = std::nullopt) {
        std::string exe = fs::read_symlink("/proc/self/exe").string();
        std::vector<std::string> args{exe, kFirstCopy, identifier};
        if (headroom) args.push_back(std::to_string(*headroom));
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~FirstCopy() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    pid_t pid() const { return pid_; }

    // The next line it writes, or nothing within the time.
    std::optional<std::string> line(std::chrono::seconds limit = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            size_t end = text_.find('\n');
            if (end != std::string::npos) {
                std::string l = text_.substr(0, end);
                text_.erase(0, end + 1);
                return l;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return std::nullopt;
            char chunk[256];
            ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            text_.append(chunk, size_t(n));
        }
    }

    // User and system time so far, in clock ticks; its resident memory in KiB.
    long cpu_ticks() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(all.substr(all.rfind(')') + 2));
        std::string f;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14) utime = std::stol(f);
            if (i == 15) stime = std::stol(f);
        }
        return utime + stime;
    }
    long rss_kib() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        for (std::string l; std::getline(in, l);)
            if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6));
        return -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string text_;
};

// Starts a later copy of this program for identifier in folder; its pid.
pid_t spawn_later_copy(const std::string& identifier, const fs::path& folder) {
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string dir = folder.string();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        execl(exe.c_str(), exe.c_str(), kLaterCopy, identifier.c_str(), nullptr);
        _exit(127);
    }
    return pid;
}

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

// The front program's check, before it loads anything else: it hands over
// to a running copy as the service would, and otherwise leaves the lock free
// for the service to take.
TEST_F(LinuxRelay, FrontHandsOverToARunningCopyAndLeavesTheLockToAFirstOne) {
    start("com.tavolin.test-front");
    std::vector<std::string> args{"/usr/bin/tavolin", kFront, identifier_, "--hidden"};
    EXPECT_EQ(run_later_copy(args, runtime_), 0);
    ASSERT_EQ(calls_, 1);
    EXPECT_EQ(cwd_, runtime_.string());
    EXPECT_EQ(args_, args);

    EXPECT_EQ(run_later_copy({"tavolin", kFront, "com.tavolin.test-front-alone"}, runtime_), kMayBeFirst);
    int probe = open(lock_path("com.tavolin.test-front-alone").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);
    close(probe);
    EXPECT_EQ(calls_, 1);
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

TEST_F(LinuxRelay, LaterCopiesOfAStoppedRunningCopyAllEndWithinTheBound) {
    std::string id = "com.tavolin.test-stopped-" + std::to_string(getpid());
    FirstCopy first(id);
    ASSERT_EQ(first.line(), "ready");
    ASSERT_EQ(kill(first.pid(), SIGSTOP), 0);

    // More than its backlog holds: some connect and wait for an answer that
    // never comes (at most the send time-out), the rest find no room and
    // give up after the search (about a second).
    constexpr int kCopies = 10;
    auto began = std::chrono::steady_clock::now();
    std::vector<pid_t> copies;
    for (int i = 0; i < kCopies; ++i) copies.push_back(spawn_later_copy(id, runtime_));
    // The bound: the search, the send time-out, and room for a busy machine
    // to start the processes.
    const auto limit = std::chrono::seconds(1) + relay::kSendTimeout + std::chrono::seconds(14);
    std::vector<int> statuses(kCopies, -1);
    std::chrono::steady_clock::duration slowest{};
    for (int ended = 0; ended < kCopies && std::chrono::steady_clock::now() - began < limit;) {
        for (int i = 0; i < kCopies; ++i) {
            int status = 0;
            if (statuses[i] != -1 || waitpid(copies[i], &status, WNOHANG) != copies[i]) continue;
            statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            slowest = std::chrono::steady_clock::now() - began;
            ++ended;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < kCopies; ++i) {
        EXPECT_EQ(statuses[i], 0) << "later copy " << i << (statuses[i] == -1 ? " still running" : "");
        if (statuses[i] == -1) {
            kill(copies[i], SIGKILL);
            waitpid(copies[i], nullptr, 0);
        }
    }
    RecordProperty("slowest_ms", int(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
    kill(first.pid(), SIGCONT);
}

TEST_F(LinuxRelay, AFloodOfHeldOpenConnectionsLeavesTheRunningCopyIdleBoundedAndAnswering) {
    struct Case {
        const char* what;
        std::optional<int> headroom;
    } cases[] = {{"with descriptors to spare", std::nullopt}, {"out of descriptors after four", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string id = "com.tavolin.test-flood-" + std::to_string(getpid());
        FirstCopy first(id, c.headroom);
        ASSERT_EQ(first.line(), "ready");
        long rss_before = first.rss_kib();

        // 300 peers that each announce the largest frame there may be, send
        // all of it but one byte, and hold on.
        identifier_ = id;
        std::vector<int> flood;
        std::string almost = frame(1543, std::string(64 * 1024 - 1, 'x'), 64 * 1024);
        // A full backlog is only a moment's wait while the copy accepts.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; i < 300; ++i) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
            while (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EAGAIN &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            (void)send(fd, almost.data(), almost.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            flood.push_back(fd);
        }

        // Idle while they hang on: a loop spinning on its listener would
        // take the whole second.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        long ticks = first.cpu_ticks();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        long busy = first.cpu_ticks() - ticks;
        EXPECT_LT(busy, sysconf(_SC_CLK_TCK) / 4) << "clock ticks of CPU in one second of holding";
        // What the connections may hold, not what they sent (300 × 64 KiB).
        long grown = first.rss_kib() - rss_before;
        EXPECT_LT(grown, 4 * 1024) << "KiB of resident memory more";
        RecordProperty(c.headroom ? "grown_kib_out_of_descriptors" : "grown_kib", int(grown));

        // And a later copy still hands over, the flood still there.
        EXPECT_EQ(run_later_copy({"tavolin", kLaterCopy, id}, runtime_), 0);
        EXPECT_EQ(first.line(), "delivered " + runtime_.string());
        for (int fd : flood) close(fd);
    }
}

}  // namespace
