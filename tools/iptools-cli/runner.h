// The commands of iptools-cli on one session.
#pragma once

#include "iptools_client.h"

#include <cstdint>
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

// One test job as a command runs it: the start record, the reports it
// watches, and when it ends.
struct JobRun {
    int32_t command = 0;            // eIPC_cmd_* of the kind
    int32_t port = 0;
    std::vector<uint8_t> start;     // the setup record (switch_on 1)
    std::vector<uint8_t> stop;      // the same record with switch_on 0
    int32_t stopCommand = 0;        // the stop's type when it is not command's
    int32_t finalType = 0;          // the report whose flag_running 0 ends the job
    int runningOffset = 4;          // offset of that flag in the report; -1: every report of finalType ends it
    std::set<int32_t> reports;      // every report type of the kind (printed)
    bool stopOnly = false;          // send only the stop (the final goes to the starter)
    int forMs = -1;                 // >= 0: send the stop after this long
    int waitMs = 600000;            // bound of the wait for the final report
    // Kinds whose records end otherwise: the report of finalType that ends
    // the job (default: the flag at runningOffset is 0) and the verdict over
    // the kind's reports, the final one last (default: the final report's
    // decoded verdict).
    std::function<bool(const Report&)> isFinal;
    std::function<Verdict(const std::vector<Report>&)> verdict;
    int trailMs = 0;                // after the final report, go on printing this long
};

class Runner;

// A command of a test kind, registered by a static object in the file that
// implements it (like "ftpget" in transfer_cmd.cpp).
struct TestCommand {
    using Fn = int (*)(Runner& runner, const std::vector<std::string>& args);
    TestCommand(const char* name, const char* usage, Fn fn);
    const char* name;
    const char* usage;
    Fn fn;
};

// The first line of a password file into a record's field (size bytes, NUL
// padded); false with the reason when it cannot be read or does not fit.
bool readPassword(const std::string& path, char* field, size_t size, std::string* why);

class Runner {
public:
    Runner(Session& session, bool json, int timeoutMs);

    // Starts (or stops) a job, prints every report of its kind and returns
    // when its final report came: kExitOk when that report's verdict is
    // pass, kExitFail otherwise, kExitTimeout without a final in time.
    int runJob(const JobRun& job);

    // Sends one command and waits for nothing (commands without a report).
    int sendOnly(int32_t type, int32_t port, const void* payload, size_t size);
    // Sends one command, prints every report and ends at the first report of
    // the command's port and cookie for which done() gives an exit status
    // (>= 0); kExitTimeout when none comes within waitMs.
    int runUntil(int32_t type, int32_t port, const void* payload, size_t size,
                 const std::function<int(const Report&)>& done, int waitMs);
    int timeoutMs() const { return timeoutMs_; }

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

// Text of the usage message (the registered test commands included).
std::string usageText();
// Prints why a command line is wrong; returns kExitUsage.
int usageError(const std::string& why);

}  // namespace iptools
