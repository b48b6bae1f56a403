// CB500NetConn_Helper: the second base of every product connection adapter
// (IPv4, IPv6, PPPoE). No virtual operations: the step mapping of the
// measurement helpers and the mapping of the fix type of the records.
#pragma once

#include "cb500nettest_base.h"
#include "cinet4netconnect.h"
#include "ipv4_records.h"

class CB500NetConn_Helper : public CB500NetBase_Helper {
public:
    CB500NetConn_Helper() = default;

    // 1 abort, 2 continue, anything else noforce.
    static enet_fix_type eB500Fixtype2eNetFixtype(int fix)
    {
        if (fix == eIP_fix_abort)
            return eNET_fix_abort;
        if (fix == eIP_fix_continue)
            return eNET_fix_continue;
        return eNET_fix_noforce;
    }
};
