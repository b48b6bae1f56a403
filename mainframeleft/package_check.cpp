/*
 * Applies the text rules for module packages as functions that keep no state: table lookup,
 * picking a version out of a listing, building file names and checking a manifest. parseManifest()
 * judges the form and fills the entries, which manifestCovers() then compares with the expected
 * names, so they run in that order. Both return an empty string for acceptance and otherwise the
 * reason. Character tests use fixed ASCII ranges and do not depend on the locale.
 */
#include "package_check.h"

#include <cstring>

namespace pkgcheck {

namespace {

// One lookup row; tables is a bit mask of PackageTable, so 3 makes a row count for both tables.
struct PackageRow {
    const char* idLine;
    const char* package;
    int tables;
};

// The include file supplies PACKAGE_ROW lines, which the macro turns into initializers.
// packageFor() searches in this order and the first match wins.
const PackageRow kPackageRows[] = {
#define PACKAGE_ROW(id, package, tables) {id, package, tables},
#include "package_table.inc"
#undef PACKAGE_ROW
};

// Matches the same characters as isspace() in the C locale, but is also defined for negative char
// values.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The white-space separated fields of a line.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        // White space at the end of a line leaves start at the end, so without this test it would
        // add an empty field.
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

const char kUnknownVersion[] = "N/A";

std::string packageFor(const std::string& idLine, PackageTable table)
{
    for (const PackageRow& row : kPackageRows)
        if ((row.tables & table) && idLine == row.idLine)
            return row.package;
    return std::string();
}

std::string listedVersion(const std::string& listing, const std::string& package)
{
    size_t pos = 0;
    while (pos < listing.size()) {
        size_t end = listing.find('\n', pos);
        // A last line without a line feed still counts.
        if (end == std::string::npos)
            end = listing.size();
        const std::vector<std::string> f = fields(listing.substr(pos, end - pos));
        if (!f.empty() && f[0] == package) {
            if (f.size() < 2)
                return kUnknownVersion;
            // "1.4.2-1" gives "1.4.2". Without a "-" find() returns npos and substr() keeps the
            // whole field.
            return f[1].substr(0, f[1].find('-'));
        }
        pos = end + 1;
    }
    return kUnknownVersion;
}

std::string firstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The set leaves out "/", so a version cannot add a directory to debFileName(), and "-", at which
// listedVersion() cuts. A length of 64 passes, 65 does not.
bool validVersion(const std::string& version)
{
    if (version.empty() || version.size() > 64 || version[0] < '0' || version[0] > '9')
        return false;
    for (char c : version) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                        c == '+' || c == '~';
        if (!ok)
            return false;
    }
    return true;
}

std::string versionFileName(const std::string& package)
{
    return package + "_version.txt";
}

std::string scriptFileName(const std::string& package)
{
    return package + "_kova_upgrade.sh";
}

// Does not check its parts; a version from outside has to pass validVersion() first. "abc" and
// "1.2" give "abc_1.2-1_all.deb".
std::string debFileName(const std::string& package, const std::string& version)
{
    return package + "_" + version + "-1_all.deb";
}

std::string manifestFileName(const std::string& package)
{
    return package + "_upgrade.sha256";
}

std::string signatureFileName(const std::string& package)
{
    return manifestFileName(package) + ".sig";
}

std::string parseManifest(const std::string& bytes, std::vector<ManifestEntry>* entries)
{
    // Cleared first, but a refusal further down leaves the entries read so far, so they count only
    // when the result is empty.
    entries->clear();
    if (bytes.size() > kMaxManifestBytes)
        return "the manifest is too long";
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            return "the manifest's last line has no line end";
        if (entries->size() == 3)
            return "the manifest has more than three lines";
        const std::string line = bytes.substr(pos, end - pos);
        // 67 is 64 digits, two spaces and at least one character of name. The length test comes
        // first, so the two index reads stay inside the line and an empty name is refused.
        if (line.size() < 67 || line[64] != ' ' || line[65] != ' ')
            return "a manifest line is not \"<digest>  <name>\"";
        ManifestEntry e;
        e.digest = line.substr(0, 64);
        e.name = line.substr(66);
        for (char c : e.digest)
            if (!isLowerHex(c))
                return "a manifest digest is not 64 lower-case hex digits";
        if (e.name == "." || e.name == "..")
            return "a manifest name is not a plain file name";
        // The cast keeps bytes from 0x80 up, as in UTF-8 names, from turning negative where char
        // is signed and being taken for control characters.
        for (char c : e.name)
            if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                return "a manifest name is not a plain file name";
        for (const ManifestEntry& other : *entries)
            if (other.name == e.name)
                return "the manifest names " + e.name + " twice";
        entries->push_back(e);
        pos = end + 1;
    }
    if (entries->size() != 3)
        return "the manifest does not have three lines";
    return std::string();
}

std::string manifestCovers(const std::vector<ManifestEntry>& entries, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        bool found = false;
        for (const ManifestEntry& e : entries)
            found = found || e.name == name;
        if (!found)
            return "the manifest does not cover " + name;
    }
    // With each name found, equal counts rule out extra entries. This relies on parseManifest()
    // refusing duplicates and on names being distinct.
    if (entries.size() != names.size())
        return "the manifest names other files";
    return std::string();
}

std::string toHex(const unsigned char* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        // High half first: 0xAF becomes "af".
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

}  // namespace pkgcheck
