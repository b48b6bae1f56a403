/*
 * Checks that a firewall filter adds a DROP rule for a TCP port and loads kernel modules only
 * where it does not see them, and on cancel takes back only what it added. The system is replaced
 * by a module list in a file under a temporary root and by a runner that records commands and does
 * not run them. Applying lists the rules before and after its changes, and cancelling depends on
 * what those scans saw, so apply has to come first.
 */
#include "netfilter.h"

#include "test_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Argv = std::vector<std::string>;

const char kHeadings[] =
    "Chain INPUT (policy ACCEPT)\n"
    "target     prot opt source               destination         \n";
const char kDropRule[] = "DROP       tcp  --  0.0.0.0/0            0.0.0.0/0            tcp dpt:113\n";
const char kDropRuleWithSource[] =
    "DROP       tcp  --  0.0.0.0/0            0.0.0.0/0            tcp spt:20 dpt:113\n";
const char kAllModules[] =
    "iptable_filter 16384 1 - Live 0x0000000000000000\n"
    "ip_tables 32768 1 iptable_filter, Live 0x0000000000000000\n"
    "xt_tcpudp 20480 0 - Live 0x0000000000000000\n"
    "x_tables 53248 3 iptable_filter,ip_tables,xt_tcpudp, Live 0x0000000000000000\n";

// A unit root with a /proc/modules fixture, and a runner that records every
// command and answers iptables listings from a script.
class NetFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the directory is made. Until modules() writes the file there is no list to read,
        // which one test relies on.
        mkdir(root.file("proc").c_str(), 0755);
        setenv("B500_FAKEROOT", root.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("B500_FAKEROOT"); }

    void modules(const std::string& text)
    {
        std::ofstream(root.file("proc/modules")) << text;
    }

    template <class Filter>
    void attach(Filter& f)
    {
        f.setRunner([this](const Argv& argv) {
            calls.push_back(argv);
            b500::ProcessResult r;
            r.started = true;
            r.exitCode = 0;
            if (argv.size() > 3 && argv[0] == "iptables" && argv[3] == "-L") {
                r.out = listings.empty() ? std::string() : listings.front();
                // The last listing is kept and repeated, so one entry serves both scans, while two
                // give a before and an after.
                if (listings.size() > 1)
                    listings.erase(listings.begin());
            }
            r.err = "iptables: noise on stderr\n";
            return r;
        });
    }

    b500test::TempDir root;
    std::vector<Argv> calls;
    std::vector<std::string> listings;
};

const Argv kList = {"iptables", "-t", "filter", "-L", "INPUT", "-n"};
const Argv kAdd = {"iptables", "-t", "filter", "-A", "INPUT", "-p", "tcp", "--dport", "113", "-j", "DROP"};
// Deleting repeats the rule exactly as added, with only -A turned into -D, as iptables finds a
// rule by its specification.
const Argv kDel = {"iptables", "-t", "filter", "-D", "INPUT", "-p", "tcp", "--dport", "113", "-j", "DROP"};

}  // namespace

TEST_F(NetFilterTest, EverythingPresentRunsNoCommand)
{
    modules(kAllModules);
    listings = {std::string(kHeadings) + kDropRule};
    CB500NetFilter_tcpdest f(1, 113);
    attach(f);
    f.execApplyFilter();
    EXPECT_EQ(calls, (std::vector<Argv>{kList, kList})) << "only the two listings";
    calls.clear();
    // The rule and the modules were there before the filter came, so they are not its to remove.
    f.execCancelFilter();
    EXPECT_TRUE(calls.empty());
}

TEST_F(NetFilterTest, NothingPresentAddsAndRemovesExactlyThat)
{
    modules("nf_conntrack 1 0 - Live 0x0\n");
    // The first listing lacks the rule and the second has it, as if the recorded -A had worked.
    listings = {kHeadings, std::string(kHeadings) + kDropRule};
    CB500NetFilter_tcpdest f(1, 113);
    attach(f);
    f.execApplyFilter();
    // x_tables goes first because the other modules use it. Cancelling unloads in the reverse
    // order, since a module in use cannot be removed.
    EXPECT_EQ(calls, (std::vector<Argv>{
                         kList,
                         {"insmod", "/lib/modules/kernel/net/netfilter/x_tables.ko"},
                         {"insmod", "/lib/modules/kernel/net/netfilter/xt_tcpudp.ko"},
                         {"insmod", "/lib/modules/kernel/net/ipv4/netfilter/ip_tables.ko"},
                         {"insmod", "/lib/modules/kernel/net/ipv4/netfilter/iptable_filter.ko"},
                         kAdd,
                         kList,
                     }));
    // The second scan saw the modules loaded.
    calls.clear();
    // insmod was only recorded, so the module file is changed by hand and read again; otherwise
    // the filter would not see the modules as loaded.
    modules(kAllModules);
    f.onScanModules(0);
    f.execCancelFilter();
    EXPECT_EQ(calls, (std::vector<Argv>{
                         kDel,
                         {"rmmod", "iptable_filter"},
                         {"rmmod", "ip_tables"},
                         {"rmmod", "xt_tcpudp"},
                         {"rmmod", "x_tables"},
                     }));
}

TEST_F(NetFilterTest, RuleWithSourcePortIsNotTheDropRule)
{
    modules(kAllModules);
    // This rule also demands source port 20, so it does not block all traffic to 113 and a rule is
    // still added. Cancel removes just that one, as the modules were there before.
    listings = {std::string(kHeadings) + kDropRuleWithSource,
                std::string(kHeadings) + kDropRuleWithSource + kDropRule};
    CB500NetFilter_tcpdest f(1, 113);
    attach(f);
    f.execApplyFilter();
    EXPECT_EQ(calls, (std::vector<Argv>{kList, kAdd, kList}));
    calls.clear();
    f.execCancelFilter();
    EXPECT_EQ(calls, (std::vector<Argv>{kDel}));
}

TEST_F(NetFilterTest, RuleForAnotherPortIsNotTheDropRule)
{
    modules(kAllModules);
    // 1130 begins with 113, so the port has to be compared as a whole and not as a prefix.
    listings = {std::string(kHeadings) + "DROP       tcp  --  0.0.0.0/0            0.0.0.0/0            tcp dpt:1130\n"};
    CB500NetFilter_tcpdest f(1, 113);
    attach(f);
    f.execApplyFilter();
    EXPECT_EQ(calls[1], kAdd);
}

TEST_F(NetFilterTest, UnreadableModuleListLoadsAllAndUnloadsNone)
{
    listings = {std::string(kHeadings) + kDropRule};
    CB500NetFilter_tcpdest f(1, 113);
    attach(f);
    f.execApplyFilter();
    // Six calls: a listing, four insmod and a listing; the rule is present and is not added. With
    // no readable module list, no module counts as loaded by the filter, so cancel unloads none.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[1][0], "insmod");
    EXPECT_EQ(calls[4][0], "insmod");
    calls.clear();
    f.execCancelFilter();
    EXPECT_TRUE(calls.empty());
}

namespace {

// Records what reaches the rule hook; deleted through the base pointer.
class RecordingFilter : public CB500NetFilter_base {
public:
    using CB500NetFilter_base::CB500NetFilter_base;
    int onScanRuleSpec(int bOld, const char* chain, const char* rule) override
    {
        seen.push_back(std::to_string(bOld) + " " + chain + " " + rule);
        return 0;
    }
    std::vector<std::string> seen;
};

}  // namespace

TEST_F(NetFilterTest, HeadingsNeverReachTheRuleHook)
{
    modules(kAllModules);
    // The last rule has no line end and must still be delivered.
    listings = {std::string(kHeadings) + kDropRule + "ACCEPT     all  --  10.0.0.0/8           0.0.0.0/0"};
    std::unique_ptr<CB500NetFilter_base> owner(new RecordingFilter(3));
    auto* f = static_cast<RecordingFilter*>(owner.get());
    attach(*f);
    f->onScanRules(1);
    EXPECT_EQ(f->seen, (std::vector<std::string>{
                           "1 INPUT DROP       tcp  --  0.0.0.0/0            0.0.0.0/0            tcp dpt:113",
                           "1 INPUT ACCEPT     all  --  10.0.0.0/8           0.0.0.0/0",
                       }));
}
