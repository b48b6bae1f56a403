// Keeps a measured program's console lines out of the figures: standard
// output goes to /dev/null while one of these lives.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace benchutil {

class QuietStdout {
public:
    QuietStdout()
    {
        fflush(stdout);
        saved_ = dup(1);
        int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devnull >= 0) {
            dup2(devnull, 1);
            close(devnull);
        }
    }
    ~QuietStdout()
    {
        fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, 1);
            close(saved_);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

}  // namespace benchutil
