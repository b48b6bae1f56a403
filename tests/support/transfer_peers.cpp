/*
 * Runs real FTP, HTTP and TCP servers as child processes in a network namespace and gives them a
 * private directory tree to serve. The constructor lays out the tree. The FTP and HTTP starters
 * write a configuration file into it, while the sink and the free-form server need only a command
 * line. They all go through start(), which appends the process to peers_, and then
 * waitListening(), which watches the last entry of peers_, so the two belong together in that
 * order.
 */
#include "transfer_peers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <fstream>
#include <thread>

namespace transfertest {

namespace {

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

std::string bracket(const std::string& a)
{
    return a.find(':') != std::string::npos ? "[" + a + "]" : a;
}

}  // namespace

TransferPeers::Dir::Dir()
{
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string tmpl = base + "/b500peers-XXXXXX";
    // mkdtemp replaces the X characters in place, so it gets a writable copy with its own
    // terminating NUL.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // When this fails path_ stays empty, and the destructor then removes nothing.
    if (mkdtemp(buf.data()))
        path_ = buf.data();
}

TransferPeers::Dir::~Dir()
{
    // The error_code overload reports through ec instead of throwing, which a destructor must not
    // do.
    std::error_code ec;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

TransferPeers::TransferPeers(b500test::NetNs& ns) : ns_(ns)
{
    root_ = dir_.file("root");
    mkdir(root_.c_str(), 0755);
    mkdir((root_ + "/pub").c_str(), 0755);
    // vsftpd wants a root the anonymous user cannot write, and a writable
    // directory below it for uploads.
    mkdir((root_ + "/incoming").c_str(), 0777);
    // mkdir's mode is cut by the umask (0777 under 022 gives 0755), so the upload directory gets
    // its full mode here.
    chmod((root_ + "/incoming").c_str(), 0777);
    // Goes to vsftpd as secure_chroot_dir.
    mkdir(dir_.file("empty").c_str(), 0755);
    mkdir(dir_.file("nginx").c_str(), 0755);
    // mkdtemp makes the directory with mode 0700; a server process running as another user could
    // not get through it to the content.
    chmod(dir_.path().c_str(), 0755);
}

// The body runs before the members are destroyed, so the servers are stopped before dir_ deletes
// the files they use.
TransferPeers::~TransferPeers()
{
    for (auto& p : peers_)
        p->stop(2000);
}

// ftruncate sets the length without writing data, and the file reads as zeros. O_TRUNC first drops
// the content of an older file of the same name.
bool TransferPeers::sparseFile(const std::string& name, uint64_t size, std::string* why)
{
    std::string path = root_ + "/pub/" + name;
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (fd >= 0)
        close(fd);
    if (!ok && why)
        *why = "cannot make " + path;
    return ok;
}

// Stores the peer only once it has started, so peers_.back() is the server started last. The log
// name gives <log>.out and <log>.err in the private directory.
bool TransferPeers::start(const std::vector<std::string>& argv, const std::string& log, std::string* why)
{
    auto p = std::make_unique<b500test::Peer>();
    b500test::Peer::Options o;
    o.stdoutPath = dir_.file(log + ".out");
    o.stderrPath = dir_.file(log + ".err");
    if (!p->start(ns_, argv, o, why))
        return false;
    peers_.push_back(std::move(p));
    return true;
}

// Polls ss about every 20 ms. With -H there is no header line, so any output means a listening
// socket. The deadline is looked at only between rounds: a timeout of 0 returns false without a
// single look.
bool waitTcpListening(b500test::NetNs& ns, int port, int timeoutMs, const std::function<bool()>& gone)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        auto r = ns.run({"ss", "-Hltn", "sport = :" + std::to_string(port)});
        if (r.ok() && !r.out.empty())
            return true;
        // Asked after the socket check, so a listening port counts even when gone() would already
        // be true.
        if (gone && gone())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The early exit looks at the peer added last, so this has to follow the start() of the server
// that is to own the port.
bool TransferPeers::waitListening(int port, std::string* why)
{
    if (waitTcpListening(ns_, port, 5000, [this] { return !peers_.empty() && !peers_.back()->running(); }))
        return true;
    if (why)
        *why = "nothing listens on port " + std::to_string(port);
    return false;
}

// Each call takes a new serial number, so several instances can run side by side: the first uses
// vsftpd1.conf and the logs vsftpd1.out and vsftpd1.err.
bool TransferPeers::startFtp(const std::string& address, int port, bool noAnonPassword, std::string* why)
{
    bool v6 = address.find(':') != std::string::npos;
    std::string conf = dir_.file("vsftpd" + std::to_string(++serial_) + ".conf");
    // vsftpd takes either listen or listen_ipv6, not both, so the two are set as opposites.
    // background=NO keeps it in the foreground, where the started process is the server that
    // waitListening() watches.
    std::string text = std::string("listen=") + (v6 ? "NO" : "YES") + "\n" +
                       "listen_ipv6=" + (v6 ? "YES" : "NO") + "\n" +
                       (v6 ? "listen_address6=" : "listen_address=") + address + "\n" +
                       "listen_port=" + std::to_string(port) + "\n" +
                       "background=NO\n"
                       "seccomp_sandbox=NO\n"
                       "isolate_network=NO\n"
                       "isolate=NO\n"
                       "anonymous_enable=YES\n"
                       "local_enable=NO\n"
                       "no_anon_password=" + (noAnonPassword ? "YES" : "NO") + "\n" +
                       "anon_root=" + root_ + "\n" +
                       "write_enable=YES\n"
                       "anon_upload_enable=YES\n"
                       "anon_other_write_enable=YES\n"
                       "anon_umask=022\n"
                       "pasv_enable=YES\n"
                       "port_enable=YES\n"
                       "connect_from_port_20=NO\n"
                       "secure_chroot_dir=" + dir_.file("empty") + "\n" +
                       "xferlog_enable=NO\n"
                       "max_clients=0\n"
                       "idle_session_timeout=120\n"
                       "data_connection_timeout=120\n";
    if (!writeText(conf, text)) {
        if (why)
            *why = "cannot write " + conf;
        return false;
    }
    return start({"/usr/sbin/vsftpd", conf}, "vsftpd" + std::to_string(serial_), why) && waitListening(port, why);
}

// The list must not be empty, since /redir-abs is built from its first address. Directory,
// configuration and log names are the same for every call, so a second call on one object writes
// over the files of the first.
bool TransferPeers::startHttp(const std::vector<std::string>& addresses, int port, std::string* why)
{
    std::string prefix = dir_.file("nginx");
    std::string listen;
    for (const std::string& a : addresses)
        listen += "    listen " + bracket(a) + ":" + std::to_string(port) + ";\n";
    // With daemon and master_process off, nginx stays one foreground process that can be watched
    // and stopped. absolute_redirect off keeps the Location of /redir-rel a bare "/small". The
    // files small and slow are not made here; the test puts them into pub.
    std::string text =
        "daemon off;\n"
        "master_process off;\n"
        "worker_processes 1;\n"
        "pid " + prefix + "/nginx.pid;\n"
        "error_log " + prefix + "/error.log;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  access_log off;\n"
        "  client_body_temp_path " + prefix + "/body;\n"
        "  proxy_temp_path " + prefix + "/proxy;\n"
        "  fastcgi_temp_path " + prefix + "/fastcgi;\n"
        "  uwsgi_temp_path " + prefix + "/uwsgi;\n"
        "  scgi_temp_path " + prefix + "/scgi;\n"
        "  sendfile on;\n"
        "  default_type application/octet-stream;\n"
        "  server {\n" + listen +
        "    root " + root_ + "/pub;\n"
        "    absolute_redirect off;\n"
        "    location = /redir-abs { return 301 http://" + bracket(addresses.front()) + ":" + std::to_string(port) +
        "/small; }\n"
        "    location = /redir-rel { return 301 /small; }\n"
        "    location = /loop { return 302 /loop; }\n"
        "    location = /missing { return 404 \"no such file here\\n\"; }\n"
        "    location = /slow { limit_rate 256k; alias " + root_ + "/pub/slow; }\n"
        "  }\n"
        "}\n";
    std::string conf = prefix + "/nginx.conf";
    if (!writeText(conf, text)) {
        if (why)
            *why = "cannot write " + conf;
        return false;
    }
    // The -e option covers messages from before the configuration has been read.
    return start({"/usr/sbin/nginx", "-p", prefix, "-c", conf, "-e", prefix + "/error.log"}, "nginx", why) &&
           waitListening(port, why);
}

// With -u data flows only from the socket to /dev/null, and fork serves each connection in a child
// while the listener stays. The wait asks ss and makes no connection of its own.
bool TransferPeers::startSink(int port, std::string* why)
{
    return start({"socat", "-u", "-b", "131072", "TCP-LISTEN:" + std::to_string(port) + ",reuseaddr,fork",
                  "OPEN:/dev/null"},
                 "sink" + std::to_string(port), why) &&
           waitListening(port, why);
}

// The command has to stay in the foreground: if it forks away and exits, the wait may take that
// for the end of the server.
bool TransferPeers::startServer(const std::vector<std::string>& argv, int port, std::string* why)
{
    return start(argv, "server" + std::to_string(port), why) && waitListening(port, why);
}

int64_t TransferPeers::uploadedSize(const std::string& name) const
{
    struct stat st;
    if (stat((root_ + "/incoming/" + name).c_str(), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace transfertest
