// The --vlan option of the VLAN commands: "ID[:PRI]" (and ":TPID" where a
// command sends the TPID) into a tag record.
#pragma once

#include "vlanarp_records.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace iptools {

// "ID[:PRI[:TPID]]" into a tag record (TPID 0x8100 when not given, 0 when
// the command sends none); false when it is not that.
inline bool parseVlan(const std::string& text, bool withTpid, st8021Q_VlanInfo* out)
{
    unsigned long v[3] = {0, 0, 0x8100};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        size_t end = text.find(':', pos);
        std::string part = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        char* stop = nullptr;
        errno = 0;
        if (part.empty() || part[0] == '-')
            return false;
        v[i] = strtoul(part.c_str(), &stop, 0);
        if (errno || *stop || v[i] > UINT32_MAX)
            return false;
        if (end == std::string::npos)
            break;
        if (i == 1 && !withTpid)
            return false;
        if (i == 2)
            return false;
        pos = end + 1;
    }
    out->vlan_id = static_cast<uint32_t>(v[0]);
    out->priority = static_cast<uint32_t>(v[1]);
    out->protocol = withTpid ? static_cast<uint32_t>(v[2]) : 0;
    return true;
}

}  // namespace iptools
