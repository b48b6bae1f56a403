// Stand-in for the chassis platform library: the reader of vendor-info files.
#pragma once

#include "retcode.h"

#include <string>

namespace swupdate {

class CNetUpdateHelper {
public:
    CNetUpdateHelper() = default;
    virtual ~CNetUpdateHelper() = default;
    // The version text of the vendor-info file at file (a unit path): the value
    // after '=' or ':' on the first line that starts with "version" (any case),
    // else the first line; trimmed, NUL-terminated within size. RC_FAIL when the
    // file cannot be read.
    eRetCode GetVersion2(const std::string& file, char* out, int size);
};

}  // namespace swupdate
