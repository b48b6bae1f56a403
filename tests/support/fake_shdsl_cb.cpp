// A stub shdsl_cb for tests that build the pages without the main window: it
// only records what it is called with.
#include "fake_engine.h"
#include "engine_cb.h"

namespace b500test {

namespace {

std::mutex g_lock;
std::vector<StubCallbackCall>& calls()
{
    static std::vector<StubCallbackCall>* c = new std::vector<StubCallbackCall>();
    return *c;
}

}  // namespace

std::vector<StubCallbackCall> stubShdslCbCalls()
{
    std::lock_guard<std::mutex> g(g_lock);
    return calls();
}

void clearStubShdslCbCalls()
{
    std::lock_guard<std::mutex> g(g_lock);
    calls().clear();
}

}  // namespace b500test

int shdsl_cb(SHDSL_CALLBACK_ID id, void* data, int len)
{
    b500test::StubCallbackCall c{id, {}};
    if (data && len > 0)
        c.bytes.assign(static_cast<char*>(data), static_cast<char*>(data) + len);
    std::lock_guard<std::mutex> g(b500test::g_lock);
    b500test::calls().push_back(std::move(c));
    return 0;
}
