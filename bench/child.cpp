/*
 * Runs one child process to its end and measures its wall time, the time to its first output line
 * and its peak memory. The steps depend on their order: pipes are made, the child is spawned, the
 * parent closes the child's ends, writes the input, reads the output until it ends and only then
 * reaps the child. Failures come back in ChildRun's error with ok unset, so the caller decides
 * what to do. Two small readers give the same kind of memory figures for the calling process
 * itself.
 */
#include "child.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace bench {

static double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

ChildRun runChild(const ChildSpec &spec)
{
    ChildRun r;
    std::vector<QByteArray> argStore, envStore;
    for (const QString &a : spec.argv)
        argStore.push_back(a.toLocal8Bit());
    // The spec's variables win: an inherited one is copied only if the spec does not set the same
    // name, so the child never sees both.
    QMap<QString, QString> env = spec.env;
    for (char **e = environ; *e; ++e) {
        const QString kv = QString::fromLocal8Bit(*e);
        const qsizetype eq = kv.indexOf(QLatin1Char('='));
        if (eq > 0 && !env.contains(kv.left(eq)))
            envStore.push_back(*e);
    }
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        envStore.push_back((it.key() + QLatin1Char('=') + it.value()).toLocal8Bit());
    // These arrays point into the stores' bytes, so they are filled once the stores are complete,
    // and the stores must outlive the spawn.
    std::vector<char *> argv, envp;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int outPipe[2] = {-1, -1};
    // Close-on-exec keeps the pipe's own ends out of the child; the copies that dup2 makes on 0
    // and 1 stay open. A child that inherited the write end of its own input would never see that
    // input end.
    if (!spec.discardOutput && pipe2(outPipe, O_CLOEXEC) != 0) {
        r.error = QString::fromLocal8Bit(strerror(errno));
        return r;
    }
    QFile input;
    if (!spec.inputFile.isEmpty()) {
        input.setFileName(spec.inputFile);
        if (!input.open(QIODevice::ReadOnly)) {
            r.error = input.errorString();
            return r;
        }
    }
    int inPipe[2] = {-1, -1};
    if (spec.inputFile.isEmpty() && !spec.input.isEmpty()) {
        if (pipe2(inPipe, O_CLOEXEC) != 0) {
            r.error = QString::fromLocal8Bit(strerror(errno));
            return r;
        }
        // Asks for room for 1 MiB, because the input is written before any output is read.
        fcntl(inPipe[1], F_SETPIPE_SZ, 1 << 20);
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (spec.discardOutput)
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    if (input.isOpen())
        posix_spawn_file_actions_adddup2(&fa, input.handle(), 0);
    else if (inPipe[0] >= 0)
        posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);

    // Taken just before the spawn, so creating and loading the process is part of each time.
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // While the parent held this end open, the read loop below would never come to the end of the
    // output.
    if (outPipe[1] >= 0)
        close(outPipe[1]);
    if (inPipe[0] >= 0)
        close(inPipe[0]);
    // posix_spawnp returns the error number itself, so rc is used here and not errno.
    if (rc != 0) {
        r.error = QStringLiteral("cannot start %1: %2").arg(spec.argv.value(0), QString::fromLocal8Bit(strerror(rc)));
        if (outPipe[0] >= 0)
            close(outPipe[0]);
        if (inPipe[1] >= 0)
            close(inPipe[1]);
        return r;
    }
    if (inPipe[1] >= 0) {
        const char *p = spec.input.constData();
        qsizetype left = spec.input.size();
        while (left > 0) {
            const ssize_t n = write(inPipe[1], p, size_t(left));
            if (n <= 0)
                break;
            p += n;
            left -= n;
        }
        // The end of input is what tells a client reading a script to finish.
        close(inPipe[1]);
    }
    bool stopped = false;
    if (outPipe[0] >= 0) {
        char buf[65536];
        for (;;) {
            const ssize_t n = read(outPipe[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            r.output.append(buf, n);
            // Taken once, at the read that brings the first newline.
            if (r.firstLineMs < 0 && r.output.contains('\n')) {
                r.firstLineMs = msSince(t0);
                if (spec.stopAtFirstLine) {
                    kill(pid, SIGKILL);
                    // The kill is wanted, so it is noted here and the run still counts as ok,
                    // although the child ended by a signal.
                    stopped = true;
                    break;
                }
            }
        }
        close(outPipe[0]);
    }
    int status = 0;
    rusage ru{};
    // wait4 gives the usage of this one child, where getrusage would give the highest of all
    // children so far. A wait broken by a signal is taken up again.
    while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    r.wallMs = msSince(t0);
    // Linux gives ru_maxrss in KiB.
    r.peakRssKb = ru.ru_maxrss;
    r.ok = stopped || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (!r.ok)
        r.error = WIFEXITED(status) ? QStringLiteral("%1 ended with status %2").arg(spec.argv.value(0)).arg(WEXITSTATUS(status))
                                    : QStringLiteral("%1 was stopped by signal %2").arg(spec.argv.value(0)).arg(WTERMSIG(status));
    return r;
}

// A figure in KiB from this process's status file ("VmHWM:", "VmRSS:").
static qint64 ownStatusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const int n = int(qstrlen(key));
    // A line such as "VmHWM:   12345 kB" gives 12345; a missing file or key gives 0.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(n).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// VmHWM is the highest resident size so far, VmRSS the present one.
qint64 ownPeakRssKb() { return ownStatusKb("VmHWM:"); }

qint64 ownRssKb() { return ownStatusKb("VmRSS:"); }

} // namespace bench
