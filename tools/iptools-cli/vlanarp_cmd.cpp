// The VLAN ARP and address resolution tests from the console: vlanarp and
// addrres. Each sends its setup record and waits for the test's one report.
#include "args.h"
#include "runner.h"
#include "vlan_option.h"
#include "vlanarp_records.h"

#include <arpa/inet.h>

#include <cstring>

namespace iptools {

namespace {

// Builds the vlanarp and addrres jobs from the command words and passes them to runner.runJob().
// Both functions read the shared options through commonOptions(), fill a cleared setup record and
// copy its raw bytes into the job. addrRes() also prepares a stop record, which vlanArp() does
// not. This constant is added to the wait in milliseconds, so that the report has time to arrive
// after the test's own time-out.
constexpr int kReportGraceMs = 10000;   // beyond the test's own time-out

// --port, --time-out (seconds) and --magic (the cookie echoed back).
bool commonOptions(Args& a, long long* port, long long* timeout, long long* magic)
{
    // Stops at the first failure and leaves the reason in Args for the caller to print. The magic
    // range covers signed and unsigned spelling, because both end in the same 32 bits: 4294967295
    // and -1 are stored alike.
    return a.error().empty() && a.number("port", INT32_MIN, INT32_MAX, port) &&
           a.number("time-out", INT32_MIN, INT32_MAX, timeout) && a.number("magic", INT32_MIN, UINT32_MAX, magic);
}

int vlanArp(Runner& runner, const std::vector<std::string>& words)
{
    Args a(words, {"port", "host", "vlan", "time-out", "magic"}, {});
    long long port = 0, timeout = 3, magic = 0;
    if (!commonOptions(a, &port, &timeout, &magic))
        return usageError(a.error());
    if (!a.has("port") || !a.has("host"))
        return usageError("vlanarp needs --port N --host A");
    stIPC_VLANARP_setup s;
    memset(&s, 0, sizeof s);
    // inet_pton() returns 1 only for a well-formed address, so a host name is refused rather than
    // looked up.
    if (inet_pton(AF_INET, a.get("host").c_str(), &s.dst_addr) != 1)
        return usageError("--host takes an IPv4 address");
    std::vector<std::string> vlans = a.all("vlan");
    // Must come before the loop, which writes one vlan_tags element for each option.
    if (vlans.size() > B500_VLANARP_TAGS)
        return usageError("at most 4 --vlan");
    for (size_t i = 0; i < vlans.size(); ++i)
        if (!parseVlan(vlans[i], false, &s.vlan_tags[i]))
            return usageError("--vlan takes ID[:PRI]");
    s.with_vlan_tags = static_cast<int32_t>(vlans.size());
    s.time_out = static_cast<int32_t>(timeout);
    s.arp_magic = static_cast<int32_t>(magic);
    JobRun job;
    job.command = eIPC_cmd_VLANARP;
    job.port = static_cast<int32_t>(port);
    job.finalType = eIPC_rpt_VLANARP_result;
    job.reports = {job.finalType};
    // The byte offset within the report at which its running flag lies.
    job.runningOffset = 0;   // test_running
    // With the default of 3 seconds this is 3 * 1000 + 10000 = 13000 ms. Zero or a negative
    // time-out counts as 1 second here, though the record still carries the number as given.
    job.waitMs = static_cast<int>(timeout > 0 ? timeout : 1) * 1000 + kReportGraceMs;
    job.start.assign(reinterpret_cast<const uint8_t*>(&s), reinterpret_cast<const uint8_t*>(&s) + sizeof s);
    return runner.runJob(job);
}

int addrRes(Runner& runner, const std::vector<std::string>& words)
{
    Args a(words, {"port", "host", "time-out", "magic"}, {"inet6", "stop"});
    long long port = 0, timeout = 3, magic = 0;
    if (!commonOptions(a, &port, &timeout, &magic))
        return usageError(a.error());
    // A stop needs only the port; a start needs the host too.
    if (!a.has("port") || (!a.has("stop") && !a.has("host")))
        return usageError("addrres needs --port N --host A");
    stIPC_NetAddrRes_setup s;
    memset(&s, 0, sizeof s);
    // Set before the address is parsed, because the code below uses this field to choose both the
    // address family and the error text.
    s.use_inet6 = a.has("inet6") ? 1 : 0;
    if (a.has("host")) {
        int ok = s.use_inet6 ? inet_pton(AF_INET6, a.get("host").c_str(), &s.dst_addr6)
                             : inet_pton(AF_INET, a.get("host").c_str(), &s.dst_addr4);
        // When no host is given, as a stop allows, this block is skipped and the address stays
        // zero.
        if (ok != 1)
            return usageError(s.use_inet6 ? "--host takes an IPv6 address" : "--host takes an IPv4 address");
    }
    s.time_out = static_cast<int32_t>(timeout);
    s.res_magic = static_cast<int32_t>(magic);
    JobRun job;
    job.command = eIPC_cmd_NetAddrRes;
    job.port = static_cast<int32_t>(port);
    job.finalType = eIPC_rpt_NetAddrRes_result;
    job.reports = {job.finalType};
    job.runningOffset = 0;   // flag_running
    job.stopOnly = a.has("stop");
    job.waitMs = static_cast<int>(timeout > 0 ? (timeout < 2147 ? timeout : 2147) : 1) * 1000 + kReportGraceMs;
    // One record serves for both messages, which differ only in switch_on. The start bytes must be
    // copied out before the field is set to 0 for the stop.
    s.switch_on = 1;
    job.start.assign(reinterpret_cast<const uint8_t*>(&s), reinterpret_cast<const uint8_t*>(&s) + sizeof s);
    s.switch_on = 0;
    job.stop.assign(reinterpret_cast<const uint8_t*>(&s), reinterpret_cast<const uint8_t*>(&s) + sizeof s);
    return runner.runJob(job);
}

// vlanarp offers no --stop, in line with the empty flag list in vlanArp().
const TestCommand vlanArpCommand("vlanarp",
                                 "vlanarp --port N --host A [--vlan ID[:PRI]]... (outermost first) [--time-out S] "
                                 "[--magic N]",
                                 vlanArp);
const TestCommand addrResCommand("addrres", "addrres --port N --host A [--inet6] [--time-out S] [--magic N] [--stop]",
                                 addrRes);

}  // namespace

}  // namespace iptools
