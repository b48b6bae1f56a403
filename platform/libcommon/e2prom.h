// Stand-in for the chassis platform library: the board EEPROM service.
//
// Reads "<root>/run/platform/eeprom", key=value lines:
//   mac=00:11:22:33:44:55   the management port's address
//   sn=TEXT                 the test set's serial number
// A missing file, key or a malformed value fails the call and leaves the
// caller's buffer untouched.
#pragma once

#include "retcode.h"

namespace halmanager {

class PlatE2PromServ {
public:
    PlatE2PromServ() = default;
    virtual ~PlatE2PromServ() = default;
    eRetCode ReadMacAddr(unsigned char mac[6]);
    // NUL-terminated within size.
    eRetCode ReadSN(char* sn, int size = 32);
};

}  // namespace halmanager
