/*
 * Decides whether the files on an upgrade stick may be used, and makes the private copy an upgrade
 * runs from. checkStick and prepareUpgrade both hand over to checkFiles, which goes through
 * version line, presence of the files, signature, manifest, digests and archive walk, and stops at
 * the first step that fails. The signature covers the manifest alone; the other files are tied to
 * it by their digests, so the order signature, digests, dpkg-deb must stay. Many helpers return a
 * reason, with an empty string for success; sha256OfFile and makePrivateDir do the reverse and
 * return an empty string on failure.
 */
#include "upgrade_verify.h"

#include "package_check.h"
#include "process.h"
#include "tar_walk.h"
#include "unitpath.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pkgcheck {

// A const at namespace scope would be local to this file; the extern declaration in the header
// gives it the outside linkage that the default arguments there need.
const char kTrustedKeyPath[] = "/usr/local/module/shdsl/etc/upgrade-pub.pem";

namespace {

// Owns a descriptor for one scope, so the many early returns below need no close of their own. A
// failed open leaves -1 here, which callers test through fd. Copying is ruled out because two
// owners would close the same number twice, and the second close could hit a file opened in
// between.
struct FdCloser {
    int fd;
    explicit FdCloser(int f) : fd(f) {}
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
};

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Reads at most limit bytes of an open descriptor; false on a read error.
bool readUpTo(int fd, size_t limit, std::string* out)
{
    out->clear();
    char buf[4096];
    // Gathers short reads until the limit or the end of the file. With a limit of 5000 and a full
    // first read, the reads ask for 4096 and then 904 bytes. A file of exactly limit bytes and a
    // longer one give the same result, so a caller who must tell them apart asks for one more.
    while (out->size() < limit) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out->size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        out->append(buf, size_t(n));
    }
    return true;
}

// A small file read whole: false when it does not open or is longer than limit.
bool readSmallFile(const std::string& path, size_t limit, std::string* out)
{
    FdCloser fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // One byte beyond the limit is asked for: with a limit of 64, a longer file yields 65 bytes
    // and fails the size test below, while one of 64 passes.
    if (fd.fd < 0 || !readUpTo(fd.fd, limit + 1, out))
        return false;
    return out->size() <= limit;
}

// The first line of a file at a real path (bounded, CR dropped); false when
// it does not open.
bool readFirstLineAt(const std::string& path, std::string* line)
{
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging; checkFiles comes here
    // before anything has tested the version file's type.
    FdCloser fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    std::string text;
    if (fd.fd < 0 || !readUpTo(fd.fd, kMaxFirstLineBytes, &text))
        return false;
    *line = firstLine(text);
    return true;
}

// A directory or FIFO of the right name counts as missing, as does a path that stat cannot reach.
bool isRegularFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The trusted key, loaded after the file's checks; null with *why set.
Pkey loadTrustedKey(const std::string& unitPath, std::string* why)
{
    const std::string path = b500::unitPath(unitPath);
    // The tests below look at the open descriptor, not the path, so they and the read concern the
    // same file even if the path is replaced meanwhile. O_NOFOLLOW makes a link in the last path
    // component fail with ELOOP.
    FdCloser fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.fd < 0) {
        *why = errno == ELOOP ? "is a symbolic link" : "cannot be opened";
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = "is no regular file";
        return nullptr;
    }
    // Whoever can rewrite the key decides which signatures verify, hence this test of the owner
    // and the next one of the mode: 0644 passes, 0664 does not.
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        *why = "is owned by another user";
        return nullptr;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        *why = "is writable by group or others";
        return nullptr;
    }
    std::string pem;
    // st_size turns away a long file before reading; the extra byte asked for catches one that has
    // grown since fstat.
    if (st.st_size > off_t(kMaxKeyBytes) || !readUpTo(fd.fd, kMaxKeyBytes + 1, &pem) || pem.size() > kMaxKeyBytes) {
        *why = "is longer than 4 KiB or unreadable";
        return nullptr;
    }
    // The BIO reads pem in place without a copy, so pem has to outlive it; the order of
    // declaration sees to that.
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())), BIO_free);
    Pkey key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // A PEM key of another type, RSA for instance, parses well but is refused here, because
    // verifySignature uses the calling form that Ed25519 needs.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        *why = "holds no Ed25519 public key";
        return nullptr;
    }
    return key;
}

// Runs dpkg-deb --fsys-tarfile on the package into a file of the scratch
// directory and walks what it wrote; "" when the archive passes.
std::string walkPackage(const std::string& debPath, const std::string& scratchDir)
{
    // The archive goes into a file and not through a pipe so that dpkg-deb's exit status is known
    // before the walk; the partial output of a failed run is not walked.
    const std::string tarPath = scratchDir + "/.fsys.tar";
    b500::SpawnOptions opts;
    opts.stdoutPath = tarPath;
    std::string why;
    // The arguments go to the program without a shell, so blanks or quotes in debPath have no
    // special meaning. spawnProcess does not wait for the program, which leaves reaping the pid to
    // this function.
    const pid_t pid = b500::spawnProcess({"dpkg-deb", "--fsys-tarfile", debPath}, opts, &why);
    if (pid < 0)
        return "the package cannot be unpacked (" + why + ")";
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::string result;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result = "the package cannot be unpacked";
    } else {
        FdCloser fd(::open(tarPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        result = fd.fd < 0 ? "the unpacked archive cannot be read" : walkTarFd(fd.fd);
    }
    ::unlink(tarPath.c_str());
    return result;
}

// The check of checkStick on files read from realDir, named by shownDir in
// messages; the data archive goes into scratchDir.
StickCheck checkFiles(const std::string& shownDir, const std::string& realDir, const std::string& package,
                      const std::string& scratchDir, const std::string& keyPath)
{
    // r starts out as Refused with no reason. The two helpers fill it in and return a copy, so a
    // failing step is a single return.
    StickCheck r;
    auto missing = [&](const std::string& name) {
        r.kind = StickCheck::NotAvailable;
        r.path = shownDir + name;
        return r;
    };
    auto refused = [&](const std::string& why) {
        r.kind = StickCheck::Refused;
        r.reason = why;
        return r;
    };

    // The version comes first because the Debian package's file name is built from it.
    const std::string versionName = versionFileName(package);
    std::string version;
    if (!readFirstLineAt(realDir + versionName, &version))
        return missing(versionName);
    // Nothing vouches for this text yet, so it has to be a valid version before it becomes part of
    // a path.
    if (!validVersion(version)) {
        r.kind = StickCheck::NoVersion;
        r.path = shownDir + versionName;
        return r;
    }
    const std::string names[3] = {versionName, scriptFileName(package), debFileName(package, version)};
    for (const std::string& name : {names[1], names[2], manifestFileName(package), signatureFileName(package)})
        if (!isRegularFile(realDir + name))
            return missing(name);

    std::string manifest, sig, why;
    if (!readSmallFile(realDir + manifestFileName(package), kMaxManifestBytes, &manifest))
        return refused("the manifest cannot be read or is too long");
    // Both sides of the length are covered: 65 bytes make readSmallFile fail, 63 pass it but fail
    // the comparison.
    if (!readSmallFile(realDir + signatureFileName(package), kSignatureBytes, &sig) || sig.size() != kSignatureBytes)
        return refused("the signature is not 64 bytes");
    // Verified before parsing, so parseManifest gets to see only text signed with the trusted key.
    why = verifySignature(keyPath, manifest, sig);
    if (!why.empty())
        return refused(why);
    std::vector<ManifestEntry> entries;
    why = parseManifest(manifest, &entries);
    // A good signature says nothing about a file the manifest does not list, so the three names in
    // use here are held against its entries before the hashing starts.
    if (why.empty())
        why = manifestCovers(entries, {names[0], names[1], names[2]});
    if (!why.empty())
        return refused(why);
    for (const ManifestEntry& e : entries) {
        // An empty string cannot be a digest, which lets it stand for a failed read, with the
        // cause in why.
        const std::string digest = sha256OfFile(realDir + e.name, &why);
        if (digest.empty())
            return refused(e.name + " cannot be read: " + why);
        if (digest != e.digest)
            return refused("the digest of " + e.name + " does not match the manifest");
    }
    // Last, so dpkg-deb is run on the package only after its digest has matched the signed
    // manifest.
    why = walkPackage(realDir + names[2], scratchDir);
    if (!why.empty())
        return refused(why);
    r.kind = StickCheck::Accepted;
    r.version = version;
    r.scriptPath = shownDir + names[1];
    r.packagePath = shownDir + names[2];
    return r;
}

// Copies one file into the private directory: a regular file only, the copy
// new (never through a link), readable by us alone, executable when the
// original is executable by its owner.
std::string copyInto(const std::string& from, const std::string& to)
{
    FdCloser in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return "cannot be read";
    // The copy keeps just the owner's execute bit of the original: 0755 becomes 0700, 0644 becomes
    // 0600.
    const mode_t mode = (st.st_mode & S_IXUSR) ? 0700 : 0600;
    FdCloser out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (out.fd < 0)
        return "cannot be copied";
    std::vector<char> buf(1 << 18);
    for (;;) {
        const ssize_t n = ::read(in.fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return "cannot be read";
        if (n == 0)
            break;
        // write may take less than it was given: if 100000 of 262144 bytes go out, the next round
        // starts at offset 100000. A result of 0 counts as failure, as retrying it could loop for
        // ever.
        for (ssize_t off = 0; off < n;) {
            const ssize_t w = ::write(out.fd, buf.data() + off, size_t(n - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return "cannot be copied";
            off += w;
        }
    }
    // Some write errors show up only when the data reaches the disk; without fsync such a copy
    // would be reported as good.
    if (::fsync(out.fd) != 0)
        return "cannot be copied";
    return std::string();
}

}  // namespace

bool readFirstLine(const std::string& unitPath, std::string* line)
{
    return readFirstLineAt(b500::unitPath(unitPath), line);
}

std::string trustedKeyProblem(const std::string& unitPath)
{
    std::string why;
    // The reasons begin with a verb ("is a symbolic link") so that they make a sentence after the
    // path. The loaded key is freed at once; this is a test, and verifySignature loads the key
    // again.
    return loadTrustedKey(unitPath, &why) ? std::string() : unitPath + " " + why;
}

std::string verifySignature(const std::string& keyPath, const std::string& message, const std::string& sig)
{
    std::string why;
    Pkey key = loadTrustedKey(keyPath, &why);
    if (!key)
        return "the trusted key " + keyPath + " " + why;
    MdCtx ctx(EVP_MD_CTX_new());
    // Ed25519 does its own hashing: the digest type has to stay null and the whole message has to
    // go into one EVP_DigestVerify call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return "the signature cannot be checked";
    const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                                    reinterpret_cast<const unsigned char*>(message.data()), message.size());
    // EVP_DigestVerify can return a negative value on an error, which a plain truth test would
    // take for success; hence the comparison with 1.
    return ok == 1 ? std::string() : "the signature does not verify";
}

std::string sha256OfFile(const std::string& path, std::string* why)
{
    FdCloser fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = fd.fd < 0 ? std::strerror(errno) : "not a regular file";
        return std::string();
    }
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        *why = "no SHA-256";
        return std::string();
    }
    // Reading in pieces of 256 KiB keeps memory use independent of the size of the package.
    std::vector<unsigned char> buf(1 << 18);
    for (;;) {
        const ssize_t n = ::read(fd.fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = std::strerror(errno);
            return std::string();
        }
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buf.data(), size_t(n));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &len);
    // len is 32 for SHA-256, which makes 64 hex digits; md is merely sized for the longest digest.
    return toHex(md, len);
}

std::string StickCheck::message() const
{
    // There is no default, so a compiler can warn when a new kind has no case here. Refused drops
    // out of the switch to the prefixed text below.
    switch (kind) {
    case Accepted: return std::string();
    case NotAvailable: return path + " is not available";
    case NoVersion: return path + " holds no valid version";
    case Refused: break;
    }
    return "Upgrade package check failed: " + reason;
}

std::string makePrivateDir(std::string* why)
{
    std::string templ = b500::unitPath("/tmp") + "/dslpanel-upgrade.XXXXXX";
    // mkdtemp writes the chosen name over the six X, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
        *why = std::string("cannot make a private directory: ") + std::strerror(errno);
        return std::string();
    }
    return std::string(buf.data());
}

void removeTree(const std::string& dir)
{
    // makePrivateDir returns "" on failure; passing that on does nothing.
    if (dir.empty())
        return;
    ::nftw(dir.c_str(),
           [](const char* path, const struct stat*, int, struct FTW*) {
               ::remove(path);
               // Zero keeps the walk going even when an entry could not be removed. FTW_DEPTH
               // visits the contents before their directory, which must be empty to be removed,
               // and FTW_PHYS removes a link itself without entering its target.
               return 0;
           },
           16,
           FTW_DEPTH | FTW_PHYS);
}

StickCheck checkStick(const std::string& dir, const std::string& package, const std::string& keyPath)
{
    std::string why;
    const std::string scratch = makePrivateDir(&why);
    if (scratch.empty()) {
        // A default StickCheck is already Refused, so the reason is all it needs.
        StickCheck r;
        r.reason = why;
        return r;
    }
    StickCheck r = checkFiles(dir, b500::unitPath(dir), package, scratch, keyPath);
    // The scratch directory goes whatever the outcome; the paths in r name files on the stick, not
    // in here.
    removeTree(scratch);
    return r;
}

PreparedUpgrade prepareUpgrade(const std::string& dir, const std::string& package,
                               const std::string& expectedVersion, const std::string& keyPath)
{
    PreparedUpgrade p;
    std::string why;
    const std::string priv = makePrivateDir(&why);
    if (priv.empty()) {
        p.check.reason = why;
        return p;
    }
    const std::string from = b500::unitPath(dir);
    const std::string to = priv + "/";
    // p.check is reset because the version test below runs after an accepted result was stored;
    // without this the refusal would still carry the kind Accepted.
    auto refuse = [&](const std::string& reason) {
        removeTree(priv);
        p.check = StickCheck();
        p.check.reason = reason;
        return p;
    };
    // The package is fetched under the version the user was shown. If the expected version is 1.2
    // and the version file now says 1.3, the copy holds the package of 1.2, checkFiles looks for
    // that of 1.3, and the upgrade is refused.
    const std::string names[5] = {versionFileName(package), scriptFileName(package),
                                  debFileName(package, expectedVersion), manifestFileName(package),
                                  signatureFileName(package)};
    for (const std::string& name : names) {
        why = copyInto(from + name, to + name);
        if (!why.empty())
            return refuse(dir + name + " " + why);
    }
    // The copy's path is already absolute, so it serves both as the shown and as the real
    // directory. The same directory takes the unpacked archive, which walkPackage deletes again.
    const StickCheck copy = checkFiles(to, to, package, priv, keyPath);
    // The bare reason is passed on here, since message() puts its prefix before a refusal and
    // would do so a second time later.
    if (copy.kind == StickCheck::Refused)
        return refuse(copy.reason);
    if (copy.kind != StickCheck::Accepted)
        return refuse(copy.message());
    p.check = copy;
    if (p.check.version != expectedVersion)
        return refuse("the stick changed after the check");
    // From here on the directory belongs to the caller, who has to pass it to removeTree when the
    // upgrade is done.
    p.dir = priv;
    p.scriptPath = to + names[1];
    return p;
}

std::string walkTarFd(int fd)
{
    TarWalk walk;
    std::vector<char> buf(1 << 18);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return "the archive cannot be read";
        if (n == 0)
            break;
        // Reads end anywhere in the archive, not at its block borders, so one TarWalk takes the
        // pieces in order. A refusal ends the reading early; reaching the end is no success yet,
        // as finish has the last word.
        if (!walk.feed(buf.data(), size_t(n)))
            return "the package's archive is refused: " + walk.reason();
    }
    return walk.finish() ? std::string() : "the package's archive is refused: " + walk.reason();
}

bool touchMarker(const std::string& unitPath)
{
    FdCloser fd(::open(b500::unitPath(unitPath).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    // Opening a file that already exists leaves its times alone, so they are set explicitly; the
    // null argument means now. Without O_TRUNC, existing contents stay.
    return fd.fd >= 0 && ::futimens(fd.fd, nullptr) == 0;
}

}  // namespace pkgcheck
