// Client-side helpers of the port and job tests: port commands and stub-job
// commands over one session, and waits for reports with a bound.
#pragma once

#include "agent_under_test.h"
#include "b500ipc.h"
#include "iptools_client.h"
#include "netns.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace b500test {

// The stub job's setup record (netagent-stubjobs), padded to any kind's size.
// How long a test waits for what is on its way: only a bound against a hang.
constexpr int kHangGuardMs = 30000;

std::vector<uint8_t> stubSetup(int32_t on, int32_t mode, int32_t runMs, int32_t reportMs, int size);

class AgentClient {
public:
    explicit AgentClient(AgentUnderTest& agent);
    bool ok() const { return ok_; }
    iptools::Session& session() { return session_; }

    bool send(int type, int port, const void* payload = nullptr, size_t size = 0);
    // The first report that satisfies pred within timeoutMs; others are kept.
    std::optional<iptools::Report> waitFor(const std::function<bool(const iptools::Report&)>& pred, int timeoutMs);
    std::optional<iptools::Report> waitType(int type, int port, int timeoutMs);
    // Nothing of type within ms.
    bool none(int type, int ms);

    // A port command; the answer's type (20101/20102) or -1.
    int open(int port, const std::string& dev, int alias = 0, int eswitch = 0);
    int openRaw(int port, const char dev16[16], int alias = 0);
    int probe(int port);
    int close(int port);
    // Close-all: the ports answered with 20102, in order, until 20100.
    std::optional<std::vector<int>> closeAll(int portnum, const std::vector<int>& ids);

    // A stub job command of a test kind (type 10112..10211).
    bool job(int type, int port, int32_t on, int32_t mode = 0, int32_t runMs = 0, int32_t reportMs = 0);

private:
    iptools::Session session_;
    bool ok_ = false;
    std::vector<iptools::Report> kept_;
};

// A test with its own network namespace and an agent program in it.
class AgentTest : public ::testing::Test {
protected:
    explicit AgentTest(std::string role) : role_(std::move(role)) {}
    void SetUp() override;
    // Starts the program (netagent or netagent-stubjobs) with extra
    // environment and opens a client session to it.
    void startAgent(const std::string& program, std::vector<std::string> env = {});

    std::string role_;
    std::unique_ptr<NetNs> ns_;
    std::unique_ptr<AgentUnderTest> agent_;
    std::unique_ptr<AgentClient> client_;
};

// The first int32 of a report: the stub job's phase.
int32_t phaseOf(const iptools::Report& r);

}  // namespace b500test
