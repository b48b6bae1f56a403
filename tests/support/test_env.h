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

// Redirects file descriptor 1 into a file until text() or the destructor.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    // Stops capturing and returns what was printed.
    std::string text();

private:
    int saved_ = -1;
    std::string file_;
    std::string text_;
    bool done_ = false;
};

std::string readFile(const std::string& path);

}  // namespace b500test
