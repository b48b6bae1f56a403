/*
 * Locates, reads and parses the small files that hold the platform's state. readBytes does the
 * file access and readFile wraps it for text; trim, parseKeyValues and parseLong then turn that
 * text into values.
 */
#include "platform_files.h"

#include "unitpath.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string statePath(const std::string& name) { return b500::unitPath("/run/platform/" + name); }

void makeStateDir()
{
    // The parent comes first because mkdir makes one level only. The results are ignored since an
    // existing directory is the usual case.
    mkdir(b500::unitPath("/run").c_str(), 0755);
    mkdir(b500::unitPath("/run/platform").c_str(), 0755);
}

ReadStatus readBytes(const std::string& path, std::vector<unsigned char>* out, size_t maxBytes)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A symbolic link as the last path component makes open fail with ELOOP, so it counts as
    // Failed, not Missing.
    if (fd < 0)
        return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ReadStatus::Failed;
    }
    // Failures before this point leave out untouched; a later one can leave part of the file in
    // it. readFile hides that by reading into its own buffer.
    out->clear();
    unsigned char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return ReadStatus::Failed;
        }
        if (n == 0)
            break;
        // A file of exactly maxBytes passes; one byte more fails the read instead of yielding a
        // cut file.
        if (out->size() + static_cast<size_t>(n) > maxBytes) {
            close(fd);
            return ReadStatus::Failed;
        }
        out->insert(out->end(), buf, buf + n);
    }
    close(fd);
    return ReadStatus::Ok;
}

ReadStatus readFile(const std::string& path, std::string* out, size_t maxBytes)
{
    std::vector<unsigned char> bytes;
    ReadStatus s = readBytes(path, &bytes, maxBytes);
    if (s == ReadStatus::Ok)
        out->assign(bytes.begin(), bytes.end());
    return s;
}

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool parseKeyValues(const std::string& text, std::map<std::string, std::string>* out)
{
    out->clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = trim(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        // Going one past the end stops the loop after a last line without '\n'. Text that ends in
        // '\n' gets one more round with an empty line, which is skipped.
        start = nl == std::string::npos ? text.size() + 1 : nl + 1;
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            return false;
        std::string key = trim(line.substr(0, eq));
        // emplace refuses a key already present, which is how duplicates are caught. Only the
        // first '=' splits, so "a=b=c" stores "b=c" under "a", and an empty value is accepted.
        if (key.empty() || !out->emplace(key, trim(line.substr(eq + 1))).second)
            return false;
    }
    return true;
}

bool parseLong(const std::string& text, long* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    long v = strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *out = v;
    return true;
}

}  // namespace platform
