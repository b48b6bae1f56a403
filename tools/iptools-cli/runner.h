// The commands of iptools-cli on one session.
#pragma once

#include "iptools_client.h"

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace iptools {

// Exit statuses of the tool.
enum : int {
    kExitOk = 0,        // the expected answer came
    kExitFail = 1,      // a final report said fail, or a report that must not come came
    kExitTimeout = 2,   // no answer in time
    kExitUsage = 3,     // bad command line
};

class Runner {
public:
    Runner(Session& session, bool json, int timeoutMs);

    // Runs one command (its words, the command name first). inScript: a raw
    // datagram only goes out, and the script's own commands are allowed.
    int run(const std::vector<std::string>& words, bool inScript = false);
    // Runs a script from a stream of lines; stops at the first failing line.
    int runScript(std::istream& in);

private:
    using Match = std::function<bool(const Report&)>;

    // Receives for up to ms, printing and queueing every report; returns the
    // first queued report that matches (removed from the queue), if any.
    std::optional<Report> waitFor(const Match& match, int ms);
    // Receives what is there now, printing and queueing it.
    void pump(int ms);
    void print(const Report& r);
    // Sends a command after dropping what is queued, then waits for an
    // answer of one of types on port.
    int command(int32_t type, int32_t port, const void* payload, size_t size, std::set<int32_t> answers);

    int probe(const std::vector<std::string>& args);
    int openPort(const std::vector<std::string>& args);
    int closePort(const std::vector<std::string>& args);
    int closeAll(const std::vector<std::string>& args);
    int ethPort(const std::vector<std::string>& args);
    int raw(const std::vector<std::string>& args, bool inScript);
    int listen(const std::vector<std::string>& args);
    int wait(const std::vector<std::string>& args);
    int expectNone(const std::vector<std::string>& args);
    int sleep(const std::vector<std::string>& args);
    // Test jobs (testjobs.cpp): the command goes out and the wait ends at the
    // kind's first final report; --stop only sends.
    int ping(const std::vector<std::string>& args);
    int trace(const std::vector<std::string>& args);
    int testJob(int32_t type, int32_t report, int32_t port, const void* payload, size_t size, bool stop);

    Session& session_;
    bool json_;
    int timeoutMs_;
    std::deque<Report> queue_;
};

// Registers the report decoders of the test jobs (once).
void registerTestDecoders();

// Text of the usage message.
const char* usageText();

}  // namespace iptools
