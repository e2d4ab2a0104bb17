// The single-instance transport on Linux: a lock file held with flock, and a
// Unix socket beside it that later copies connect to. Both live in
// $XDG_RUNTIME_DIR (or a private folder under /tmp). Each hand-over is one
// frame: the code and the payload length as 32-bit little-endian numbers,
// the payload, answered by one byte.
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <utility>

#include "src/services/single_instance.h"

namespace tavolin::services::relay {
namespace {

// Far above any real hand-over (a folder and a few arguments); a larger
// frame is not one, and a connection holds no more than this.
constexpr uint32_t kMaxPayload = 64 * 1024;
// Hand-overs take a moment each; more at once than this are a flood, and
// the oldest of them goes first.
constexpr size_t kMaxConnections = 16;
// Accepting stops for this long when descriptors run out and none of ours
// can be given back.
constexpr guint kAcceptPauseMs = 100;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(std::exchange(o.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// A GLib source attached to the default main context, removed with its owner.
class Source {
public:
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() { reset(); }
    void reset(guint id = 0) {
        if (id_) g_source_remove(id_);
        id_ = id;
    }
    // The source is ending by returning G_SOURCE_REMOVE; nothing to remove.
    void forget() { id_ = 0; }

private:
    guint id_ = 0;
};

// Where the lock and the socket live: the session's runtime folder, or a
// folder of our own under /tmp that nobody else can have planted.
shell::Result<std::string> runtime_folder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/') return std::string(xdg);
    std::string folder = "/tmp/tavolin-runtime-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return shell::Error{"cannot create " + folder + ": " + std::strerror(errno), errno};
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) return shell::Error{"cannot inspect " + folder, errno};
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return shell::Error{folder + " is not a private folder of this user", EPERM};
    return folder;
}

bool same_user(int fd) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

bool socket_address(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

uint32_t get_u32(const std::string& in, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(in[at + i])) << (8 * i);
    return v;
}

// Waits for fd until the deadline; false when the time is up or it failed.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, int(left.count()));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

class GtkRelay final : public RelayTransport {
public:
    ~GtkRelay() override { release(); }

    Claim claim(const Names& names) override {
        auto folder = runtime_folder();
        if (!folder) return Claim::First;  // no lock to be had: run as the only copy
        folder_ = folder.value();
        Fd lock(open((folder_ + "/" + names.mutex + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lock) return Claim::First;
        if (flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            lock_ = std::move(lock);
            return Claim::First;
        }
        return errno == EWOULDBLOCK ? Claim::Second : Claim::First;
    }

    shell::Status listen(const Names& names, Receiver receiver) override {
        if (folder_.empty()) return shell::Error{"no runtime folder for the relay socket"};
        std::string path = socket_path(names);
        sockaddr_un address;
        if (!socket_address(path, address)) return shell::Error{"the relay socket path is too long: " + path};
        Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd) return shell::Error{std::string("cannot create the relay socket: ") + std::strerror(errno), errno};
        // Only the lock holder may take the name over from a copy that died.
        if (lock_) unlink(path.c_str());
        if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.get(), 8) != 0)
            return shell::Error{"cannot listen on " + path + ": " + std::strerror(errno), errno};
        socket_path_ = path;
        listener_ = std::move(fd);
        receiver_ = std::move(receiver);
        reserve_.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
        accept_again();
        return {};
    }

    void release() override {
        connections_.clear();
        accepting_.reset();
        resume_.reset();
        reserve_.reset();
        // The name goes before the lock, so a copy that takes the lock next
        // never loses its fresh socket to our clean-up.
        if (listener_) {
            listener_.reset();
            unlink(socket_path_.c_str());
        }
        if (lock_) flock(lock_.get(), LOCK_UN);
        lock_.reset();
    }

    bool find(const Names& names) override {
        peer_.reset();
        sockaddr_un address;
        if (folder_.empty() || !socket_address(socket_path(names), address)) return false;
        // Non-blocking: a running copy that has stopped (or a flood) leaves
        // its backlog full, and a blocking connect would wait for ever; this
        // one fails at once, and the search tries again as it does for a
        // copy not yet listening.
        Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd || connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
        // Our arguments and folder go to nobody but ourselves.
        if (!same_user(fd.get())) return false;
        peer_ = std::move(fd);
        return true;
    }

    void pause(std::chrono::milliseconds time) override { std::this_thread::sleep_for(time); }

    // X11 and Wayland hand focus to the window that asks; nothing to grant.
    void allow_foreground() override {}

    std::string current_directory() override {
        std::string buffer(256, '\0');
        for (;;) {
            if (getcwd(buffer.data(), buffer.size())) return std::string(buffer.c_str());
            if (errno != ERANGE) return {};
            buffer.resize(buffer.size() * 2);
        }
    }

    std::vector<std::string> arguments() override {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\0', start);
            if (end == std::string::npos) end = all.size();
            args.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return args;
    }

    void send(uint64_t code, std::string_view payload) override {
        if (!peer_ || payload.size() > kMaxPayload) return;
        auto deadline = std::chrono::steady_clock::now() + kSendTimeout;
        std::string frame;
        put_u32(frame, uint32_t(code));
        put_u32(frame, uint32_t(payload.size()));
        frame.append(payload);
        for (size_t sent = 0; sent < frame.size();) {
            if (!wait_for(peer_.get(), POLLOUT, deadline)) return;
            ssize_t n = ::send(peer_.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return;
            sent += size_t(n);
        }
        // The answer says the running copy is done with it; what it says
        // does not matter.
        char answer;
        while (wait_for(peer_.get(), POLLIN, deadline)) {
            if (recv(peer_.get(), &answer, 1, MSG_DONTWAIT) >= 0 || (errno != EINTR && errno != EAGAIN)) break;
        }
    }

private:
    struct Connection {
        GtkRelay* owner = nullptr;
        uint64_t serial = 0;
        Fd fd;
        std::string buffer;
        Source watch;
        Source timer;
    };

    std::string socket_path(const Names& names) const { return folder_ + "/" + names.window_name + ".sock"; }

    void accept_again() { accepting_.reset(g_unix_fd_add(listener_.get(), G_IO_IN, &GtkRelay::on_incoming, this)); }

    // Out of descriptors: a connection of ours goes (the oldest, most likely
    // a stuck one), or, with none, the spare descriptor takes the waiting
    // peer and cuts it; either way the queue moves and the loop never spins
    // on a listener that stays readable.
    bool make_room() {
        if (!connections_.empty()) {
            connections_.erase(connections_.begin());
            return true;
        }
        if (!reserve_) return false;
        reserve_.reset();
        Fd cut(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        reserve_.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
        return bool(cut) && bool(reserve_);
    }

    static gboolean on_incoming(gint, GIOCondition, gpointer data) {
        auto* self = static_cast<GtkRelay*>(data);
        for (;;) {
            Fd fd(accept4(self->listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!fd) {
                int e = errno;
                if (e == EAGAIN || e == EWOULDBLOCK) return G_SOURCE_CONTINUE;
                if (e == EINTR || e == ECONNABORTED || e == EPROTO) continue;
                if ((e == EMFILE || e == ENFILE) && self->make_room()) continue;
                // Nothing to give back, or an error that stays: look again a
                // little later instead of at once.
                self->accepting_.forget();
                self->resume_.reset(g_timeout_add(kAcceptPauseMs, &GtkRelay::on_resume, self));
                return G_SOURCE_REMOVE;
            }
            // The socket's folder is private already; a peer of another user
            // is still turned away.
            if (!same_user(fd.get())) continue;
            if (self->connections_.size() >= kMaxConnections) self->connections_.erase(self->connections_.begin());
            auto c = std::make_unique<Connection>();
            c->owner = self;
            c->serial = ++self->serial_;
            c->fd = std::move(fd);
            c->watch.reset(
                g_unix_fd_add(c->fd.get(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &GtkRelay::on_readable, c.get()));
            // A peer that stops sending is not waited for longer than a
            // sender would wait for us.
            c->timer.reset(g_timeout_add(guint(kSendTimeout.count()), &GtkRelay::on_timeout, c.get()));
            self->connections_[c->serial] = std::move(c);
        }
    }

    static gboolean on_resume(gpointer data) {
        auto* self = static_cast<GtkRelay*>(data);
        self->resume_.forget();
        self->accept_again();
        return G_SOURCE_REMOVE;
    }

    static gboolean on_timeout(gpointer data) {
        auto* c = static_cast<Connection*>(data);
        c->timer.forget();
        c->owner->connections_.erase(c->serial);
        return G_SOURCE_REMOVE;
    }

    // Reads no more than the frame needs: the header, then the length it
    // gives, which may not pass kMaxPayload.
    static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
        auto* c = static_cast<Connection*>(data);
        GtkRelay* self = c->owner;
        char chunk[4096];
        for (;;) {
            size_t want = c->buffer.size() < 8 ? 8 : 8 + size_t(get_u32(c->buffer, 4));
            ssize_t n = recv(fd, chunk, std::min(sizeof chunk, want - c->buffer.size()), 0);
            if (n > 0) {
                c->buffer.append(chunk, size_t(n));
                if (c->buffer.size() == 8 && get_u32(c->buffer, 4) > kMaxPayload) break;  // not a hand-over: cut
                if (c->buffer.size() >= 8 && c->buffer.size() == 8 + size_t(get_u32(c->buffer, 4))) {
                    uint64_t code = get_u32(c->buffer, 0);
                    std::string payload = c->buffer.substr(8);
                    if (self->receiver_) self->receiver_(code, payload);
                    const char answer = 1;
                    (void)::send(fd, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    break;
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
            break;  // closed before a whole frame, or failed
        }
        c->watch.forget();
        self->connections_.erase(c->serial);
        return G_SOURCE_REMOVE;
    }

    std::string folder_;
    Fd lock_;
    Fd listener_;
    std::string socket_path_;
    Source accepting_;
    Source resume_;
    // Held for the moment descriptors run out (see make_room).
    Fd reserve_;
    Receiver receiver_;
    // By arrival: the first is the oldest.
    std::map<uint64_t, std::unique_ptr<Connection>> connections_;
    uint64_t serial_ = 0;
    Fd peer_;
};

}  // namespace

std::unique_ptr<RelayTransport> make_relay_transport() { return std::make_unique<GtkRelay>(); }

}  // namespace tavolin::services::relay
