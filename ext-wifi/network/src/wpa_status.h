// The supplicant's association state in a reply to "STATUS". The reply is
// read line by line; the line that begins "wpa_state=" holds a number (the
// unit's supplicant) or a state name (today's), mapped to the unit's numbers:
//   DISCONNECTED, INTERFACE_DISABLED 0; INACTIVE 1; SCANNING 2;
//   AUTHENTICATING, ASSOCIATING 3; ASSOCIATED 4; 4WAY_HANDSHAKE 5;
//   GROUP_HANDSHAKE 6; COMPLETED 7.
// Pure code.
#pragma once

#include <stddef.h>

// True with *state set when the reply (len bytes, NULs end it) has such a
// line with a known name or a number from 0 to 255.
bool wpaParseState(const char* reply, size_t len, int* state);
