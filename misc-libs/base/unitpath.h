// Paths of the unit and names that tests must keep apart.
//
// Every absolute path of the unit (/dev/mem, /tmp/..., /proc/sys/net/konet, the
// profile and result directories) passes through unitPath(), which prefixes the
// root from B500_FAKEROOT. Unset or empty, paths are the unit's real ones.
//
// B500_TEST_PREFIX is for tests only: it is put in front of the last component
// of POSIX queue names and of the engine log base, so ctest processes running
// side by side never share a queue or a log. Unset, names are unchanged.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
#include <string>

namespace b500 {

// The root taken from B500_FAKEROOT, without a trailing slash ("" when unset).
std::string fakeRoot();

// root + path for an absolute path; a relative path is returned unchanged.
std::string unitPath(const std::string& path);

// The name with B500_TEST_PREFIX put in front of its last component.
std::string testName(const std::string& name);

}  // namespace b500

extern "C" {
#endif

// C form of unitPath(): writes the result into out (always terminated).
// Returns the full length, or -1 when out is too small.
int b500_unit_path(char* out, size_t size, const char* path);

#ifdef __cplusplus
}
#endif
