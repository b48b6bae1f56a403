// Shared set-up of the EOC and ATM cell fuzz targets: the engine's send queue
// as a capture of what the handlers queue, the console quiet.
#pragma once

#include "engine_hooks.h"
#include "trx4_interface.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mqueue.h>
#include <string>
#include <vector>

namespace fuzzoam {

struct Queued {
    int32_t type;
    std::vector<unsigned char> data;
};

inline void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!freopen("/dev/null", "w", stdout))
        abort();
    const std::string name = eng_send_queue_name();
    eng::q_send.store(eng_create_queue(name.c_str()));
    if (eng::q_send.load() == static_cast<mqd_t>(-1))
        abort();
    // Only this process uses the queue: the open descriptor keeps it, and no
    // name is left behind however the run ends.
    if (mq_unlink(name.c_str()) != 0)
        abort();
}

// Everything queued since the last call.
inline std::vector<Queued> drain()
{
    std::vector<Queued> out;
    char buf[Q_MSGSIZE];
    const struct timespec now = {0, 0};
    ssize_t n;
    while ((n = mq_timedreceive(eng::q_send.load(), buf, sizeof buf, nullptr, &now)) >= 4) {
        Queued q;
        memcpy(&q.type, buf, 4);
        q.data.assign(buf + 4, buf + n);
        out.push_back(q);
    }
    return out;
}

}  // namespace fuzzoam
