// The check of an upgrade stick and the preparation of an upgrade from it.
//
// A stick carries five files for a package: the version file, the upgrade
// script, the Debian package named by the version, the manifest (the SHA-256
// of those three in sha256sum's form) and the manifest's Ed25519 signature
// (64 raw bytes). A stick is accepted only when the signature verifies with
// the module's trusted key, the three digests match and the package's data
// archive passes the walk of tar_walk.h. An upgrade runs only from a private
// copy of the files that passed the same check, so a stick changed after the
// check cannot slip anything in.
//
// Paths here are unit paths (b500::unitPath resolves them); messages name
// them as the unit knows them.
#pragma once

#include <string>

namespace pkgcheck {

// The trusted key of upgrade signatures (unit path).
extern const char kTrustedKeyPath[];  // "/usr/local/module/shdsl/etc/upgrade-pub.pem"
constexpr size_t kMaxKeyBytes = 4096;

// Reads a file's first line, at most kMaxFirstLineBytes of it, with a carriage
// return before the line end dropped. False when the file does not open.
bool readFirstLine(const std::string& unitPath, std::string* line);

// Why the trusted key at a unit path cannot be used ("" when it can): it must
// be a regular file (not a link), owned by root or by us, writable by neither
// group nor others, at most 4 KiB, holding an Ed25519 public key in PEM.
std::string trustedKeyProblem(const std::string& unitPath);

// Whether sig (64 bytes) is the Ed25519 signature of message under the PEM
// public key at keyPath (unit path); "" when it verifies, else why not.
std::string verifySignature(const std::string& keyPath, const std::string& message, const std::string& sig);

// The lower-case hex SHA-256 of a file (absolute path, not a unit path), or ""
// with *why set when it cannot be read.
std::string sha256OfFile(const std::string& path, std::string* why);

// The outcome of checking a stick or a copy of one.
struct StickCheck {
    enum Kind {
        Accepted,      // version holds the offered version
        NotAvailable,  // path names the first missing file
        NoVersion,     // path is the version file, whose first line is no valid version
        Refused,       // reason says why
    };
    Kind kind = Refused;
    std::string path;
    std::string reason;
    std::string version;
    std::string scriptPath;   // the script, for an accepted check
    std::string packagePath;  // the package

    // The page's message for a check that did not pass.
    std::string message() const;
};

// Checks the files of package in dir (a unit path ending in "/"): they must
// be there in the order version file, script, package, manifest, signature;
// then come the signature, the digests and the data archive (unpacked with
// dpkg-deb into a private directory while it is walked). keyPath is the
// trusted key's unit path.
StickCheck checkStick(const std::string& dir, const std::string& package,
                      const std::string& keyPath = kTrustedKeyPath);

// A fresh private directory (mode 0700) under <unit root>/tmp; "" with *why
// set when it cannot be made.
std::string makePrivateDir(std::string* why);

// Removes a directory made by makePrivateDir with everything in it.
void removeTree(const std::string& dir);

// An upgrade prepared from a stick: the files copied into a private directory
// and checked there. On success scriptPath is the copy's script (an absolute
// path, not a unit path) and dir the directory it runs in.
struct PreparedUpgrade {
    StickCheck check;
    std::string dir;
    std::string scriptPath;
};

// Copies the five files from the stick dir into a new private directory and
// checks the copies (as checkStick does); the version must be expectedVersion,
// the one the user was shown. On refusal the directory is removed.
PreparedUpgrade prepareUpgrade(const std::string& dir, const std::string& package,
                               const std::string& expectedVersion, const std::string& keyPath = kTrustedKeyPath);

// Walks a tar stream from a file descriptor to its end; "" when the archive
// passes, else why not.
std::string walkTarFd(int fd);

// Creates or touches the power-off marker at a unit path: opened without
// following a link, its times set to now. False when that fails.
bool touchMarker(const std::string& unitPath);

}  // namespace pkgcheck
