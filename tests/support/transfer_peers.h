// Real peers of the transfer tests in a network namespace of the test:
// vsftpd (anonymous, uploads into "incoming/"), nginx serving the same
// files with a few redirects, and socat as the TCP sink. Content lives in a
// private directory on tmpfs (/dev/shm when there is one): sparse files, so
// gigabytes cost no memory, and their holes read at memory speed.
#pragma once

#include "netns.h"
#include "test_env.h"

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace transfertest {

// Waits up to timeoutMs until something in ns listens on TCP port; gives up
// early once gone() says the server has ended.
bool waitTcpListening(b500test::NetNs& ns, int port, int timeoutMs, const std::function<bool()>& gone = {});

class TransferPeers {
public:
    // ns: where the servers run.
    explicit TransferPeers(b500test::NetNs& ns);
    ~TransferPeers();

    // The content root (files served as "/pub/<name>" over FTP and "/<name>"
    // over HTTP).
    const std::string& root() const { return root_; }
    // A sparse file pub/<name> of size bytes.
    bool sparseFile(const std::string& name, uint64_t size, std::string* why);

    // vsftpd on address:port (IPv6 when the address holds ':'). noAnonPassword:
    // USER is answered with 230 at once.
    bool startFtp(const std::string& address, int port, bool noAnonPassword, std::string* why);
    // nginx on the given addresses, port 80 (or port): /<name> for every
    // file, /redir-abs and /redir-rel to /small, /loop redirecting to
    // itself, /missing a 404 with a body, /slow limited to 256 KiB/s.
    bool startHttp(const std::vector<std::string>& addresses, int port, std::string* why);
    // socat sink: TCP-LISTEN:port, fork, everything into /dev/null.
    bool startSink(int port, std::string* why);
    // Any other server (argv) that listens on TCP port.
    bool startServer(const std::vector<std::string>& argv, int port, std::string* why);

    // Bytes of the uploaded file incoming/<name> (-1 when absent).
    int64_t uploadedSize(const std::string& name) const;

private:
    bool start(const std::vector<std::string>& argv, const std::string& log, std::string* why);
    bool waitListening(int port, std::string* why);

    b500test::NetNs& ns_;
    // A private directory on tmpfs, removed with everything in it.
    struct Dir {
        Dir();
        ~Dir();
        std::string path_;
        const std::string& path() const { return path_; }
        std::string file(const std::string& name) const { return path_ + "/" + name; }
    } dir_;
    std::string root_;
    std::vector<std::unique_ptr<b500test::Peer>> peers_;
    int serial_ = 0;
};

}  // namespace transfertest
