// iptools-cli: drives netagent over its UDP protocol from the console.

#include "runner.h"
#include "discovery_decoders.h"
#include "transfer_decoders.h"
#include "wifi_pcap_decoders.h"
#include "vlan_decoders.h"

#include <cstring>
#include <fstream>
#include <iostream>

using namespace iptools;

// Global options come first and end at the first word that does not begin with "--"; from there on
// everything belongs to the command. Options of the command itself are therefore never read here.
int main(int argc, char** argv)
{
    std::string agentText = "127.0.0.1:6011";
    std::string bindText = "127.0.0.1:0";
    std::string cookieText;
    bool all = false;
    bool json = false;
    int timeoutMs = 3000;

    int i = 1;
    // Accepts "--name value" and "--name=value". In the first form i moves on to the value and the
    // loop's own ++i then passes it. A missing value returns false just like another name, so both
    // end in the "unknown or incomplete" message.
    auto value = [&](const char* name, std::string* out) -> bool {
        std::string a = argv[i];
        std::string opt = std::string("--") + name;
        if (a == opt) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        }
        if (a.rfind(opt + "=", 0) == 0) {
            *out = a.substr(opt.size() + 1);
            return true;
        }
        return false;
    };
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        std::string v;
        if (!strcmp(argv[i], "--all")) {
            all = true;
        } else if (!strcmp(argv[i], "--json")) {
            json = true;
        } else if (!strcmp(argv[i], "--help")) {
            std::cout << usageText();
            // The body is empty because value() has already stored the text; parsing waits until
            // all options are read.
            return kExitOk;
        } else if (value("agent", &agentText) || value("bind", &bindText) || value("cookie", &cookieText)) {
        } else if (value("timeout", &v)) {
            char* end = nullptr;
            double s = strtod(v.c_str(), &end);
            // The negated comparison also refuses NaN. A value of 2.5 becomes 2500 ms.
            if (*end || !(s >= 0) || s > 86400) {
                std::cerr << "iptools-cli: bad --timeout " << v << "\n";
                return kExitUsage;
            }
            timeoutMs = static_cast<int>(s * 1000 + 0.5);
        } else {
            std::cerr << "iptools-cli: unknown or incomplete option " << argv[i] << "\n" << usageText();
            return kExitUsage;
        }
    }
    // Past this check at least one word is left, which words[0] below relies on.
    if (i >= argc) {
        std::cerr << usageText();
        return kExitUsage;
    }

    struct sockaddr_in agent, bind;
    std::string why;
    if (!parseEndpoint(agentText, &agent, &why) || !parseEndpoint(bindText, &bind, &why)) {
        std::cerr << "iptools-cli: " << why << "\n";
        return kExitUsage;
    }
    Session session;
    if (!cookieText.empty()) {
        char* end = nullptr;
        // strtoul reports overflow only through errno, so an old value must be cleared first. The
        // upper bound matters where unsigned long has 64 bits, as the cast would drop the high
        // half.
        errno = 0;
        unsigned long c = strtoul(cookieText.c_str(), &end, 0);
        if (errno || *end || c > 0xffffffffUL) {
            std::cerr << "iptools-cli: bad --cookie " << cookieText << "\n";
            return kExitUsage;
        }
        session.setCookie(static_cast<uint32_t>(c));
    }
    session.setAllCookies(all);
    if (!session.open(bind, agent, &why)) {
        std::cerr << "iptools-cli: " << why << "\n";
        return kExitUsage;
    }
    // The decoders are registered before the runner handles any report; Runner's constructor adds
    // the test decoders itself.
    registerTransferDecoders();
    registerWifiPcapDecoders();
    registerVlanDecoders();
    registerDiscoveryDecoders();
    Runner runner(session, json, timeoutMs);

    std::vector<std::string> words(argv + i, argv + argc);
    if (words[0] == "script") {
        if (words.size() != 2) {
            std::cerr << "iptools-cli: script FILE|-\n";
            return kExitUsage;
        }
        // A single "-" reads the script from standard input.
        if (words[1] == "-")
            return runner.runScript(std::cin);
        std::ifstream in(words[1]);
        if (!in) {
            std::cerr << "iptools-cli: cannot read " << words[1] << "\n";
            return kExitUsage;
        }
        return runner.runScript(in);
    }
    return runner.run(words);
}
