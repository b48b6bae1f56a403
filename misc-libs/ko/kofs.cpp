/*
 * Creates and removes directories, FIFOs, symbolic links and file copies, and reads or writes
 * sysctl files. The makers share one pattern: check the path, clear what stands in the way, build
 * the missing parents, then create the entry. Tree removal and parent building work by recursion.
 * The step that failed is kept in ret, which goes only to the log; callers get 0 or -1.
 */
#include "koutil.h"

#include "kolog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kPathSize = 256;

// Copies path into a 256-byte buffer; false when it does not fit.
bool copyPath(char (&buf)[kPathSize], const char* path)
{
    size_t n = strlen(path);
    if (n >= kPathSize)
        return false;
    memcpy(buf, path, n + 1);
    return true;
}

// The directory part of path ("." for a bare name, "/" for "/x").
void parentOf(const char* path, char (&out)[kPathSize])
{
    // The caller must have checked the length already, because a path that does not fit would
    // leave out unset.
    copyPath(out, path);
    size_t n = strlen(out);
    // Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b".
    while (n > 1 && out[n - 1] == '/')
        out[--n] = '\0';
    char* slash = strrchr(out, '/');
    if (!slash)
        snprintf(out, sizeof out, ".");
    else if (slash == out)
        out[1] = '\0';
    else
        *slash = '\0';
}

bool isDir(const char* path)
{
    struct stat st;
    // stat follows links, so a symbolic link to a directory counts as a directory and is kept by
    // the callers.
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes whatever stands at an absolute or relative path.
void clearPath(const char* path)
{
    struct stat st;
    // lstat also finds a link whose target is missing, which would still block the creation of a
    // new entry.
    if (lstat(path, &st) != 0)
        return;
    // An absolute path loses its whole tree, while a relative one loses only a single file or an
    // empty directory, because ko_rmdir takes absolute paths only. Results are not checked here; a
    // leftover shows when the caller tries to create its entry.
    if (path[0] == '/')
        ko_rmdir(path, 1);
    else if (S_ISDIR(st.st_mode))
        rmdir(path);
    else
        unlink(path);
}

}  // namespace

extern "C" {

// Makes the directories above path, never path itself. For "/a/b/c" with only "/a" present, the
// parent "/a/b" is missing, the inner call finds "/a" and does nothing, then mkdir makes "/a/b".
// The recursion ends at the first directory that exists, at the latest "/" or ".".
int ko_mkdir_parent(const char* path, int mode)
{
    int ret = 0;
    char parent[kPathSize];
    if (!path || !*path || strlen(path) >= kPathSize) {
        ret = 1;
    } else {
        parentOf(path, parent);
        if (!isDir(parent)) {
            // A plain file standing where a directory is needed is removed.
            clearPath(parent);
            if (ko_mkdir_parent(parent, mode) != 0)
                ret = 11;
            else if (mkdir(parent, static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
                ret = 21;
            else
                KOLOG(KO_INF, "directory %s have been made", parent);
        }
    }
    if (ret != 0)
        KOLOG(KO_ERR, "build parent directory of path(%s) failed!(ret=%d)", path ? path : "", ret);
    return ret == 0 ? 0 : -1;
}

// An existing directory keeps its content and its mode. Otherwise mode is used for the new
// directory and for each parent that had to be made.
int ko_mkdir(const char* path, int mode)
{
    int ret = 0;
    if (!path || !*path || strlen(path) >= kPathSize) {
        ret = 1;
    } else if (!isDir(path)) {
        clearPath(path);
        // EEXIST from mkdir counts as success, since another process may have made the directory
        // in the meantime.
        if (ko_mkdir_parent(path, mode) != 0)
            ret = 11;
        else if (mkdir(path, static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            ret = 21;
        else
            KOLOG(KO_INF, "directory %s have been made", path);
    }
    if (ret != 0)
        KOLOG(KO_ERR, "build directory(%s) failed!(ret=%d)", path ? path : "", ret);
    return ret == 0 ? 0 : -1;
}

// Removes a tree depth first. A path that does not exist is a success. The force flag matters only
// when path itself is not a directory: children are always removed with force set.
int ko_rmdir(const char* path, int force)
{
    int ret = 0;
    char full[kPathSize];
    struct stat st;
    if (!path) {
        ret = 1;
    } else if (path[0] != '/') {
        // A relative or empty path is refused, so the result never depends on the working
        // directory.
        ret = 2;
    } else if (!copyPath(full, path)) {
        ret = 2;
    } else if (lstat(full, &st) != 0) {
        if (errno != ENOENT)
            ret = 11;
    } else if (!S_ISDIR(st.st_mode)) {
        // Files, devices and symbolic links go themselves; a link is never
        // followed, so its target is left alone.
        if (!force || unlink(full) != 0)
            ret = 12;
    } else {
        // O_NOFOLLOW and O_DIRECTORY make the open fail if the directory was replaced by a link or
        // a file after the lstat above.
        int fd = open(full, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
        if (!dir) {
            // Once fdopendir succeeds the stream owns fd and closedir closes it; only after a
            // failure must it be closed here.
            if (fd >= 0)
                close(fd);
            ret = 31;
        } else {
            while (struct dirent* e = readdir(dir)) {
                if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                    continue;
                char child[kPathSize];
                struct stat cst;
                int n = snprintf(child, sizeof child, "%s/%s", full, e->d_name);
                // A child path that does not fit is an error, because a cut name could point at a
                // different entry.
                if (n < 0 || static_cast<size_t>(n) >= sizeof child || lstat(child, &cst) != 0) {
                    ret = 51;
                    break;
                }
                if (ko_rmdir(child, 1) != 0) {
                    ret = 71;
                    break;
                }
            }
            closedir(dir);
            // The directory goes only after all its children went; on an error, those removed so
            // far stay removed.
            if (ret == 0 && rmdir(full) != 0)
                ret = 101;
        }
    }
    if (ret != 0)
        KOLOG(KO_ERR, "remove storage path(full_name=%s) failed(ret=%d)", path ? path : "", ret);
    return ret == 0 ? 0 : -1;
}

// A FIFO already at path is kept with its mode; anything else there is replaced.
int ko_mkfifo(const char* path, int mode)
{
    int ret = 0;
    struct stat st;
    if (!path || !*path || strlen(path) >= kPathSize) {
        ret = 1;
    } else if (lstat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        clearPath(path);
        if (ko_mkdir_parent(path, 0644) != 0)
            ret = 11;
        else if (mkfifo(path, static_cast<mode_t>(mode)) != 0)
            ret = 21;
        else
            KOLOG(KO_INF, "fifo device %s have been made", path);
    }
    if (ret != 0)
        KOLOG(KO_ERR, "build fifo device(%s) failed!(ret=%d)", path ? path : "", ret);
    return ret == 0 ? 0 : -1;
}

// A link already at path is kept without comparing its target. Only path has to fit the fixed
// buffers, since target goes straight to symlink.
int ko_mksymlink(const char* target, const char* path)
{
    int ret = 0;
    struct stat st;
    if (!target || !*target || !path || !*path || strlen(path) >= kPathSize) {
        ret = 1;
    } else if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) {
        clearPath(path);
        if (ko_mkdir_parent(path, 0644) != 0)
            ret = 11;
        else if (symlink(target, path) != 0)
            ret = 21;
        else
            KOLOG(KO_INF, "symbol link \"%s\" --> \"%s\" have been made", path, target);
    }
    if (ret != 0)
        KOLOG(KO_ERR, "build symbol link (%s) failed!(ret=%d)", path ? path : "", ret);
    return ret == 0 ? 0 : -1;
}

int ko_install_file(const char* src, const char* dst, int mode)
{
    int ret = 0;
    int in = -1;
    int out = -1;
    if (!src || !*src || !dst || !*dst || strlen(dst) >= kPathSize) {
        ret = 1;
        goto done;
    }
    clearPath(dst);
    if (ko_mkdir_parent(dst, 0644) != 0) {
        ret = 11;
        goto done;
    }
    in = open(src, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        ret = 12;
        goto done;
    }
    // The old entry was cleared above, so O_EXCL fails the open if something still stands at dst,
    // a link included. The process umask applies to mode.
    out = open(dst, O_WRONLY | O_CREAT | O_TRUNC | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (out < 0) {
        ret = 13;
        goto done;
    }
    for (;;) {
        char buf[4096];
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and leaves ret at 0; a negative count is a read error.
        if (n <= 0) {
            if (n < 0)
                ret = 21;
            break;
        }
        // A short write counts as a failure and is not continued.
        if (write(out, buf, static_cast<size_t>(n)) != n) {
            ret = 21;
            break;
        }
    }
    // Success is reported only after the data has been flushed to the storage device.
    if (ret == 0 && fsync(out) != 0)
        ret = 21;
// Every exit passes here. Both descriptors start at -1, so only those that were opened are closed.
done:
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    if (ret != 0)
        KOLOG(KO_ERR, "file \"%s\" --> \"%s\" install failed!(ret=%d)", src ? src : "", dst ? dst : "", ret);
    else
        KOLOG(KO_INF, "file \"%s\" --> \"%s\" installed", src, dst);
    return ret == 0 ? 0 : -1;
}

// Reads first and writes second, so a call that asks for both gets the old value in rbuf. On entry
// *rlen is the room in rbuf, on success the bytes read. No terminator is added.
int ko_sysctl_readwrite(const char* path, void* rbuf, int* rlen, const void* wdata, int wlen)
{
    int ret = 0;
    if (!path || !*path) {
        ret = 5;
    } else {
        if (rbuf && rlen) {
            int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                ret = 11;
            } else {
                ssize_t n = read(fd, rbuf, *rlen > 0 ? static_cast<size_t>(*rlen) : 0);
                close(fd);
                // An empty read is a failure too, and *rlen then keeps its old value.
                if (n <= 0)
                    ret = 12;
                else
                    *rlen = static_cast<int>(n);
            }
        }
        // A failed read skips the write, leaving the setting unchanged.
        if (ret == 0 && wdata && wlen > 0) {
            int fd = open(path, O_WRONLY | O_CLOEXEC);
            if (fd < 0) {
                ret = 21;
            } else {
                ssize_t n = write(fd, wdata, static_cast<size_t>(wlen));
                close(fd);
                if (n <= 0)
                    ret = 22;
            }
        }
    }
    if (ret != 0)
        KOLOG(KO_ERR, "sysctl(%s) access failed!(ret=%d)", path ? path : "", ret);
    return ret == 0 ? 0 : -1;
}

}  // extern "C"
