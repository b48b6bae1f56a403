/*
 * Builds the configuration text for one network in memory and copies it to the caller only when it
 * is complete and fits. wpaBuildConfig refuses line breaks first, then writes an open, WEP or
 * passphrase network; wepLine and pskLine check the key and produce its value, and wpaQuotable
 * decides whether a text can stand in quotes. The buffer is emptied at the start, so an error
 * leaves an empty string in it.
 */
#include "wpa_config.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool hasLineBreak(const char* s) { return strpbrk(s, "\r\n") != nullptr; }

bool allHex(const char* s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

std::string hexOf(const unsigned char* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// A text as the supplicant's value: "text" or hex.
std::string valueOf(const char* text)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(text);
    const size_t n = strlen(text);
    if (wpaQuotable(u, n))
        return "\"" + std::string(text) + "\"";
    return hexOf(u, n);
}

WpaConfigError wepLine(const char* key, std::string* value)
{
    const size_t n = strlen(key);
    // Hex digits go in without quotes: 10 of them are 5 key bytes, 26 are 13. Ten characters that
    // are not all hex match no other length and end as BadWepKey.
    if ((n == 10 || n == 26) && allHex(key, n)) {
        *value = key;
        return WpaConfigError::None;
    }
    if (n == 5 || n == 13 || n == 16) {
        *value = valueOf(key);
        return WpaConfigError::None;
    }
    return WpaConfigError::BadWepKey;
}

WpaConfigError pskLine(const char* key, const char* essid, std::string* value)
{
    const size_t n = strlen(key);
    // 64 hex digits are the pre-shared key itself and need no derivation; 64 other characters fail
    // the length test below.
    if (n == 64 && allHex(key, n)) {
        *value = key;
        return WpaConfigError::None;
    }
    if (n < 8 || n > 63)
        return WpaConfigError::BadPassphrase;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(key);
    // Only control characters are refused. Bytes from 0x80 up pass, cannot be quoted and so reach
    // the derivation.
    for (size_t i = 0; i < n; ++i)
        if (u[i] < 0x20 || u[i] == 0x7f)
            return WpaConfigError::BadPassphrase;
    if (wpaQuotable(u, n)) {
        *value = "\"" + std::string(key) + "\"";
        return WpaConfigError::None;
    }
    unsigned char psk[32];
    // The salt must be the raw name, not its quoted or hex form, or the key would not match the
    // one the access point derives.
    if (PKCS5_PBKDF2_HMAC_SHA1(key, static_cast<int>(n), reinterpret_cast<const unsigned char*>(essid),
                               static_cast<int>(strlen(essid)), 4096, sizeof psk, psk) != 1)
        return WpaConfigError::Crypto;
    *value = hexOf(psk, sizeof psk);
    // A plain memset of a buffer that is not read again may be optimised away; this call is not.
    // The hex copy in value is wiped by wpaBuildConfig.
    OPENSSL_cleanse(psk, sizeof psk);
    return WpaConfigError::None;
}

}  // namespace

// The bytes are unsigned, so UTF-8 bytes lie above 0x7e and fail: the name "café" is written as
// 636166c3a9. An empty text passes.
bool wpaQuotable(const unsigned char* text, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        if (text[i] < 0x20 || text[i] > 0x7e || text[i] == '"')
            return false;
    return true;
}

const char* wpaConfigErrorText(WpaConfigError e)
{
    switch (e) {
    case WpaConfigError::None: return "none";
    case WpaConfigError::NoName: return "empty network name";
    case WpaConfigError::LineBreak: return "line break in the network name or key";
    case WpaConfigError::BadWepKey: return "WEP key is neither 10 or 26 hex digits nor 5, 13 or 16 characters";
    case WpaConfigError::BadPassphrase: return "passphrase is neither 64 hex digits nor 8-63 printable bytes";
    case WpaConfigError::NoRoom: return "configuration does not fit";
    case WpaConfigError::Crypto: return "pre-shared key could not be derived";
    }
    // Reached only by a value outside the enum; without a default label the compiler can warn
    // about an enumerator that has no text.
    return "?";
}

WpaConfigError wpaBuildConfig(const WpaConfigInput& in, bool redact, char* out, size_t size, size_t* len)
{
    if (len)
        *len = 0;
    if (size > 0)
        out[0] = '\0';
    const char* essid = in.essid ? in.essid : "";
    const char* key = in.enckey ? in.enckey : "";
    const char* dir = in.ctrlDir ? in.ctrlDir : "";
    if (!*essid)
        return WpaConfigError::NoName;
    // A line break would end the value and let the rest of it stand as a configuration line of its
    // own. The key of an open network is not checked because it is never written.
    if (hasLineBreak(essid) || hasLineBreak(dir) || (in.withEnc && hasLineBreak(key)))
        return WpaConfigError::LineBreak;

    std::string text = "ctrl_interface=" + std::string(dir) + "\n";
    text += "ctrl_interface_group=0\n";
    text += "ap_scan=1\n";
    text += "network={\n";
    text += "  ssid=" + valueOf(essid) + "\n";
    std::string value;
    // With encryption on, a null enctype takes the passphrase branch too.
    if (!in.withEnc) {
        text += "  key_mgmt=NONE\n";
    } else if (in.enctype && strncmp(in.enctype, "WEP", 3) == 0) {
        WpaConfigError e = wepLine(key, &value);
        if (e != WpaConfigError::None)
            return e;
        text += "  key_mgmt=NONE\n";
        // The key is checked before it is masked, so a redacted build fails for the same bad keys
        // as a full one.
        text += "  wep_key0=" + (redact ? std::string("*") : value) + "\n";
        text += "  wep_tx_keyidx=0\n";
    } else {
        WpaConfigError e = pskLine(key, essid, &value);
        if (e != WpaConfigError::None)
            return e;
        text += "  psk=" + (redact ? std::string("*") : value) + "\n";
    }
    text += "  priority=5\n";
    text += "}\n";
    OPENSSL_cleanse(&value[0], value.size());
    // The extra byte is the terminating NUL, which the copy below takes along: a text of 200 bytes
    // needs a size of 201.
    if (text.size() + 1 > size) {
        OPENSSL_cleanse(&text[0], text.size());
        return WpaConfigError::NoRoom;
    }
    memcpy(out, text.data(), text.size() + 1);
    if (len)
        *len = text.size();
    OPENSSL_cleanse(&text[0], text.size());
    return WpaConfigError::None;
}
