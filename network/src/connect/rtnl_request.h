// One request to the kernel's routing netlink that asks for an
// acknowledgement: sent on a socket of its own, then the kernel's answer to
// it awaited (1 s at most).
#pragma once

#include <stddef.h>

// true when the kernel acknowledged req (a netlink message whose header has
// NLM_F_ACK set); otherwise false with errno set to the kernel's error.
bool rtnlRequest(const void* req, size_t len);
