// The per-port connection lock: <root>/tmp/var/run/netagent/conn-<port>.lock.
//
// Connection jobs end with the daemon (SIGTERM), but a new daemon's job table
// does not know one that is still on its way out. Every connection body (the
// jobs, and the disconnect of a port's close inside the daemon) holds this
// lock while it runs: a job left over from an earlier daemon is ended before
// a new one works on the port.
#pragma once

class CConnLock {
public:
    CConnLock() = default;
    ~CConnLock();
    CConnLock(const CConnLock&) = delete;
    CConnLock& operator=(const CConnLock&) = delete;

    // Takes the port's lock. A holder that is a connection job gets SIGTERM,
    // 5 s, then SIGKILL and 1 s more. 0 when this body may run (also when no
    // lock can be made: logged), -1 when another holder keeps it.
    int acquire(int port);
    void release();

    // The title of connection jobs, by which a holder is recognised.
    static const char* const kJobTitle;

private:
    int fd_ = -1;
};
