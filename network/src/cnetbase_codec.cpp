// Internet checksum and the text forms of addresses and enumerations used in
// the port files. Every codec accepts a null pointer on either side and then
// leaves that side alone.
#include "cnetbase.h"

#include "inet_cksum.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

namespace {

// Texts of an enumeration, index = value.
const char* const kStepTexts[] = {"unknown", "init", "inprogress", "fail", "pass"};
// Each position must equal the value in ePPP_auth_type. N comes from this array, so an enum value
// added without its text is written as text 0.
const char* const kAuthTexts[] = {"unknown", "pap", "chap", "chap-and-pap"};
const char* const kProtoTexts[] = {"off",          "ppp-pppoe",    "ppp-dialup", "inet4-static",
                                   "inet4-dhcp",   "inet6-static", "inet6-auto", "inet6-dhcp"};
const char* const kDevTexts[] = {"unknown", "ether"};

// The caller's buffer needs room for the longest text and its end mark: 13 bytes for
// "inet4-static".
template <size_t N>
void writeEnum(const char* const (&texts)[N], int value, char* text)
{
    // A value outside the table is written as text 0, so 9 given as a protocol becomes "off".
    if (text)
        strcpy(text, texts[value >= 0 && static_cast<size_t>(value) < N ? value : 0]);
}

// Exact match of texts 1..N-1; anything else is 0.
template <size_t N>
int readEnum(const char* const (&texts)[N], const char* text)
{
    if (!text)
        return 0;
    // Text 0 is not compared because it would return the same 0 as no match. A caller therefore
    // cannot tell "unknown" from a misspelt text, and case counts: "PAP" reads as 0.
    for (size_t i = 1; i < N; ++i)
        if (!strcmp(text, texts[i]))
            return static_cast<int>(i);
    return 0;
}

}  // namespace

uint16_t CNetBase::u16CheckSum(const void* data, int len)
{
    return inet_cksum(static_cast<const uint16_t*>(data), len);
}

void CNetBase::writeINET4Addr(const in_addr* addr, char* text)
{
    if (!text)
        return;
    in_addr any{};
    char buf[128];
    inet_ntop(AF_INET, addr ? addr : &any, buf, sizeof buf);
    strcpy(text, buf);
}

void CNetBase::readINET4Addr(const char* text, in_addr* addr)
{
    if (!addr)
        return;
    if (!text || inet_pton(AF_INET, text, addr) != 1)
        addr->s_addr = 0;
}

void CNetBase::writeINET6Addr(const in6_addr* addr, char* text)
{
    if (!text)
        return;
    in6_addr any{};
    char buf[128];
    inet_ntop(AF_INET6, addr ? addr : &any, buf, sizeof buf);
    strcpy(text, buf);
}

void CNetBase::readINET6Addr(const char* text, in6_addr* addr)
{
    if (!addr)
        return;
    // inet_pton takes no "%device" suffix, so a link-local address comes back without its scope;
    // the DNS lookup adds it from the bind device.
    if (!text || inet_pton(AF_INET6, text, addr) != 1)
        memset(addr, 0, sizeof *addr);
}

void CNetBase::writeMAC6Addr(const unsigned char* mac, char* text)
{
    if (!text)
        return;
    static const unsigned char zero[6] = {};
    const unsigned char* m = mac ? mac : zero;
    char buf[128];
    // The result is 17 characters, so text needs at least 18 bytes.
    snprintf(buf, sizeof buf, "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", m[0], m[1], m[2], m[3], m[4], m[5]);
    strcpy(text, buf);
}

void CNetBase::readMAC6Addr(const char* text, unsigned char* mac)
{
    if (!mac)
        return;
    // sscanf stops at the first field it cannot read and the rest keep this zero: "00:1A:zz" gives
    // 00:1A:00:00:00:00.
    unsigned f[6] = {};
    if (text)
        sscanf(text, "%X:%X:%X:%X:%X:%X", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    // Only the low byte of a field is kept, so "1FF" becomes FF.
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<unsigned char>(f[i] & 0xFF);
}

void CNetBase::writeIntValue(int value, char* text)
{
    if (text)
        sprintf(text, "%d", value);
}

void CNetBase::readIntValue(const char* text, int* value)
{
    if (!value)
        return;
    // Leading digits are enough: "12ab" gives 12, while "ab" or an empty text gives 0.
    if (!text || sscanf(text, "%d", value) != 1)
        *value = 0;
}

void CNetBase::writeBoolValue(int value, char* text)
{
    if (text)
        strcpy(text, value ? "true" : "false");
}

void CNetBase::readBoolValue(const char* text, int* value)
{
    // Only the exact text "true" gives 1; "1" and "TRUE" give 0. A value of 5 written by
    // writeBoolValue comes back as 1.
    if (value)
        *value = text && !strcmp(text, "true") ? 1 : 0;
}

void CNetBase::writeStatusType(enet_step_type value, char* text) { writeEnum(kStepTexts, value, text); }

void CNetBase::readStatusType(const char* text, enet_step_type* value)
{
    if (value)
        *value = static_cast<enet_step_type>(readEnum(kStepTexts, text));
}

void CNetBase::writePPPAuthType(ePPP_auth_type value, char* text) { writeEnum(kAuthTexts, value, text); }

void CNetBase::readPPPAuthType(const char* text, ePPP_auth_type* value)
{
    if (value)
        *value = static_cast<ePPP_auth_type>(readEnum(kAuthTexts, text));
}

void CNetBase::writeNetprotoType(enet_proto_type value, char* text) { writeEnum(kProtoTexts, value, text); }

void CNetBase::readNetprotoType(const char* text, enet_proto_type* value)
{
    // Null or unrecognised text still overwrites the output, with eNET_proto_off.
    if (value)
        *value = static_cast<enet_proto_type>(readEnum(kProtoTexts, text));
}

void CNetBase::writeDeviceType(edev_type_type value, char* text) { writeEnum(kDevTexts, value, text); }

void CNetBase::readDeviceType(const char* text, edev_type_type* value)
{
    if (value)
        *value = static_cast<edev_type_type>(readEnum(kDevTexts, text));
}
