/*
 * Rewrites names from two environment variables, which are read again on each call. An absolute
 * path gets the root in front, a queue or log name gets a prefix on its last component, and the C
 * function wraps the path form for callers with a fixed buffer.
 */
#include "unitpath.h"

#include <cstdlib>
#include <cstring>

namespace b500 {

std::string fakeRoot()
{
    const char* env = std::getenv("B500_FAKEROOT");
    std::string root = env ? env : "";
    // "/tmp/u//" becomes "/tmp/u", so joining an absolute path adds no second slash.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (root == "/")
        root.clear();
    return root;
}

std::string unitPath(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return path;
    return fakeRoot() + path;
}

std::string testName(const std::string& name)
{
    const char* env = std::getenv("B500_TEST_PREFIX");
    if (!env || !*env)
        return name;
    std::string::size_type slash = name.rfind('/');
    // With prefix "t1_", "/cmd" becomes "/t1_cmd".
    std::string::size_type at = slash == std::string::npos ? 0 : slash + 1;
    // A queue name may hold no other slash: keep the prefix flat.
    std::string prefix;
    for (const char* p = env; *p; ++p)
        prefix += *p == '/' ? '_' : *p;
    return name.substr(0, at) + prefix + name.substr(at);
}

}  // namespace b500

extern "C" int b500_unit_path(char* out, size_t size, const char* path)
{
    if (!out || size == 0 || !path)
        return -1;
    std::string full = b500::unitPath(path);
    if (full.size() + 1 > size) {
        out[0] = '\0';
        return -1;
    }
    std::memcpy(out, full.c_str(), full.size() + 1);
    return static_cast<int>(full.size());
}
