/*
 * Appends text to a numbered file and moves on to the next number once a write count is exceeded.
 * my_printf formats a message, sends it to standard output and passes it to log_infomation, which
 * writes, flushes and, when due, rotates. The open file, its number, the write count and the base
 * name are shared state under log_lock; functions ending in _locked expect the caller to hold it.
 * Until log_init has succeeded, messages reach standard output but no file.
 */
#include "log.h"

#include "clock.h"
#include "shdsl_ui_interface.h"
#include "unitpath.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static FILE* file = nullptr;
static int log_rotate = 1;
static unsigned log_line = 0;
static char log_name[1024];
static unsigned log_threshold = KOVA_LOG_ROTATE_LINES;
static pthread_mutex_t log_lock = PTHREAD_MUTEX_INITIALIZER;

// Longest base that still leaves room for "-N" in the name store.
static const size_t kMaxBase = sizeof log_name - 12;

const char* log_default_base(void)
{
    // One string per thread backs the returned pointer, which stays valid until the same thread
    // calls this function again.
    static thread_local std::string base;
    base = b500::unitPath(b500::testName(KOVA_FPGA_HTTP_LOG_FILE_NAMES));
    return base.c_str();
}

// The log lives in a directory anyone can write to and the engine runs as root:
// never follow a link planted at the name, and accept only a regular file.
static FILE* open_log_file(const char* path, int bClearOld)
{
    // O_TRUNC is left out on purpose: the file is emptied only after the check below has accepted
    // it as a regular file.
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (bClearOld ? 0 : O_APPEND), 0644);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // When fstat succeeds but the type is wrong, errno holds nothing useful, so it is set for
        // the perror in the caller.
        errno = EINVAL;
        return nullptr;
    }
    if (bClearOld && ftruncate(fd, 0) != 0) {
        // close may change errno, so the cause of the failure is saved across it.
        int e = errno;
        close(fd);
        errno = e;
        return nullptr;
    }
    // fdopen does not truncate even with "w+", which is why ftruncate ran first. On success the
    // stream owns the descriptor and fclose releases it.
    FILE* f = fdopen(fd, bClearOld ? "w+" : "a+");
    if (!f) {
        int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

static int log_init_locked(const char* pFileName, int bClearOld)
{
    log_line = 0;
    // Rotation passes log_name itself; copying it onto itself with snprintf would be an undefined
    // overlapping copy. A null or overlong base falls back to the default one.
    if (pFileName != log_name) {
        const char* base = pFileName;
        if (!base || strlen(base) > kMaxBase)
            base = log_default_base();
        snprintf(log_name, sizeof log_name, "%s", base);
    }
    char name[sizeof log_name + 16];
    snprintf(name, sizeof name, "%s-%d", log_name, log_rotate);
    const char* mode = bClearOld ? "w+" : "a+";

    if (file) {
        fflush(file);
        fclose(file);
        file = nullptr;
    }
    file = open_log_file(name, bClearOld);
    if (!file) {
        perror(KOVA_FPGA_HTTP_LOG_FILE_NAMES);
        // Plain printf is required while log_lock is held: my_printf would enter log_infomation
        // and try to take the same lock again.
        printf("Failed to open the log file.\n");
        fflush(stdout);
        return -1;
    }
    printf("[** Log **] File Opened as %s\n", mode);
    fflush(stdout);

    struct timespec now = b500::clock().realtime();
    struct tm tmv;
    localtime_r(&now.tv_sec, &tmv);
    fprintf(file, "\n%4d %2d %2d %2d:%2d:%2d\n", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
            tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    fflush(file);
    return 0;
}

int log_init(const char* pFileName, int bClearOld)
{
    pthread_mutex_lock(&log_lock);
    int rc = log_init_locked(pFileName, bClearOld);
    pthread_mutex_unlock(&log_lock);
    return rc;
}

static void log_rotate_locked(void)
{
    // Leaving file 3 deletes file 2 before file 4 is opened, so file 1, the file just filled and
    // the new one remain. File 1 is never removed here.
    if (log_rotate > 2) {
        char old[sizeof log_name + 16];
        snprintf(old, sizeof old, "%s-%d", log_name, log_rotate - 1);
        unlink(old);
    }
    fclose(file);
    file = nullptr;
    log_rotate++;
    log_init_locked(log_name, 0);
}

int log_infomation(const char* info, const char* src_file_name, unsigned src_line_no)
{
    pthread_mutex_lock(&log_lock);
    if (!file) {
        pthread_mutex_unlock(&log_lock);
        return 0;
    }
    if (!info) {
        fflush(file);
        fclose(file);
        file = nullptr;
        pthread_mutex_unlock(&log_lock);
        return 0;
    }
    if (src_file_name)
        fprintf(file, "\n\n[%s:%d]:%s\n", src_file_name, static_cast<int>(src_line_no), info);
    else
        fputs(info, file);
    fflush(file);
    // Counts calls, not text lines. With a threshold of 200000 the 200001st write still lands in
    // the old file and then triggers the rotation.
    if (++log_line > log_threshold)
        log_rotate_locked();
    pthread_mutex_unlock(&log_lock);
    return 0;
}

void log_close(void)
{
    pthread_mutex_lock(&log_lock);
    if (file) {
        fflush(file);
        fclose(file);
        file = nullptr;
    }
    pthread_mutex_unlock(&log_lock);
}

int my_printf(const char* fmt, ...)
{
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0)
        return n;
    // vsnprintf returns the length the full text would have had: a 5000-character message gives
    // 5000, but only 4095 characters are in buf and written.
    size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
    fwrite(buf, 1, len, stdout);
    fflush(stdout);
    log_infomation(buf, nullptr, 0);
    return n;
}

void log_set_rotate_threshold(unsigned writes)
{
    pthread_mutex_lock(&log_lock);
    log_threshold = writes ? writes : KOVA_LOG_ROTATE_LINES;
    pthread_mutex_unlock(&log_lock);
}

int log_current_number(void)
{
    pthread_mutex_lock(&log_lock);
    int n = log_rotate;
    pthread_mutex_unlock(&log_lock);
    return n;
}

void log_reset_for_test(void)
{
    pthread_mutex_lock(&log_lock);
    if (file) {
        fclose(file);
        file = nullptr;
    }
    // The base name and the rotation threshold keep their current values.
    log_rotate = 1;
    log_line = 0;
    pthread_mutex_unlock(&log_lock);
}
