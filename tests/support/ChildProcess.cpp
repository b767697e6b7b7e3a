#include "ChildProcess.h"

#include <QCoreApplication>
#include <QHash>

#include <QDeadlineTimer>
#include <QFile>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

#if defined(__SANITIZE_THREAD__)
// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): until the
// exec the child runs in this process's memory, on the starting thread's
// per-thread state. The thread sanitizer's clone wrapper does its
// after-fork bookkeeping in the child as well as in the parent, so that
// state is undone twice on the same memory: from then on the sanitizer
// skips every intercepted call of the thread that started the child (mutex
// lock and unlock, condition variables) and reports as races the accesses
// those locks guard, in every later test of the executable. The sanitizer
// turns vfork() into fork() for the same reason; this does the same for
// such a clone, so the child works on a copy of the memory. The child
// still runs first and the caller sees no other difference.
extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...) noexcept
{
    va_list more;
    va_start(more, arg);
    auto *parentTid = va_arg(more, pid_t *);
    void *tls = va_arg(more, void *);
    auto *childTid = va_arg(more, pid_t *);
    va_end(more);
    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    // The sanitizer's wrapper, which calls the C library's.
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK))
        flags &= ~CLONE_VM;
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif

namespace lk::test {

namespace {
const char *const RoleOption = "--larkspan-child-role";

QHash<QString, ChildRole> &roles()
{
    static QHash<QString, ChildRole> table;
    return table;
}
} // namespace

bool registerChildRole(const char *name, ChildRole role)
{
    roles().insert(QString::fromUtf8(name), std::move(role));
    return true;
}

std::unique_ptr<QProcess> startChild(const QString &role, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QCoreApplication::applicationFilePath(),
                   QStringList{QString::fromLatin1(RoleOption), role} + arguments);
    if (!process->waitForStarted(10000))
        return nullptr;
    return process;
}

std::unique_ptr<SpawnedChild> SpawnedChild::start(const QString &role, const QStringList &arguments,
                                                  const QString &outputPath)
{
    std::vector<QByteArray> storage{QFile::encodeName(QCoreApplication::applicationFilePath()), RoleOption,
                                    role.toLocal8Bit()};
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray output = QFile::encodeName(outputPath);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return nullptr;
    std::unique_ptr<SpawnedChild> child(new SpawnedChild);
    child->m_pid = pid;
    child->m_outputPath = outputPath;
    return child;
}

SpawnedChild::~SpawnedChild()
{
    if (isRunning()) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
    }
}

bool SpawnedChild::isRunning()
{
    if (!m_ended && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid)
        m_ended = true;
    return !m_ended;
}

bool SpawnedChild::waitForFinished(int timeoutMs)
{
    if (!isRunning())
        return true;
    // A process descriptor turns readable when the child ends: the wait is
    // on the end itself. Without one (an old kernel), wait without a limit.
    const int fd = int(::syscall(SYS_pidfd_open, m_pid, 0));
    if (fd < 0) {
        if (::waitpid(m_pid, &m_status, 0) == m_pid)
            m_ended = true;
        return m_ended;
    }
    QDeadlineTimer deadline(timeoutMs);
    pollfd ended{fd, POLLIN, 0};
    while (isRunning() && !deadline.hasExpired())
        ::poll(&ended, 1, int(deadline.remainingTime()));
    ::close(fd);
    return !isRunning();
}

bool SpawnedChild::exitedNormally() const
{
    return m_ended && WIFEXITED(m_status);
}

int SpawnedChild::exitCode() const
{
    return exitedNormally() ? WEXITSTATUS(m_status) : -1;
}

QByteArray SpawnedChild::output() const
{
    QFile file(m_outputPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool runChildRole(int argc, char **argv, int *status)
{
    if (argc < 3 || std::strcmp(argv[1], RoleOption) != 0)
        return false;
    const QString name = QString::fromLocal8Bit(argv[2]);
    const auto role = roles().constFind(name);
    if (role == roles().cend()) {
        std::fprintf(stderr, "no child role named %s\n", argv[2]);
        *status = 120;
        return true;
    }
    QStringList arguments;
    for (int i = 3; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    *status = (*role)(arguments);
    return true;
}

} // namespace lk::test
