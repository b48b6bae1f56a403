/*
 * Keeps one fixed-size binary record per application in a state file that processes share. Both
 * calls check the index and the failure switch first, then hold an fcntl lock during the transfer,
 * so cooperating processes do not see each other's half-written records.
 */
#include "testappswitch.h"

#include "platform_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace serv {

namespace {

std::string recordPath(eAppIndex idx) { return platform::statePath("appinfo-" + std::to_string(static_cast<int>(idx)) + ".bin"); }

bool failing() { return access(platform::statePath("appinfo-fail").c_str(), F_OK) == 0; }

bool validIndex(eAppIndex idx) { return idx == APP_INDEX_1 || idx == APP_INDEX_2; }

// Waits for the record lock of type on fd.
bool lockFile(int fd, short type)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    int rc;
    do {
        // F_SETLKW blocks until the lock is granted, and a signal can end that wait with EINTR.
        // The zeroed start and length make the lock cover the whole file.
        rc = fcntl(fd, F_SETLKW, &fl);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

}  // namespace

eRetCode CTestAppSwitchNode::QueryAppInfo(eAppIndex idx, stAppSharedInfo& info)
{
    if (!validIndex(idx) || failing())
        return RC_FAIL;
    int fd = open(recordPath(idx).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            return RC_FAIL;
        memset(&info, 0, sizeof info);
        return RC_SUCCESS;
    }
    stAppSharedInfo rec;
    struct stat st;
    // The lock must come before the size test, since a writer changes the file under its own lock.
    // A file that is created but not yet written has size 0 and fails here.
    bool ok = lockFile(fd, F_RDLCK) && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(sizeof rec) &&
              pread(fd, &rec, sizeof rec, 0) == static_cast<ssize_t>(sizeof rec);
    close(fd);  // drops the lock
    if (!ok)
        return RC_FAIL;
    info = rec;
    return RC_SUCCESS;
}

eRetCode CTestAppSwitchNode::SetAppInfo(eAppIndex idx, const stAppSharedInfo& info)
{
    if (!validIndex(idx) || failing())
        return RC_FAIL;
    // O_CREAT makes the file but not its directories.
    platform::makeStateDir();
    int fd = open(recordPath(idx).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return RC_FAIL;
    // The open above does not use O_TRUNC because that would empty the file before the lock is
    // held. Cutting to size after the write removes the tail of a longer old file.
    bool ok = lockFile(fd, F_WRLCK) && pwrite(fd, &info, sizeof info, 0) == static_cast<ssize_t>(sizeof info) &&
              ftruncate(fd, sizeof info) == 0;
    close(fd);
    return ok ? RC_SUCCESS : RC_FAIL;
}

}  // namespace serv
