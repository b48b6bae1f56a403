// CB500NetConn_Helper: the second base of every product connection adapter
// (IPv4, IPv6, PPPoE). No virtual operations: the step mapping of the
// measurement helpers, the mapping of the fix type of the records, and what
// every adapter does alike with texts and VLAN tags of the records.
#pragma once

#include "cb500nettest_base.h"
#include "cbasenetconnect.h"
#include "cinet4netconnect.h"
#include "ipv4_records.h"

#include <string.h>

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

    // A text field of a record: at most dstSize - 1 characters, whatever the
    // sender left after them.
    static void copyText(char* dst, size_t dstSize, const char* src, size_t srcSize)
    {
        size_t n = strnlen(src, srcSize);
        if (n > dstSize - 1)
            n = dstSize - 1;
        memcpy(dst, src, n);
        dst[n] = '\0';
    }

    // The tags of a setup record as levels of a stack: 0 or less none, above
    // 3 four.
    static void applyVlanTags(stNetVlanStack* s, int32_t count, const st8021Q_VlanInfo* tags)
    {
        const int n = count <= 0 ? 0 : count > 3 ? 4 : count;
        s->vlan_tags = static_cast<uint32_t>(n);
        for (int k = 0; k < n; ++k) {
            s->vlan_protocol[k] = tags[k].protocol;
            s->vlan_priority[k] = tags[k].priority;
            s->vlan_identity[k] = tags[k].vlan_id;
        }
    }

    // fixNetResult of the adapters: while the run goes on, an overall step
    // of "unknown" or "init" shows "in progress"; the switch says whether it
    // goes on. Records shorter than Result are left alone.
    template <class Result>
    static int fixResult(int running, void* record, int size)
    {
        if (!record || size < static_cast<int>(sizeof(Result)))
            return 0;
        auto* r = static_cast<Result*>(record);
        if (running && (r->overall_step == em_step_unknown || r->overall_step == em_step_init))
            r->overall_step = em_step_inprogress;
        r->switch_on = running ? 1 : 0;
        return 0;
    }

    // The levels in place as the tags of a report; returns their count.
    static int32_t reportVlanTags(const stNetVlanStack& s, st8021Q_VlanInfo* tags)
    {
        const uint32_t n = s.vlan_tags <= kNetVlanLevels ? s.vlan_tags : 0;
        for (uint32_t k = 0; k < n; ++k) {
            tags[k].protocol = s.vlan_protocol[k];
            tags[k].priority = s.vlan_priority[k];
            tags[k].vlan_id = s.vlan_identity[k];
        }
        return static_cast<int32_t>(n);
    }
};
