// The engine's send queue as a test's own capture: what the handlers queue
// is read back without the send thread.
#pragma once

#include "engine_hooks.h"
#include "trx4_interface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace b500test {

class SendQueueCapture {
public:
    SendQueueCapture()
    {
        eng::q_send.store(eng_create_queue(eng_send_queue_name().c_str()));
        EXPECT_NE(static_cast<mqd_t>(-1), eng::q_send.load());
    }
    ~SendQueueCapture()
    {
        mq_close(eng::q_send.load());
        mq_unlink(eng_send_queue_name().c_str());
        eng::q_send.store(static_cast<mqd_t>(-1));
    }
    SendQueueCapture(const SendQueueCapture&) = delete;
    SendQueueCapture& operator=(const SendQueueCapture&) = delete;

    struct Message {
        int32_t type;
        std::vector<unsigned char> data;
    };
    // Everything queued since the last call.
    std::vector<Message> take()
    {
        std::vector<Message> out;
        char buf[Q_MSGSIZE];
        const struct timespec now = {0, 0};
        ssize_t n;
        while ((n = mq_timedreceive(eng::q_send.load(), buf, sizeof buf, nullptr, &now)) >= 4) {
            Message m;
            memcpy(&m.type, buf, 4);
            m.data.assign(buf + 4, buf + n);
            out.push_back(m);
        }
        return out;
    }
};

}  // namespace b500test
