/*
 * Serves the board's MAC address and serial number from the key=value EEPROM state file. Both
 * readers go through readKey, which loads and parses the file anew on each call, and they write to
 * the caller's buffer only once the value is accepted.
 */
#include "e2prom.h"

#include "platform_files.h"

#include <cstring>

namespace halmanager {

namespace {

bool readKey(const std::string& key, std::string* value)
{
    std::string text;
    std::map<std::string, std::string> kv;
    if (platform::readFile(platform::statePath("eeprom"), &text, 4096) != platform::ReadStatus::Ok ||
        !platform::parseKeyValues(text, &kv))
        return false;
    auto it = kv.find(key);
    if (it == kv.end())
        return false;
    *value = it->second;
    return true;
}

int hexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

}  // namespace

eRetCode PlatE2PromServ::ReadMacAddr(unsigned char mac[6])
{
    std::string text;
    if (!mac || !readKey("mac", &text) || text.size() != 17)
        return RC_FAIL;
    unsigned char out[6];
    for (int i = 0; i < 6; ++i) {
        // Octet i starts at character 3*i: i=1 reads characters 3 and 4 and expects ':' at 5. The
        // length test above keeps these indexes in range, and the last octet has no separator to
        // check.
        int hi = hexDigit(text[3 * i]), lo = hexDigit(text[3 * i + 1]);
        if (hi < 0 || lo < 0 || (i < 5 && text[3 * i + 2] != ':'))
            return RC_FAIL;
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    memcpy(mac, out, sizeof out);
    return RC_SUCCESS;
}

eRetCode PlatE2PromServ::ReadSN(char* sn, int size)
{
    std::string text;
    if (!sn || size <= 0 || !readKey("sn", &text))
        return RC_FAIL;
    // One byte is kept for the NUL: with size 4, "ABCDEF" is stored as "ABC", and the call still
    // returns success.
    size_t n = text.size() < static_cast<size_t>(size) - 1 ? text.size() : static_cast<size_t>(size) - 1;
    memcpy(sn, text.data(), n);
    sn[n] = '\0';
    return RC_SUCCESS;
}

}  // namespace halmanager
