// The product manager's allocators of the Wi-Fi tests.
#include "cb500netman.h"
#include "cb500nettest_wificonn.h"
#include "cb500nettest_wifiscan.h"

#include <new>

// Gives null instead of throwing when memory runs out; the caller owns the object.
CNetTest* CB500NetManager::allocNetWifiScan(int port, unsigned receiver)
{
    return new (std::nothrow) CB500NetTest_WifiScan(port, receiver);
}

// Same contract as the scan allocator: null when memory runs out.
CNetTest* CB500NetManager::allocNetWifiConn(int port, unsigned receiver)
{
    return new (std::nothrow) CB500NetTest_WifiConn(port, receiver);
}
