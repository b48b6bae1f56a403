// What an upgrade stick hands the checks, over arbitrary bytes.
// Input: byte 0 selects the reader, the rest is its input:
//   0  a manifest: accepted only as three "<64 lower-case hex>  <name>" lines
//      with plain names, none twice;
//   1  a version file: its first line is a valid version only when it has
//      the version's form;
//   2  a package's data archive, fed to the walk in pieces whose sizes come
//      from the input itself: the walk must end, never read outside what it
//      was given (ASan), and agree with itself when fed in one piece.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "package_check.h"
#include "tar_walk.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

bool plainName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

void manifest(const std::string& bytes)
{
    std::vector<pkgcheck::ManifestEntry> entries;
    if (!pkgcheck::parseManifest(bytes, &entries).empty())
        return;
    check(entries.size() == 3);
    for (size_t i = 0; i < entries.size(); ++i) {
        check(entries[i].digest.size() == 64);
        for (char c : entries[i].digest)
            check((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        check(plainName(entries[i].name));
        for (size_t j = 0; j < i; ++j)
            check(entries[j].name != entries[i].name);
    }
}

void version(const std::string& bytes)
{
    const std::string line = pkgcheck::firstLine(bytes);
    check(line.find('\n') == std::string::npos);
    if (!pkgcheck::validVersion(line))
        return;
    check(!line.empty() && line.size() <= 64 && line[0] >= '0' && line[0] <= '9');
    for (char c : line)
        check(c != '/' && c != '-' && c != ' ' && c != '_');
}

void archive(const uint8_t* data, size_t size)
{
    pkgcheck::TarWalk whole;
    whole.feed(data, size);
    const bool wholeOk = whole.finish();

    pkgcheck::TarWalk pieces;
    size_t off = 0;
    for (unsigned step = 1; off < size; ++step) {
        const size_t n = std::min(size - off, size_t(data[off % size]) * 7 + step % 13 + 1);
        pieces.feed(data + off, n);
        off += n;
    }
    check(pieces.finish() == wholeOk);
    check(whole.entries() <= pkgcheck::TarWalk::kMaxEntries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0: manifest(rest); break;
    case 1: version(rest); break;
    default: archive(data + 1, size - 1); break;
    }
    return 0;
}
