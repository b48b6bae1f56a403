// Stands in for netagent in start-up tests: appends "<pid> <session id>" to
// the file named by FAKE_AGENT_LOG, then sleeps until killed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main()
{
    const char* log = getenv("FAKE_AGENT_LOG");
    if (log) {
        int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        char line[64];
        int n = snprintf(line, sizeof line, "%d %d\n", int(getpid()), int(getsid(0)));
        if (fd >= 0) {
            (void)!write(fd, line, size_t(n));
            close(fd);
        }
    }
    for (;;)
        pause();
}
