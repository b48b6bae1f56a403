// netagent in a network namespace of its own, on a private unit root.
//
// start() builds the unit root (once: a restart keeps it) (B500_FAKEROOT with the port module stand-in),
// starts the agent binary in the namespace with standard output and error in
// files, and (unless told not to) waits with a bound until a probe is
// answered. stop() sends SIGTERM and returns the exit status.
#pragma once

#include "iptools_client.h"
#include "netns.h"
#include "unit_root.h"

#include <functional>
#include <memory>
#include <optional>

namespace b500test {

class AgentUnderTest {
public:
    struct Options {
        std::string binary;                               // default: <build>/bin/netagent
        std::vector<std::string> args = {"-l", "inf"};
        std::vector<std::string> env;                     // extra NAME=value
        bool closeStdin = false;
        bool waitReady = true;
        int readyTimeoutMs = 30000;            // a bound against a hang
        // Called with the unit root before the agent first starts (files the
        // agent reads at start-up: EEPROM image, board state, ...).
        std::function<void(const std::string& root)> prepareRoot;
    };

    explicit AgentUnderTest(NetNs& ns);
    AgentUnderTest(NetNs& ns, Options options);
    ~AgentUnderTest();

    bool start(std::string* why);
    // SIGTERM; the exit status (128 + signal when killed), -1 when not running.
    int stop(int timeoutMs = 3000);

    pid_t pid() const { return peer_.pid(); }
    Peer& peer() { return peer_; }
    const std::string& root() const;
    std::string out() const;
    std::string err() const;
    // Waits (bounded) until the log (standard error) satisfies pred.
    bool waitLog(const std::function<bool(const std::string&)>& pred, int timeoutMs);

    // Sends a probe of port from inside the namespace and returns the answer's
    // type (20101 or 20102), or nullopt after timeoutMs.
    std::optional<int> probe(int port, int timeoutMs);
    // A client session inside the namespace, talking to agent (default the
    // agent's loopback address).
    bool openSession(iptools::Session& session, const std::string& agent = "127.0.0.1:6011",
                     const std::string& bind = "127.0.0.1:0");
    // Runs tools' iptools-cli in the namespace.
    b500::ProcessResult cli(const std::vector<std::string>& args, const std::string& input = "",
                            int64_t timeoutMs = 30000);

private:
    NetNs& ns_;
    Options options_;
    std::unique_ptr<UnitRoot> root_;
    std::string outPath_;
    std::string errPath_;
    Peer peer_;
};

// A program of this build tree (<build>/bin/<name>).
std::string buildProgram(const std::string& name);

}  // namespace b500test
