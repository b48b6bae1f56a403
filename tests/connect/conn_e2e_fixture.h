// The fixture of the IPv4 connection's end-to-end tests: the connection
// testbed with the agent's DHCP and connection lines logged, and helpers to
// read iptools-cli's output.
#pragma once

#include "conn_testbed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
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

    std::string log(const b500::ProcessResult& r)
    {
        return r.out + r.err + "\n--- agent ---\n" + bed.agent().err() + "\n--- peers ---\n" + bed.peerLogs();
    }

    ConnTestbed bed;
};

}  // namespace conne2e
