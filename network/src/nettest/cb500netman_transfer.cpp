// The product manager's allocators of the transfer tests: each gives the
// adapter that turns the command record into the engine's settings and the
// engine's state into reports.
#include "cb500netman.h"

#include "tcpthroughput_adapter.h"
#include "transfer_adapters.h"

#include <new>

CNetTest* CB500NetManager::allocNetFtpGet(int port, unsigned receiver)
{
    return new (std::nothrow) CB500NetTest_FtpGet(port, receiver);
}

CNetTest* CB500NetManager::allocNetFtpPut(int port, unsigned receiver)
{
    return new (std::nothrow) CB500NetTest_FtpPut(port, receiver);
}

CNetTest* CB500NetManager::allocNetHttpGet(int port, unsigned receiver)
{
    return new (std::nothrow) CB500NetTest_HttpGet(port, receiver);
}

CNetTest* CB500NetManager::allocNetTcpThrpt(int port, unsigned receiver)
{
    return new (std::nothrow) CB500NetTest_TcpThrpt(port, receiver);
}
