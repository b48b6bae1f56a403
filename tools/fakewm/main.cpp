// fakewm: a window manager on the libcommon stand-in's socket, for trying
// dslpanel by hand.
//
//   fakewm [--socket PATH] [--linger MS] [LINE...]
//
// Once a client is connected it sends each LINE (or, without any, each line
// of standard input) to it; "sleep MS" pauses instead. Every line the client
// sends is printed with the milliseconds since fakewm started. With LINEs it
// ends MS after the last one when --linger is given, else when signalled;
// reading standard input it ends at its end (after the linger).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "clock.h"
#include "fakewm.h"
#include "platform_files.h"

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

void sleepUnlessStopped(int64_t ms)
{
    const int64_t end = b500::clock().monotonicMs() + ms;
    while (!g_stop && b500::clock().monotonicMs() < end)
        b500::clock().sleepMs(std::min<int64_t>(20, end - b500::clock().monotonicMs()));
}

void act(fakewm::Server& server, const std::string& line)
{
    if (line.rfind("sleep ", 0) == 0) {
        sleepUnlessStopped(atoll(line.c_str() + 6));
        return;
    }
    printf("[%7lld ms] > %s%s\n", static_cast<long long>(server.nowMs()), line.c_str(),
           server.send(line) ? "" : "   (no client)");
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string path = platform::statePath("wndmanager.sock");
    int64_t linger = -1;
    std::vector<std::string> script;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--socket") && i + 1 < argc)
            path = argv[++i];
        else if (!strcmp(argv[i], "--linger") && i + 1 < argc)
            linger = atoll(argv[++i]);
        else if (!strcmp(argv[i], "--help")) {
            printf("usage: fakewm [--socket PATH] [--linger MS] [LINE...]\n");
            return 0;
        } else
            script.push_back(argv[i]);
    }
    // No restart: a signal ends a read of standard input too.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    fakewm::Server server;
    server.setOnLine([&](const fakewm::Line& l) {
        printf("[%7lld ms] < %s\n", static_cast<long long>(l.ms), l.text.c_str());
        fflush(stdout);
    });
    std::string why;
    if (!server.start(path, &why)) {
        fprintf(stderr, "fakewm: cannot serve %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    printf("fakewm: serving %s\n", path.c_str());
    fflush(stdout);

    while (!g_stop && !server.waitClient(100)) {
    }
    if (!script.empty()) {
        for (const std::string& line : script) {
            if (g_stop)
                break;
            act(server, line);
        }
        sleepUnlessStopped(linger >= 0 ? linger : INT64_MAX / 2);
    } else {
        std::string line;
        while (!g_stop && std::getline(std::cin, line))
            act(server, line);
        if (linger > 0)
            sleepUnlessStopped(linger);
    }
    server.stop();
    return 0;
}
