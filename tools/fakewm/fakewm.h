// A window manager for tests and for trying dslpanel by hand: it serves the
// libcommon stand-in's socket, sends the window manager's lines to the client
// and keeps every line the client sends, stamped with monotonic milliseconds.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakewm {

struct Line {
    int64_t ms;        // since the server started
    std::string text;  // without the line break
};

class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves path: its directory is made (mode 0700) when missing, a stale
    // socket is replaced, the socket gets mode 0600. One client at a time;
    // after one leaves the next may come.
    bool start(const std::string& path, std::string* why = nullptr);
    void stop();

    // Waits until a client is connected.
    bool waitClient(int timeoutMs);
    // Sends one line to the client; false without one.
    bool send(const std::string& line);

    std::vector<Line> lines() const;
    // Waits for a client line equal to text (the first one after index from),
    // returns its index or -1 at the deadline.
    int waitLine(const std::string& text, int timeoutMs, size_t from = 0, Line* out = nullptr);

    int64_t nowMs() const;
    // Called on the server's thread for every client line.
    void setOnLine(std::function<void(const Line&)> fn);

private:
    void run();

    int listenFd_ = -1;
    int wakeRd_ = -1, wakeWr_ = -1;
    int clientFd_ = -1;
    int64_t startMs_ = 0;
    std::string path_;
    std::thread thread_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Line> lines_;
    std::function<void(const Line&)> onLine_;
};

}  // namespace fakewm
