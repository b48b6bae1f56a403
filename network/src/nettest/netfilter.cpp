/*
 * Blocks one incoming TCP port with an iptables DROP rule and loads the kernel modules that rule
 * needs, then undoes both. Applying scans the system, makes the changes and scans again, which
 * fills an old and a new set of flags. Cancelling relies on those flags alone: it removes what the
 * first scan did not find and the second did, so it must be called on the object that applied. The
 * base class runs the scans and handles modules; the derived class overrides the hooks to add,
 * recognise and delete the rule.
 */
#include "netfilter.h"

#include "netlog.h"
#include "unitpath.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The modules in load order, with their files under /lib/modules/kernel/net.
struct Module {
    const char* name;
    const char* file;
};
// insmod does not resolve dependencies, so a module has to come after those it needs. The flag
// arrays further down use the same order, index for index, and must change together with this
// table.
const Module kModules[] = {
    {"x_tables", "netfilter/x_tables.ko"},
    {"xt_tcpudp", "netfilter/xt_tcpudp.ko"},
    {"ip_tables", "ipv4/netfilter/ip_tables.ko"},
    {"iptable_filter", "ipv4/netfilter/iptable_filter.ko"},
};
constexpr size_t kLineMax = 511;

}  // namespace

NetFilterRunner netFilterProcessRunner()
{
    return [](const std::vector<std::string>& argv) {
        b500::ProcessOptions options;
        options.timeoutMs = 10000;
        return b500::runProcess(argv, options);
    };
}

int& CB500NetFilter_base::NETFILTER_DBGLEVEL = ::NETFILTER_DBGLEVEL;

CB500NetFilter_base::CB500NetFilter_base(int iPortID)
    : m_iPortID(iPortID), m_runner(netFilterProcessRunner())
{
    // The member is a reference to the global of the same name, so constructing a filter sets the
    // level for all users of that global.
    NETFILTER_DBGLEVEL = netlog_str2level(getenv("NETFILTER_DBGLEVEL"));
}

CB500NetFilter_base::~CB500NetFilter_base() = default;

int CB500NetFilter_base::execApplyFilter()
{
    onReadFilterSetting(1);
    onApplyNetFilter();
    // Without this second scan the new flags would stay 0 and cancelling would remove nothing.
    onReadFilterSetting(0);
    return 0;
}

int CB500NetFilter_base::execCancelFilter()
{
    onCancelNetFilter();
    return 0;
}

int CB500NetFilter_base::onReadFilterSetting(int bOldFilter)
{
    onScanModules(bOldFilter);
    onScanRules(bOldFilter);
    return 0;
}

b500::ProcessResult CB500NetFilter_base::execute(const std::vector<std::string>& argv)
{
    std::string line;
    for (const std::string& a : argv)
        line += (line.empty() ? "" : " ") + a;
    NETLOG_MOD(NETFILTER_DBGLEVEL, 0, "execute \"%s\"", line.c_str());
    return m_runner(argv);
}

int CB500NetFilter_base::onScanModules(int bOldTable)
{
    std::string path = b500::unitPath("/proc/modules");
    FILE* f = fopen(path.c_str(), "re");
    if (!f)
        return -1;
    char line[kLineMax + 1];
    bool midLine = false;  // the rest of an over-long line is not a new line
    while (fgets(line, sizeof line, f)) {
        size_t len = strlen(line);
        bool whole = len > 0 && line[len - 1] == '\n';
        if (!midLine) {
            size_t name = strcspn(line, " \t\n");
            if (name > 0 && name <= 63) {
                line[name] = '\0';
                onScanModuleName(bOldTable, line);
            }
        }
        midLine = !whole;
    }
    fclose(f);
    return 0;
}

int CB500NetFilter_base::onScanRules(int bOldFilter)
{
    // -n keeps ports numeric, which the dpt: comparison in the derived class depends on, and
    // avoids name lookups.
    b500::ProcessResult r = execute({"iptables", "-t", "filter", "-L", "INPUT", "-n"});
    const std::string& out = r.out;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t nl = out.find('\n', pos);
        size_t end = nl == std::string::npos ? out.size() : nl;
        std::string line = out.substr(pos, std::min(end - pos, kLineMax));
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 5, "Chain") == 0 || line.compare(0, 6, "target") == 0)
            continue;
        onScanRuleSpec(bOldFilter, "INPUT", line.c_str());
    }
    return 0;
}

int CB500NetFilter_base::onScanModuleName(int bOldTable, const char* mod_name)
{
    // Row 0 holds the flags of the scan after applying, row 1 those of the scan before it; the
    // columns follow kModules. A module that is not listed leaves its flag untouched.
    int* flags[2][4] = {
        {&m_bNewMod_x_tables, &m_bNewMod_xt_tcpudp, &m_bNewMod_ip_tables, &m_bNewMod_iptable_filter},
        {&m_bOldMod_x_tables, &m_bOldMod_xt_tcpudp, &m_bOldMod_ip_tables, &m_bOldMod_iptable_filter},
    };
    for (size_t i = 0; i < 4; ++i)
        if (strcmp(mod_name, kModules[i].name) == 0)
            *flags[bOldTable ? 1 : 0][i] = 1;
    return 0;
}

int CB500NetFilter_base::onScanRuleSpec(int bOldTable, const char* chain, const char* rule)
{
    NETLOG_MOD(NETFILTER_DBGLEVEL, 1, "bOldTable=%d, chain=%s, rule=\"%s\"", bOldTable, chain, rule);
    return 0;
}

int CB500NetFilter_base::onApplyNetFilter()
{
    const int old[4] = {m_bOldMod_x_tables, m_bOldMod_xt_tcpudp, m_bOldMod_ip_tables, m_bOldMod_iptable_filter};
    for (size_t i = 0; i < 4; ++i)
        if (!old[i])
            execute({"insmod", std::string("/lib/modules/kernel/net/") + kModules[i].file});
    return 0;
}

int CB500NetFilter_base::onCancelNetFilter()
{
    const int old[4] = {m_bOldMod_x_tables, m_bOldMod_xt_tcpudp, m_bOldMod_ip_tables, m_bOldMod_iptable_filter};
    const int now[4] = {m_bNewMod_x_tables, m_bNewMod_xt_tcpudp, m_bNewMod_ip_tables, m_bNewMod_iptable_filter};
    // Runs backwards because the kernel refuses to unload a module that another one still uses.
    // The test decrements i first, so the body sees 3, 2, 1, 0.
    for (size_t i = 4; i-- > 0;)
        if (!old[i] && now[i])
            execute({"rmmod", kModules[i].name});
    return 0;
}

CB500NetFilter_tcpdest::CB500NetFilter_tcpdest(int iPortID, unsigned int iDstPort)
    : CB500NetFilter_base(iPortID), m_iFilterDstPort(iDstPort)
{
}

int CB500NetFilter_tcpdest::onApplyNetFilter()
{
    CB500NetFilter_base::onApplyNetFilter();
    if (!m_bOldFilt_dstport)
        execute({"iptables", "-t", "filter", "-A", "INPUT", "-p", "tcp", "--dport",
                 std::to_string(m_iFilterDstPort), "-j", "DROP"});
    return 0;
}

int CB500NetFilter_tcpdest::onCancelNetFilter()
{
    // The rule goes before the modules, the reverse of applying, since a rule in the table keeps
    // its modules in use. iptables -D finds a rule by its specification, so these arguments must
    // stay equal to those of -A.
    if (!m_bOldFilt_dstport && m_bNewFilt_dstport)
        execute({"iptables", "-t", "filter", "-D", "INPUT", "-p", "tcp", "--dport",
                 std::to_string(m_iFilterDstPort), "-j", "DROP"});
    CB500NetFilter_base::onCancelNetFilter();
    return 0;
}

// Splits a listing line at blanks and sets the old or new flag if it is the rule this class adds.
// For port 5001 the words are DROP, tcp, --, source, destination, tcp, dpt:5001, so the match
// details start at word 6.
int CB500NetFilter_tcpdest::onScanRuleSpec(int bOldTable, const char* chain, const char* rule)
{
    CB500NetFilter_base::onScanRuleSpec(bOldTable, chain, rule);
    std::vector<std::string> words;
    const char* p = rule;
    while (*p) {
        size_t skip = strspn(p, " \t\r\n");
        p += skip;
        size_t len = strcspn(p, " \t\r\n");
        if (len == 0)
            break;
        words.emplace_back(p, len);
        p += len;
    }
    if (words.size() < 6 || words[1] != "tcp")
        return 0;
    std::string spt, dpt;
    for (size_t i = 6; i < words.size(); ++i) {
        if (words[i].compare(0, 4, "spt:") == 0)
            spt = words[i];
        else if (words[i].compare(0, 4, "dpt:") == 0)
            dpt = words[i];
    }
    // A rule that also names a source port is narrower than ours and does not count. A port range
    // is listed with dpts: and fails the dpt: prefix test above.
    if (words[0] == "DROP" && spt.empty() && dpt == "dpt:" + std::to_string(m_iFilterDstPort)) {
        if (bOldTable) {
            m_bOldFilt_dstport = 1;
            NETLOG_MOD(NETFILTER_DBGLEVEL, 0, "m_bOldFilt_dstport is found to be true!");
        } else {
            m_bNewFilt_dstport = 1;
            NETLOG_MOD(NETFILTER_DBGLEVEL, 0, "m_bNewFilt_dstport is found to be true!");
        }
    }
    return 0;
}
