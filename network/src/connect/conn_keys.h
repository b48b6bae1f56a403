// Writers of the typed key='value' lines that the connections' net-conf and
// net-stat share: decimal, step text, "true"/"false", addresses as text.
#pragma once

#include "cnetbase.h"

#include <cstdio>

namespace connkeys {

inline void writeInt(FILE* f, const char* key, long long v)
{
    char text[32];
    snprintf(text, sizeof text, "%lld", v);
    CNetBase::writeFileLine(f, key, text);
}

inline void writeStep(FILE* f, const char* key, enet_step_type s)
{
    char text[32];
    CNetBase::writeStatusType(s, text);
    CNetBase::writeFileLine(f, key, text);
}

inline void writeBool(FILE* f, const char* key, int v)
{
    char text[8];
    CNetBase::writeBoolValue(v, text);
    CNetBase::writeFileLine(f, key, text);
}

inline void writeAddr4(FILE* f, const char* key, in_addr a)
{
    char text[64];
    CNetBase::writeINET4Addr(&a, text);
    CNetBase::writeFileLine(f, key, text);
}

inline void writeAddr6(FILE* f, const char* key, const in6_addr& a)
{
    char text[64];
    CNetBase::writeINET6Addr(&a, text);
    CNetBase::writeFileLine(f, key, text);
}

}  // namespace connkeys
