// A link-time stand-in for the SHDSL engine, for tests of the GUI side.
//
// Linking b500fakeengine instead of shdsl_engine gives the program the
// engine's entry points (shdsl_queue_init, shdsl_queue_command,
// shdsl_queue_close, my_printf, shdsl_get_ccm_mac) without a queue, a thread
// or a module: every command is recorded with a copy of its bytes and answered
// with a result the test chooses; my_printf writes into a buffer the test
// reads. The stored callback can be called from a std::thread of the test's
// own, as the engine's threads would.
//
// Tests of the pages also link b500fakeshdslcb, a stub shdsl_cb that records
// its calls; tests of the main window link the real one instead.
#pragma once

#include "shdsl_ui_interface.h"

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace b500test {

struct FakeCommand {
    SHDSL_COMMAND_ID id;
    std::vector<char> bytes;  // copy of the payload (empty for null or 0 bytes)

    template <typename T>
    T as() const
    {
        T v{};
        std::memcpy(&v, bytes.data(), bytes.size() < sizeof v ? bytes.size() : sizeof v);
        return v;
    }
};

class FakeEngine {
public:
    static FakeEngine& instance();

    // Forgets commands, prints, the callback and every setting.
    void reset();

    std::vector<FakeCommand> commands() const;
    std::vector<FakeCommand> commands(SHDSL_COMMAND_ID id) const;
    // What my_printf printed since the last reset.
    std::string printed() const;
    UI_CALLBACK callback() const;
    int initCalls() const;

    // Result of every later shdsl_queue_command (0 at first).
    void setCommandResult(int result);
    // Runs after each recorded command, on the caller's thread (for example
    // to answer INIT at once, or to note the store's size at each RETRAIN).
    void setOnCommand(std::function<void(const FakeCommand&)> hook);
    // The MAC shdsl_get_ccm_mac hands out; none (result 0) at first.
    void setCcmMac(const unsigned char mac[6]);
    void clearCcmMac();

    // Calls the stored callback with a copy of the bytes from a std::thread of
    // its own and waits for that thread. False when no callback is stored.
    bool fireFromThread(SHDSL_CALLBACK_ID id, const void* data, int len);
    template <typename T>
    bool fireFromThread(SHDSL_CALLBACK_ID id, const T& record)
    {
        return fireFromThread(id, &record, int(sizeof record));
    }

    // Entry points of the fake (called by the C functions).
    int queueInit(UI_CALLBACK cb);
    int queueCommand(SHDSL_COMMAND_ID id, const void* data, int len);
    void print(const char* text);
    int ccmMac(unsigned char* mac) const;

private:
    mutable std::mutex lock_;
    std::vector<FakeCommand> commands_;
    std::string printed_;
    UI_CALLBACK callback_ = nullptr;
    int initCalls_ = 0;
    int result_ = 0;
    std::function<void(const FakeCommand&)> onCommand_;
    bool haveMac_ = false;
    unsigned char mac_[6] = {};
};

// What the stub shdsl_cb (target b500fakeshdslcb) has been called with.
struct StubCallbackCall {
    SHDSL_CALLBACK_ID id;
    std::vector<char> bytes;
};
std::vector<StubCallbackCall> stubShdslCbCalls();
void clearStubShdslCbCalls();

}  // namespace b500test
