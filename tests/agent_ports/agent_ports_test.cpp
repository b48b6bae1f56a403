// Port commands end to end: netagent in a network namespace of its own,
// driven over UDP (and once through iptools-cli), on a private unit root
// with the port module stand-in.
#include "agent_client.h"
#include "agent_under_test.h"
#include "cnetbase.h"
#include "netns.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace b500test;

namespace {

bool exists(const std::string& p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// root() and konet() go through agent_, so a test calls startAgent() before using them. ns_ is
// usable earlier: the veth pairs are laid in it before an agent runs.
class Ports : public AgentTest {
protected:
    Ports() : AgentTest("ports") {}
    void startAgent(const std::string& program = "netagent", std::vector<std::string> env = {})
    {
        AgentTest::startAgent(program, std::move(env));
    }
    std::string root() const { return agent_->root(); }
    std::string konet() const { return readFile(root() + "/dev/konet"); }
};

TEST_F(Ports, OpenProbeCloseThroughTheClientTool)
{
    startAgent();
    b500::ProcessResult r = agent_->cli({"open", "--port", "3", "--dev", "eth1", "--alias", "2", "--eswitch"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("NETPORT_opened(20101) port=3"), std::string::npos) << r.out;
    std::string map = konet();
    // The map has room for eight ports, so 160 bytes make 20 per port: a 4-byte port number, low
    // byte first, then the device name. Port 3 on "eth1:2" therefore begins with 03 00 00 00 and
    // six letters, 10 bytes. The lengths are passed explicitly because a string built from the
    // bare literal would end at its first NUL.
    ASSERT_EQ(map.size(), 160u);
    EXPECT_EQ(map.substr(0, 10), std::string("\x03\0\0\0eth1:2", 10));
    EXPECT_EQ(readFile(root() + "/proc/sys/net/konet/port-3/devname"), std::string("eth1:2\n\0", 8));
    EXPECT_TRUE(exists(root() + "/var/etc/eswitch/port-3"));

    EXPECT_EQ(client_->probe(3), eIPC_rpt_NETPORT_opened);
    EXPECT_EQ(client_->close(3), eIPC_rpt_NETPORT_closed);
    EXPECT_EQ(client_->probe(3), eIPC_rpt_NETPORT_closed);
    EXPECT_FALSE(exists(root() + "/proc/sys/net/konet/port-3"));
    EXPECT_EQ(proc::comm(agent_->pid()), "netagent");

    // Opened again without --eswitch, the marker goes.
    EXPECT_EQ(client_->open(3, "eth1"), eIPC_rpt_NETPORT_opened);
    EXPECT_FALSE(exists(root() + "/var/etc/eswitch/port-3"));
}

TEST_F(Ports, RefusedOpensTouchNothing)
{
    startAgent();
    struct Row {
        const char* name;
        std::string dev;
    } rows[] = {
        {"shell", "p1;reboot"},
        {"16 characters", "abcdefghijklmnop"},
        {"no NUL", std::string(16, 'e')},
        {"dot dot", ".."},
        {"empty", ""},
    };
    for (const Row& r : rows) {
        // The field is zeroed and takes at most 16 bytes. "p1;reboot" is followed by NULs, while
        // the two 16-character rows fill the field and leave no terminator for the agent to find.
        char dev[16] = {};
        memcpy(dev, r.dev.data(), std::min<size_t>(16, r.dev.size()));
        EXPECT_EQ(client_->openRaw(4, dev), eIPC_rpt_NETPORT_closed) << r.name;
        EXPECT_EQ(client_->probe(4), eIPC_rpt_NETPORT_closed) << r.name;
    }
    EXPECT_EQ(client_->open(0, "eth0"), eIPC_rpt_NETPORT_closed);
    // The 13-letter name fits by itself. With ":100" it becomes 17 characters, and a 16-byte name
    // field has room for 15 and the NUL.
    EXPECT_EQ(client_->open(4, "abcdefghijklm", 100), eIPC_rpt_NETPORT_closed);  // "dev:alias" too long
    std::string map = konet();
    EXPECT_TRUE(map.empty() || map == std::string(160, '\0'));
    EXPECT_FALSE(exists(root() + "/var/etc/eswitch/port-4"));
}

TEST_F(Ports, AFailedRegistrationAnswersClosed)
{
    startAgent();
    for (int p = 1; p <= 8; ++p)
        ASSERT_EQ(client_->open(p, "eth0"), eIPC_rpt_NETPORT_opened) << p;
    EXPECT_EQ(client_->open(9, "eth0", 0, 1), eIPC_rpt_NETPORT_closed);  // the map is full
    EXPECT_FALSE(exists(root() + "/var/etc/eswitch/port-9"));

    // Closing port 8 frees a slot, so the next open cannot be refused for a full map and only the
    // read-only file is left as the cause.
    ASSERT_EQ(client_->close(8), eIPC_rpt_NETPORT_closed);
    ASSERT_EQ(chmod((root() + "/dev/konet").c_str(), 0444), 0);  // the module refuses the write
    EXPECT_EQ(client_->open(8, "eth0"), eIPC_rpt_NETPORT_closed);
    EXPECT_EQ(client_->probe(8), eIPC_rpt_NETPORT_closed);
}

TEST_F(Ports, CloseAllClosesTheListedPortsOnce)
{
    startAgent();
    // portnum says how many ids count, whatever the list holds: 0 and -1 close nothing although
    // three open ports are listed. At most 16 entries are read, so a 5 in position 16 is closed,
    // while with portnum 20 the 5s in positions 17 to 20 are passed over.
    struct Row {
        const char* name;
        int portnum;
        std::vector<int> ids;
        std::vector<int> closed;
    } rows[] = {
        {"3 and 7", 2, {3, 7}, {3, 7}},
        {"none listed", 0, {3, 5, 7}, {}},
        {"negative count", -1, {3, 5, 7}, {}},
        {"sixteenth entry counts", 16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, {5}},
        {"past sixteen ignored", 20, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 5}, {}},
        {"unregistered listed", 1, {6}, {}},
    };
    // The rows share one agent. A port that the row before left open is opened again on the same
    // device, which also answers opened, so each row starts with 3, 5 and 7 registered.
    for (const Row& r : rows) {
        for (int p : {3, 5, 7})
            ASSERT_EQ(client_->open(p, "eth0"), eIPC_rpt_NETPORT_opened) << r.name;
        auto closed = client_->closeAll(r.portnum, r.ids);
        ASSERT_TRUE(closed) << r.name;
        // Compares the whole list, repeats included, so a port reported twice fails here. An id
        // that was not registered, such as 6, must not be reported.
        EXPECT_EQ(*closed, r.closed) << r.name;
        for (int p : {3, 5, 7}) {
            bool wasClosed = std::find(r.closed.begin(), r.closed.end(), p) != r.closed.end();
            EXPECT_EQ(client_->probe(p), wasClosed ? eIPC_rpt_NETPORT_closed : eIPC_rpt_NETPORT_opened) << r.name;
        }
    }
}

TEST_F(Ports, AFailedUnregisterIsTriedOnceAndReportedByNoAnswer)
{
    startAgent();
    ASSERT_EQ(client_->open(3, "eth0"), eIPC_rpt_NETPORT_opened);
    ASSERT_EQ(chmod((root() + "/dev/konet").c_str(), 0444), 0);

    auto closed = client_->closeAll(1, {3});
    ASSERT_TRUE(closed);  // 20100 still comes
    EXPECT_TRUE(closed->empty());
    std::string log = agent_->err();
    size_t first = log.find("close network port 3 failed");
    EXPECT_NE(first, std::string::npos);
    // Searching again from one character further on finds a second message if the close was
    // retried. If the first search found nothing, first + 1 wraps to 0 and this one just starts
    // from the beginning.
    EXPECT_EQ(log.find("close network port 3 failed", first + 1), std::string::npos);

    client_->send(eIPC_cmd_NETPORT_close, 3);
    // A failed close shows only as silence, so the test has to wait out a full second. The probe
    // after it proves that the agent still answers and still holds the port.
    EXPECT_TRUE(client_->none(eIPC_rpt_NETPORT_closed, 1000));
    EXPECT_EQ(client_->probe(3), eIPC_rpt_NETPORT_opened);
}

TEST_F(Ports, CloseStopsEveryJobOfThePortFirst)
{
    startAgent("netagent-stubjobs");
    ASSERT_EQ(client_->open(2, "lo"), eIPC_rpt_NETPORT_opened);
    ASSERT_EQ(client_->open(4, "lo"), eIPC_rpt_NETPORT_opened);
    for (int type : {eIPC_cmd_PING, eIPC_cmd_TRACE, eIPC_cmd_HTTPGET, eIPC_cmd_WIFISCAN, eIPC_cmd_PCap}) {
        ASSERT_TRUE(client_->job(type, 2, 1, 0, 60000));
        // 20100 and 20101 are reports about ports. The bound leaves them out, so this waits for a
        // report of a job on port 2.
        ASSERT_TRUE(client_->waitFor([&](const iptools::Report& r) { return r.port == 2 && r.type > 20109; }, kHangGuardMs));
    }
    ASSERT_TRUE(client_->job(eIPC_cmd_PING, 4, 1, 0, 60000));
    ASSERT_TRUE(client_->waitType(eIPC_rpt_PING_result, 4, kHangGuardMs));
    std::set<pid_t> before = proc::children(agent_->pid());
    EXPECT_EQ(before.size(), 6u);

    EXPECT_EQ(client_->close(2), eIPC_rpt_NETPORT_closed);
    // Counted right after the answer with no wait in between, so port 2's five jobs must be gone
    // before the agent reports the port closed.
    EXPECT_EQ(proc::children(agent_->pid()).size(), 1u);  // only port 4's ping
    // Linux keeps 15 characters of a process name, so "netagent-stubjobs" reads back without its
    // last two letters.
    EXPECT_EQ(proc::comm(agent_->pid()), "netagent-stubjo");
}

// A port opened again on its device keeps its jobs; opened on another
// device, every job of it ends first (each would go on from the old one) and
// the port is bound to the new device. Other ports' jobs go on.
TEST_F(Ports, OpenedOnAnotherDeviceThePortsJobsEnd)
{
    startAgent("netagent-stubjobs");
    for (int port : {2, 4}) {
        ASSERT_EQ(client_->open(port, "lo"), eIPC_rpt_NETPORT_opened);
        ASSERT_TRUE(client_->job(eIPC_cmd_PING, port, 1, 0, 60000));
        ASSERT_TRUE(client_->job(eIPC_cmd_TRACE, port, 1, 0, 60000));
        ASSERT_TRUE(client_->waitType(eIPC_rpt_PING_result, port, kHangGuardMs));
        ASSERT_TRUE(client_->waitType(eIPC_rpt_TRACE_result, port, kHangGuardMs));
    }
    ASSERT_EQ(proc::children(agent_->pid()).size(), 4u);

    EXPECT_EQ(client_->open(2, "lo"), eIPC_rpt_NETPORT_opened);
    EXPECT_EQ(proc::children(agent_->pid()).size(), 4u) << "the same device: the jobs go on";

    // The alias makes it another device: "lo:1" is not "lo", although both name the same
    // interface. Port 2's two jobs end, and of the 4 children 2 remain.
    EXPECT_EQ(client_->open(2, "lo", 1), eIPC_rpt_NETPORT_opened);
    EXPECT_EQ(proc::children(agent_->pid()).size(), 2u) << "only port 4's jobs";
    const std::string dir = root() + "/proc/sys/net/konet/port-2/";
    EXPECT_EQ(readFile(dir + "devname"), std::string("lo:1\n\0", 6));
    EXPECT_EQ(readFile(dir + "devbind"), std::string("lo:1\n\0", 6));
    EXPECT_EQ(client_->probe(2), eIPC_rpt_NETPORT_opened);
}

// Two clients of port 1, as dslpanel's IP-tools page meets another client:
// the first binds port 1 to eth1 and sets up a connection there; the second
// opens port 1 on usb0, which holds the unit's own address (10.0.0.1/24), and
// pings usb0's far end at once. The open takes down whatever the first left
// on eth1, and the echo requests leave on usb0: only usb0's far end counts
// them. After every step the namespace holds exactly the unit's own address
// and route and what the port's attributes record.
TEST_F(Ports, APortOpenedOnAnotherDeviceTakesItsLaterJobsThere)
{
    NetNs far1("ports-far1"), far0("ports-far0");
    ASSERT_TRUE(far1.ok()) << far1.error();
    ASSERT_TRUE(far0.ok()) << far0.error();
    std::string why;
    ASSERT_TRUE(addVeth(*ns_, "eth1", far1, "f1", &why)) << why;
    ASSERT_TRUE(addVeth(*ns_, "usb0", far0, "f0", &why)) << why;
    ASSERT_TRUE(far1.addAddress("f1", "10.1.0.2/24", "", &why)) << why;
    ASSERT_TRUE(far0.addAddress("f0", "10.0.0.2/24", "", &why)) << why;
    ASSERT_TRUE(ns_->addAddress("usb0", "10.0.0.1/24", "", &why)) << why;
    startAgent("netagent", {"NETCONN_DBGLEVEL=inf", "NETINET4_DBGDHCP=inf"});

    // Global addresses ("inet <label> <address>", "inet6 <device> <address>")
    // and routes ("route <device> <source>", "route6 <device>"; any other
    // route as it stands) of the agent's namespace.
    auto held = [&] {
        std::set<std::string> out;
        // With -o an address is one line, its parts split by a backslash. From "2: usb0    inet
        // A/24 scope global usb0\" v4 takes the device, the address A and the last word before the
        // backslash, which is the label; flags such as "secondary" are skipped. kernel4 takes
        // device and source from a route the kernel made for an address.
        static const std::regex v4(R"(^\d+: (\S+)\s+inet ([0-9.]+)/\d+ .*scope global (?:\S+ )*?(\S+)\\)"),
            v6(R"(^\d+: (\S+)\s+inet6 ([0-9a-f:]+)/\d+ )"), kernel4(R"(^\S+ dev (\S+) proto kernel scope link src (\S+) *$)"),
            kernel6(R"(^\S+ dev (\S+) proto kernel )");
        std::istringstream addrs(ns_->run({"ip", "-o", "addr", "show", "scope", "global"}).out);
        std::smatch m;
        for (std::string line; std::getline(addrs, line);) {
            if (std::regex_search(line, m, v4))
                out.insert("inet " + std::string(m[3]) + " " + std::string(m[2]));
            else if (std::regex_search(line, m, v6))
                out.insert("inet6 " + std::string(m[1]) + " " + std::string(m[2]));
        }
        std::istringstream r4(ns_->run({"ip", "-4", "route", "show"}).out);
        // A route that does not match the pattern goes in as the whole line, so an unexpected
        // route makes the sets differ instead of being dropped.
        for (std::string line; std::getline(r4, line);)
            out.insert(std::regex_search(line, m, kernel4) ? "route " + std::string(m[1]) + " " + std::string(m[2])
                                                           : "route " + line);
        std::istringstream r6(ns_->run({"ip", "-6", "route", "show"}).out);
        // Link-local and multicast routes come with an IPv6 interface being up, whatever the port
        // does, so they are left out of the comparison.
        for (std::string line; std::getline(r6, line);)
            if (line.rfind("fe80::/64 ", 0) != 0 && line.rfind("multicast ", 0) != 0)
                out.insert(std::regex_search(line, m, kernel6) ? "route6 " + std::string(m[1]) : "route6 " + line);
        return out;
    };
    // Taken before a port is opened: the baseline for recorded() and for the check that a move
    // leaves nothing behind.
    const std::set<std::string> unit = held();
    ASSERT_EQ(unit, (std::set<std::string>{"inet usb0 10.0.0.1", "route usb0 10.0.0.1"}));
    // Cuts the value at the first newline or NUL, so "usb0" followed by both reads as "usb0". With
    // neither present, find_first_of gives npos and the whole text is kept.
    auto attr = [&](const char* name) {
        std::string v = readFile(root() + "/proc/sys/net/konet/port-1/" + name);
        return v.substr(0, v.find_first_of(std::string("\n\0", 2)));
    };
    // The unit's own, and what port 1 records.
    auto recorded = [&] {
        std::set<std::string> out = unit;
        // An address carries the full bind name as its label, but a route names the interface
        // alone, so "eth1:2" would be cut to "eth1". A name without a colon stays whole, since
        // substr accepts npos as a length.
        const std::string bind = attr("devbind"), dev = bind.substr(0, bind.find(':'));
        const std::string v4 = attr("inet4_ip"), v6 = attr("inet6_ip");
        if (v4 != "0.0.0.0") {
            out.insert("inet " + bind + " " + v4);
            out.insert("route " + dev + " " + v4);
        }
        if (v6 != "::") {
            out.insert("inet6 " + dev + " " + v6);
            out.insert("route6 " + dev);
        }
        return out;
    };
    auto vlanLevels = [&] {
        std::string links = ns_->run({"ip", "-o", "link", "show"}).out, out;
        // Matches interface names that end in a dot and digits, such as eth1.100 in "5:
        // eth1.100@eth1:". The plain veth names have no dot, so an empty result means that no VLAN
        // level is left.
        static const std::regex level(R"(^\d+: ([^:@ ]+\.[0-9.]+)[:@])");
        std::istringstream in(links);
        std::smatch m;
        for (std::string line; std::getline(in, line);)
            if (std::regex_search(line, m, level))
                out += std::string(m[1]) + " ";
        return out;
    };
    // Echo requests a far end has answered ("Icmp:" InEchos of its namespace).
    auto inEchos = [](NetNs& far) {
        // /proc/net shows the namespace of the process reading it, hence the cat run inside the
        // far one. The file has two "Icmp: " lines, column names first and values second, which
        // are paired by position below.
        std::istringstream in(far.run({"cat", "/proc/net/snmp"}).out);
        std::vector<std::string> names, values;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Icmp: ", 0) != 0)
                continue;
            std::istringstream words(line.substr(6));
            std::vector<std::string>& into = names.empty() ? names : values;
            for (std::string w; words >> w;)
                into.push_back(w);
        }
        for (size_t i = 0; i < names.size() && i < values.size(); ++i)
            if (names[i] == "InEchos")
                return std::atol(values[i].c_str());
        return -1L;
    };

    struct Row {
        const char* name;
        std::vector<std::string> connect;  // the first client's connection on eth1
        bool running;                      // still at work when the second client opens
    } rows[] = {
        {"IPv4 on two VLAN levels",
         {"ipv4", "--port", "1", "--static", "--addr", "10.1.0.1/24", "--no-gw-dns", "--vlan", "100", "--vlan", "200"},
         false},
        {"IPv6", {"ipv6", "--port", "1", "--static", "--addr", "2001:db8:9::1/64", "--no-gw-dns"}, false},
        {"DHCP still asking", {"ipv4", "--port", "1", "--dhcp"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A move takes what is on the old device down before it answers.
        auto open = [&](const char* dev) { return agent_->cli({"--timeout", "30", "open", "--port", "1", "--dev", dev}); };
        auto r = open("eth1");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        Peer first;
        if (row.running) {
            const size_t before = agent_->err().size();
            // cli() returns the exit code and so waits for the tool to end. A connection that must
            // still be at work during the second open is run as a Peer instead, with the agent's
            // root handed over in its environment.
            std::vector<std::string> argv = {buildProgram("iptools-cli")};
            argv.insert(argv.end(), row.connect.begin(), row.connect.end());
            Peer::Options po;
            po.env = {"B500_FAKEROOT=" + root()};
            ASSERT_TRUE(first.start(*ns_, argv, po, &why)) << why;
            ASSERT_TRUE(agent_->waitLog(
                [&](const std::string& l) { return l.find("DHCP Discover(try=0)", before) != std::string::npos; },
                kHangGuardMs));
        } else {
            r = agent_->cli(row.connect, "", 60000);
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err << agent_->err();
            EXPECT_EQ(held(), recorded());
            // Without this check the comparison above would also hold for a connection that set up
            // nothing.
            EXPECT_NE(recorded(), unit);
            // Opened again on the same device, the port keeps its connection.
            const std::set<std::string> up = held();
            const std::string levels = vlanLevels();
            r = open("eth1");
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(held(), up);
            EXPECT_EQ(vlanLevels(), levels);
        }

        const long echos1 = inEchos(far1), echos0 = inEchos(far0);
        r = open("usb0");
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(attr("devname"), "usb0");
        EXPECT_EQ(attr("devbind"), "usb0");
        EXPECT_EQ(attr("net-type"), "off") << "no connection is left";
        // Two separate demands: the attributes must agree with the namespace, and the namespace
        // must be back at the unit's own state. If an address stayed on eth1 and was still
        // recorded, only the second would fail.
        EXPECT_EQ(held(), recorded());
        EXPECT_EQ(held(), unit) << "nothing of port 1 stays on eth1";
        EXPECT_EQ(vlanLevels(), "");
        EXPECT_TRUE(proc::children(agent_->pid()).empty()) << "the connection job has ended";
        if (row.running)
            EXPECT_GE(first.waitExit(kHangGuardMs), 0) << "the first client heard its connection end";

        r = agent_->cli({"ping", "--port", "1", "--host", "10.0.0.2", "--number", "4", "--speed", "4"}, "", 60000);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("pkt_sent=4 pkt_recv=4 "), std::string::npos) << r.out;
        // The tool's own count does not tell which way the requests went. The far ends' counters
        // do, and as these run on across the rows, only their growth since the move is compared.
        EXPECT_EQ(inEchos(far0), echos0 + 4);
        EXPECT_EQ(inEchos(far1), echos1);
        EXPECT_EQ(held(), recorded());

        // Frees port 1, so that the next row's open on eth1 starts from an unregistered port and
        // not with a move off usb0.
        ASSERT_EQ(client_->close(1), eIPC_rpt_NETPORT_closed);
    }
}

TEST_F(Ports, TheMapOutlivesARestart)
{
    startAgent();
    ASSERT_EQ(client_->open(5, "eth0", 1), eIPC_rpt_NETPORT_opened);
    EXPECT_EQ(agent_->stop(), 0);
    std::string why;
    ASSERT_TRUE(agent_->start(&why)) << why;
    // The restarted agent gets a new client. Port 5 is not opened again, so the answer opened can
    // only come from what was kept outside the ended process.
    client_ = std::make_unique<AgentClient>(*agent_);
    EXPECT_EQ(client_->probe(5), eIPC_rpt_NETPORT_opened);
    EXPECT_EQ(proc::comm(agent_->pid()), "netagent");
}

// The bind device of a port object against real interfaces: a veth in the
// test's namespace, with an address labelled as alias 2.
TEST_F(Ports, BindDeviceOnAVeth)
{
    NetNs peer("ports-peer");
    ASSERT_TRUE(peer.ok()) << peer.error();
    std::string why;
    ASSERT_TRUE(addVeth(*ns_, "eth0", peer, "eth0p", &why)) << why;
    ASSERT_TRUE(ns_->addAddress("eth0", "10.9.0.1/24", "eth0:2", &why)) << why;

    int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(home, 0);
    ASSERT_EQ(setns(ns_->fd(), CLONE_NEWNET), 0);
    struct Bind : CNetBase {
        using CNetBase::CNetBase;
        void set(const char* d) { snprintf(m_szBindDevName, sizeof m_szBindDevName, "%s", d); }
    } b(1, 0);
    // From here to the setns back home, results are only stored in locals. An ASSERT failing in
    // between would return from the test and leave the thread in the wrong namespace.
    int eth0 = static_cast<int>(if_nametoindex("eth0"));
    b.set("eth0:2");
    int viaLabel = b.getBindDevIface();
    b.set("nosuch0");
    int missing = b.getBindDevIface();
    // Twenty characters, while a Linux interface name has at most 15. The result must be 0, as for
    // a name that does not exist.
    b.set("abcdefghijklmnopqrst");
    int tooLong = b.getBindDevIface();
    b.set("eth0");
    char text[32];
    CNetBase::writeMAC6Addr(b.getBindDevHWAddr(1), text);
    ASSERT_EQ(setns(home, CLONE_NEWNET), 0);
    close(home);
    // sysfs of this process shows its own namespace: ask inside the test's.
    std::string mac = ns_->run({"cat", "/sys/class/net/eth0/address"}).out;

    // Index 0 means not found. Without this check, two failed lookups would make the next
    // comparison pass.
    EXPECT_GT(eth0, 0);
    EXPECT_EQ(viaLabel, eth0);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(tooLong, 0);
    // Six pairs of hex digits and five colons make 17 characters, which drops the newline that cat
    // prints. sysfs writes lower case and writeMAC6Addr is expected to write upper case, hence the
    // conversion.
    std::string upper(mac.substr(0, 17));
    for (char& c : upper)
        c = static_cast<char>(toupper(c));
    EXPECT_EQ(std::string(text), upper);
}

}  // namespace
