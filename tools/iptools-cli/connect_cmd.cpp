// iptools-cli: the IPv4 and IPv6 connection commands (ipv4, ipv6, fix,
// disconnect) and the decoders of the connection and port reports (20103,
// 20106 to 20109).
#include "runner.h"

#include "cb500nettest_base.h"
#include "ethport_records.h"
#include "ipv4_records.h"
#include "ipv6_records.h"
#include "pppoe_records.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>

namespace iptools {

namespace {

// Names a step for the text output. The range check comes before the lookup, so a value from the
// agent outside 0 to 6 shows as "?" instead of reading past the table.
const char* stepName(int32_t step)
{
    static const char* const names[] = {"unknown", "invalidparam", "notavailable", "init",
                                        "inprogress", "fail", "pass"};
    return step >= 0 && step <= 6 ? names[step] : "?";
}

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

std::string mac6(const uint8_t* m)
{
    char text[24];
    snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

// Text from the agent shown as one word: anything but printable ASCII
// without blanks becomes '?'.
std::string word(const char* text, size_t size)
{
    // strnlen stops at the field's end, so a field filled without a NUL is read no further than
    // size. '=' is replaced as well because it separates key from value in the output, and an
    // empty text becomes "-" so that the key still has a word after it.
    std::string s(text, strnlen(text, size));
    for (char& c : s)
        if (c <= ' ' || c > '~' || c == '=')
            c = '?';
    return s.empty() ? "-" : s;
}

// Builds the two forms of a decoded report side by side: space-separated key=value words in text
// and an entry per key in json. It keeps a pointer to the Decoded, which must outlive it.
class Fields {
public:
    explicit Fields(Decoded* d) : d_(d) {}
    template <typename T>
    void add(const char* key, const T& value)
    {
        // The stream picks the text by the value's type: a one-byte integer would print as a
        // character, so convert it to a wider type or a string before adding it.
        std::ostringstream s;
        s << value;
        d_->text += (d_->text.empty() ? "" : " ") + std::string(key) + "=" + s.str();
        d_->json[key] = value;
    }
    void step(const char* key, int32_t v)
    {
        // add() puts the same string into text and json; the json entry is then replaced by the
        // plain number. A step of 6 reads pass(6) in the text and 6 in the json.
        add(key, std::string(stepName(v)) + "(" + std::to_string(v) + ")");
        d_->json[key] = v;
    }

private:
    Decoded* d_;
};

// Copies the start of a payload into a record; bytes beyond the record are ignored. A payload that
// is too short leaves "short(N)" as the text, and the decoders then return at once without setting
// a verdict.
template <typename T>
bool take(const uint8_t* p, size_t n, T* out, Decoded* d)
{
    if (n < sizeof *out) {
        d->text = "short(" + std::to_string(n) + ")";
        return false;
    }
    memcpy(out, p, sizeof *out);
    return true;
}

// Any step besides pass and in progress counts as a failure, values this program has no name for
// included.
Verdict connectionVerdict(int32_t step)
{
    if (step == em_step_inprogress)
        return Verdict::Running;
    return step == em_step_pass ? Verdict::Pass : Verdict::Fail;
}

// The VLAN levels of a report, "vlanK=VID:PCP" each.
void vlanFields(Fields& f, int32_t count, const st8021Q_VlanInfo* tags)
{
    f.add("with_vlan_tags", count);
    // The count is shown as received, but the loop stops at 4, so a report claiming 9 levels
    // prints with_vlan_tags=9 and the first four tags.
    for (int k = 0; k < count && k < 4; ++k) {
        std::string key = "vlan" + std::to_string(k);
        f.add(key.c_str(), std::to_string(tags[k].vlan_id) + ":" + std::to_string(tags[k].priority));
    }
}

// The result of an IPv4 or IPv6 connection: the fields both hold, in their
// order, with the address step's address as addressFields shows it (with
// its mask or prefix length).
template <typename Result, typename AddrText, typename AddressFields>
Decoded decodeInetResult(const uint8_t* p, size_t n, AddrText text, AddressFields addressFields)
{
    Decoded d;
    Result r;
    if (!take(p, n, &r, &d))
        return d;
    Fields f(&d);
    f.add("switch_on", r.switch_on);
    f.step("overall_step", r.overall_step);
    f.add("ipsetup_type", r.ipsetup_type);
    f.add("bind_devname", word(r.bind_devname, sizeof r.bind_devname));
    vlanFields(f, r.with_vlan_tags, r.vlan_tags);
    f.step("dhcp_step", r.dhcp_step);
    f.add("dhcp_serv", text(r.dhcp_serv));
    // The port is held in network byte order in the low 16 bits, so it is masked first and swapped
    // then. ipv4() below stores its port with htons, the reverse of this: 67 put in that way reads
    // as 67 here.
    f.add("dhcp_port", ntohs(static_cast<uint16_t>(r.dhcp_port & 0xFFFF)));
    f.add("dhcp_leasetime", r.dhcp_leasetime);
    f.step("ip_step", r.ip_step);
    // The one place where the two records are shown differently: IPv4 adds its mask as a field,
    // IPv6 puts the prefix length behind the address.
    addressFields(f, r);
    f.step("gw_step", r.gw_step);
    f.add("with_gw", r.with_gw);
    f.add("gw_addr", text(r.gw_addr));
    f.add("gw_probed", r.gw_probed);
    f.add("gw_available", r.gw_available);
    f.step("dns_step", r.dns_step);
    f.add("with_dns", r.with_dns);
    f.add("dns1_addr", text(r.dns1_addr));
    f.add("dns1_probed", r.dns1_probed);
    f.add("dns1_available", r.dns1_available);
    f.add("dns2_addr", text(r.dns2_addr));
    f.add("dns2_probed", r.dns2_probed);
    f.add("dns2_available", r.dns2_available);
    d.verdict = connectionVerdict(r.overall_step);
    return d;
}

Decoded decodeIpv4Result(const uint8_t* p, size_t n)
{
    return decodeInetResult<stIPC_IPV4_result>(p, n, addr4, [](Fields& f, const stIPC_IPV4_result& r) {
        f.add("ip_addr", addr4(r.ip_addr));
        f.add("ip_mask", addr4(r.ip_mask));
    });
}

// Sets no verdict, like its IPv6 counterpart: a conflict report leaves the one Decoded starts
// with.
Decoded decodeIpv4Conflict(const uint8_t* p, size_t n)
{
    Decoded d;
    stIPC_IPV4_conflict c;
    if (!take(p, n, &c, &d))
        return d;
    Fields f(&d);
    f.add("ipconflict_type", c.ipconflict_type);
    f.add("port_this", c.port_this);
    f.add("addr_this", addr4(c.addr_this));
    f.add("mask_this", addr4(c.mask_this));
    f.add("port_other", c.port_other);
    f.add("addr_other", addr4(c.addr_other));
    f.add("mask_other", addr4(c.mask_other));
    f.add("host_ip", addr4(c.host_ip));
    f.add("host_mac", mac6(c.host_mac));
    return d;
}

Decoded decodeIpv6Result(const uint8_t* p, size_t n)
{
    return decodeInetResult<stIPC_IPV6_result>(p, n, addr6, [](Fields& f, const stIPC_IPV6_result& r) {
        f.add("ip_addr", addr6(r.ip_addr) + "/" + std::to_string(r.ip_preflen));
    });
}

Decoded decodeIpv6Conflict(const uint8_t* p, size_t n)
{
    Decoded d;
    stIPC_IPV6_conflict c;
    if (!take(p, n, &c, &d))
        return d;
    Fields f(&d);
    f.add("ipconflict_type", c.ipconflict_type);
    f.add("port_this", c.port_this);
    f.add("addr_this", addr6(c.addr_this) + "/" + std::to_string(c.pref_this));
    f.add("port_other", c.port_other);
    f.add("addr_other", addr6(c.addr_other) + "/" + std::to_string(c.pref_other));
    f.add("host_ip", addr6(c.host_ip));
    f.add("host_mac", mac6(c.host_mac));
    return d;
}

Decoded decodePppoeResult(const uint8_t* p, size_t n)
{
    Decoded d;
    stIPC_PPPoE_result r;
    if (!take(p, n, &r, &d))
        return d;
    Fields f(&d);
    f.add("switch_on", r.switch_on);
    f.step("overall_step", r.overall_step);
    f.add("bind_devname", word(r.bind_devname, sizeof r.bind_devname));
    vlanFields(f, r.with_vlan_tags, r.vlan_tags);
    f.add("modem_hangup", r.modem_hangup);
    f.step("discover_step", r.discover_step);
    f.step("lcp_step", r.lcp_step);
    f.step("chap_step", r.chap_step);
    f.step("pap_step", r.pap_step);
    f.step("ncp_step", r.ncp_step);
    f.step("net_step", r.net_step);
    f.add("ip_addr", addr4(r.ip_addr));
    f.add("rt_addr", addr4(r.rt_addr));
    f.add("rt_mac", mac6(r.rt_mac));
    f.add("with_dns", r.with_dns);
    f.add("dns1_addr", addr4(r.dns1_addr));
    f.add("dns2_addr", addr4(r.dns2_addr));
    // A run ends with its report whose switch is off; until then a report
    // shows progress.
    d.verdict = r.switch_on ? Verdict::Running : connectionVerdict(r.overall_step);
    return d;
}

// A port report is judged at once: there is no running state here, so any step other than pass
// reads as Fail, unlike in connectionVerdict().
Decoded decodeEthPort(const uint8_t* p, size_t n)
{
    Decoded d;
    stIPC_ETHPORT_result r;
    if (!take(p, n, &r, &d))
        return d;
    Fields f(&d);
    f.step("overall_step", r.overall_step);
    f.add("linkstat", r.linkstat);
    f.add("speed", r.speed);
    f.add("duplex", r.duplex);
    f.add("flwctrl", r.flwctrl);
    f.add("macaddr", mac6(r.macaddr));
    d.verdict = r.overall_step == em_step_pass ? Verdict::Pass : Verdict::Fail;
    return d;
}

// The constructor of the one object below registers the decoders during static initialization, so
// nothing has to call it. A decoder for a new report type needs its line here.
struct Registration {
    Registration()
    {
        registerDecoder(eIPC_rpt_ETHPORT_result, decodeEthPort);
        registerDecoder(eIPC_rpt_IPV4_result, decodeIpv4Result);
        registerDecoder(eIPC_rpt_IPV4_conflict, decodeIpv4Conflict);
        registerDecoder(eIPC_rpt_IPV6_result, decodeIpv6Result);
        registerDecoder(eIPC_rpt_IPV6_conflict, decodeIpv6Conflict);
        registerDecoder(eIPC_rpt_PPPoE_result, decodePppoeResult);
    }
} g_registration;

// "--name value" / "--name=value" words; flags take no value; names in
// repeated may come more than once.
struct Args {
    // A multimap keeps values of the same name in the order they were added, which vlanOptions()
    // relies on. get() uses find(), which may return any of several equal keys, so an option that
    // can be repeated has to be read by range.
    std::multimap<std::string, std::string> v;
    bool has(const std::string& k) const { return v.count(k) > 0; }
    std::string get(const std::string& k) const
    {
        auto it = v.find(k);
        return it == v.end() ? "" : it->second;
    }
};

// Sorts the words into out by the names the command knows: {"--port", "3", "--dhcp"} gives port=3
// and dhcp=1. On false, why says what was wrong and out may hold the options read so far. A name
// in neither set is refused, so a new option must be entered in its command's set as well as read
// there.
bool parseArgs(const std::vector<std::string>& args, const std::set<std::string>& values,
               const std::set<std::string>& flags, Args* out, std::string* why)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0) {
            *why = "unexpected word " + a;
            return false;
        }
        std::string name = a.substr(2), value;
        auto eq = name.find('=');
        bool hasValue = eq != std::string::npos;
        if (hasValue) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (flags.count(name)) {
            out->v.emplace(name, "1");
            continue;
        }
        if (!values.count(name)) {
            *why = "unknown option --" + name;
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                *why = "--" + name + " needs a value";
                return false;
            }
            // The next word is taken whatever it looks like, which lets a negative number follow
            // its option: --port -1.
            value = args[++i];
        }
        out->v.emplace(name, value);
    }
    return true;
}

// Reads a whole number from lo to hi; on false *out is untouched. Base 0 also takes hexadecimal
// and octal, so "0x10" is 16 and "010" is 8. Empty text is refused first since strtoll would make
// 0 of it; that is also how a missing --port, which get() gives as "", becomes a usage error.
bool toInt(const std::string& s, long long lo, long long hi, long long* out)
{
    if (s.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would be
    // taken for a new one.
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(s.c_str(), &end, 0);
    if (errno || *end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool toAddr(const std::string& s, in_addr* a) { return inet_pton(AF_INET, s.c_str(), a) == 1; }

// "auto" or hexadecimal pairs (optionally joined by '-' or ':').
bool hexOrAuto(const std::string& s, bool* manual, uint8_t* bytes, int32_t* len)
{
    if (s == "auto") {
        *manual = false;
        return true;
    }
    // "01-AB" and "01:AB" both shrink to "01AB", which gives the bytes 0x01 and 0xAB and a length
    // of 2.
    std::string digits;
    for (char c : s)
        if (c != '-' && c != ':')
            digits += c;
    // An odd count would leave half a byte; the limit means that a caller's buffer must hold 64
    // bytes.
    if (digits.empty() || digits.size() % 2 || digits.size() / 2 > 64)
        return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        // Both digits are checked before std::stoul, which throws on text without a number and
        // would accept a sign or a blank in front, as in "+1".
        if (!isxdigit(static_cast<unsigned char>(digits[i])) || !isxdigit(static_cast<unsigned char>(digits[i + 1])))
            return false;
        bytes[i / 2] = static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16));
    }
    *manual = true;
    *len = static_cast<int32_t>(digits.size() / 2);
    return true;
}

// size counts the NUL, so a field of 64 takes 63 characters; a longer text is refused rather than
// cut, and dst is left alone.
bool copyText(char* dst, size_t size, const std::string& text)
{
    if (text.size() >= size)
        return false;
    memcpy(dst, text.c_str(), text.size() + 1);
    return true;
}

// The --vlan VID[:PCP] levels, outermost first.
int vlanOptions(const Args& a, int32_t* count, st8021Q_VlanInfo* tags)
{
    // Walks the repeated option in command-line order. For --vlan 100:5 --vlan 200, tags[0] gets
    // 100 with priority 5 and tags[1] gets 200 with priority 0. The callers treat a nonzero return
    // as their own exit code.
    for (auto it = a.v.lower_bound("vlan"); it != a.v.upper_bound("vlan"); ++it) {
        if (*count >= 4)
            return usageError("at most four --vlan levels");
        std::string t = it->second;
        // Without a colon find() gives npos, and substr(0, npos) is the whole text, so the same
        // call reads the VID in both forms.
        auto colon = t.find(':');
        long long vid, pcp = 0;
        if (!toInt(t.substr(0, colon), 1, 4094, &vid) ||
            (colon != std::string::npos && !toInt(t.substr(colon + 1), 0, 7, &pcp)))
            return usageError("--vlan takes VID[:PCP] (1-4094, 0-7)");
        st8021Q_VlanInfo& v = tags[(*count)++];
        v.protocol = 0x8100;
        v.vlan_id = static_cast<uint32_t>(vid);
        v.priority = static_cast<uint32_t>(pcp);
    }
    return 0;
}

// --dns D[,D]: one or two addresses of the family into slots.
template <typename Addr, typename Parse>
int dnsOption(const Args& a, int32_t* count, Addr* d1, Addr* d2, Parse parse, const char* what)
{
    std::stringstream list(a.get("dns"));
    Addr* slots[] = {d1, d2};
    for (std::string item; std::getline(list, item, ',');) {
        // The order of the two tests matters: slots has two entries, so the count is checked
        // before it is used as an index. That check is also what refuses a third address.
        if (*count >= 2 || !parse(item, slots[*count]))
            return usageError(std::string("--dns takes one or two ") + what + " addresses");
        ++*count;
    }
    return 0;
}

int waitOption(const Args& a, Runner& r, int* ms)
{
    *ms = r.timeoutMs() > 60000 ? r.timeoutMs() : 60000;
    // Without --wait the limit is the runner's own, but at least 60 s; an explicit --wait may be
    // shorter.
    if (!a.has("wait"))
        return 0;
    const std::string text = a.get("wait");
    char* end = nullptr;
    // Fractions count: 2.5 becomes 2500 ms, and the 0.5 added below makes the cast round to the
    // nearest.
    double s = strtod(text.c_str(), &end);
    // !(s > 0) refuses zero, negative numbers, empty text (read as 0) and NaN, for which s > 0 is
    // false. The upper limit of a day, 86,400,000 ms, fits an int.
    if (*end || !(s > 0) || s > 86400)
        return usageError("--wait takes seconds");
    *ms = static_cast<int>(s * 1000 + 0.5);
    return 0;
}

// The end of an ipv4 or fix: the first result whose overall step is not
// "in progress".
int finalResult(const Report& r, int32_t type)
{
    // -1 stands for "not the end yet". The overall step is read from bytes 8 to 11 of the payload,
    // hence the minimum of 12; reading just this common start lets one function serve the IPv4 and
    // the IPv6 record. Moving overall_step in either record would break it.
    if (r.type != type || r.payload.size() < 12)
        return -1;
    int32_t step;
    memcpy(&step, r.payload.data() + 8, sizeof step);
    if (step == em_step_inprogress)
        return -1;
    return step == em_step_pass ? kExitOk : kExitFail;
}

// Turns the options into one connect record and waits for its final result. The options are
// checked before runUntil(), so a usage error returns before the command is handed to the runner.
int ipv4(Runner& runner, const std::vector<std::string>& args)
{
    Args a;
    std::string why;
    if (!parseArgs(args,
                   {"port", "addr", "gw", "dns", "vlan", "dhcp-server", "hostname", "clientid", "fqdn", "vendor",
                    "wait"},
                   {"dhcp", "static", "no-gw-dns", "unicast"}, &a, &why))
        return usageError(why);
    long long port;
    if (!toInt(a.get("port"), INT32_MIN, INT32_MAX, &port))
        return usageError("ipv4 needs --port N");
    // Equal means both or neither was given; exactly one is wanted.
    if (a.has("dhcp") == a.has("static"))
        return usageError("ipv4 needs one of --dhcp and --static");
    stIPC_IPV4_setup s = {};
    s.ipsetup_type = a.has("dhcp") ? eIPV4_type_dhcp : eIPV4_type_static;
    s.with_gw_dns = a.has("no-gw-dns") ? 0 : 1;
    if (a.has("static")) {
        std::string cidr = a.get("addr");
        auto slash = cidr.find('/');
        long long len;
        if (slash == std::string::npos || !toAddr(cidr.substr(0, slash), &s.ip_addr) ||
            !toInt(cidr.substr(slash + 1), 0, 32, &len))
            return usageError("--static needs --addr A/LEN");
        // A shift by 32 is undefined for a 32-bit value, so length 0 is a case of its own. Length
        // 24 shifts by 8 and gives 0xFFFFFF00, then put into network byte order.
        s.ip_mask.s_addr = len == 0 ? 0 : htonl(0xFFFFFFFFu << (32 - len));
        if (a.has("gw")) {
            if (!toAddr(a.get("gw"), &s.gw_addr))
                return usageError("--gw needs an IPv4 address");
            s.with_gw = 1;
        }
        if (a.has("dns"))
            if (int rc = dnsOption(a, &s.with_dns, &s.dns1_addr, &s.dns2_addr, toAddr, "IPv4"))
                return rc;
    } else if (a.has("addr") || a.has("gw") || a.has("dns")) {
        return usageError("--addr, --gw and --dns belong to --static");
    }
    if (int rc = vlanOptions(a, &s.with_vlan_tags, s.vlan_tags))
        return rc;
    if (a.has("dhcp-server")) {
        std::string t = a.get("dhcp-server");
        auto colon = t.find(':');
        long long p = 67;
        if (!toAddr(t.substr(0, colon), &s.dhcp_serv) ||
            (colon != std::string::npos && !toInt(t.substr(colon + 1), 1, 65535, &p)))
            return usageError("--dhcp-server takes A[:PORT]");
        s.with_dhcp_serv = 1;
        s.dhcp_port = htons(static_cast<uint16_t>(p));
    }
    s.with_dhcp_unicast = a.has("unicast") ? 1 : 0;
    if (a.has("hostname")) {
        if (!copyText(s.dhcpopt_hostname, sizeof s.dhcpopt_hostname, a.get("hostname")))
            return usageError("--hostname takes at most 63 characters");
        s.with_dhcpopt_hostname = 1;
    }
    if (a.has("vendor")) {
        if (!copyText(s.dhcpopt_vendorclassid, sizeof s.dhcpopt_vendorclassid, a.get("vendor")))
            return usageError("--vendor takes at most 63 characters");
        s.with_dhcpopt_vendorclassid = 1;
    }
    if (a.has("clientid")) {
        bool manual;
        if (!hexOrAuto(a.get("clientid"), &manual, s.dhcpopt_clientid, &s.dhcpopt_clientid_len))
            return usageError("--clientid takes auto or up to 64 hexadecimal bytes");
        s.with_dhcpopt_clientid = 1;
        s.dhcpopt_clientid_man = manual ? 1 : 0;
    }
    if (a.has("fqdn")) {
        bool manual;
        if (!hexOrAuto(a.get("fqdn"), &manual, s.dhcpopt_clientfqdn, &s.dhcpopt_clientfqdn_len))
            return usageError("--fqdn takes auto or up to 64 hexadecimal bytes");
        s.with_dhcpopt_clientfqdn = 1;
        s.dhcpopt_clientfqdn_man = manual ? 1 : 0;
    }
    int ms;
    if (int rc = waitOption(a, runner, &ms))
        return rc;
    return runner.runUntil(eIPC_cmd_IPV4_connect, static_cast<int32_t>(port), &s, sizeof s,
                           [](const Report& r) { return finalResult(r, eIPC_rpt_IPV4_result); }, ms);
}

bool toAddr6(const std::string& s, in6_addr* a) { return inet_pton(AF_INET6, s.c_str(), a) == 1; }

int ipv6(Runner& runner, const std::vector<std::string>& args)
{
    Args a;
    std::string why;
    if (!parseArgs(args, {"port", "addr", "gw", "dns", "vlan", "wait"}, {"auto", "dhcp", "static", "no-gw-dns"}, &a,
                   &why))
        return usageError(why);
    long long port;
    if (!toInt(a.get("port"), INT32_MIN, INT32_MAX, &port))
        return usageError("ipv6 needs --port N");
    // Booleans add as 0 or 1, so the sum differs from 1 when none or several were given.
    if (a.has("auto") + a.has("dhcp") + a.has("static") != 1)
        return usageError("ipv6 needs one of --auto, --dhcp and --static");
    stIPC_IPV6_setup s = {};
    s.ipsetup_type = a.has("auto") ? eIPV6_type_auto : a.has("dhcp") ? eIPV6_type_dhcp : eIPV6_type_static;
    s.with_gw_dns = a.has("no-gw-dns") ? 0 : 1;
    if (a.has("static")) {
        // The length is sent as given: the agent judges the address.
        std::string cidr = a.get("addr");
        auto slash = cidr.find('/');
        long long len;
        if (slash == std::string::npos || !toAddr6(cidr.substr(0, slash), &s.ip_addr) ||
            !toInt(cidr.substr(slash + 1), INT32_MIN, INT32_MAX, &len))
            return usageError("--static needs --addr A/LEN");
        s.ip_preflen = static_cast<int32_t>(len);
        if (a.has("gw")) {
            if (!toAddr6(a.get("gw"), &s.gw_addr))
                return usageError("--gw needs an IPv6 address");
            s.with_gw = 1;
        }
    } else if (a.has("addr") || a.has("gw")) {
        return usageError("--addr and --gw belong to --static");
    }
    // Name servers go with --auto as well as --static, which is why this check stands outside the
    // static branch.
    if (a.has("dns")) {
        if (a.has("dhcp"))
            return usageError("--dns belongs to --static and --auto");
        if (int rc = dnsOption(a, &s.with_dns, &s.dns1_addr, &s.dns2_addr, toAddr6, "IPv6"))
            return rc;
    }
    if (int rc = vlanOptions(a, &s.with_vlan_tags, s.vlan_tags))
        return rc;
    int ms;
    if (int rc = waitOption(a, runner, &ms))
        return rc;
    return runner.runUntil(eIPC_cmd_IPV6_connect, static_cast<int32_t>(port), &s, sizeof s,
                           [](const Report& r) { return finalResult(r, eIPC_rpt_IPV6_result); }, ms);
}

// exit 0 at the first report of a link up (overall step pass), 1 when the
// final report (switch off) comes first; with --hold on to the final report
// (0 when the link came up before it ended).
int pppoe(Runner& runner, const std::vector<std::string>& args)
{
    Args a;
    std::string why;
    if (!parseArgs(args, {"port", "user", "password-file", "auth", "mtu", "dns", "vlan", "wait"},
                   {"manual-dns", "hold"}, &a, &why))
        return usageError(why);
    long long port;
    if (!toInt(a.get("port"), INT32_MIN, INT32_MAX, &port))
        return usageError("pppoe needs --port N");
    stIPC_PPPoE_setup s = {};
    // An absent --user passes as an empty name, since only the length is checked.
    if (!copyText(s.ppp_auth_user, sizeof s.ppp_auth_user, a.get("user")))
        return usageError("--user takes at most 127 characters");
    if (a.has("password-file") && !readPassword(a.get("password-file"), s.ppp_auth_pass, sizeof s.ppp_auth_pass, &why))
        return usageError(why);
    const std::map<std::string, int32_t> auths = {
        {"none", ePPPoE_pppauth_unknown}, {"pap", ePPPoE_pppauth_pap}, {"chap", ePPPoE_pppauth_chap},
        {"both", ePPPoE_pppauth_chap_and_pap}};
    const std::string auth = a.has("auth") ? a.get("auth") : "both";
    if (!auths.count(auth))
        return usageError("--auth takes none, pap, chap or both");
    s.ppp_auth_type = auths.at(auth);
    if (a.has("mtu")) {
        long long mtu;
        if (!toInt(a.get("mtu"), 1, 65535, &mtu))
            return usageError("--mtu takes 1-65535");
        s.flag_manual_mtu = 1;
        s.lcp_mtu = static_cast<int32_t>(mtu);
    }
    s.flag_manual_dns = a.has("manual-dns") ? 1 : 0;
    if (a.has("dns"))
        if (int rc = dnsOption(a, &s.with_dns, &s.dns1_addr, &s.dns2_addr, toAddr, "IPv4"))
            return rc;
    if (int rc = vlanOptions(a, &s.with_vlan_tags, s.vlan_tags))
        return rc;
    int ms;
    if (int rc = waitOption(a, runner, &ms))
        return rc;
    const bool hold = a.has("hold");
    bool wasUp = false;
    int rc = runner.runUntil(
        eIPC_cmd_PPPoE_connect, static_cast<int32_t>(port), &s, sizeof s,
        [hold, &wasUp](const Report& r) {
            if (r.type != eIPC_rpt_PPPoE_result || r.payload.size() < 12)
                return -1;
            int32_t on, step;
            memcpy(&on, r.payload.data() + 4, sizeof on);
            memcpy(&step, r.payload.data() + 8, sizeof step);
            // With --hold, the reports on/in progress, on/pass, off/fail give -1, then -1 with
            // wasUp set, then kExitOk. Without it the second one ends the run with kExitOk. If the
            // switch goes off before any pass, the result is kExitFail either way.
            if (on && step == em_step_pass) {
                wasUp = true;
                if (!hold)
                    return static_cast<int>(kExitOk);
            }
            if (!on)
                return hold && wasUp ? static_cast<int>(kExitOk) : static_cast<int>(kExitFail);
            return -1;
        },
        ms);
    // Has to come after runUntil(), which is given a pointer to the record. A plain memset of a
    // local that is not read again may be dropped by the compiler; explicit_bzero is kept.
    explicit_bzero(s.ppp_auth_pass, sizeof s.ppp_auth_pass);
    return rc;
}

// Asks for a fix under a policy, noforce when none is given, and ends like ipv4 and ipv6 at the
// first result that is not in progress. The command and the awaited report type both follow from
// --inet6 and must stay a pair.
int fix(Runner& runner, const std::vector<std::string>& args)
{
    Args a;
    std::string why;
    if (!parseArgs(args, {"port", "policy", "wait"}, {"inet6", "renew"}, &a, &why))
        return usageError(why);
    long long port;
    if (!toInt(a.get("port"), INT32_MIN, INT32_MAX, &port))
        return usageError("fix needs --port N");
    stIPC_IPNET_fix f = {};
    std::string policy = a.has("policy") ? a.get("policy") : "noforce";
    if (policy == "noforce")
        f.ipfix_type = eIP_fix_noforce;
    else if (policy == "abort")
        f.ipfix_type = eIP_fix_abort;
    else if (policy == "continue")
        f.ipfix_type = eIP_fix_continue;
    else
        return usageError("--policy takes noforce, abort or continue");
    f.dhcp_renew = a.has("renew") ? 1 : 0;
    int ms;
    if (int rc = waitOption(a, runner, &ms))
        return rc;
    const bool v6 = a.has("inet6");
    const int32_t result = v6 ? eIPC_rpt_IPV6_result : eIPC_rpt_IPV4_result;
    return runner.runUntil(v6 ? eIPC_cmd_IPV6_fix : eIPC_cmd_IPV4_fix, static_cast<int32_t>(port), &f, sizeof f,
                           [result](const Report& r) { return finalResult(r, result); }, ms);
}

// Ends at the first connection report with its switch off. The options don't say what kind of
// connection the port has, so IPv4, IPv6 and PPPoE results are accepted alike.
int disconnect(Runner& runner, const std::vector<std::string>& args)
{
    Args a;
    std::string why;
    if (!parseArgs(args, {"port", "wait"}, {"no-wait"}, &a, &why))
        return usageError(why);
    long long port;
    if (!toInt(a.get("port"), INT32_MIN, INT32_MAX, &port))
        return usageError("disconnect needs --port N");
    int ms;
    if (int rc = waitOption(a, runner, &ms))
        return rc;
    // Comes after waitOption() and overrides it, so --no-wait wins over --wait, whose value is
    // still checked.
    if (a.has("no-wait"))
        ms = 0;
    int rc = runner.runUntil(
        eIPC_cmd_NET_disconnect, static_cast<int32_t>(port), nullptr, 0,
        [](const Report& r) {
            if ((r.type != eIPC_rpt_IPV4_result && r.type != eIPC_rpt_IPV6_result && r.type != eIPC_rpt_PPPoE_result) ||
                r.payload.size() < 8)
                return -1;
            int32_t on;
            memcpy(&on, r.payload.data() + 4, sizeof on);  // switch_on
            return on == 0 ? static_cast<int>(kExitOk) : -1;
        },
        ms);
    // With no time to wait, running out of it is the expected end and counts as success; other
    // codes are passed on as they are.
    return a.has("no-wait") && rc == kExitTimeout ? kExitOk : rc;
}

// These static objects tie a command word to its help text and function; a new option has to be
// added to the text here as well as to the sets in its function.
TestCommand g_ipv4("ipv4",
                   "ipv4 --port N (--dhcp | --static --addr A/LEN) [--gw G] [--dns D[,D]] [--no-gw-dns]\n"
                   "       [--vlan VID[:PCP]]... [--dhcp-server A[:PORT]] [--unicast] [--hostname H]\n"
                   "       [--clientid auto|HEX] [--fqdn auto|HEX] [--vendor T] [--wait S]",
                   ipv4);
TestCommand g_ipv6("ipv6",
                   "ipv6 --port N (--auto | --dhcp | --static --addr A/LEN) [--gw G] [--dns D[,D]] [--no-gw-dns]\n"
                   "       [--vlan VID[:PCP]]... [--wait S]",
                   ipv6);
TestCommand g_pppoe("pppoe",
                    "pppoe --port N --user U --password-file F [--auth none|pap|chap|both] [--mtu N]\n"
                    "       [--manual-dns] [--dns D[,D]] [--vlan VID[:PCP]]... [--hold] [--wait S]",
                    pppoe);
TestCommand g_fix("fix", "fix --port N [--inet6] [--policy noforce|abort|continue] [--renew] [--wait S]", fix);
TestCommand g_disconnect("disconnect", "disconnect --port N [--no-wait] [--wait S]", disconnect);

}  // namespace

}  // namespace iptools
