// The fixture of the IPv4 connection's end-to-end tests: the connection
// testbed with the agent's DHCP and connection lines logged, and helpers to
// read iptools-cli's output.
#pragma once

#include "conn_testbed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>

namespace conne2e {

using conntest::cliReports;
using conntest::ConnTestbed;


inline int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline std::string peerScript(const char* name)
{
    const char* src = getenv("B500_SOURCE_DIR");
    return std::string(src ? src : "..") + "/tests/connect/peers/" + name;
}

class ConnE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = b500test::netnsUnavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        ConnTestbed::Options o;
        o.agentEnv = {"NETINET4_DBGLEVEL=inf", "NETINET4_DBGDHCP=inf", "NETCONN_DBGLEVEL=inf",
                      "NETCONN_PROBEHOST4=probe4.test"};
        ASSERT_TRUE(bed.up(o, &why)) << why;
    }

    // The last 20106 of a cli run.
    conntest::CliReport final(const b500::ProcessResult& r)
    {
        auto rows = cliReports(r.out, 20106);
        return rows.empty() ? conntest::CliReport() : rows.back();
    }

    // The DHCP requests the agent logged after a point of its log (a NAK
    // ends the tries after the first).
    int requestTries(size_t since)
    {
        const std::string lines = bed.agent().err().substr(since);
        static const std::string kTry = "DHCP Request(try=";
        int n = 0;
        for (size_t at = lines.find(kTry); at != std::string::npos; at = lines.find(kTry, at + 1))
            ++n;
        return n;
    }

    // "inet <label> <address>" and "inet6 <device> <address>" of every
    // global address in the agent's namespace.
    std::set<std::string> heldAddrs()
    {
        std::set<std::string> out;
        auto r = bed.agentNs().run({"ip", "-o", "addr", "show", "scope", "global"});
        std::istringstream in(r.out);
        static const std::regex v4(R"(^\d+: (\S+)\s+inet ([0-9.]+)/\d+ .*scope global (?:\S+ )*?(\S+)\\)"),
            v6(R"(^\d+: (\S+)\s+inet6 ([0-9a-f:]+)/\d+ )");
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, v4))
                out.insert("inet " + std::string(m[3]) + " " + std::string(m[2]));
            else if (std::regex_search(line, m, v6))
                out.insert("inet6 " + std::string(m[1]) + " " + std::string(m[2]));
        }
        return out;
    }

    // The same from the attributes of the open ports; a port's attributes of
    // the family that its net-type does not name must all be none.
    std::set<std::string> recordedAddrs(const std::set<int>& open)
    {
        std::set<std::string> out;
        for (int port : open) {
            const std::string bind = bed.attr(port, "devbind"), kind = bed.attr(port, "net-type");
            const std::string v4 = bed.attr(port, "inet4_ip"), v6 = bed.attr(port, "inet6_ip");
            if (v4 != "0.0.0.0")
                out.insert("inet " + bind + " " + v4);
            if (v6 != "::")
                out.insert("inet6 " + bind.substr(0, bind.find(':')) + " " + v6);
            for (const char* a : {"ip", "gw", "dns1", "dns2"}) {
                if (kind.rfind("inet4", 0) != 0)
                    EXPECT_EQ(bed.attr(port, std::string("inet4_") + a), "0.0.0.0") << "port " << port << " " << kind;
                if (kind.rfind("inet6", 0) != 0)
                    EXPECT_EQ(bed.attr(port, std::string("inet6_") + a), "::") << "port " << port << " " << kind;
            }
        }
        return out;
    }

    // The IPv4 routes of the agent's namespace ("<prefix> dev <device>"),
    // and those that its global IPv4 addresses make: the agent adds none of
    // its own (a port's gateway lives in its attributes), so the two agree.
    std::set<std::string> routes4()
    {
        std::set<std::string> out;
        std::istringstream in(bed.agentNs().run({"ip", "-4", "route", "show"}).out);
        static const std::regex route(R"(^(\S+) (?:via \S+ )?dev (\S+))");
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            out.insert(std::regex_search(line, m, route) ? std::string(m[1]) + " dev " + std::string(m[2]) : line);
        }
        return out;
    }
    std::set<std::string> prefixRoutes4()
    {
        std::set<std::string> out;
        std::istringstream in(bed.agentNs().run({"ip", "-4", "-o", "addr", "show", "scope", "global"}).out);
        static const std::regex inet(R"(^\d+: (\S+)\s+inet ([0-9.]+)/(\d+) )");
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            in_addr a{};
            if (!std::regex_search(line, m, inet) || inet_pton(AF_INET, std::string(m[2]).c_str(), &a) != 1)
                continue;
            const int len = std::stoi(m[3]);
            a.s_addr &= htonl(len ? ~0u << (32 - len) : 0);
            char net[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &a, net, sizeof net);
            out.insert(std::string(net) + (len == 32 ? "" : "/" + std::to_string(len)) + " dev " + std::string(m[1]));
        }
        return out;
    }

    // A port's net-stat, and one key of it ("?" when it has none).
    std::string netStat(int port)
    {
        return b500test::readFile(bed.agent().root() + "/proc/sys/net/konet/port-" + std::to_string(port) +
                                  "/net-stat");
    }
    static std::string statKey(const std::string& stat, const std::string& key)
    {
        std::smatch m;
        return std::regex_search(stat, m, std::regex(key + "='([^']*)'")) ? std::string(m[1]) : std::string("?");
    }

    std::string log(const b500::ProcessResult& r)
    {
        return r.out + r.err + "\n--- agent ---\n" + bed.agent().err() + "\n--- peers ---\n" + bed.peerLogs();
    }

    ConnTestbed bed;
};

}  // namespace conne2e
