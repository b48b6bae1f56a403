/*
 * Extracts a version text from a vendor-info file in one pass over its lines, keeping the first
 * line as the fallback and stopping at the first usable version line.
 */
#include "netupdate.h"

#include "platform_files.h"
#include "unitpath.h"

#include <strings.h>

#include <cstring>

namespace swupdate {

eRetCode CNetUpdateHelper::GetVersion2(const std::string& file, char* out, int size)
{
    std::string text;
    if (!out || size <= 0 || platform::readFile(b500::unitPath(file), &text, 1 << 16) != platform::ReadStatus::Ok)
        return RC_FAIL;
    std::string first, version;
    bool haveFirst = false, haveVersion = false;
    size_t start = 0;
    while (start < text.size() && !haveVersion) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? text.size() : nl + 1;
        if (!haveFirst) {
            first = line;
            haveFirst = true;
        }
        std::string lead = platform::trim(line);
        if (lead.size() >= 7 && strncasecmp(lead.c_str(), "version", 7) == 0) {
            // A "version" line without a separator is passed over and the scan goes on. Only the
            // first separator splits, so "Version: 1.2=b" yields "1.2=b" once trimmed.
            size_t sep = lead.find_first_of("=:");
            if (sep != std::string::npos) {
                version = lead.substr(sep + 1);
                haveVersion = true;
            }
        }
    }
    // The flag decides, not the text: a line "version=" gives an empty result rather than falling
    // back to the first line.
    std::string result = platform::trim(haveVersion ? version : first);
    size_t n = result.size() < static_cast<size_t>(size) - 1 ? result.size() : static_cast<size_t>(size) - 1;
    memcpy(out, result.data(), n);
    out[n] = '\0';
    return RC_SUCCESS;
}

}  // namespace swupdate
