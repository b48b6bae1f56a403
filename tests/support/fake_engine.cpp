/*
 * Answers the engine's C entry points from one shared object, so that GUI code runs against
 * recorded calls. The C functions at the end forward to the FakeEngine singleton, whose lock_
 * guards the records and settings. The callback and the command hook are copied under that lock
 * and called after its release, so they may call back into the fake without deadlock.
 */
#include "fake_engine.h"

#include <cstdarg>
#include <cstdio>
#include <thread>

namespace b500test {

FakeEngine& FakeEngine::instance()
{
    // Allocated once and never deleted, so calls made during static destruction still find it.
    static FakeEngine* engine = new FakeEngine();
    return *engine;
}

void FakeEngine::reset()
{
    std::lock_guard<std::mutex> g(lock_);
    commands_.clear();
    printed_.clear();
    callback_ = nullptr;
    initCalls_ = 0;
    result_ = 0;
    onCommand_ = nullptr;
    // Clearing the flag is enough, as ccmMac() does not read mac_ while it is false.
    haveMac_ = false;
}

std::vector<FakeCommand> FakeEngine::commands() const
{
    std::lock_guard<std::mutex> g(lock_);
    return commands_;
}

std::vector<FakeCommand> FakeEngine::commands(SHDSL_COMMAND_ID id) const
{
    std::vector<FakeCommand> out;
    // commands() takes lock_ itself and returns a copy; holding the lock here as well would
    // deadlock.
    for (const FakeCommand& c : commands())
        if (c.id == id)
            out.push_back(c);
    return out;
}

std::string FakeEngine::printed() const
{
    std::lock_guard<std::mutex> g(lock_);
    return printed_;
}

UI_CALLBACK FakeEngine::callback() const
{
    std::lock_guard<std::mutex> g(lock_);
    return callback_;
}

int FakeEngine::initCalls() const
{
    std::lock_guard<std::mutex> g(lock_);
    return initCalls_;
}

void FakeEngine::setCommandResult(int result)
{
    std::lock_guard<std::mutex> g(lock_);
    result_ = result;
}

void FakeEngine::setOnCommand(std::function<void(const FakeCommand&)> hook)
{
    std::lock_guard<std::mutex> g(lock_);
    onCommand_ = std::move(hook);
}

void FakeEngine::setCcmMac(const unsigned char mac[6])
{
    std::lock_guard<std::mutex> g(lock_);
    std::memcpy(mac_, mac, sizeof mac_);
    haveMac_ = true;
}

void FakeEngine::clearCcmMac()
{
    std::lock_guard<std::mutex> g(lock_);
    haveMac_ = false;
}

bool FakeEngine::fireFromThread(SHDSL_CALLBACK_ID id, const void* data, int len)
{
    UI_CALLBACK cb = callback();
    if (!cb)
        return false;
    std::vector<char> copy;
    if (data && len > 0)
        copy.assign(static_cast<const char*>(data), static_cast<const char*>(data) + len);
    // The reference to copy stays valid because join() waits for the callback to return.
    std::thread t([cb, id, &copy, data, len] { cb(id, data ? copy.data() : nullptr, len); });
    t.join();
    return true;
}

int FakeEngine::queueInit(UI_CALLBACK cb)
{
    std::lock_guard<std::mutex> g(lock_);
    // Refused calls count too: two in a row return 0 and -1, leave initCalls_ at 2 and keep the
    // first callback.
    ++initCalls_;
    if (callback_) {
        printed_ += "Error: shdsl_queue_init: already inited.\n";
        return -1;
    }
    callback_ = cb;
    return 0;
}

int FakeEngine::queueCommand(SHDSL_COMMAND_ID id, const void* data, int len)
{
    FakeCommand c{id, {}};
    if (data && len > 0)
        c.bytes.assign(static_cast<const char*>(data), static_cast<const char*>(data) + len);
    std::function<void(const FakeCommand&)> hook;
    int result;
    {
        std::lock_guard<std::mutex> g(lock_);
        commands_.push_back(c);
        hook = onCommand_;
        // Read before the hook runs, so setCommandResult() called inside the hook applies from the
        // next command on.
        result = result_;
    }
    if (hook)
        hook(c);
    return result;
}

void FakeEngine::print(const char* text)
{
    std::lock_guard<std::mutex> g(lock_);
    printed_ += text;
}

int FakeEngine::ccmMac(unsigned char* mac) const
{
    std::lock_guard<std::mutex> g(lock_);
    // Without a MAC the caller's buffer stays untouched.
    if (!haveMac_)
        return 0;
    std::memcpy(mac, mac_, sizeof mac_);
    return 1;
}

}  // namespace b500test

extern "C" {

int shdsl_queue_init(UI_CALLBACK pCallback) { return b500test::FakeEngine::instance().queueInit(pCallback); }

int shdsl_queue_command(SHDSL_COMMAND_ID id, void* param, int bufLen)
{
    return b500test::FakeEngine::instance().queueCommand(id, param, bufLen);
}

int shdsl_queue_close(void) { return 0; }

int my_printf(const char* fmt, ...)
{
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    // Longer text is cut but n keeps the full length: 5000 characters record 4095 and return 5000.
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    b500test::FakeEngine::instance().print(buf);
    return n;
}

int shdsl_get_ccm_mac(unsigned char* mac) { return b500test::FakeEngine::instance().ccmMac(mac); }

}  // extern "C"
