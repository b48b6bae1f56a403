// CNetTest: the base of every test object. It keeps a private copy of the
// command's setting record and adds the test's life cycle (setting, start,
// stop) and the resolution of a target text to an address. A test job calls
// init, applyTestSetting, startTest and onMainLoop, then deletes the object.
#pragma once

#include "cnetbase.h"

#include <sys/time.h>

#include <cstring>

class CNetTest : public CNetBase {
public:
    CNetTest(int iPortID, unsigned uiReceiver);
    ~CNetTest() override;

    int init() override;
    // Replaces the setting copy; never fails.
    virtual int applyTestSetting(const void* pTestArg, int iTestArgSize);
    virtual int startTest();
    virtual int stopTest();
    // The address of a host text; pStart and pEnd get the clock around a DNS
    // lookup. Every pointer may be null. 0, or -1 with a zero address.
    virtual int resolveIn4Addr(const char* pszHost, in_addr* pAddr, timeval* pStart, timeval* pEnd);
    virtual int resolveIn6Addr(const char* pszHost, in6_addr* pAddr, timeval* pStart, timeval* pEnd);

    // 0 when the port holds an address of the family its test runs on;
    // otherwise the test must send nothing: the reason is logged, -1.
    int requirePortAddress(int family);

    // The setting record as a T: the bytes given, zeros behind a short one.
    template <class T>
    static T settingRecord(const void* pTestArg, int iTestArgSize)
    {
        T t;
        memset(&t, 0, sizeof t);
        if (pTestArg && iTestArgSize > 0)
            memcpy(&t, pTestArg, static_cast<size_t>(iTestArgSize) < sizeof t ? static_cast<size_t>(iTestArgSize) : sizeof t);
        return t;
    }

protected:
    void* m_pTestArg;
    int32_t m_iTestArgSize;
};
