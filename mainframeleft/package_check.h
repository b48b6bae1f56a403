// The rules the module information and upgrade pages apply to the module's
// package: which package a module identifier names, the installed version in
// a package listing, the names and the version of an upgrade stick, and its
// manifest. Pure code: no widgets, no files.
#pragma once

#include <string>
#include <vector>

namespace pkgcheck {

enum PackageTable {
    kAboutTable = 1,    // the module information page's table
    kUpgradeTable = 2,  // the upgrade page's table (listing and check)
};

// The package of a module identifier line (the whole first line of the
// module identifier file, compared exactly), or "" when the table has no row
// for it.
std::string packageFor(const std::string& idLine, PackageTable table);

// What the pages show for a version that the listing does not give.
extern const char kUnknownVersion[];  // "N/A"

// The installed version of package in a dpkg-query -W listing: the first line
// whose first field equals the package name, white space simplified; its
// second field up to the first "-". kUnknownVersion when no line matches or
// the matching line has one field only.
std::string listedVersion(const std::string& listing, const std::string& package);

// The first line of a text: up to the first line feed, a carriage return
// before it dropped.
std::string firstLine(const std::string& text);

// Whether an offered version may name a package file: a digit, then up to 63
// of [0-9A-Za-z.+~].
bool validVersion(const std::string& version);

// The file names on an upgrade stick for a package.
std::string versionFileName(const std::string& package);  // <package>_version.txt
std::string scriptFileName(const std::string& package);   // <package>_kova_upgrade.sh
std::string debFileName(const std::string& package, const std::string& version);  // <package>_<version>-1_all.deb
std::string manifestFileName(const std::string& package);  // <package>_upgrade.sha256
std::string signatureFileName(const std::string& package);  // <package>_upgrade.sha256.sig

// Bounds of the stick's small files.
constexpr size_t kMaxManifestBytes = 4096;
constexpr size_t kSignatureBytes = 64;
constexpr size_t kMaxFirstLineBytes = 4096;

struct ManifestEntry {
    std::string digest;  // 64 lower-case hex digits
    std::string name;
};

// Parses a manifest: exactly three lines "<64 lower-case hex>  <name>\n" with
// names that hold no "/" and no control character, no name twice. Returns ""
// and the entries, or why the manifest is refused.
std::string parseManifest(const std::string& bytes, std::vector<ManifestEntry>* entries);

// Whether a manifest's names are exactly these three (in any order).
std::string manifestCovers(const std::vector<ManifestEntry>& entries, const std::vector<std::string>& names);

// Lower-case hex of bytes.
std::string toHex(const unsigned char* bytes, size_t n);

}  // namespace pkgcheck
