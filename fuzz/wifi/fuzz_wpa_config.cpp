// Configurations of arbitrary 184-byte connect setups. Each is refused, or is
// exactly one network block whose every line is "key=value" without a line
// break inside a value, with the name and the key in a form the supplicant
// reads back as they were (a quoted text holds no '"'), and the redacted copy
// holds no key.
#include "wifi_records.h"
#include "wpa_config.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

std::string field(const char* p, size_t n) { return std::string(p, strnlen(p, n - 1)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    stIPC_WIFICONN_setup s;
    memset(&s, 0, sizeof s);
    memcpy(&s, data, size < sizeof s ? size : sizeof s);
    const std::string essid = field(s.essid, sizeof s.essid);
    const std::string enctype = field(s.enctype, sizeof s.enctype);
    const std::string key = field(s.enckey, sizeof s.enckey);
    WpaConfigInput in = {"/tmp/var/run/wpa_supplicant", essid.c_str(), s.with_enc, enctype.c_str(), key.c_str()};
    char text[1024];
    size_t len = 0;
    if (wpaBuildConfig(in, false, text, sizeof text, &len) != WpaConfigError::None) {
        check(len == 0);
        return 0;
    }
    check(len == strlen(text));
    std::istringstream lines(std::string(text, len));
    int blocks = 0, closes = 0, ssids = 0;
    for (std::string line; std::getline(lines, line);) {
        check(line.find('\r') == std::string::npos);
        if (line == "network={") {
            ++blocks;
            continue;
        }
        if (line == "}") {
            ++closes;
            continue;
        }
        size_t b = line.find_first_not_of(' ');
        size_t eq = line.find('=');
        check(b != std::string::npos && eq != std::string::npos && eq > b);
        const std::string value = line.substr(eq + 1);
        if (!value.empty() && value[0] == '"') {
            check(value.size() >= 2 && value.back() == '"');
            check(value.find('"', 1) == value.size() - 1);
        }
        if (line.compare(b, 5, "ssid=") == 0)
            ++ssids;
    }
    check(blocks == 1 && closes == 1 && ssids == 1);
    check(wpaBuildConfig(in, true, text, sizeof text, &len) == WpaConfigError::None);
    std::istringstream redacted(std::string(text, len));
    for (std::string line; std::getline(redacted, line);)
        if (line.rfind("  psk=", 0) == 0 || line.rfind("  wep_key0=", 0) == 0)
            check(line.substr(line.find('=') + 1) == "*");
    return 0;
}
