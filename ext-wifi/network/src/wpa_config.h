// The supplicant's configuration for one network, written into a buffer.
//
// Texts go in quoted only when every byte is printable ASCII other than '"'
// (the supplicant reads a quote or a '#' behind one as the end of the text);
// otherwise the name and WEP keys go in hex and a passphrase as its 64-hex
// pre-shared key (PBKDF2-HMAC-SHA1, 4,096 rounds, the name as salt). Keys the
// supplicant would refuse are refused here, as are names and keys with a line
// break: nothing is written for them. Pure code (libcrypto for the PBKDF2).
#pragma once

#include <stddef.h>

struct WpaConfigInput {
    const char* ctrlDir;     // the control directory (ctrl_interface)
    const char* essid;       // network name, NUL-terminated
    int withEnc;             // 0: an open network
    const char* enctype;     // "WEP..." selects WEP, anything else WPA-PSK
    const char* enckey;      // key or passphrase, NUL-terminated
};

enum class WpaConfigError {
    None = 0,
    NoName,         // empty network name
    LineBreak,      // CR or LF in the name, the key or the directory
    BadWepKey,      // not 10/26 hex digits nor 5/13/16 characters
    BadPassphrase,  // not 64 hex digits nor 8-63 bytes without control characters
    NoRoom,         // the buffer is too small
    Crypto,         // the PSK could not be derived
};

// Writes the whole file into out (size bytes, NUL-terminated), its length in
// *len. redact: the key line is written as "psk=*" or "wep_key0=*" (the copy
// kept for inspection). On an error nothing usable is in out.
WpaConfigError wpaBuildConfig(const WpaConfigInput& in, bool redact, char* out, size_t size, size_t* len);

const char* wpaConfigErrorText(WpaConfigError e);

// True when the supplicant takes text as a quoted string.
bool wpaQuotable(const unsigned char* text, size_t len);
