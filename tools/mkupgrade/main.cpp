// mkupgrade: the module's signing key and its signed upgrade sticks.
//
//   mkupgrade keygen --out DIR
//   mkupgrade stick --out DIR --version V --key KEY [--script FILE]
//                   [--payload DIR] [--unsafe-entry NAME] [--no-sign]
//
// See usage() for what each writes. The package's ar and tar are written here
// (not by dpkg-deb), so a stick may carry an archive entry the upgrade page
// must refuse.
#include "archive.h"
#include "package_check.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The script that stick writes when no --script is given. The declaration stands outside the
// unnamed namespace, which would give the name internal linkage.
extern const char kInstallerScript[];

namespace {

using upgradearchive::TarEntry;

const char kPackage[] = "dslpanel";
// Kept without a leading slash: defaultPayload puts "./" in front and cuts the parent directories
// at each slash.
const char kReleaseFile[] = "usr/local/module/shdsl/share/release";

// The text is a printf format with one argument, so a literal percent sign added to it has to be
// doubled. Asked-for help goes to stdout, a usage error to stderr.
void usage(FILE* to)
{
    std::fprintf(to,
                 "usage: mkupgrade keygen --out DIR\n"
                 "       mkupgrade stick --out DIR --version V --key KEY [--script FILE]\n"
                 "                       [--payload DIR] [--unsafe-entry NAME] [--no-sign]\n"
                 "\n"
                 "keygen  writes DIR/upgrade.key (Ed25519 private key, PEM, mode 0600) and\n"
                 "        DIR/upgrade-pub.pem (its public key: the module's trusted key).\n"
                 "stick   writes an upgrade stick for version V into DIR:\n"
                 "          dslpanel_version.txt        V\n"
                 "          dslpanel_kova_upgrade.sh    FILE, or the built-in installer\n"
                 "                                      (dpkg -i of the package into $B500_FAKEROOT/)\n"
                 "          dslpanel_V-1_all.deb        Package dslpanel, Version V-1, Architecture\n"
                 "                                      all; its files are those of --payload DIR,\n"
                 "                                      by default %s holding V\n"
                 "          dslpanel_upgrade.sha256     sha256sum lines of the three files\n"
                 "          dslpanel_upgrade.sha256.sig Ed25519 signature of the manifest with KEY\n"
                 "                                      (64 bytes; left out with --no-sign)\n"
                 "        --unsafe-entry NAME adds a file entry with NAME as given (for example\n"
                 "        ./../../x) to the package's data archive.\n",
                 kReleaseFile);
}

// Returns 1 so that callers can report and leave in one statement; usage errors exit with 2
// instead.
int fail(const std::string& why)
{
    std::fprintf(stderr, "mkupgrade: %s\n", why.c_str());
    return 1;
}

// Replaces the file's content and returns true only if every byte was written and the close
// succeeded. On failure a partly written file may stay behind.
bool writeFile(const std::string& path, const std::string& bytes, mode_t mode)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so a
    // link's target is not overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    // open() applies the umask to mode and ignores mode for a file that exists already, so the
    // exact bits are set here, before any content is written.
    bool ok = ::fchmod(fd, mode) == 0;
    for (size_t off = 0; ok && off < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        // A short write just moves off forward and the loop goes on; a return of 0 counts as a
        // failure, as it would otherwise loop forever.
        ok = n > 0;
        off += ok ? size_t(n) : 0;
    }
    // close() stands first so that the descriptor is closed even when ok is already false.
    return ::close(fd) == 0 && ok;
}

bool readFile(const std::string& path, std::string* out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out->clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, n);
    // fread returns 0 both at the end and on an error, and only ferror tells them apart. A
    // directory, which fopen can open for reading on Linux, is caught here.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Makes one level only, so the parent has to exist. EEXIST is a success whatever stands at the
// path; if that is a plain file, the first writeFile into it fails.
bool makeDir(const std::string& path)
{
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

// The payload as archive entries, directories first from "./" down, sorted.
bool payloadEntries(const std::string& root, const std::string& rel, std::vector<TarEntry>* out,
                    std::string* why)
{
    // rel is empty at the top and has no slash at either end below it; root is only used to reach
    // the files and stays out of the entry names.
    DIR* d = ::opendir((root + "/" + rel).c_str());
    if (!d) {
        *why = "cannot read " + root + "/" + rel;
        return false;
    }
    // The names are collected and the directory closed before any recursion, so a deep tree holds
    // no more than one directory open at a time.
    std::vector<std::string> names;
    while (dirent* de = ::readdir(d))
        if (std::strcmp(de->d_name, ".") && std::strcmp(de->d_name, ".."))
            names.push_back(de->d_name);
    ::closedir(d);
    // readdir gives no fixed order; sorting makes the same tree give the same archive.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string path = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        // lstat does not follow links: a link is stored as a link, and one that points to a
        // directory is not walked, so it cannot cause a loop.
        if (::lstat((root + "/" + path).c_str(), &st) != 0) {
            *why = "cannot read " + root + "/" + path;
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            // The directory goes in before its contents, so that unpacking finds the parent made.
            out->push_back({"./" + path + "/", '5', 0755, std::string(), std::string()});
            if (!payloadEntries(root, path, out, why))
                return false;
        } else if (S_ISREG(st.st_mode)) {
            // Only the execute bits of the source count: 0700 becomes 0755 and 0600 becomes 0644,
            // whatever the umask was when the payload was made.
            TarEntry e{"./" + path, '0', mode_t((st.st_mode & 0111) ? 0755 : 0644), std::string(), std::string()};
            if (!readFile(root + "/" + path, &e.data)) {
                *why = "cannot read " + root + "/" + path;
                return false;
            }
            out->push_back(e);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            // readlink puts no NUL after the target, so the string below is built from the
            // returned length.
            const ssize_t n = ::readlink((root + "/" + path).c_str(), target, sizeof target);
            if (n <= 0) {
                *why = "cannot read " + root + "/" + path;
                return false;
            }
            out->push_back({"./" + path, '2', 0777, std::string(), std::string(target, size_t(n))});
        }
    }
    // Sockets, pipes and devices match none of the branches and are left out without an error.
    return true;
}

// The default payload: the release file holding the version.
std::vector<TarEntry> defaultPayload(const std::string& version)
{
    std::vector<TarEntry> entries;
    const std::string file = kReleaseFile;
    // Each slash ends one parent directory: "./usr/" first, then "./usr/local/", down to
    // "./usr/local/module/shdsl/share/".
    for (size_t pos = file.find('/'); pos != std::string::npos; pos = file.find('/', pos + 1))
        entries.push_back({"./" + file.substr(0, pos) + "/", '5', 0755, std::string(), std::string()});
    entries.push_back({"./" + file, '0', 0644, version + "\n", std::string()});
    return entries;
}

// ---- keys --------------------------------------------------------------------

int keygen(const std::string& outDir)
{
    if (!makeDir(outDir))
        return fail("cannot create " + outDir);
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key)
        return fail("cannot make an Ed25519 key");
    // Gives the key as PEM text, or an empty string on failure. The bytes at data belong to the
    // BIO, so they are copied before BIO_free.
    auto pem = [&](bool isPrivate) {
        BIO* bio = BIO_new(BIO_s_mem());
        const int ok = isPrivate ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                                 : PEM_write_bio_PUBKEY(bio, key);
        char* data = nullptr;
        const long len = BIO_get_mem_data(bio, &data);
        std::string text = ok == 1 && len > 0 ? std::string(data, size_t(len)) : std::string();
        BIO_free(bio);
        return text;
    };
    // Both texts are made before either file is opened, so a failed conversion leaves an existing
    // key pair as it was.
    const std::string priv = pem(true), pub = pem(false);
    EVP_PKEY_free(key);
    if (priv.empty() || pub.empty())
        return fail("cannot write the key");
    if (!writeFile(outDir + "/upgrade.key", priv, 0600) || !writeFile(outDir + "/upgrade-pub.pem", pub, 0644))
        return fail("cannot write into " + outDir);
    std::printf("%s/upgrade.key\n%s/upgrade-pub.pem\n", outDir.c_str(), outDir.c_str());
    return 0;
}

// Puts the raw 64-byte Ed25519 signature of message into sig. On failure sig is left alone and why
// holds the reason.
bool sign(const std::string& keyPath, const std::string& message, std::string* sig, std::string* why)
{
    std::string pem;
    if (!readFile(keyPath, &pem)) {
        *why = "cannot read the key " + keyPath;
        return false;
    }
    // The BIO reads straight from pem without copying it, so pem has to outlive it.
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    // Other key types load from PEM just as well, so the type is checked apart from the load.
    // EVP_PKEY_free accepts the null key of a failed load.
    if (!key || EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        *why = keyPath + " holds no Ed25519 private key";
        return false;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[64];
    size_t len = sizeof out;
    // The digest argument is null because Ed25519 does its own hashing; OpenSSL accepts it only
    // through the one-shot EVP_DigestSign, not through update calls.
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestSign(ctx, out, &len, reinterpret_cast<const unsigned char*>(message.data()),
                                   message.size()) == 1 &&
                    len == sizeof out;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!ok) {
        *why = "cannot sign the manifest";
        return false;
    }
    sig->assign(reinterpret_cast<const char*>(out), len);
    return true;
}

std::string sha256Hex(const std::string& bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    return pkgcheck::toHex(md, len);
}

// ---- stick -------------------------------------------------------------------

int stick(const std::map<std::string, std::string>& opt, bool noSign)
{
    // A missing option and one given as an empty string look the same to the code below.
    auto get = [&](const char* k) {
        auto it = opt.find(k);
        return it == opt.end() ? std::string() : it->second;
    };
    const std::string out = get("--out"), version = get("--version"), key = get("--key");
    if (out.empty() || version.empty() || (key.empty() && !noSign)) {
        usage(stderr);
        return 2;
    }
    // The version becomes part of a file name and of a control line, so it is checked before
    // either is built.
    if (!pkgcheck::validVersion(version))
        return fail("\"" + version + "\" is no valid version");

    std::string script = kInstallerScript;
    if (!get("--script").empty() && !readFile(get("--script"), &script))
        return fail("cannot read " + get("--script"));

    std::string why;
    // The root directory leads the archive, ahead of the payload from either source.
    std::vector<TarEntry> data{{"./", '5', 0755, std::string(), std::string()}};
    if (!get("--payload").empty()) {
        if (!payloadEntries(get("--payload"), std::string(), &data, &why))
            return fail(why);
    } else {
        for (const TarEntry& e : defaultPayload(version))
            data.push_back(e);
    }
    // The name goes in unchanged, without the "./" that payload entries get, and comes last, after
    // a complete payload.
    if (!get("--unsafe-entry").empty())
        data.push_back({get("--unsafe-entry"), '0', 0644, "outside\n", std::string()});

    // Version 1.2 gives "Version: 1.2-1". The last line begins with a blank because that marks it
    // as a continuation of Description.
    const std::string control = std::string("Package: ") + kPackage + "\nVersion: " + version +
                                "-1\nArchitecture: all\nMaintainer: Module software <software@example.com>\n"
                                "Description: SHDSL line-test module software\n"
                                " Installed by the module's upgrade page.\n";
    const std::string controlTar = upgradearchive::tarArchive(
        {{"./", '5', 0755, std::string(), std::string()}, {"./control", '0', 0644, control, std::string()}});
    // dpkg expects this order: debian-binary with the format version first, then the control
    // archive, then the data. Both tar files are stored uncompressed, as their names say.
    const std::string deb = upgradearchive::arArchive(
        {{"debian-binary", "2.0\n"}, {"control.tar", controlTar}, {"data.tar", upgradearchive::tarArchive(data)}});

    // The package is complete in memory by now, so an unreadable script or payload has already
    // returned without touching the output directory.
    if (!makeDir(out))
        return fail("cannot create " + out);
    // names, contents and modes go together by index: version file, script, package.
    const std::string names[3] = {pkgcheck::versionFileName(kPackage), pkgcheck::scriptFileName(kPackage),
                                  pkgcheck::debFileName(kPackage, version)};
    const std::string contents[3] = {version + "\n", script, deb};
    const mode_t modes[3] = {0644, 0755, 0644};
    std::string manifest;
    for (int i = 0; i < 3; ++i) {
        if (!writeFile(out + "/" + names[i], contents[i], modes[i]))
            return fail("cannot write " + out + "/" + names[i]);
        // The sha256sum line format: digest, two blanks, name. The name has no directory, so the
        // manifest can be checked from inside the stick's own directory.
        manifest += sha256Hex(contents[i]) + "  " + names[i] + "\n";
    }
    if (!writeFile(out + "/" + pkgcheck::manifestFileName(kPackage), manifest, 0644))
        return fail("cannot write the manifest");
    const std::string sigPath = out + "/" + pkgcheck::signatureFileName(kPackage);
    // A signature left from an earlier run would belong to another manifest, so it is removed; its
    // absence is no error.
    if (noSign) {
        ::unlink(sigPath.c_str());
    } else {
        std::string sig;
        // The signature covers the exact bytes of the manifest, and through its digests the three
        // files; a change to any of them needs a new manifest and signature.
        if (!sign(key, manifest, &sig, &why))
            return fail(why);
        if (!writeFile(sigPath, sig, 0644))
            return fail("cannot write the signature");
    }
    for (const std::string& n : names)
        std::printf("%s/%s\n", out.c_str(), n.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const std::string command = argv[1];
    // A repeated option keeps its last value.
    std::map<std::string, std::string> opt;
    bool noSign = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-sign") {
            noSign = true;
        } else if ((a == "--out" || a == "--version" || a == "--key" || a == "--script" || a == "--payload" ||
                    a == "--unsafe-entry") &&
                   i + 1 < argc) {
            // The next word is taken as the value whatever it looks like, even if it starts with
            // "--".
            opt[a] = argv[++i];
        } else {
            std::fprintf(stderr, "mkupgrade: unknown or incomplete option %s\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }
    // keygen takes --out and nothing else: the size test turns away any further option, which then
    // ends in the usage text.
    if (command == "keygen" && opt.count("--out") && opt.size() == 1 && !noSign)
        return keygen(opt["--out"]);
    if (command == "stick")
        return stick(opt, noSign);
    usage(stderr);
    return 2;
}
