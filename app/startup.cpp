/*
 * Brings the program up in a fixed order: take the instance lock, replace the running network
 * agent, then build the Qt application, its language and the main window, and enter the event
 * loop. runDslpanel drives the sequence and the other functions are its steps. Neither a lock that
 * stays taken nor an agent that can't be started ends the start-up; both are only logged. The held
 * lock lives in gLockedFd, which must stay open for as long as the lock is wanted.
 */
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTranslator>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock.h"
#include "images.h"
#include "mainframe/common/source/commutils.h"
#include "process.h"
#include "qtinputcontext.h"
#include "qtmainframe.h"
#include "qtsoftkeybroad.h"
#include "unitpath.h"

int gLockedFd = -1;

// The lock is a POSIX record lock, not the existence of the file, so a file left by a dead process
// blocks nobody. The kernel drops it when this process ends or closes any descriptor of that file,
// so don't open and close the path elsewhere while the lock is needed.
int already_running(const char* path)
{
    const std::string real = b500::unitPath(path);
    // No-follow: a link planted at the lock's name must not make us create or
    // lock some other file.
    int fd = open(real.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        printf("can't open %s: %s\n", path, strerror(errno));
        return -2;
    }
    gLockedFd = fd;
    struct stat st;
    // Asked of the open descriptor, not the path, so the answer concerns the very file that is
    // locked below.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        printf("can't lock %s: %s\n", path, "not a regular file of ours");
        close(fd);
        gLockedFd = -1;
        return -1;
    }
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // Start 0 with length 0 means the whole file up to any future end, which also works while the
    // file is empty.
    fl.l_len = 0;
    if (fcntl(fd, F_SETLK, &fl) < 0) {
        // POSIX allows either errno for a lock held by another process.
        if (errno == EACCES || errno == EAGAIN)
            printf("file: %s already locked\n", path);
        else
            printf("can't lock %s: %s\n", path, strerror(errno));
        close(fd);
        gLockedFd = -1;
        return -1;
    }
    return 0;
}

void takeStartupLock()
{
    // The pause follows the last failure too, so a start that never gets the lock goes on after
    // about 3 s.
    for (int tries = 0; tries < 3; ++tries) {
        if (already_running(kLockPath) == 0)
            return;
        printf("lock file failed!!!\n");
        fflush(stdout);
        b500::clock().sleepMs(1000);
    }
}

namespace {

std::string readLink(const std::string& path)
{
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    // readlink writes no terminator, so the string is built from the returned length. Failure
    // gives an empty string, which matches no agent path.
    return std::string(buf, size_t(n));
}

// Gone, or a zombie: either way it holds no socket any more.
bool processGone(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = fopen(path, "re");
    if (!f)
        return true;
    char line[512] = {};
    const bool read = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!read)
        return true;
    // "pid (comm) S ...": the state follows the last ')'.
    const char* close = strrchr(line, ')');
    return close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

}  // namespace

std::vector<pid_t> findAgents(const std::string& canonicalPath)
{
    std::vector<pid_t> found;
    if (canonicalPath.empty())
        return found;
    DIR* proc = opendir("/proc");
    if (!proc)
        return found;
    const pid_t self = getpid();
    // Linux adds this suffix to the exe link once the running binary has been unlinked, so agents
    // started from a since replaced file are found as well.
    const std::string deleted = canonicalPath + " (deleted)";
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        // Only wholly numeric names are processes: "1234" is consumed to its end, while "self"
        // stops at its first letter.
        if (!end || *end != '\0' || pid <= 0 || pid == self)
            continue;
        const std::string exe = readLink(std::string("/proc/") + e->d_name + "/exe");
        if (exe == canonicalPath || exe == deleted)
            found.push_back(pid_t(pid));
    }
    closedir(proc);
    return found;
}

std::string unsafeBinaryReason(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::string("cannot stat: ") + strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return "owned by another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "writable by group or others";
    if (!(st.st_mode & S_IXUSR))
        return "not executable";
    return std::string();
}

pid_t restartAgent()
{
    const std::string path = b500::unitPath(kAgentPath);
    char resolved[PATH_MAX];
    // The path must be canonical because findAgents compares it with the exe links in /proc, where
    // symbolic links are already resolved. If the binary is missing, the function returns here and
    // leaves running agents alone.
    if (!realpath(path.c_str(), resolved)) {
        printf("netagent: %s not found, start-up goes on without it\n", path.c_str());
        fflush(stdout);
        return -1;
    }
    const std::string canonical = resolved;

    // An old agent, or one of its jobs, still holds UDP port 6011: all of them
    // go before the new one starts.
    const std::vector<pid_t> old = findAgents(canonical);
    const pid_t ownGroup = getpgrp();
    for (pid_t pid : old) {
        // Read before the kill, since a reaped process has no group left to ask for. Killing the
        // whole group also reaches children that run another binary, which findAgents doesn't
        // list. Our own group is excluded, or this process would kill itself.
        const bool leadsGroup = getpgid(pid) == pid && pid != ownGroup;
        kill(pid, SIGKILL);
        if (leadsGroup)
            kill(-pid, SIGKILL);
    }
    // One deadline shared by all old processes: the wait is 1 s in total, however many there are.
    const int64_t deadline = b500::clock().monotonicMs() + 1000;
    for (pid_t pid : old) {
        while (!processGone(pid) && b500::clock().monotonicMs() < deadline)
            b500::clock().sleepMs(10);
    }

    // The check comes after the kills, so a refused binary leaves the unit without an agent.
    const std::string why = unsafeBinaryReason(canonical);
    if (!why.empty()) {
        printf("netagent: refusing to start %s: %s\n", canonical.c_str(), why.c_str());
        fflush(stdout);
        return -1;
    }
    // Its own session, and init as its parent: the agent outlives this
    // window, and when a later start kills it no zombie stays behind here.
    std::string error;
    b500::SpawnOptions options;
    options.orphan = true;
    pid_t pid = b500::spawnProcess({canonical}, options, &error);
    if (pid < 0) {
        printf("netagent: cannot start %s: %s\n", canonical.c_str(), error.c_str());
        fflush(stdout);
    }
    return pid;
}

QString translationDir()
{
    // Needs the QApplication to exist, as applicationDirPath() does. A binary in /opt/x/bin gives
    // /opt/x/lang.
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    return dir.absolutePath() + QStringLiteral("/lang");
}

StartArgs parseStartArgs(int argc, char** argv)
{
    StartArgs args;
    if (argc > 1 && argv[1])
        args.host = argv[1];
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && strcmp(argv[i], "--upgrade-mode") == 0)
            args.upgradeMode = true;
    }
    return args;
}

int installLanguage(QApplication& app, QTranslator& translator, const QString& langDir)
{
    const LanguageCode code = CUICommUtils::getLanguageCode();
    app.setFont(CUICommUtils::getLangFont(code));
    // A missing file leaves the texts untranslated.
    if (translator.load(langDir + QLatin1Char('/') + CUICommUtils::langFileName(code)))
        app.installTranslator(&translator);
    return code;
}

int runDslpanel(int argc, char** argv, const std::function<void(QtMainFrame&)>& afterWindow)
{
    // Lines, not blocks: whoever watches the console (the run script, the
    // chassis log) sees each line as it is printed.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    takeStartupLock();
    restartAgent();

    registerImageResources();
    QtInputContext::selectModule();
    QApplication app(argc, argv);
    app.setFont(QFont(QStringLiteral("arial")));

    QtInputContext::attachKeyboard();
    // The application takes ownership of the style, so it is not deleted here.
    app.setStyle(new SKBProxyStyle);

    const StartArgs args = parseStartArgs(argc, argv);
    // installTranslator keeps only the pointer, so the translator must outlive the event loop. As
    // a local declared between app and window, it is destroyed after the window and before the
    // application.
    QTranslator translator;
    installLanguage(app, translator, translationDir());

    QtMainFrame window("wemjux", args.host.c_str(), args.upgradeMode);
    // Installed on the application, the filter lets the window see events before the objects they
    // are meant for.
    app.installEventFilter(&window);
    window.show();
    if (afterWindow)
        afterWindow(window);
    return app.exec();
}
