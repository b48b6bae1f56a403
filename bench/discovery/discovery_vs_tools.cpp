// The network discovery beside the standard tools, in the discovery lab
// (three answering hosts: snmpd in h1 and h2, nmbd in h1 and h3).
//
//   discovery_vs_tools [--range 24|26]     default 24 (192.0.2.0/24)
//
// Sweep: ours (option 1), arp-scan and nmap -sn over the range, wall time and
// the hosts and MACs found, and ours minus its floor (1 s per silent
// address). SNMP: ours per answering and per silent host (from its reports)
// beside snmpget -v1 -t 0.3 -r 1 per host, texts compared. NetBIOS: our
// phase beside nbtscan over .11-.13 (h2 silent there), names compared.
#include "discovery_lab.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>

using Clock = std::chrono::steady_clock;
using disctest::DiscoveryLab;
using nlohmann::json;

namespace {

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper
// middle value: {1, 2, 3, 4} yields v[2] = 3. Empty input gives 0, which the ratios below test for
// before dividing.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The map keeps its keys sorted, so equal maps print as equal text whatever order the hosts were
// found in.
std::string hostSet(const std::map<std::string, std::string>& m)
{
    std::string s;
    for (const auto& [ip, mac] : m)
        s += (s.empty() ? "" : " ") + ip + "=" + mac;
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    int bits = 24;
    // The bound i + 1 < argc guarantees a value after the option; a trailing --range is ignored
    // and the default stays. Text that is no number becomes 0 and fails the check below.
    for (int i = 1; i + 1 < argc; ++i)
        if (!strcmp(argv[i], "--range"))
            bits = atoi(argv[i + 1]);
    if (bits != 24 && bits != 26) {
        fprintf(stderr, "usage: discovery_vs_tools [--range 24|26]\n");
        return 2;
    }
    const std::string why0 = b500test::netnsUnavailable();
    if (!why0.empty()) {
        fprintf(stderr, "discovery_vs_tools: %s\n", why0.c_str());
        return 1;
    }
    DiscoveryLab lab;
    std::string why;
    // The chain stops at the first step that fails. The waits come last because the nmbd daemons
    // must be started before their names can be seen.
    if (!lab.up(&why) || !lab.startSnmpd(1, "Linux h1 6.1.0 lab host", "zozaru", &why) ||
        !lab.startSnmpd(2, "Linux h2 6.1.0-13-amd64 lab host x86_64", "zozaru", &why) ||
        !lab.startNmbd(1, "WS01", "WORKGRP", false, &why) || !lab.startNmbd(3, "WS03", "WORKGRP", false, &why) ||
        !lab.waitNetbios(1, "WORKGRP", 60000) || !lab.waitNetbios(3, "WORKGRP", 60000)) {
        fprintf(stderr, "discovery_vs_tools: lab: %s\n", why.c_str());
        return 1;
    }
    // For 24 bits this is 1 << 8 = 256 addresses ending at .255, for 26 bits 1 << 6 = 64 ending at
    // .63.
    const int count = 1 << (32 - bits);
    const std::string range = "192.0.2.0/" + std::to_string(bits);
    const std::string last = "192.0.2." + std::to_string(count - 1);
    FILE* load = fopen("/proc/loadavg", "r");
    char loadText[64] = "";
    if (load) {
        if (!fgets(loadText, sizeof loadText, load))
            loadText[0] = '\0';
        fclose(load);
    }
    printf("discovery_vs_tools: range %s (%d addresses), load %s", range.c_str(), count, loadText);

    // --- sweep ---------------------------------------------------------------
    auto t = Clock::now();
    auto r = lab.cli({"disc", "--port", "1", "--start-ip", "192.0.2.0", "--stop-ip", last, "--option", "1"}, 900000);
    const double oursS = since(t);
    std::map<std::string, std::string> ours, arpscan, nmap;
    // Keyed by address, so a host reported twice still counts once in ours.size().
    for (const json& j : disctest::discReports(r.out))
        if (j["disc_state"] == 2)
            ours[j["ip_addr"]] = j["mac_addr"];
    t = Clock::now();
    auto a = lab.agentNs().run({"arp-scan", "-q", "-x", "-I", "eth0", range});
    const double arpS = since(t);
    std::istringstream as(a.out);
    for (std::string line; std::getline(as, line);) {
        std::smatch m;
        // Only lines that begin with an address followed by a lower-case MAC match, which drops
        // the tool's header and summary lines.
        if (std::regex_search(line, m, std::regex(R"(^(\S+)\s+([0-9a-f:]{17}))")))
            arpscan[m[1]] = m[2];
    }
    t = Clock::now();
    auto n = lab.agentNs().run({"nmap", "-sn", "-n", range});
    const double nmapS = since(t);
    std::istringstream ns(n.out);
    std::string lastIp;
    for (std::string line; std::getline(ns, line);) {
        std::smatch m;
        // The host line comes before its MAC line, so lastIp ties the two together. The empty
        // entry keeps a host in the count even when no MAC line follows.
        if (std::regex_search(line, m, std::regex(R"(scan report for (\S+))")))
            lastIp = m[1], nmap[lastIp] = "";
        else if (std::regex_search(line, m, std::regex(R"(MAC Address: ([0-9A-Fa-f:]{17}))"))) {
            std::string mac = m[1];
            std::transform(mac.begin(), mac.end(), mac.begin(), ::tolower);
            nmap[lastIp] = mac;
        }
    }
    nmap.erase("192.0.2.1");   // nmap lists the scanning host itself
    // With three hosts found in a /24 this is 256 - 3 = 253 seconds.
    const double floorS = count - static_cast<double>(ours.size());
    printf("\n%-10s %10s %8s  %s\n", "sweep", "wall s", "hosts", "hosts and MACs");
    printf("%-10s %10.2f %8zu  %s\n", "ours", oursS, ours.size(), hostSet(ours).c_str());
    printf("%-10s %10.2f %8zu  %s\n", "arp-scan", arpS, arpscan.size(), hostSet(arpscan).c_str());
    printf("%-10s %10.2f %8zu  %s\n", "nmap -sn", nmapS, nmap.size(), hostSet(nmap).c_str());
    printf("ours / arp-scan %.1fx; ours - floor (%.0f s for %d silent addresses) = %.2f s (%.1f %% of the floor)\n",
           arpS > 0 ? oursS / arpS : 0.0, floorS, count - static_cast<int>(ours.size()), oursS - floorS,
           floorS > 0 ? 100.0 * (oursS - floorS) / floorS : 0.0);
    printf("same hosts and MACs as arp-scan: %s\n", ours == arpscan ? "yes" : "NO");

    // --- SNMP ------------------------------------------------------------------
    std::vector<double> answered, silent, tool, toolSilent;
    std::map<std::string, std::string> oursText, toolText;
    for (int round = 0; round < 5; ++round) {
        r = lab.cli({"disc", "--port", "1", "--start-ip", "192.0.2.11", "--stop-ip", "192.0.2.13", "--option", "3"});
        const auto reps = disctest::discReports(r.out);
        // Each GET lies between its state-4 report and the next report
        // (5: answered, else the next host's 4 or the phase's end).
        int host = 0;
        // Stopping one short keeps reps[i + 1] valid; with no reports the body never runs, so
        // reps[0] is not touched either.
        for (size_t i = 0; i + 1 < reps.size(); ++i) {
            if (reps[i]["disc_state"] != 4 || reps[i]["ms"] == reps[0]["ms"])
                continue;
            if (i > 0 && reps[i - 1]["disc_state"] == 3)
                continue;   // the phase's start report
            const double ms = reps[i + 1]["ms"].get<double>() - reps[i]["ms"].get<double>();
            if (reps[i + 1]["disc_state"] == 5) {
                answered.push_back(ms);
                // host counts the GETs in address order, silent ones included, so the first maps
                // to .11 and the third to .13 even if the second got no answer.
                oursText["192.0.2.1" + std::to_string(host + 1)] = reps[i + 1]["attribute"];
            } else
                silent.push_back(ms);
            ++host;
        }
        for (int h = 1; h <= 3; ++h) {
            t = Clock::now();
            b500::ProcessOptions po;
            // An empty MIBS keeps snmpget from loading MIB files, which would otherwise add to its
            // measured time.
            po.env = {"MIBS=", "SNMP_PERSISTENT_DIR=" + lab.dir()};
            // One retry after a 0.3 s timeout makes a silent host cost about 2 * 0.3 s = 600 ms,
            // plus the start of the process.
            auto g = lab.agentNs().run({"snmpget", "-v1", "-c", "zozaru", "-t", "0.3", "-r", "1", "-Oqv",
                                        DiscoveryLab::hostAddr(h), "1.3.6.1.2.1.1.1.0"},
                                       po);
            const double ms = since(t) * 1000;
            if (g.exitCode == 0) {
                tool.push_back(ms);
                std::string text = g.out.substr(0, g.out.find('\n'));
                if (text.size() >= 2 && text.front() == '"')
                    text = text.substr(1, text.size() - 2);
                // Cut to 32 characters for the comparison with our reported text: h2's description
                // becomes "Linux h2 6.1.0-13-amd64 lab host", while h1's 23 characters stay whole.
                toolText[DiscoveryLab::hostAddr(h)] = text.substr(0, 32);
            } else
                toolSilent.push_back(ms);
        }
    }
    printf("\n%-10s %16s %16s\n", "SNMP", "answered ms", "silent ms");
    printf("%-10s %16.1f %16.1f\n", "ours", median(answered), median(silent));
    printf("%-10s %16.1f %16.1f\n", "snmpget", median(tool), median(toolSilent));
    printf("ours / snmpget per answering host %.2fx (goal <= 1.5x); texts equal: %s\n",
           median(tool) > 0 ? median(answered) / median(tool) : 0.0, oursText == toolText ? "yes" : "NO");

    // --- NetBIOS ---------------------------------------------------------------
    t = Clock::now();
    r = lab.cli({"disc", "--port", "1", "--start-ip", "192.0.2.11", "--stop-ip", "192.0.2.13", "--option", "9"});
    const auto reps = disctest::discReports(r.out);
    double phaseMs = 0;
    std::map<std::string, std::string> oursNames, toolNames;
    for (const json& j : reps) {
        // Stores the negated time of the first state-10 report; adding the last report's time
        // below leaves the difference. A start at 400 and an end at 1900 give -400 + 1900 = 1500
        // ms.
        if (j["disc_state"] == 10 && phaseMs == 0)
            phaseMs = -j["ms"].get<double>();
        if (j["disc_state"] == 11)
            oursNames[j["ip_addr"]] = j["workgroupName"].get<std::string>() + "\\" + j["machineName"].get<std::string>();
    }
    if (!reps.empty())
        phaseMs += reps.back()["ms"].get<double>();
    t = Clock::now();
    auto nb = lab.agentNs().run({"nbtscan", "-v", "-s", ":", "192.0.2.11-13"});
    // This includes starting the nbtscan process, whereas phaseMs spans only the time between our
    // own reports.
    const double nbMs = since(t) * 1000;
    std::map<std::string, std::map<std::string, std::string>> seen;
    std::istringstream nbs(nb.out);
    for (std::string line; std::getline(nbs, line);) {
        // ip:NAME           :<type>U|G
        std::smatch m;
        if (std::regex_search(line, m, std::regex(R"(^([0-9.]+):(\S+)\s*:([0-9a-f]{2})([UG])$)"))) {
            const std::string key = m[3].str() + m[4].str();
            // A host can list several names under one type and flag; the first one is kept.
            if (!seen[m[1]].count(key))
                seen[m[1]][key] = m[2];
        }
    }
    // 00G is the workgroup and 00U the machine name, joined as "WORKGRP\WS01" like oursNames. The
    // loop variable is not const because operator[] inserts an empty name when a key is absent.
    for (auto& [ip, names] : seen)
        toolNames[ip] = names["00G"] + "\\" + names["00U"];
    std::string a1, a2;
    for (const auto& [ip, v] : oursNames)
        a1 += ip + "=" + v + " ";
    for (const auto& [ip, v] : toolNames)
        a2 += ip + "=" + v + " ";
    printf("\n%-10s %10s  %s\n", "NetBIOS", "wall ms", "names");
    printf("%-10s %10.0f  %s\n", "ours", phaseMs, a1.c_str());
    printf("%-10s %10.0f  %s\n", "nbtscan", nbMs, a2.c_str());
    // A mismatch shows only in the printed text; the exit status stays 0 once the lab has come up.
    printf("names equal: %s\n", oursNames == toolNames ? "yes" : "NO");
    return 0;
}
