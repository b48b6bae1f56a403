/*
 * Plays the server end of a line-based Unix socket, with one background thread that polls the
 * socket and a wake pipe. start() opens both and launches run(), which accepts a client, cuts its
 * bytes into lines, stores them and hands them to the callback. lock_ guards the client
 * descriptor, the stored lines and the callback; changed_ wakes the waiting calls when a client
 * comes or goes or a line arrives. stop() joins the thread before it closes the descriptors the
 * thread polls.
 */
#include "fakewm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "clock.h"
#include "wndlines.h"

namespace fakewm {

Server::Server() : startMs_(b500::clock().monotonicMs()) {}

Server::~Server() { stop(); }

int64_t Server::nowMs() const { return b500::clock().monotonicMs() - startMs_; }

void Server::setOnLine(std::function<void(const Line&)> fn)
{
    std::lock_guard<std::mutex> g(lock_);
    onLine_ = std::move(fn);
}

bool Server::start(const std::string& path, std::string* why)
{
    auto fail = [&](const std::string& what) {
        if (why)
            *why = what + ": " + strerror(errno);
        return false;
    };
    const std::string dir = path.substr(0, path.rfind('/'));
    if (!dir.empty()) {
        std::string partial;
        size_t pos = 0;
        // mkdir makes one level at a time, so the path grows slash by slash: "/run/a" gives
        // "/run", then "/run/a". Its result is not checked because a level that exists already
        // fails with EEXIST.
        while (pos != std::string::npos) {
            pos = dir.find('/', pos + 1);
            partial = dir.substr(0, pos);
            if (!partial.empty())
                mkdir(partial.c_str(), 0755);
        }
        chmod(dir.c_str(), 0700);
    }
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The terminating NUL needs a byte too, so a path as long as sun_path is already too long.
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return fail("socket path");
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return fail("socket");
    // Made 0600 from the start: no moment in which others may connect.
    const mode_t old = umask(0177);
    const int bound = bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (bound != 0 || listen(listenFd_, 4) != 0) {
        // fail() reads errno, so it runs before close(), which may change it.
        const bool ok = fail("bind");
        close(listenFd_);
        listenFd_ = -1;
        return ok;
    }
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return fail("pipe");
    wakeRd_ = p[0];
    wakeWr_ = p[1];
    path_ = path;
    thread_ = std::thread(&Server::run, this);
    return true;
}

void Server::stop()
{
    // The thread polls without a time limit; this byte is what makes it return.
    if (wakeWr_ >= 0) {
        const char c = 'x';
        (void)!write(wakeWr_, &c, 1);
    }
    if (thread_.joinable())
        thread_.join();
    for (int* fd : {&listenFd_, &wakeRd_, &wakeWr_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    if (!path_.empty())
        unlink(path_.c_str());
    path_.clear();
}

void Server::run()
{
    wndmanager::LineReader reader;
    for (;;) {
        int client;
        {
            std::lock_guard<std::mutex> g(lock_);
            // Only this thread changes clientFd_, so the copy stays right after the lock is
            // released.
            client = clientFd_;
        }
        // The listening socket is polled only while no client is connected; a second client waits
        // in the backlog until the first leaves.
        pollfd fds[2] = {{wakeRd_, POLLIN, 0}, {client >= 0 ? client : listenFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        if (!fds[1].revents)
            continue;
        if (client < 0) {
            int c = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                std::lock_guard<std::mutex> g(lock_);
                clientFd_ = c;
                // Half a line left by the previous client must not join the first line of this
                // one.
                reader.clear();
                changed_.notify_all();
            }
            continue;
        }
        char buf[4096];
        ssize_t n = recv(client, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::lock_guard<std::mutex> g(lock_);
            close(clientFd_);
            clientFd_ = -1;
            changed_.notify_all();
            continue;
        }
        reader.feed(buf, size_t(n), [this](const std::string& text) {
            Line line{nowMs(), text};
            std::function<void(const Line&)> fn;
            {
                std::lock_guard<std::mutex> g(lock_);
                lines_.push_back(line);
                fn = onLine_;
                changed_.notify_all();
            }
            // Called without the lock, so the callback may itself use send() or lines(), which
            // take it; lock_ is not recursive.
            if (fn)
                fn(line);
        });
    }
    std::lock_guard<std::mutex> g(lock_);
    if (clientFd_ >= 0)
        close(clientFd_);
    clientFd_ = -1;
}

bool Server::waitClient(int timeoutMs)
{
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return clientFd_ >= 0; });
}

bool Server::send(const std::string& line)
{
    std::lock_guard<std::mutex> g(lock_);
    return wndmanager::sendLine(clientFd_, line);
}

std::vector<Line> Server::lines() const
{
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
}

int Server::waitLine(const std::string& text, int timeoutMs, size_t from, Line* out)
{
    std::unique_lock<std::mutex> g(lock_);
    int found = -1;
    changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        // Each wake-up searches again from index from, itself included: after a match at 3, pass 4
        // to find the next one.
        for (size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i].text == text) {
                found = int(i);
                return true;
            }
        }
        return false;
    });
    if (found >= 0 && out)
        *out = lines_[size_t(found)];
    return found;
}

}  // namespace fakewm
