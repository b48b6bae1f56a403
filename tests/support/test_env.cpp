#include "test_env.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "process.h"

namespace b500test {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/b500test-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    b500::runProcess({"rm", "-rf", "--", path_}, {});
}

StdoutCapture::StdoutCapture()
{
    char tmpl[] = "/tmp/b500stdout-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    file_ = tmpl;
    fflush(stdout);
    saved_ = dup(1);
    dup2(fd, 1);
    close(fd);
}

StdoutCapture::~StdoutCapture() { text(); }

std::string StdoutCapture::text()
{
    if (!done_) {
        fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        text_ = readFile(file_);
        unlink(file_.c_str());
        done_ = true;
    }
    return text_;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace b500test
