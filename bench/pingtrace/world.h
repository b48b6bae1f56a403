// The world of the ping, traceroute and DNS comparisons: netagent in a
// namespace of its own with port 1 on "p1", peers in namespaces of the
// program, the standard tools run in the agent's namespace beside it.
#pragma once

#include "agent_under_test.h"
#include "netns.h"
#include "test_env.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace benchworld {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

inline void attr(b500test::AgentUnderTest& agent, const std::string& name, const std::string& value)
{
    std::ofstream f(agent.root() + "/proc/sys/net/konet/port-1/" + name, std::ios::binary | std::ios::trunc);
    f << value << '\n' << '\0';
}

inline bool sysctl(b500test::NetNs& ns, const std::string& setting)
{
    return ns.run({"sysctl", "-q", "-w", setting}).ok();
}

inline bool fail(const std::string& what)
{
    fprintf(stderr, "%s\n", what.c_str());
    return false;
}

// Starts the agent in ns and opens port 1 on p1 with the given attributes.
inline bool startAgent(b500test::NetNs& ns, std::unique_ptr<b500test::AgentUnderTest>* out,
                       const std::vector<std::pair<std::string, std::string>>& attrs,
                       std::vector<std::string> env = {})
{
    b500test::AgentUnderTest::Options o;
    o.args = {"-l", "err"};
    o.env = std::move(env);
    auto agent = std::make_unique<b500test::AgentUnderTest>(ns, o);
    std::string why;
    if (!agent->start(&why))
        return fail("agent: " + why);
    b500::ProcessResult r = agent->cli({"open", "--port", "1", "--dev", "p1"});
    if (r.exitCode != 0)
        return fail("open: " + r.out + r.err);
    for (const auto& kv : attrs)
        attr(*agent, kv.first, kv.second);
    *out = std::move(agent);
    return true;
}

struct Stats {
    double median = 0, min = 0, avg = 0, max = 0, p99 = 0;
};

inline Stats stats(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    s.avg = std::accumulate(v.begin(), v.end(), 0.0) / v.size();
    s.p99 = v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.99))];
    return s;
}

// CPU seconds (user + system) of the children that process pid has reaped.
inline double reapedCpu(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(f, text);
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    std::string cur;
    for (size_t i = close + 2; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            fields.push_back(cur);
            cur.clear();
        } else
            cur += text[i];
    }
    // After the name: state is field 3; cutime and cstime are fields 16 and 17.
    if (fields.size() < 15)
        return 0;
    return (std::stod(fields[13]) + std::stod(fields[14])) / sysconf(_SC_CLK_TCK);
}

}  // namespace benchworld
