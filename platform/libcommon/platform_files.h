// How the libcommon stand-in finds and reads its files.
//
// The chassis keeps its state in services; this stand-in keeps it in small
// files under "<root>/run/platform/" (root = B500_FAKEROOT), read again on
// every call so a test or a developer changes the platform's answers by
// editing a file. Every file is opened no-follow and close-on-exec.
#pragma once

#include <stddef.h>

#include <map>
#include <string>
#include <vector>

namespace platform {

// "<root>/run/platform/<name>".
std::string statePath(const std::string& name);

// Creates "<root>/run/platform/" (and its parent) when missing.
void makeStateDir();

enum class ReadStatus { Ok, Missing, Failed };

// Reads at most maxBytes of path (opened O_NOFOLLOW|O_CLOEXEC, regular files
// only). Missing when the file does not exist.
ReadStatus readFile(const std::string& path, std::string* out, size_t maxBytes = 1 << 20);
ReadStatus readBytes(const std::string& path, std::vector<unsigned char>* out, size_t maxBytes);

// "key=value" lines (blanks around both trimmed, '#' lines and empty lines
// skipped). False for a line without '=' or a repeated key.
bool parseKeyValues(const std::string& text, std::map<std::string, std::string>* out);

// Whole-string decimal integer (with optional sign) into *out.
bool parseLong(const std::string& text, long* out);

std::string trim(const std::string& s);

}  // namespace platform
