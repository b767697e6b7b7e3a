#pragma once

#include <QTemporaryDir>

#include <memory>

namespace lk::test {

// What every test executable does before it makes its Qt application: the
// home and XDG folders point into a new temporary folder, so that no test
// can read or write the real user's settings, library or caches, and the
// platform is the offscreen one unless the caller chose another (the
// display tests run under xvfb-run with QT_QPA_PLATFORM=xcb). The folder
// lives as long as the returned object; null when it could not be made.
std::unique_ptr<QTemporaryDir> prepareTestProcess();

// What every test main does once its application exists: run the child
// role named on the command line (ChildProcess.h), else the tests.
int runTestsOrChildRole(int argc, char **argv);

} // namespace lk::test
