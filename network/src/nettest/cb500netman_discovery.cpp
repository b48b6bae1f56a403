// The product manager's allocator of the network discovery.
#include "cb500netman.h"

#include "cb500nettest_netscrydisc.h"

#include <new>

CNetTest* CB500NetManager::allocNetNetScryDisc(int port, unsigned receiver)
{
    return new (std::nothrow) CB500NetTest_NetScryDisc(port, receiver);
}
