// What the VLAN and stream benchmarks share: medians and the machine's load.
#pragma once

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace vlanbench {

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The load averages of /proc/loadavg ("1.00 0.80 0.50").
inline std::string load()
{
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

}  // namespace vlanbench
