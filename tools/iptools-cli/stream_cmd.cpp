// The multi-stream commands from the console: stream-config, stream-open and
// stream-close only send (the agent answers none of them); stream-arp and
// stream-ping start a stream's test and wait for its one report, or with
// --stop send the stop.
#include "args.h"
#include "runner.h"
#include "stream_records.h"
#include "vlan_option.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace iptools {

namespace {

constexpr int kArpWaitMs = 20000;    // 2 s lead + 5 s wait + the process
constexpr int kPingWaitMs = 40000;   // two requests, and the ping program's linger without replies

// Demands exactly six conversions: text after the last group fills tail and makes the count seven.
// The length test rejects short groups, so 1:2:3:4:5:6 converts six values but fails at 11
// characters instead of 17. mac is written only after both tests pass, so a failure leaves the
// caller's bytes as they were.
bool parseMac(const std::string& text, uint8_t mac[6])
{
    unsigned v[6];
    char tail;
    if (sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6 ||
        text.size() != 17)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<uint8_t>(v[i]);
    return true;
}

// inet_pton returns 1 only for a complete dotted IPv4 address, so host names fail here. The result
// is in network byte order and goes into the record unswapped.
bool parseAddr(Args& a, const char* name, in_addr* out)
{
    return inet_pton(AF_INET, a.get(name).c_str(), out) == 1;
}

// --port and --index of a stream command.
bool streamOptions(Args& a, long long* port, long long* index, bool needIndex)
{
    // The parser's own error is tested first, so callers can print it and fall back to their usage
    // text when it is empty. The int32 bounds make the callers' later casts from long long
    // lossless. With needIndex false, a missing --index is accepted.
    return a.error().empty() && a.number("port", INT32_MIN, INT32_MAX, port) &&
           a.number("index", INT32_MIN, INT32_MAX, index) && a.has("port") && (!needIndex || a.has("index"));
}

// Copies the record's raw memory, padding included, so Rec must be a plain struct and should be
// zeroed before it is filled. The vector owns its copy and does not depend on the local record.
template <class Rec>
std::vector<uint8_t> bytesOf(const Rec& r)
{
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&r), reinterpret_cast<const uint8_t*>(&r) + sizeof r);
}

int streamConfig(Runner& runner, const std::vector<std::string>& words)
{
    Args a(words, {"port", "index", "ip", "netmask", "gateway", "mac", "vlan"}, {"no-vlan"});
    long long port = 0, index = 0;
    if (!streamOptions(a, &port, &index, true))
        return usageError(a.error().empty() ? "stream-config needs --port N --index I" : a.error());
    // --vlan and --no-vlan count as one kind because both set the tag list. --ip with --mac gives
    // 2 and no kind at all gives 0; both are refused, since the record carries a single type.
    const int kinds = (a.has("ip") ? 1 : 0) + (a.has("mac") ? 1 : 0) + (a.has("vlan") || a.has("no-vlan") ? 1 : 0);
    if (kinds != 1)
        return usageError("stream-config takes one of --ip A --netmask M [--gateway G], --mac M, --vlan ID[:PRI[:TPID]]...");
    stIPC_EthStream_config c;
    // The whole struct is sent, so fields the chosen kind does not set must go out as zero, not as
    // stack contents.
    memset(&c, 0, sizeof c);
    c.streamIndex = static_cast<int32_t>(index);
    if (a.has("ip")) {
        c.type = eEthter_stream_conf_type_ip;
        if (!parseAddr(a, "ip", &c.srcIP) || !a.has("netmask") || !parseAddr(a, "netmask", &c.netmask))
            return usageError("--ip and --netmask take IPv4 addresses");
        if (a.has("gateway")) {
            if (!parseAddr(a, "gateway", &c.gateway))
                return usageError("--gateway takes an IPv4 address");
            // Set only when a gateway was given, so a record without one differs from it by more
            // than a zero address.
            c.bWithGW = 1;
        }
    } else if (a.has("mac")) {
        c.type = eEthter_stream_conf_type_mac;
        if (!parseMac(a.get("mac"), c.srcMac))
            return usageError("--mac takes XX:XX:XX:XX:XX:XX");
    } else {
        c.type = eEthter_stream_conf_type_vlan;
        std::vector<std::string> vlans = a.all("vlan");
        // Must come before the loop, which writes vlan_tags[i] for every option given.
        if (vlans.size() > 4)
            return usageError("at most 4 --vlan");
        for (size_t i = 0; i < vlans.size(); ++i)
            if (!parseVlan(vlans[i], true, &c.vlan_tags[i]))
                return usageError("--vlan takes ID[:PRI[:TPID]]");
        // Two --vlan options give 2. With --no-vlan alone the list is empty, the loop does nothing
        // and the count 0 goes out with the vlan type.
        c.with_vlan_tags = static_cast<int32_t>(vlans.size());
    }
    return runner.sendOnly(eIPC_cmd_EthStream_config, static_cast<int32_t>(port), &c, sizeof c);
}

// Reuses the config record with only streamNum filled in. index exists just to satisfy
// streamOptions and is not sent.
int streamOpen(Runner& runner, const std::vector<std::string>& words)
{
    Args a(words, {"port", "num"}, {});
    long long port = 0, num = 0, index = 0;
    if (!streamOptions(a, &port, &index, false) || !a.number("num", INT32_MIN, INT32_MAX, &num) || !a.has("num"))
        return usageError(a.error().empty() ? "stream-open needs --port N --num K" : a.error());
    stIPC_EthStream_config c;
    memset(&c, 0, sizeof c);
    c.streamNum = static_cast<int32_t>(num);
    return runner.sendOnly(eIPC_cmd_EthStream_open, static_cast<int32_t>(port), &c, sizeof c);
}

// Sends no payload: the port in the command is all that goes with it.
int streamClose(Runner& runner, const std::vector<std::string>& words)
{
    Args a(words, {"port"}, {});
    long long port = 0, index = 0;
    if (!streamOptions(a, &port, &index, false))
        return usageError(a.error().empty() ? "stream-close needs --port N" : a.error());
    return runner.sendOnly(eIPC_cmd_EthStream_close, static_cast<int32_t>(port), nullptr, 0);
}

int streamArp(Runner& runner, const std::vector<std::string>& words)
{
    Args a(words, {"port", "index", "host", "mac", "wait"}, {"gratuitous", "stop"});
    long long port = 0, index = 0;
    JobRun job;
    // The default must be set before seconds() is given the same variable, so that --wait can
    // replace it.
    job.waitMs = kArpWaitMs;
    if (!streamOptions(a, &port, &index, !a.has("stop")) || !a.seconds("wait", &job.waitMs))
        return usageError(a.error().empty() ? "stream-arp needs --port N --index I --host A" : a.error());
    // Returns before --host is looked at, so a stop needs only --port; the index requirement was
    // dropped above for the same reason.
    if (a.has("stop"))
        return runner.sendOnly(eIPC_cmd_EthStream_ARP_stop, static_cast<int32_t>(port), nullptr, 0);
    stIPC_EthStream_ARP s;
    memset(&s, 0, sizeof s);
    s.streamIndex = static_cast<int32_t>(index);
    s.bWithGratuitous = a.has("gratuitous") ? 1 : 0;
    if (!a.has("host") || !parseAddr(a, "host", &s.dstIP))
        return usageError("--host takes an IPv4 address");
    // Without --mac, dstMAC stays all zero from the memset.
    if (a.has("mac") && !parseMac(a.get("mac"), s.dstMAC))
        return usageError("--mac takes XX:XX:XX:XX:XX:XX");
    job.command = eIPC_cmd_EthStream_ARP_start;
    job.port = static_cast<int32_t>(port);
    job.finalType = eIPC_rpt_EthStream_ARP_result;
    job.reports = {job.finalType};
    job.runningOffset = -1;   // the one report is the result
    job.start = bytesOf(s);
    return runner.runJob(job);
}

// Follows the same path as streamArp: a stop leaves early through sendOnly, while a start fills a
// JobRun and lets runJob turn the report's verdict into the exit status. job.stop stays empty and
// forMs stays -1, so no timed stop is requested.
int streamPing(Runner& runner, const std::vector<std::string>& words)
{
    Args a(words, {"port", "index", "host", "wait"}, {"stop"});
    long long port = 0, index = 0;
    JobRun job;
    job.waitMs = kPingWaitMs;
    if (!streamOptions(a, &port, &index, !a.has("stop")) || !a.seconds("wait", &job.waitMs))
        return usageError(a.error().empty() ? "stream-ping needs --port N --index I --host A" : a.error());
    if (a.has("stop"))
        return runner.sendOnly(eIPC_cmd_EthStream_PING_stop, static_cast<int32_t>(port), nullptr, 0);
    stIPC_EthStream_PING s;
    memset(&s, 0, sizeof s);
    s.streamIndex = static_cast<int32_t>(index);
    if (!a.has("host") || !parseAddr(a, "host", &s.dstIP))
        return usageError("--host takes an IPv4 address");
    job.command = eIPC_cmd_EthStream_PING_start;
    job.port = static_cast<int32_t>(port);
    job.finalType = eIPC_rpt_EthStream_PING_result;
    job.reports = {job.finalType};
    // Any report of finalType ends the job; no running flag is read from it.
    job.runningOffset = -1;
    job.start = bytesOf(s);
    return runner.runJob(job);
}

// These static objects register the commands as they are constructed, before main uses them.
// Nothing else here calls the handlers, so a new command needs its own object, with a handler
// matching TestCommand::Fn.
const TestCommand streamConfigCommand(
    "stream-config",
    "stream-config --port N --index I (--ip A --netmask M [--gateway G] | --mac M | --vlan ID[:PRI[:TPID]]... | "
    "--no-vlan)",
    streamConfig);
const TestCommand streamOpenCommand("stream-open", "stream-open --port N --num K", streamOpen);
const TestCommand streamCloseCommand("stream-close", "stream-close --port N", streamClose);
const TestCommand streamArpCommand("stream-arp",
                                   "stream-arp --port N --index I --host A [--gratuitous] [--mac M] [--wait S] | "
                                   "stream-arp --port N --stop",
                                   streamArp);
const TestCommand streamPingCommand("stream-ping",
                                    "stream-ping --port N --index I --host A [--wait S] | stream-ping --port N --stop",
                                    streamPing);

}  // namespace

}  // namespace iptools
