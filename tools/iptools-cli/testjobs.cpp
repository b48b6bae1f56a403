// iptools-cli: the ping and traceroute commands and the decoders of their
// reports (20112, 20113).
#include "runner.h"

#include "pingtrace_records.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>

namespace iptools {

namespace {

// Runs ping and traceroute jobs and turns their reports into text, JSON and a verdict. ping() and
// trace() parse their options into a map, fill a zeroed setup record from it and pass it to
// testJob(), which sends it and waits until a matching report decodes to a final verdict. The step
// number in a report drives both its printed name and its verdict: a step outside 0 to 6 prints as
// "?" and counts as a failure. registerTestDecoders() must have run before the two decoders can be
// looked up by report type.
const char* stepName(int32_t step)
{
    static const char* const names[] = {"unknown", "invalidparam", "notavailable", "init",
                                        "inprogress", "fail", "pass"};
    return step >= 0 && step <= 6 ? names[step] : "?";
}

// A running report says nothing yet; a final one passes only with "pass".
Verdict verdictOf(int32_t step)
{
    // Step 4 is "inprogress", the one value that keeps testJob() waiting. Everything else except 6
    // is a failure, out-of-range numbers included.
    if (step == 4)
        return Verdict::Running;
    return step == 6 ? Verdict::Pass : Verdict::Fail;
}

// The buffer has the size the platform defines for the longest dotted address and its terminator,
// so inet_ntop() does not run out of room and return the null pointer that std::string could not
// take. addr6() relies on the same rule.
std::string addr4(const in_addr& a)
{
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a, text, sizeof text);
}

std::string addr6(const in6_addr& a)
{
    char text[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, &a, text, sizeof text);
}

// Adds one value to both outputs: "name=value" to the text, with a space before every field but
// the first, and the value in its own type to the JSON, so numbers stay numbers there. A second
// call with the same name replaces the JSON entry but adds to the text.
template <typename T>
void field(Decoded& d, const char* name, const T& value)
{
    std::ostringstream s;
    s << (d.text.empty() ? "" : " ") << name << "=" << value;
    d.text += s.str();
    d.json[name] = value;
}

Decoded decodePing(const uint8_t* payload, size_t size)
{
    Decoded d;
    // A payload that cannot fill the record is reported by its size, such as "short(12)", and no
    // field or verdict is set from it. A longer payload is accepted and its extra bytes are
    // ignored.
    if (size < sizeof(stIPC_PING_result)) {
        d.text = "short(" + std::to_string(size) + ")";
        return d;
    }
    stIPC_PING_result r;
    // Copied rather than cast, because the payload is a plain byte pointer with no promise of the
    // record's alignment.
    memcpy(&r, payload, sizeof r);
    field(d, "overall_step", std::string(stepName(r.overall_step)) + "(" + std::to_string(r.overall_step) + ")");
    field(d, "test_running", r.test_running);
    field(d, "time_start", r.test_time.time_start);
    field(d, "time_elapse", r.test_time.time_elapse);
    field(d, "dns_fail", r.dns_fail);
    field(d, "use_inet6", r.use_inet6);
    // The flag decides which of the two address fields is shown.
    if (r.use_inet6)
        field(d, "dst_addr6", addr6(r.dst_addr6));
    else
        field(d, "dst_addr4", addr4(r.dst_addr4));
    field(d, "pkt_sent", r.pkt_sent);
    field(d, "pkt_recv", r.pkt_recv);
    field(d, "pkt_dup", r.pkt_dup);
    field(d, "pkt_unreach", r.pkt_unreach);
    field(d, "pkt_miss", r.pkt_miss);
    field(d, "rtp_cur", r.rtp_cur);
    field(d, "rtp_avg", r.rtp_avg);
    field(d, "rtp_min", r.rtp_min);
    field(d, "rtp_max", r.rtp_max);
    // Replaces the string that field() stored: the text keeps "pass(6)" while the JSON holds the
    // plain number 6.
    d.json["overall_step"] = r.overall_step;
    d.verdict = verdictOf(r.overall_step);
    return d;
}

Decoded decodeTrace(const uint8_t* payload, size_t size)
{
    Decoded d;
    if (size < sizeof(stIPC_TRACE_result)) {
        d.text = "short(" + std::to_string(size) + ")";
        return d;
    }
    // Static keeps the record, with its whole hop array, off the stack. One copy serves every
    // call; it is overwritten in full each time, and the result holds copies, not pointers into
    // it.
    static stIPC_TRACE_result r;
    memcpy(&r, payload, sizeof r);
    field(d, "overall_step", std::string(stepName(r.overall_step)) + "(" + std::to_string(r.overall_step) + ")");
    field(d, "time_start", r.test_time.time_start);
    field(d, "time_elapse", r.test_time.time_elapse);
    field(d, "use_inet6", r.use_inet6);
    if (r.use_inet6)
        field(d, "dst_addr6", addr6(r.dst_addr6));
    else
        field(d, "dst_addr4", addr4(r.dst_addr4));
    field(d, "hop_num", r.hop_num);
    nlohmann::json hops = nlohmann::json::array();
    // Limits the count from the report to the array: -1 gives 0, and anything above
    // B500_TRACE_HOPS gives B500_TRACE_HOPS. The hop_num field above still shows the number as
    // received.
    const int n = r.hop_num < 0 ? 0 : r.hop_num > B500_TRACE_HOPS ? B500_TRACE_HOPS : r.hop_num;
    for (int i = 0; i < n; ++i) {
        const stIPC_TRACE_hop& h = r.hop[i];
        static const in6_addr none6 = {};
        // An all-zero address of the family in use means there is no hop address to show.
        const bool empty = r.use_inet6 ? memcmp(&h.hop_ipv6, &none6, sizeof none6) == 0 : h.hop_ipv4.s_addr == 0;
        std::string who = empty ? "*" : r.use_inet6 ? addr6(h.hop_ipv6) : addr4(h.hop_ipv4);
        // Hops are numbered from 1, so index 2 without an address prints " hop3=*", and with one
        // the address is followed by "/" and the response time.
        d.text += " hop" + std::to_string(i + 1) + "=" + who + (empty ? "" : "/" + std::to_string(h.hop_resp) + "ms");
        // The JSON keeps an entry for an empty hop too, with an empty addr, so the entries stay in
        // step with the ttl.
        hops.push_back({{"ttl", i + 1}, {"addr", empty ? "" : who}, {"hop_resp", h.hop_resp}});
    }
    d.json["hop"] = hops;
    d.json["overall_step"] = r.overall_step;
    d.verdict = verdictOf(r.overall_step);
    return d;
}

// The constructor does the work, so that a static instance can run it exactly once.
struct Registration {
    Registration()
    {
        registerDecoder(eIPC_rpt_PING_result, decodePing);
        registerDecoder(eIPC_rpt_TRACE_result, decodeTrace);
    }
};

// Accepts a whole string as a number within the int32_t range; *out is written only on success.
// Base 0 means "0x10" reads as 16 and "010" as 8.
bool toInt(const std::string& s, long long* out)
{
    // strtoll() would turn an empty string into 0 with nothing left over, which the check below
    // could not tell from a real zero.
    if (s.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(s.c_str(), &end, 0);
    // errno catches overflow of long long, *end catches trailing characters as in "12x", and the
    // range test lets callers narrow the value without loss.
    if (errno || *end || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = v;
    return true;
}


// "--name value" / "--name=value" options with integer values, plus flags.
bool parse(const std::vector<std::string>& args, const std::set<std::string>& ints, const std::set<std::string>& texts,
           const std::set<std::string>& flags, std::map<std::string, std::string>* out, std::string* why)
{
    // A repeated option overwrites the earlier one. After a failure the map may already hold the
    // options read before it.
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        if (a.rfind("--", 0) != 0) {
            *why = "unexpected " + a;
            return false;
        }
        std::string name = a.substr(2), value;
        auto eq = name.find('=');
        bool has = eq != std::string::npos;
        if (has) {
            // The value is taken before the name is cut, because both come out of the same string.
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (flags.count(name)) {
            (*out)[name] = "1";
            continue;
        }
        if (!ints.count(name) && !texts.count(name)) {
            *why = "unknown option --" + name;
            return false;
        }
        if (!has) {
            if (i + 1 >= args.size()) {
                *why = "--" + name + " needs a value";
                return false;
            }
            // The next word is taken whatever it looks like, so "--number -5" reaches the number
            // check instead of being read as an option.
            value = args[++i];
        }
        long long v;
        if (ints.count(name) && !toInt(value, &v)) {
            *why = "--" + name + " needs a number";
            return false;
        }
        (*out)[name] = value;
    }
    return true;
}

// Falls back to dflt when the option was not given. parse() has already refused values that are
// not numbers for the integer options, so a typing error does not silently become the default.
int32_t intOf(const std::map<std::string, std::string>& o, const char* name, int32_t dflt)
{
    auto it = o.find(name);
    long long v;
    return it != o.end() && toInt(it->second, &v) ? static_cast<int32_t>(v) : dflt;
}

}  // namespace

void registerTestDecoders()
{
    // Built on the first call only; later calls find it built and register nothing again.
    static Registration once;
}

int Runner::testJob(int32_t type, int32_t report, int32_t port, const void* payload, size_t size, bool stop)
{
    int sent = sendOnly(type, port, payload, size);
    if (sent != kExitOk)
        return sent;
    // A stop ends the job; its final report goes to whoever started it.
    if (stop)
        return kExitOk;
    // Reports are matched by type, port and this cookie, so one that differs in any of them does
    // not end the wait.
    const uint32_t cookie = session_.cookie();
    // The job reports about once a second: the time-out counts from the last report.
    for (;;) {
        auto got = waitFor([&](const Report& r) { return r.type == report && r.port == port && r.cookie == cookie; },
                           timeoutMs_);
        if (!got)
            return kExitTimeout;
        Verdict v = decode(*got).verdict;
        // A report without a verdict is treated like a running one: it does not end the job, but
        // the next wait starts with the full time-out again.
        if (v == Verdict::Running || v == Verdict::None)
            continue;
        return v == Verdict::Pass ? kExitOk : kExitFail;
    }
}

int Runner::ping(const std::vector<std::string>& args)
{
    std::map<std::string, std::string> o;
    std::string why;
    if (!parse(args, {"port", "fixlen", "number", "speed", "length", "ping-timeout"}, {"host"},
               {"inet6", "continuous", "stop"}, &o, &why))
        return usageError(why);
    if (!o.count("port"))
        return usageError("ping needs --port N");
    stIPC_PING_setup s = {};
    s.switch_on = o.count("stop") ? 0 : 1;
    s.use_inet6 = o.count("inet6") ? 1 : 0;
    s.pkt_fixlen = intOf(o, "fixlen", 0);
    std::string host = o.count("host") ? o["host"] : "";
    // The bound is strict so that at least one zero byte of the cleared record remains after the
    // copied name as its terminator; the memcpy() below does not add one.
    if (host.size() >= sizeof s.dst_host)
        return usageError("--host takes at most 63 characters");
    memcpy(s.dst_host, host.c_str(), host.size());
    s.ping_continuous = o.count("continuous") ? 1 : 0;
    s.ping_number = intOf(o, "number", 4);
    s.ping_speed = intOf(o, "speed", 1);
    s.ping_length = intOf(o, "length", 64);
    s.ping_timeout = intOf(o, "ping-timeout", 1000);
    // The port was checked above, so its default of 0 is not used here. The last argument makes
    // testJob() return right after sending when the record switches the test off.
    return testJob(eIPC_cmd_PING, eIPC_rpt_PING_result, intOf(o, "port", 0), &s, sizeof s, s.switch_on == 0);
}

int Runner::trace(const std::vector<std::string>& args)
{
    std::map<std::string, std::string> o;
    std::string why;
    if (!parse(args, {"port", "time-out", "hop-max"}, {"host"}, {"inet6", "stop"}, &o, &why))
        return usageError(why);
    if (!o.count("port"))
        return usageError("trace needs --port N");
    stIPC_TRACE_setup s = {};
    s.switch_on = o.count("stop") ? 0 : 1;
    s.use_inet6 = o.count("inet6") ? 1 : 0;
    std::string host = o.count("host") ? o["host"] : "";
    // Same rule as in ping(): the name must leave room for a terminating zero from the cleared
    // record.
    if (host.size() >= sizeof s.dst_host)
        return usageError("--host takes at most 63 characters");
    memcpy(s.dst_host, host.c_str(), host.size());
    s.time_out = intOf(o, "time-out", 3);
    s.hop_max = intOf(o, "hop-max", 30);
    return testJob(eIPC_cmd_TRACE, eIPC_rpt_TRACE_result, intOf(o, "port", 0), &s, sizeof s, s.switch_on == 0);
}

}  // namespace iptools
