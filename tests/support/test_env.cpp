/*
 * Gives tests a temporary directory, capture of a file descriptor, and small process and port
 * queries. FdCapture points the descriptor at a temporary file; text() puts it back, reads the
 * file once and keeps the result for later calls.
 */
#include "test_env.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "process.h"

namespace b500test {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/b500test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so tmpl then holds the real path.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    b500::runProcess({"rm", "-rf", "--", path_}, {});
}

namespace {

void flushFor(int fd)
{
    if (fd == 1)
        fflush(stdout);
    else if (fd == 2)
        fflush(stderr);
}

}  // namespace

FdCapture::FdCapture(int fd) : fd_(fd)
{
    char tmpl[] = "/tmp/b500capture-XXXXXX";
    int file = mkstemp(tmpl);
    if (file < 0)
        throw std::runtime_error("mkstemp failed");
    file_ = tmpl;
    // Output buffered before the capture must go to the old target.
    flushFor(fd_);
    saved_ = dup(fd_);
    dup2(file, fd_);
    close(file);
}

// Restores the descriptor if text() was not called; otherwise done_ makes this do nothing.
FdCapture::~FdCapture() { text(); }

std::string FdCapture::text()
{
    if (!done_) {
        flushFor(fd_);
        dup2(saved_, fd_);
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

int niceOf(int pid)
{
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos)
        return -100;
    // Skipping ") " makes field 3 the first word read, so 17 reads end at field 19.
    std::istringstream rest(stat.substr(paren + 2));
    std::string field;
    for (int i = 3; i <= 19 && rest >> field; ++i) {
    }
    return field.empty() ? -100 : std::stoi(field);  // field 19: nice
}

int freeLoopbackPort(int type)
{
    int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    // Port 0 let the kernel choose; this asks which port it took. After the close another program
    // may take it.
    getsockname(s, reinterpret_cast<struct sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

}  // namespace b500test
