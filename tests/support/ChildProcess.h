#pragma once

#include <QProcess>
#include <QStringList>

#include <functional>
#include <memory>

// Tests where two or three processes meet (one store file, one folder)
// start the test executable itself again in a "role": a function the test
// file registers, which runs in place of the tests and whose result is the
// process's exit status.
namespace lk::test {

using ChildRole = std::function<int(const QStringList &arguments)>;

// Registers a role under a name unique in the executable; for use at
// namespace scope: `const bool registered = registerChildRole("x", ...);`
bool registerChildRole(const char *name, ChildRole role);

// Starts this executable in the role with the arguments; the child's
// standard output is readable from the process, its standard error goes
// to the test's. Null when it could not be started.
std::unique_ptr<QProcess> startChild(const QString &role, const QStringList &arguments);

// A child in a role started with posix_spawn and watched with waitpid, for
// tests that the thread sanitizer runs too: it cannot follow QProcess's
// child watching. (That a QProcess child once made it report races that
// are not there in every later test is mended in ChildProcess.cpp.)
// Standard output goes to a file; standard error to the test's.
class SpawnedChild
{
public:
    // Null when the child could not be started.
    static std::unique_ptr<SpawnedChild> start(const QString &role, const QStringList &arguments,
                                               const QString &outputPath);
    // Kills and reaps a child still running.
    ~SpawnedChild();
    SpawnedChild(const SpawnedChild &) = delete;
    SpawnedChild &operator=(const SpawnedChild &) = delete;

    bool isRunning();
    // Waits (in real time) until it ends; false when it did not end in time.
    bool waitForFinished(int timeoutMs);
    bool exitedNormally() const;
    int exitCode() const;
    // What it wrote to its standard output so far.
    QByteArray output() const;
    // Its process id, for tests that signal it.
    int pid() const { return m_pid; }

private:
    SpawnedChild() = default;
    int m_pid = -1;
    int m_status = 0;
    bool m_ended = false;
    QString m_outputPath;
};

// Runs the role named on the command line, if there is one; for main().
// Answers whether it ran (and its status in `status`).
bool runChildRole(int argc, char **argv, int *status);

} // namespace lk::test
