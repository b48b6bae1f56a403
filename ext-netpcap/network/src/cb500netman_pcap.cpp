// The managers' allocators of the capture test.
#include "cb500netman.h"
#include "cb500nettest_pcap.h"
#include "ckq500netman.h"

#include <new>

// Gives null if memory runs out, since this form of new does not throw; callers must check.
CNetTest* CB500NetManager::allocNetPCap(int port, unsigned receiver)
{
    return new (std::nothrow) CB500NetTest_PCap(port, receiver);
}

// Null on exhaustion here too.
CNetTest* CKQ500NetManager::allocNetPCap(int port, unsigned receiver)
{
    return new (std::nothrow) CKQ500NetTest_PCap(port, receiver);
}
