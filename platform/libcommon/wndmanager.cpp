/*
 * Links a client window to the window manager by text lines over a Unix stream socket.
 * StartNodeService connects, checks the peer, sends HELLO and starts a thread in serve, which
 * passes received lines to dispatch and so to the service's callbacks. Outgoing notifications are
 * recorded, then sent, and return success whatever became of the send. sendLock_ guards fd_ and
 * the writing of lines, lock_ guards the recorded calls.
 */
#include "wndmanager.h"

#include "platform_files.h"
#include "wndlines.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wndmanager {

namespace {

bool parseInt(const std::string& text, int* out)
{
    long v = 0;
    // long can be wider than int, so a number that would not survive the cast is refused.
    if (!platform::parseLong(text, &v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = int(v);
    return true;
}

bool parseHex(const std::string& text, std::vector<unsigned char>* out)
{
    // Two digits make one byte: "1fA0" gives 1*16+15 = 31 and 10*16+0 = 160. Empty text is valid,
    // so a bare "BIN" line delivers an empty block.
    if (text.size() % 2)
        return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int v = 0;
        for (size_t k = i; k < i + 2; ++k) {
            char c = text[k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0)
                return false;
            v = v * 16 + d;
        }
        out->push_back(static_cast<unsigned char>(v));
    }
    return true;
}

// A line of the protocol carries no line break of its own.
std::string oneLine(const std::string& text)
{
    std::string s = text;
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

}  // namespace

std::string socketPath() { return platform::statePath("wndmanager.sock"); }

CClientWndNode::CClientWndNode(const std::string& name, const std::string& parentName, IClientNodeServImpl* service,
                               eManageNodeType type, eClientWndInitStat initStat, const std::string& host)
    : name_(name), parent_(parentName), host_(host), service_(service), type_(type), initStat_(initStat)
{
}

CClientWndNode::~CClientWndNode()
{
    // The service thread calls into service_, so it is stopped before the object is deleted. The
    // node owns service_.
    StopNodeService();
    delete service_;
}

eRetCode CClientWndNode::StartNodeService()
{
    // The thread stays joinable even after the server hangs up and serve returns, so connecting
    // again takes a StopNodeService first.
    if (thread_.joinable())
        return RC_SUCCESS;
    const std::string path = socketPath();
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fprintf(stderr, "wndmanager: cannot make a socket: %s; running alone\n", strerror(errno));
        return RC_FAIL;
    }
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused too, because the copy below includes the NUL.
    if (path.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "wndmanager: socket path too long: %s; running alone\n", path.c_str());
        close(fd);
        return RC_FAIL;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        fprintf(stderr, "wndmanager: no window manager at %s (%s); running alone\n", path.c_str(), strerror(errno));
        close(fd);
        return RC_FAIL;
    }
    // Only the chassis (root) or our own user may drive the window.
    ucred cred;
    socklen_t len = sizeof cred;
    // This runs before HELLO and before the thread starts, so nothing is sent to or read from a
    // refused server.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || (cred.uid != 0 && cred.uid != geteuid())) {
        fprintf(stderr, "wndmanager: refusing the server at %s (uid %d); running alone\n", path.c_str(),
                len == sizeof cred ? int(cred.uid) : -1);
        close(fd);
        return RC_FAIL;
    }
    {
        std::lock_guard<std::mutex> g(sendLock_);
        fd_ = fd;
    }
    // Sent before the thread exists, so HELLO precedes whatever a callback on that thread sends in
    // answer to the server.
    send("HELLO " + oneLine(name_) + " " + oneLine(parent_) + " " + std::to_string(int(type_)) + " " +
         std::to_string(int(initStat_)));
    thread_ = std::thread(&CClientWndNode::serve, this);
    return RC_SUCCESS;
}

void CClientWndNode::StopNodeService()
{
    {
        // The socket is shut down here but closed only further below. Closing it now could let its
        // number be reused for another file while serve still reads from it.
        std::lock_guard<std::mutex> g(sendLock_);
        // Wakes the service thread out of its read.
        if (fd_ >= 0)
            shutdown(fd_, SHUT_RDWR);
    }
    // sendLock_ must be free during the join: a callback on the service thread may be waiting for
    // it in send, and the two would deadlock. The id test is for a callback that stops the node
    // itself, as a thread cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    std::lock_guard<std::mutex> g(sendLock_);
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

void CClientWndNode::send(const std::string& line)
{
    // Held for the whole write, so lines from different threads cannot mix even when one takes
    // several send calls. The result is dropped, so callers are not told when the peer has gone.
    std::lock_guard<std::mutex> g(sendLock_);
    sendLine(fd_, line);
}

void CClientWndNode::serve()
{
    int fd;
    {
        // The descriptor is copied once so that recv runs without the lock; holding it during a
        // blocking read would stall every send.
        std::lock_guard<std::mutex> g(sendLock_);
        fd = fd_;
    }
    LineReader reader;
    char buf[4096];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means the stream has ended, which is also what the shutdown in StopNodeService brings
        // about. An unfinished last line is discarded with the reader.
        if (n <= 0)
            break;
        // One read may hold several lines or part of one. The reader keeps the unfinished rest for
        // the next round, and the callbacks run here on the service thread.
        reader.feed(buf, size_t(n), [this](const std::string& line) { dispatch(line); });
    }
}

void CClientWndNode::dispatch(const std::string& line)
{
    // "GUIEVT 5 a b" splits into the verb "GUIEVT", the first word "5" and the tail "a b". Without
    // a space, substr takes the whole text and the remaining part stays empty.
    const size_t sp = line.find(' ');
    const std::string verb = line.substr(0, sp);
    const std::string rest = sp == std::string::npos ? std::string() : line.substr(sp + 1);
    const size_t sp2 = rest.find(' ');
    const std::string first = rest.substr(0, sp2);
    const std::string tail = sp2 == std::string::npos ? std::string() : rest.substr(sp2 + 1);
    int n = 0;
    if (verb == "BIN") {
        std::vector<unsigned char> data;
        if (parseHex(rest, &data)) {
            service_->NotifyGuiBinaryDataOnClient(data);
            return;
        }
    } else if (parseInt(first, &n)) {
        // Only GUIEVT carries text after its number. The other numbered verbs insist on an empty
        // tail, so "STATE 1 x" is dropped as unknown.
        if (verb == "STATE" && tail.empty()) {
            service_->NotifyStatChangeOnClient(static_cast<eClientWndLayerStat>(n));
            return;
        }
        if (verb == "GUIEVT") {
            service_->NotifyGuiEventOnClient(static_cast<eGuiDistribEvent>(n), tail);
            return;
        }
        if (verb == "KEYEVT" && tail.empty()) {
            service_->NotifyKeyEventOnClient(static_cast<eKeyDistribEvent>(n));
            return;
        }
        if (verb == "POPUP" && tail.empty()) {
            service_->NotifyPopUpDialogRequestOnClient(static_cast<eWndPopUpDialogID>(n));
            return;
        }
    }
    // Bad hex, a missing number, an unknown verb and unexpected extra text all end up here. The
    // connection stays open, and the log shows at most 80 bytes of the line.
    fprintf(stderr, "wndmanager: unknown line from the window manager dropped: %.80s\n", line.c_str());
}

void CClientWndNode::record(const PostedCall& c)
{
    std::lock_guard<std::mutex> g(lock_);
    calls_.push_back(c);
}

std::vector<CClientWndNode::PostedCall> CClientWndNode::postedCalls() const
{
    std::lock_guard<std::mutex> g(lock_);
    // Returns a copy made under the lock, so the caller can walk through it while other threads
    // keep recording.
    return calls_;
}

eRetCode CClientWndNode::NotifyMyStatChangeFinished(eClientWndLayerStat state)
{
    // Recorded before it is sent, so the call is already in postedCalls when the window manager
    // reacts to the line.
    record({"NotifyMyStatChangeFinished", state, "", ""});
    send("ACK " + std::to_string(int(state)));
    return RC_SUCCESS;
}

eRetCode CClientWndNode::PostGuiEvent2Client(eGuiDistribEvent event, const std::string& data, const std::string& target)
{
    record({"PostGuiEvent2Client", event, data, target});
    // The target goes before the data because the data may contain spaces and runs to the end of
    // the line: event 3, target "main" and data "a b" give "GUI 3 main a b". Empty data adds no
    // trailing space.
    std::string line = "GUI " + std::to_string(int(event)) + " " + oneLine(target);
    if (!data.empty())
        line += " " + oneLine(data);
    send(line);
    return RC_SUCCESS;
}

eRetCode CClientWndNode::PostKeyEvent2Root(eKeyDistribEvent key)
{
    record({"PostKeyEvent2Root", key, "", ""});
    send("KEY " + std::to_string(int(key)));
    return RC_SUCCESS;
}

}  // namespace wndmanager
