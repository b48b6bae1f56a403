// The pieces of the HTML result file that need no window: the check of a
// typed file name, the escaping of platform texts, and the write that never
// leaves a half-written report in place of an old one.
#pragma once

#include <QString>

#include <cstdio>
#include <functional>
#include <string>

// The directory of the result files (a unit path).
constexpr const char* kResultDir = "/home/root/b500-rslt/shdsl/shdsl-result";

// Whether a typed name may become "<name>.html" in the result directory: not
// empty, ".", "..", nor starting with '.' or a blank; no '/', '\', NUL or
// control character; at most 100 characters and, with ".html", 255 bytes.
bool isValidResultName(const QString& name);

// Text for an HTML element: & < > " as entities.
std::string htmlEscape(const std::string& text);

// Writes dir/name through a temporary file in dir (created exclusively, no
// links followed) and renames it over the target once body has written it
// whole: flushed, synced and closed without error. On failure the temporary
// file is removed, any old file stays as it was, and *error says why.
bool writeFileAtomically(const std::string& dir, const std::string& name, const std::function<void(FILE*)>& body,
                         std::string* error);
