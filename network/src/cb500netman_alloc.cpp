// The product manager's allocators of test objects: each gives the adapter
// that turns the command record into the engine's settings and the engine's
// state into reports.
#include "cb500netman.h"

#include "cb500nettest_addrres.h"
#include "cb500nettest_ping.h"
#include "cb500nettest_traceroute.h"
#include "cb500nettest_vlanarp.h"

#include <new>

CNetTest* CB500NetManager::allocNetPing(int port, unsigned receiver)
{
    return new (std::nothrow) CB500NetTest_Ping(port, receiver);
}

CNetTest* CB500NetManager::allocNetTraceRoute(int port, unsigned receiver)
{
    return new (std::nothrow) CB500NetTest_TraceRoute(port, receiver);
}

CNetTest* CB500NetManager::allocNetVlanArp(int port, unsigned receiver)
{
    return new (std::nothrow) CB500NetTest_VlanArp(port, receiver);
}

CNetTest* CB500NetManager::allocNetAddrRes(int port, unsigned receiver)
{
    return new (std::nothrow) CB500NetTest_AddrRes(port, receiver);
}
