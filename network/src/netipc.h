// State of the datagram channel for the loop and for tests. The channel's
// operations are CB500NetManager::initIPC/closeIPC and
// CNetBase::recvTestCommand/sendMeasResult.
#pragma once

#include <netinet/in.h>

// The command socket, or -1 while the channel is closed.
int netIpcSocket();
// errno of the channel's last failed open (0 after a good one).
int netIpcLastError();
// The address reports go to (AF_INET with port 0 until a command came).
struct sockaddr_in netIpcReplyAddress();
