// The product manager's allocators of test objects: each gives the adapter
// that turns the command record into the engine's settings and the engine's
// state into reports.
#include "cb500netman.h"

#include "cb500inet4netconnect.h"
#include "cb500nettest_addrres.h"
#include "cb500inet6netconnect.h"
#include "cb500pppnetconnect_pppoe.h"
#include "cb500nettest_ping.h"
#include "netlog.h"
#include "cb500nettest_traceroute.h"
#include "cb500nettest_vlanarp.h"

#include <new>

// Hands out a fresh object on each call and keeps no pointer to it, so releasing it falls to the
// caller. The nothrow new yields null instead of throwing when memory runs out; the three
// allocators that follow work the same way.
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

// Chooses the connection object by proto. The two extension hooks are asked first, ext1 before
// bluetooth, and the built-in choice runs only when both give null, so an object from a hook
// replaces the built-in one even for a proto handled below.
CBaseNetConnect* CB500NetManager::allocNetConnect(int proto, int port, unsigned receiver)
{
    if (CBaseNetConnect* c = allocNetConnect_ext1(proto, port, receiver)) {
        NETLOG(NETLOG_INF, "use ext1 connect object(%p) ...", static_cast<void*>(c));
        return c;
    }
    if (CBaseNetConnect* c = allocNetConnect_bluetooth(proto, port, receiver)) {
        NETLOG(NETLOG_INF, "use bluetooth connect object(%p) ...", static_cast<void*>(c));
        return c;
    }
    CBaseNetConnect* c = nullptr;
    if (proto == eNET_proto_ppp_pppoe) {
        c = new (std::nothrow) CB500PPPNetConnect_PPPoE(port, receiver);
        NETLOG(NETLOG_INF, "use B500 PPPoE connect object(%p) ...", static_cast<void*>(c));
    } else if (proto == eNET_proto_inet4_static || proto == eNET_proto_inet4_dhcp) {
        // Static and DHCP share one class. The constructor is not told the proto, so at this point
        // the two differ only in the log text.
        c = new (std::nothrow) CB500INET4NetConnect(port, receiver);
        NETLOG(NETLOG_INF, proto == eNET_proto_inet4_static ? "use B500 IPv4(Static) connect object(%p) ..."
                                                             : "use B500 IPv4(DHCP) connect object(%p) ...",
               static_cast<void*>(c));
    } else if (proto == eNET_proto_inet6_static || proto == eNET_proto_inet6_auto || proto == eNET_proto_inet6_dhcp) {
        // One class serves the three IPv6 protos, again told apart here only in the log.
        c = new (std::nothrow) CB500INET6NetConnect(port, receiver);
        NETLOG(NETLOG_INF,
               proto == eNET_proto_inet6_static ? "use B500 IPv6(Static) connect object(%p) ..."
               : proto == eNET_proto_inet6_auto ? "use B500 IPv6(Auto) connect object(%p) ..."
                                                : "use B500 IPv6(DHCP connect object(%p) ...",
               static_cast<void*>(c));
    } else {
        // Fallback for a proto with no branch above, such as eNET_proto_ppp_dialup.
        c = new (std::nothrow) CBaseNetConnect(port, receiver);
        NETLOG(NETLOG_INF, "use Base connect object(%p) ...", static_cast<void*>(c));
    }
    return c;
}
