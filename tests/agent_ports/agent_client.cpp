/*
 * Sends port and job commands to the agent under test over one session and turns the reports that
 * come back into plain return values. Reports a wait passes over go to kept_, which the next wait
 * searches before it reads the session, so a test may ask for reports in another order than they
 * arrive. The port calls send a record and wait for an opened or closed report of their port,
 * while job() only sends. The fixture needs its steps in order: SetUp makes the namespace, then
 * startAgent runs the agent in it and opens the client's session.
 */
#include "agent_client.h"

#include <chrono>
#include <cstring>

namespace b500test {

// At least 16 bytes, so the four values fit whatever size is asked for. A size of 80 gives 16
// bytes of values and 64 zeros.
std::vector<uint8_t> stubSetup(int32_t on, int32_t mode, int32_t runMs, int32_t reportMs, int size)
{
    std::vector<uint8_t> rec(static_cast<size_t>(std::max(size, 16)), 0);
    int32_t f[4] = {on, mode, runMs, reportMs};
    memcpy(rec.data(), f, sizeof f);
    return rec;
}

AgentClient::AgentClient(AgentUnderTest& agent) { ok_ = agent.openSession(session_); }

bool AgentClient::send(int type, int port, const void* payload, size_t size)
{
    std::string why;
    return session_.send(type, port, payload, size, &why);
}

std::optional<iptools::Report> AgentClient::waitFor(const std::function<bool(const iptools::Report&)>& pred,
                                                    int timeoutMs)
{
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (pred(*it)) {
            // Copied first, because erase destroys the element the iterator points to.
            iptools::Report r = *it;
            kept_.erase(it);
            return r;
        }
    }
    // One deadline for the whole wait, so unwanted reports do not extend it: with 300 ms, one that
    // arrives after 200 leaves 100.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        std::optional<iptools::Report> r = session_.receive(static_cast<int>(left.count()));
        // An empty receive does not end the wait; only the deadline does.
        if (!r)
            continue;
        if (pred(*r))
            return r;
        kept_.push_back(*r);
    }
}

std::optional<iptools::Report> AgentClient::waitType(int type, int port, int timeoutMs)
{
    return waitFor([&](const iptools::Report& r) { return r.type == type && r.port == port; }, timeoutMs);
}

bool AgentClient::none(int type, int ms)
{
    // A kept report of this type counts too and fails the check at once, and it is used up by
    // that. Success takes the full time.
    return !waitFor([&](const iptools::Report& r) { return r.type == type; }, ms);
}

namespace {
bool portAnswer(const iptools::Report& r, int port)
{
    // Either type ends the wait, so a refusal is seen at once and not as a timeout.
    return r.port == port && (r.type == eIPC_rpt_NETPORT_opened || r.type == eIPC_rpt_NETPORT_closed);
}
}  // namespace

int AgentClient::openRaw(int port, const char dev16[16], int alias)
{
    stIPC_NETPORT_setting s{};
    // Copies the whole field, so a test can send a text without a NUL; dev16 must have that many
    // readable bytes.
    memcpy(s.net_dev, dev16, sizeof s.net_dev);
    s.net_alias = alias;
    send(eIPC_cmd_NETPORT_open, port, &s, sizeof s);
    auto r = waitFor([&](const iptools::Report& x) { return portAnswer(x, port); }, kHangGuardMs);
    return r ? r->type : -1;
}

int AgentClient::open(int port, const std::string& dev, int alias, int eswitch)
{
    stIPC_NETPORT_setting s{};
    // Fills the rest with zeros; a name as long as the field goes out without a NUL.
    strncpy(s.net_dev, dev.c_str(), sizeof s.net_dev);
    s.net_alias = alias;
    s.net_eswitch = eswitch;
    send(eIPC_cmd_NETPORT_open, port, &s, sizeof s);
    auto r = waitFor([&](const iptools::Report& x) { return portAnswer(x, port); }, kHangGuardMs);
    return r ? r->type : -1;
}

int AgentClient::probe(int port)
{
    send(eIPC_cmd_NETPORT_probe, port);
    auto r = waitFor([&](const iptools::Report& x) { return portAnswer(x, port); }, kHangGuardMs);
    return r ? r->type : -1;
}

int AgentClient::close(int port)
{
    send(eIPC_cmd_NETPORT_close, port);
    auto r = waitFor([&](const iptools::Report& x) { return portAnswer(x, port); }, kHangGuardMs);
    return r ? r->type : -1;
}

std::optional<std::vector<int>> AgentClient::closeAll(int portnum, const std::vector<int>& ids)
{
    stIPC_CLOSEALLNET_setting s{};
    s.close_portnum = portnum;
    std::vector<int32_t> raw(ids.begin(), ids.end());
    raw.resize(20, 0);
    // Ids past the 16 of the record ride on in the payload, where the agent
    // must not look.
    std::vector<uint8_t> payload(sizeof s + 16);
    // The count is sent as given, even if it differs from the number of ids. With 20 ids the
    // payload is 4 + 80 = 84 bytes, 16 more than the record.
    memcpy(payload.data(), &portnum, 4);
    memcpy(payload.data() + 4, raw.data(), 20 * 4);
    send(eIPC_cmd_CLOSEALLNET, 0, payload.data(), payload.size());
    std::vector<int> closed;
    for (;;) {
        // The time limit holds for each report, not for the whole call. An empty list means that
        // the agent finished without closing a port; no value means a timeout or a final report
        // with a port other than 0.
        auto r = waitFor(
            [](const iptools::Report& x) {
                return x.type == eIPC_rpt_NETPORT_closed || x.type == eIPC_rpt_CLOSEALLNET;
            },
            kHangGuardMs);
        if (!r)
            return std::nullopt;
        if (r->type == eIPC_rpt_CLOSEALLNET) {
            if (r->port != 0)
                return std::nullopt;
            return closed;
        }
        closed.push_back(r->port);
    }
}

bool AgentClient::job(int type, int port, int32_t on, int32_t mode, int32_t runMs, int32_t reportMs)
{
    std::vector<uint8_t> rec = stubSetup(on, mode, runMs, reportMs, b500IpcRecordSize(type));
    return send(type, port, rec.data(), rec.size());
}

void AgentTest::SetUp()
{
    std::string why = netnsUnavailable();
    // A skip in SetUp also keeps the test body from running.
    if (!why.empty())
        GTEST_SKIP() << why;
    ns_ = std::make_unique<NetNs>(role_);
    ASSERT_TRUE(ns_->ok()) << ns_->error();
}

void AgentTest::startAgent(const std::string& program, std::vector<std::string> env)
{
    AgentUnderTest::Options o;
    o.binary = buildProgram(program);
    o.env = std::move(env);
    agent_ = std::make_unique<AgentUnderTest>(*ns_, o);
    std::string why;
    ASSERT_TRUE(agent_->start(&why)) << why;
    client_ = std::make_unique<AgentClient>(*agent_);
    ASSERT_TRUE(client_->ok());
}

int32_t phaseOf(const iptools::Report& r)
{
    int32_t p = -1;
    // A payload too short for a phase gives -1.
    if (r.payload.size() >= 4)
        memcpy(&p, r.payload.data(), 4);
    return p;
}

}  // namespace b500test
