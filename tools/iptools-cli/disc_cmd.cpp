// The network discovery from the console: disc. It sends the setup record
// and prints every report; the wait ends 300 ms after the first report that
// says the run is over (its trailing reports still print). Exit 0 when the
// run passed, 1 when it failed, 2 without an end in time.
#include "discovery_records.h"
#include "runner.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace iptools {

namespace {

// Handed to runJob as trailMs, so it starts counting once the wait has ended on a final report.
constexpr int kTrailMs = 300;

// Reads the first four payload bytes as the step. A shorter payload gives 0, which the isFinal
// test in disc does not accept, so a truncated report cannot end the wait.
int32_t overallStep(const Report& r)
{
    int32_t step = 0;
    if (r.payload.size() >= sizeof step)
        memcpy(&step, r.payload.data(), sizeof step);
    return step;
}

// Base 0 lets the prefix choose the radix: "0x10" is 16 and "010" is 8. *out is written only on
// success.
bool number(const std::string& s, long long lo, long long hi, long long* out)
{
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(s.c_str(), &end, 0);
    // The empty string needs its own test, since strtoll would stop at once on the terminator and
    // look like a full parse of 0.
    if (s.empty() || errno || *end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool seconds(const std::string& s, int* ms)
{
    char* end = nullptr;
    const double v = strtod(s.c_str(), &end);
    // Written as !(v >= 0) so that NaN is refused too. The cap of one day is 86,400,000 ms, which
    // fits an int.
    if (s.empty() || *end || !(v >= 0) || v > 86400)
        return false;
    *ms = static_cast<int>(v * 1000 + 0.5);
    return true;
}

// The record carries the address as text. The size test is strict so that at least one zero byte
// follows the text, and clearing the field first wipes the rest of an earlier, longer address when
// the option is repeated.
bool address(const std::string& s, char* field, size_t size)
{
    in_addr a;
    if (s.size() >= size || inet_pton(AF_INET, s.c_str(), &a) != 1)
        return false;
    memset(field, 0, size);
    memcpy(field, s.data(), s.size());
    return true;
}

int disc(Runner& runner, const std::vector<std::string>& words)
{
    stIPC_NwDISCREQ_setup s;
    memset(&s, 0, sizeof s);
    // All four methods are on unless --option replaces the whole set; the bits are not added to
    // the default.
    s.wOption = eDISC_opt_arp | eDISC_opt_snmp | eDISC_opt_ping | eDISC_opt_netbios;
    JobRun job;
    job.command = eIPC_cmd_NwDISCREQ;
    job.finalType = eIPC_rpt_NwDISCREQ_result;
    job.reports = {job.finalType};
    // Only steps 5 and 6 end the run. No verdict function is set, so runJob judges the run by what
    // decode says of that final report.
    job.isFinal = [](const Report& r) { return overallStep(r) == 5 || overallStep(r) == 6; };
    job.trailMs = kTrailMs;
    bool port = false, start = false, stop = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--stop") {
            job.stopOnly = true;
            continue;
        }
        // Every option except --stop takes the next word, whatever it looks like, so a last word
        // without a follower ends here.
        if (i + 1 >= words.size())
            return usageError(w.rfind("--", 0) == 0 ? w + " needs a value" : "unexpected word '" + w + "'");
        const std::string& v = words[++i];
        long long n = 0;
        if (w == "--port") {
            if (!number(v, INT32_MIN, INT32_MAX, &n))
                return usageError("--port takes a number");
            job.port = static_cast<int32_t>(n);
            port = true;
        } else if (w == "--start-ip") {
            if (!address(v, s.start_ip, sizeof s.start_ip))
                return usageError("--start-ip takes an IPv4 address");
            start = true;
        } else if (w == "--stop-ip") {
            if (!address(v, s.stop_ip, sizeof s.stop_ip))
                return usageError("--stop-ip takes an IPv4 address");
            stop = true;
        } else if (w == "--option") {
            if (!number(v, 0, 0xFFFF, &n))
                return usageError("--option takes a number from 0 to 65535");
            s.wOption = static_cast<uint16_t>(n);
        } else if (w == "--for") {
            if (!seconds(v, &job.forMs))
                return usageError("--for takes seconds from 0 to 86400");
        } else if (w == "--wait") {
            if (!seconds(v, &job.waitMs))
                return usageError("--wait takes seconds from 0 to 86400");
        } else
            return usageError("unknown option " + w);
    }
    if (!port)
        return usageError("disc needs --port N");
    // A stop needs only the port; without addresses their fields stay zero in the record.
    if (!job.stopOnly && (!start || !stop))
        return usageError("disc needs --start-ip A --stop-ip B");
    // Both records come from the same struct and differ only in switch_on, so the stop repeats the
    // addresses and options of the start.
    s.switch_on = 1;
    job.start.assign(reinterpret_cast<const uint8_t*>(&s), reinterpret_cast<const uint8_t*>(&s) + sizeof s);
    s.switch_on = 0;
    job.stop.assign(reinterpret_cast<const uint8_t*>(&s), reinterpret_cast<const uint8_t*>(&s) + sizeof s);
    return runner.runJob(job);
}

// The constructor enters the command in the table of runner.cpp before main runs, which is how
// Runner::run finds it by name.
const TestCommand discCommand(
    "disc",
    "disc --port N --start-ip A --stop-ip B [--option BITS] [--wait S] [--for S] [--stop] "
    "(BITS: 1 ARP sweep, 2 SNMP, 4 ping, 8 NetBIOS; default 15)",
    disc);

}  // namespace

}  // namespace iptools
