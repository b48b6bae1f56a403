// Texts of the FTP control connection: the data-mode replies and arguments
// (PASV/PORT for IPv4, EPSV/EPRT for IPv6, RFC 2428), the SIZE reply, and the
// check of what the user gives us to send.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

#include <string>

// Microseconds to a timeval; 0 or less gives {0, 0}, so a wait with it only
// polls.
struct timeval _usecs2timeval(long long usecs);

// The PORT argument of an IPv4 address and port: "h1,h2,h3,h4,p1,p2" with the
// address bytes in network order. A buffer below 24 bytes is left untouched.
// Returns the text length, or -1.
int ip_address_to_port_repr(const struct in_addr* addr, int port, char* buf, size_t size);

namespace nettest {

// A 227 reply: the six numbers of "(h1,h2,h3,h4,p1,p2)" after the code, each
// 0-255, the port 1-65535. The text is the whole first line of the reply.
bool parsePasvReply(const std::string& line, struct in_addr* addr, uint16_t* port);

// A 229 reply: "(<d><d><d>port<d>)" with one delimiter character repeated,
// the port 1-65535.
bool parseEpsvReply(const std::string& line, uint16_t* port);

// The EPRT argument "|1|a.b.c.d|port|" or "|2|v6-address|port|".
std::string eprtArgument(int family, const void* addr, uint16_t port);

// The size in a 213 reply to SIZE: decimal digits after "213 ", checked for
// overflow (at most INT64_MAX); a trailing blank is allowed.
bool parseSizeReply(const std::string& line, int64_t* size);

// User name, password and path go into control commands: CR, LF or NUL
// inside would end the command early and let the rest run as another one.
bool ftpArgumentSafe(const char* text, size_t maxLen);

}  // namespace nettest
