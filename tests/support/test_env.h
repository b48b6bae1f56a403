// Small helpers every test area uses: a private directory that is removed at
// the end, and capture of what a piece of code prints on standard output.
#pragma once

#include <string>

namespace b500test {

// A fresh directory under $TMPDIR (or /tmp), removed with its content when the
// object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Redirects a file descriptor into a file until text() or the destructor.
class FdCapture {
public:
    explicit FdCapture(int fd);
    ~FdCapture();
    FdCapture(const FdCapture&) = delete;
    FdCapture& operator=(const FdCapture&) = delete;
    // Stops capturing and returns what was written.
    std::string text();

private:
    int fd_;
    int saved_ = -1;
    std::string file_;
    std::string text_;
    bool done_ = false;
};

// What a piece of code prints on standard output.
class StdoutCapture : public FdCapture {
public:
    StdoutCapture() : FdCapture(1) {}
};

// What a piece of code writes on standard error (the agent's log).
class StderrCapture : public FdCapture {
public:
    StderrCapture() : FdCapture(2) {}
};

std::string readFile(const std::string& path);

// The nice value of a process (/proc/<pid>/stat), or -100 when unreadable.
int niceOf(int pid);

// A port of 127.0.0.1 that was free a moment ago (SOCK_DGRAM or SOCK_STREAM).
int freeLoopbackPort(int type);

}  // namespace b500test
