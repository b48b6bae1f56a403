// A DNS server on one address of the test's own network namespace. Each
// query is passed to a responder that says what goes back: any bytes, after
// a delay, from the server's socket or from a socket on another address.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dnstest {

struct Reply {
    std::vector<uint8_t> bytes;
    // Slept on the server's only thread just before this reply is sent, so delays add up: replies
    // with 100 and 200 leave about 100 and 300 ms after the query. No other query is read
    // meanwhile.
    int delayMs = 0;
    // Without an open second socket the reply leaves from the server's own address.
    bool fromOther = false;   // sent from another address of the namespace
};

// The query as received: its id and question name (lower case).
struct Query {
    int id = 0;
    std::string from;   // the sender's address
    std::string name;
    // Stays 0 unless the datagram goes on past the type: for the name "a" it must have at least 18
    // bytes.
    int qtype = 0;
    std::vector<uint8_t> raw;
};

// The constructor binds the sockets and starts one thread that receives, records and answers. The
// responder runs on that thread, so data it shares with the test needs its own locking. Check ok()
// first: without the main socket no thread runs.
class FakeDns {
public:
    using Responder = std::function<std::vector<Reply>(const Query&)>;

    // address: IPv4 or IPv6 text; other: the address replies "fromOther" leave from.
    FakeDns(const std::string& address, Responder responder, const std::string& other = "")
        : responder_(std::move(responder))
    {
        // Bound before the constructor returns, so a query sent straight afterwards waits in the
        // socket even if the thread has not begun to poll.
        sock_ = open(address, 53);
        if (!other.empty())
            otherSock_ = open(other, 53);
        if (sock_ >= 0)
            thread_ = std::thread([this] { run(); });
    }
    ~FakeDns()
    {
        // The thread must have ended before its sockets are closed, or it could use a closed or
        // reused descriptor. The join lasts at most one poll timeout plus any replies still being
        // delayed and sent.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (sock_ >= 0)
            close(sock_);
        if (otherSock_ >= 0)
            close(otherSock_);
    }
    bool ok() const { return sock_ >= 0; }
    int queries() const { return count_; }
    std::vector<Query> seen()
    {
        // Returns a copy, because the server thread may append while the caller reads.
        std::lock_guard<std::mutex> l(mu_);
        return seen_;
    }

private:
    static int open(const std::string& address, int port)
    {
        sockaddr_storage ss{};
        socklen_t len;
        int family;
        // A colon occurs in IPv6 text but not in dotted IPv4, so it decides the family.
        if (address.find(':') != std::string::npos) {
            auto* s6 = reinterpret_cast<sockaddr_in6*>(&ss);
            s6->sin6_family = AF_INET6;
            s6->sin6_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET6, address.c_str(), &s6->sin6_addr);
            len = sizeof *s6;
            family = AF_INET6;
        } else {
            auto* s4 = reinterpret_cast<sockaddr_in*>(&ss);
            s4->sin_family = AF_INET;
            s4->sin_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET, address.c_str(), &s4->sin_addr);
            len = sizeof *s4;
            family = AF_INET;
        }
        int s = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return -1;
        if (bind(s, reinterpret_cast<sockaddr*>(&ss), len) < 0) {
            close(s);
            return -1;
        }
        return s;
    }

    void run()
    {
        while (!stop_) {
            pollfd p = {sock_, POLLIN, 0};
            // The 50 ms limit lets the loop notice stop_ when no query arrives.
            if (poll(&p, 1, 50) <= 0)
                continue;
            uint8_t buf[1500];
            sockaddr_storage from;
            socklen_t flen = sizeof from;
            ssize_t n = recvfrom(sock_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
            // Shorter than a DNS header: neither counted, recorded nor answered.
            if (n < 12)
                continue;
            Query q;
            char text[INET6_ADDRSTRLEN] = "";
            if (from.ss_family == AF_INET)
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&from)->sin_addr, text, sizeof text);
            else if (from.ss_family == AF_INET6)
                inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&from)->sin6_addr, text, sizeof text);
            q.from = text;
            q.raw.assign(buf, buf + n);
            q.id = (buf[0] << 8) | buf[1];
            size_t pos = 12;
            // Joins the labels with dots up to the zero byte: 2 t1 4 test 0 gives "t1.test" and
            // leaves pos on that zero, from which the type is read.
            while (pos < static_cast<size_t>(n) && buf[pos]) {
                if (!q.name.empty())
                    q.name += '.';
                q.name.append(reinterpret_cast<char*>(buf + pos + 1), buf[pos]);
                pos += 1 + buf[pos];
            }
            if (pos + 3 < static_cast<size_t>(n))
                q.qtype = (buf[pos + 1] << 8) | buf[pos + 2];
            {
                std::lock_guard<std::mutex> l(mu_);
                seen_.push_back(q);
            }
            // Raised after the query is stored and before any reply, so a client that has its
            // answer finds the query in both queries() and seen().
            ++count_;
            // An empty list sends nothing, which makes the client run into its timeout.
            for (const Reply& r : responder_(q)) {
                if (r.delayMs)
                    std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
                // Both sockets use port 53 and the target is the sender either way; only the
                // source address differs.
                int s = r.fromOther && otherSock_ >= 0 ? otherSock_ : sock_;
                sendto(s, r.bytes.data(), r.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), flen);
            }
        }
    }

    Responder responder_;
    int sock_ = -1;
    int otherSock_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> count_{0};
    std::mutex mu_;
    std::vector<Query> seen_;
    std::thread thread_;
};

}  // namespace dnstest
