/*
 * Checks result names, escapes text for HTML and replaces files in one step. The writer does its
 * own path check and does not call isValidResultName, so callers apply the stricter rules
 * themselves.
 */
#include "result_file.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

bool isValidResultName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Refusing a leading dot also keeps typed names apart from the ".result." temporary files
    // below.
    if (name.at(0) == QLatin1Char('.') || name.at(0).isSpace())
        return false;
    // Characters and bytes differ: 84 characters of three UTF-8 bytes make 252 + 5 = 257 and are
    // refused, while 83 fit.
    if (name.size() > 100 || name.toUtf8().size() + 5 > 255)
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0 || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

std::string htmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the ampersands of inserted entities are not escaped again: "a<b"
    // becomes "a&lt;b".
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

std::string errnoText(const char* what)
{
    return std::string(what) + ": " + strerror(errno);
}

}  // namespace

bool writeFileAtomically(const std::string& dir, const std::string& name, const std::function<void(FILE*)>& body,
                         std::string* error)
{
    const QString qdir = QDir::cleanPath(QString::fromStdString(dir));
    // Cleaning resolves "..", so "../x" ends in another directory and "a/../b" under another name;
    // both are refused.
    const QString target = QDir::cleanPath(qdir + QLatin1Char('/') + QString::fromStdString(name));
    // The file lies directly in the directory, under exactly that name.
    if (QFileInfo(target).path() != qdir || QFileInfo(target).fileName() != QString::fromStdString(name)) {
        *error = "the name leaves the result directory";
        return false;
    }

    static std::atomic<unsigned> counter{0};
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = dir + "/.result." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // Only a name already taken is worth another try with the next counter value.
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *error = errnoText("cannot create a temporary file");
        return false;
    }
    FILE* file = fdopen(fd, "w");
    if (!file) {
        *error = errnoText("fdopen");
        close(fd);
        unlink(tmp.c_str());
        return false;
    }
    body(file);
    bool ok = true;
    // body reports nothing, so errors are collected here; ferror catches a failed write that a
    // later flush no longer shows.
    if (fflush(file) != 0) {
        *error = errnoText("write");
        ok = false;
    } else if (ferror(file)) {
        *error = "write error";
        ok = false;
    } else if (fsync(fileno(file)) != 0) {
        *error = errnoText("fsync");
        ok = false;
    }
    // Closes in every case, but keeps the first error's text.
    if (fclose(file) != 0 && ok) {
        *error = errnoText("close");
        ok = false;
    }
    if (ok && rename(tmp.c_str(), (dir + "/" + name).c_str()) != 0) {
        *error = errnoText("rename");
        ok = false;
    }
    if (!ok)
        unlink(tmp.c_str());
    return ok;
}
