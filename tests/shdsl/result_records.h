// Snapshots and events for the result tabs' tests, built field by field the
// way the engine fills them, and the report text a writer produces.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "shdsl_ui_interface.h"

namespace b500test {

// Stores a raw 32-bit number into an enum field, as bytes from the engine may.
template <typename E>
void setRaw(E& field, int32_t value)
{
    static_assert(sizeof(E) == sizeof value, "engine fields are 32-bit");
    std::memcpy(&field, &value, sizeof value);
}

// A test in data on `pairs` pairs: STU-C, EFM, 2312/2304 kbit/s a pair, both
// ends measured (margins 12/10, attenuation 25/26, raw SNR 41/39, power
// 13.5/12.5 dBm), counters valid and zero, alarms valid and off.
inline stModemStatus dataSnapshot(int pairs)
{
    stModemStatus st;
    std::memset(&st, 0, sizeof st);
    stModemSummary& s = st.summary;
    setRaw(s.modem_type, SHDSL_TYPE_STU_C);
    std::strcpy(s.startTime, " 10:20:30");
    std::strcpy(s.elapsedTime, "00:01:05");
    setRaw(s.wire, pairs - 1);
    setRaw(s.bondingType, SHDSL_MODE_EFM);
    s.totalLineRate = 2312u * unsigned(pairs);
    s.totalPayloadRate = 2304u * unsigned(pairs);
    for (int p = 0; p < pairs; ++p) {
        setRaw(s.lineStatus[p], SHDSL_ST_DATA);
        stLineStatus& l = st.line[p];
        l.near = {12, 13, 11, 25, 41, 135, 1, 1};
        l.far = {10, 11, 9, 26, 39, 125, 1, 1};
        l.lineRate = 2312;
        l.payloadRate = 2304;
        setRaw(l.tcpam, TCPAM_32);
        st.errNear[p].bValid = 1;
        st.errFar[p].bValid = 1;
        st.alarmNear[p].bValid = 1;
        st.alarmFar[p].bValid = 1;
    }
    st.bShowTime = 1;
    return st;
}

inline SHDSL_EVENT_INFO event(int32_t id, const char* time, int32_t w0 = 0, int32_t w1 = 0)
{
    SHDSL_EVENT_INFO e;
    std::memset(&e, 0, sizeof e);
    setRaw(e.evId, id);
    std::strncpy(e.time, time, sizeof e.time - 1);
    std::memcpy(e.info, &w0, 4);
    std::memcpy(e.info + 4, &w1, 4);
    return e;
}

inline SHDSL_EVENT_INFO configEvent(const char* time, const stModemConfig& cfg)
{
    SHDSL_EVENT_INFO e = event(SHDSL_EVENT_CONFIG, time);
    std::memcpy(e.info, &cfg, sizeof cfg);
    return e;
}

// What a writer wrote into a memory file.
inline std::string written(const std::function<void(FILE*)>& write)
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    write(f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

inline int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}

}  // namespace b500test
