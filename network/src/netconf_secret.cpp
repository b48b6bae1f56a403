/*
 * Encrypts short secrets into storable text with AES-256-GCM and opens them again, under a key
 * kept in a file. protectSecret and revealSecret both get the key from processKey, which checks
 * the directory, reads the file, makes it if it is missing, and keeps the bytes in a static buffer
 * for later calls with the same path. Both sides share one blob layout, nonce then ciphertext then
 * tag, so a change to it in one must be matched in the other.
 */
#include "netconf_secret.h"

#include "kolog.h"
#include "unitpath.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace netconf {

namespace {

constexpr size_t kKeyLen = 32;
constexpr size_t kNonceLen = 12;
constexpr size_t kTagLen = 16;

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns the character's place in the alphabet, or -1 if it has none, as for '='. strchr also
// finds the terminating NUL, so without the test on c a NUL would come out as 64.
int b64Value(char c)
{
    const char* p = c ? strchr(kB64, c) : nullptr;
    return p ? static_cast<int>(p - kB64) : -1;
}

bool randomBytes(unsigned char* out, size_t len)
{
    size_t got = 0;
    while (got < len) {
        // getrandom may be interrupted or return fewer bytes than asked, so the loop counts what
        // came and asks for the rest.
        ssize_t n = getrandom(out + got, len - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// A directory of ours: a real directory (no link), owned by us, writable by
// nobody else. Made 0700 when missing.
bool ownDirectory(const std::string& dir)
{
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return false;
        // Missing parents (a fresh unit root) are made as the system's are.
        for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
            if (mkdir(dir.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        // EEXIST is accepted because another process may make the directory after the first lstat;
        // the second lstat then judges what is there, whoever made it.
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (lstat(dir.c_str(), &st) != 0)
            return false;
    }
    // 022 are the write bits of group and others: 0755 passes, 0775 does not.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

// Reads the key file: a regular file of ours, 32 bytes, open to nobody
// else. 1 read, 0 missing, -1 unusable.
int readKey(const std::string& path, unsigned char* key)
{
    // O_NOFOLLOW makes a symbolic link at this name an error other than ENOENT, so the result is
    // -1 and processKey does not try to make a key.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    struct stat st;
    int ret = -1;
    // The checks use the open descriptor, so they judge the very file that is read, even if the
    // name is replaced meanwhile.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
        st.st_size == static_cast<off_t>(kKeyLen)) {
        ssize_t n = read(fd, key, kKeyLen);
        if (n == static_cast<ssize_t>(kKeyLen))
            ret = 1;
    }
    close(fd);
    return ret;
}

// Makes the key: written whole to a private temporary file, then linked to
// its name, so a reader never sees half a key and two first users agree on
// one (the second link fails and that user reads the first's key).
bool makeKey(const std::string& path)
{
    unsigned char key[kKeyLen];
    if (!randomBytes(key, sizeof key))
        return false;
    std::string tmp = path + ".XXXXXX";
    // mkostemp fills in the X's in place. The file lies beside the key because link cannot cross
    // file systems.
    int fd = mkostemp(&tmp[0], O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0600) == 0 && write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) &&
              fsync(fd) == 0;
    OPENSSL_cleanse(key, sizeof key);
    if (close(fd) != 0)
        ok = false;
    // rename would replace a key that another process may already have encrypted with; link
    // refuses to.
    if (ok && link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        ok = false;
    unlink(tmp.c_str());
    return ok;
}

// The process's key, loaded (or made) once per unit root.
const unsigned char* processKey()
{
    static unsigned char key[kKeyLen];
    static std::string loadedFrom;
    const std::string path = secretKeyPath();
    if (!loadedFrom.empty() && loadedFrom == path)
        return key;
    // Cleared before readKey touches the buffer, so that after a failed load the next call starts
    // over instead of trusting the old mark.
    loadedFrom.clear();
    const std::string dir = path.substr(0, path.rfind('/'));
    if (!ownDirectory(dir)) {
        KOLOG(KO_ERR, "secret key directory %s unusable (not ours or open to others)", dir.c_str());
        return nullptr;
    }
    int r = readKey(path, key);
    if (r == 0) {
        if (!makeKey(path)) {
            KOLOG(KO_ERR, "secret key %s not made: %s", path.c_str(), strerror(errno));
            return nullptr;
        }
        // Read back from the file, since the key in place may be another process's and not the one
        // makeKey generated.
        r = readKey(path, key);
    }
    if (r != 1) {
        KOLOG(KO_ERR, "secret key %s unusable (not a private 32-byte file of ours)", path.c_str());
        return nullptr;
    }
    loadedFrom = path;
    return key;
}

// Frees the context on every way out. It must not be copied, as both copies would free the same
// context.
struct CipherCtx {
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

std::string secretKeyPath() { return b500::unitPath("/var/lib/netagent/netconf.key"); }

// Packs three bytes into 24 bits and takes them out six at a time; missing bytes count as zero and
// show as '='. The single byte 0x41 gives v = 0x410000, indices 16 and 16, so "QQ==".
std::string base64Encode(const unsigned char* data, size_t len)
{
    std::string out;
    out.reserve((len + 2) / 3 * 4);
    for (size_t i = 0; i < len; i += 3) {
        uint32_t v = static_cast<uint32_t>(data[i]) << 16;
        if (i + 1 < len)
            v |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (i + 2 < len)
            v |= data[i + 2];
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        out += i + 1 < len ? kB64[(v >> 6) & 63] : '=';
        out += i + 2 < len ? kB64[v & 63] : '=';
    }
    return out;
}

// Decodes four characters at a time. On false, out may hold bytes of earlier groups, so the caller
// must go by the result. Null or empty text is valid and gives no bytes.
bool base64Decode(const char* text, std::string* out)
{
    out->clear();
    size_t len = text ? strlen(text) : 0;
    if (len % 4)
        return false;
    for (size_t i = 0; i < len; i += 4) {
        const bool last = i + 4 == len;
        int v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = b64Value(text[i + k]);
        if (v[0] < 0 || v[1] < 0)
            return false;
        int pad = 0;
        // pad is the number of bytes the last group lacks: "QQ==" gives 2 and yields one byte,
        // "QUI=" gives 1 and yields two.
        if (text[i + 3] == '=') {
            if (!last)
                return false;
            pad = text[i + 2] == '=' ? 2 : 1;
        } else if (v[3] < 0 || text[i + 2] == '=') {
            return false;
        }
        if (pad < 2 && v[2] < 0)
            return false;
        uint32_t w = static_cast<uint32_t>(v[0]) << 18 | static_cast<uint32_t>(v[1]) << 12;
        if (pad < 2)
            w |= static_cast<uint32_t>(v[2]) << 6;
        if (pad < 1)
            w |= static_cast<uint32_t>(v[3]);
        out->push_back(static_cast<char>(w >> 16));
        if (pad < 2)
            out->push_back(static_cast<char>((w >> 8) & 0xFF));
        if (pad < 1)
            out->push_back(static_cast<char>(w & 0xFF));
    }
    return true;
}

bool protectSecret(const char* name, const char* clear, std::string* out)
{
    out->clear();
    const size_t len = clear ? strlen(clear) : 0;
    // Returns before processKey, so an empty secret never causes a key file to be made.
    if (len == 0)
        return true;
    if (len > kSecretMax || !name)
        return false;
    const unsigned char* key = processKey();
    if (!key)
        return false;
    // GCM ciphertext is as long as the clear text: an 8-byte secret makes 12 + 8 + 16 = 36 bytes,
    // or 48 base64 characters.
    unsigned char buf[kNonceLen + kSecretMax + kTagLen];
    // Each call needs a fresh nonce, as GCM loses its protection when one repeats under the same
    // key.
    if (!randomBytes(buf, kNonceLen))
        return false;
    CipherCtx ctx;
    int n = 0, fin = 0;
    // The nonce length must be set before the key and nonce go in. The update without an output
    // buffer feeds name in as associated data, the next one encrypts, and the tag exists only
    // after the final call.
    const bool ok = ctx.c && EVP_EncryptInit_ex(ctx.c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
                    EVP_EncryptInit_ex(ctx.c, nullptr, nullptr, key, buf) == 1 &&
                    EVP_EncryptUpdate(ctx.c, nullptr, &n, reinterpret_cast<const unsigned char*>(name),
                                      static_cast<int>(strlen(name))) == 1 &&
                    EVP_EncryptUpdate(ctx.c, buf + kNonceLen, &n, reinterpret_cast<const unsigned char*>(clear),
                                      static_cast<int>(len)) == 1 &&
                    EVP_EncryptFinal_ex(ctx.c, buf + kNonceLen + n, &fin) == 1 &&
                    static_cast<size_t>(n + fin) == len &&
                    EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_GET_TAG, kTagLen, buf + kNonceLen + len) == 1;
    if (ok)
        *out = std::string(kSecretPrefix) + base64Encode(buf, kNonceLen + len + kTagLen);
    OPENSSL_cleanse(buf, sizeof buf);
    return ok;
}

int revealSecret(const char* name, const char* stored, char* out, size_t size)
{
    if (!out || size == 0)
        return -1;
    out[0] = '\0';
    if (!stored)
        return 0;
    const size_t plen = sizeof kSecretPrefix - 1;
    if (strncmp(stored, kSecretPrefix, plen) != 0) {
        snprintf(out, size, "%s", stored);
        return 0;
    }
    std::string blob;
    // The shortest blob is 12 + 1 + 16 = 29 bytes and the longest 155, which keeps len within 1 to
    // 127 and so within clear.
    if (!base64Decode(stored + plen, &blob) || blob.size() < kNonceLen + kTagLen + 1 ||
        blob.size() > kNonceLen + kSecretMax + kTagLen || !name)
        return -1;
    const unsigned char* key = processKey();
    if (!key)
        return -1;
    const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
    const size_t len = blob.size() - kNonceLen - kTagLen;
    unsigned char clear[kSecretMax + 1];
    unsigned char tag[kTagLen];
    memcpy(tag, b + kNonceLen + len, kTagLen);
    CipherCtx ctx;
    int n = 0, fin = 0;
    // The final call checks the tag, so it must be set before; until then the bytes in clear are
    // unverified and stay out of out. A NUL inside the secret is refused because it would cut the
    // C string short, and len < size leaves room for the terminator.
    const bool ok = ctx.c && EVP_DecryptInit_ex(ctx.c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
                    EVP_DecryptInit_ex(ctx.c, nullptr, nullptr, key, b) == 1 &&
                    EVP_DecryptUpdate(ctx.c, nullptr, &n, reinterpret_cast<const unsigned char*>(name),
                                      static_cast<int>(strlen(name))) == 1 &&
                    EVP_DecryptUpdate(ctx.c, clear, &n, b + kNonceLen, static_cast<int>(len)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_TAG, kTagLen, tag) == 1 &&
                    EVP_DecryptFinal_ex(ctx.c, clear + n, &fin) == 1 && static_cast<size_t>(n + fin) == len &&
                    memchr(clear, 0, len) == nullptr && len < size;
    if (ok) {
        memcpy(out, clear, len);
        out[len] = '\0';
    }
    OPENSSL_cleanse(clear, sizeof clear);
    return ok ? 1 : -1;
}

}  // namespace netconf
