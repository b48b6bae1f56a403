/*
 * Finds the first line of a reply that begins with "wpa_state=" and turns its value into a number.
 * wpaParseState walks the lines and stateOf reads the value, as a decimal number or as an exact,
 * case-sensitive name from the table. The caller's state is written only on success.
 */
#include "wpa_status.h"

#include <cstring>

namespace {

struct StateName {
    const char* name;
    int state;
};
constexpr StateName kNames[] = {
    {"DISCONNECTED", 0},   {"INTERFACE_DISABLED", 0}, {"INACTIVE", 1},       {"SCANNING", 2},
    {"AUTHENTICATING", 3}, {"ASSOCIATING", 3},        {"ASSOCIATED", 4},     {"4WAY_HANDSHAKE", 5},
    {"GROUP_HANDSHAKE", 6}, {"COMPLETED", 7},
};

// The value of one "wpa_state=" line (value bytes [v, v + n)).
bool stateOf(const char* v, size_t n, int* state)
{
    while (n > 0 && (v[n - 1] == '\r' || v[n - 1] == ' ' || v[n - 1] == '\t'))
        --n;
    if (n == 0)
        return false;
    size_t digits = 0;
    while (digits < n && v[digits] >= '0' && v[digits] <= '9')
        ++digits;
    // The digits must make up the whole value, because the name "4WAY_HANDSHAKE" begins with one
    // too.
    if (digits == n) {
        // Three digits keep x at 999 or less; "0007" is refused for its length.
        if (n > 3)
            return false;
        int x = 0;
        for (size_t i = 0; i < n; ++i)
            x = x * 10 + (v[i] - '0');
        if (x > 255)
            return false;
        *state = x;
        return true;
    }
    for (const StateName& s : kNames) {
        if (strlen(s.name) == n && memcmp(s.name, v, n) == 0) {
            *state = s.state;
            return true;
        }
    }
    return false;
}

}  // namespace

bool wpaParseState(const char* reply, size_t len, int* state)
{
    static const char kKey[] = "wpa_state=";
    const size_t keyLen = sizeof kKey - 1;
    if (!reply)
        return false;
    len = strnlen(reply, len);
    size_t pos = 0;
    while (pos < len) {
        const char* nl = static_cast<const char*>(memchr(reply + pos, '\n', len - pos));
        size_t end = nl ? static_cast<size_t>(nl - reply) : len;
        // The first such line decides: if its value is unknown, later lines are not tried.
        if (end - pos >= keyLen && memcmp(reply + pos, kKey, keyLen) == 0)
            return stateOf(reply + pos + keyLen, end - pos - keyLen, state);
        pos = end + 1;
    }
    return false;
}
