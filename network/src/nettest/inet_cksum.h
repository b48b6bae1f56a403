// The Internet checksum (RFC 1071): the one implementation of the agent.
#pragma once

#include <stdint.h>

// The checksum of count bytes from addr, ready to be stored in a header.
uint16_t inet_cksum(const uint16_t* addr, int count);
