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

// Runs the role named on the command line, if there is one; for main().
// Answers whether it ran (and its status in `status`).
bool runChildRole(int argc, char **argv, int *status);

} // namespace lk::test
