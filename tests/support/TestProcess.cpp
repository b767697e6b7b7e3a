/*
 * Points the process at a throwaway home, then runs either a child role or the tests. The
 * variables are set before the Qt application exists, because Qt reads QT_QPA_PLATFORM when the
 * application is constructed.
 */
#include "TestProcess.h"

#include "ChildProcess.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace lk::test {

std::unique_ptr<QTemporaryDir> prepareTestProcess()
{
    auto home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/larkspan-tests-XXXXXX"));
    // Returns before the first qputenv(), so on failure the environment is still the caller's own.
    if (!home->isValid())
        return nullptr;
    const QString root = home->path();
    for (const char *sub : {"config", "data", "cache", "runtime", "Documents"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    // The XDG base directory rules want the runtime folder open to its owner alone, mode 0700.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", root.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toLocal8Bit());
    qputenv("XDG_DOCUMENTS_DIR", (root + QStringLiteral("/Documents")).toLocal8Bit());
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return home;
}

int runTestsOrChildRole(int argc, char **argv)
{
    // Started again by a test of its own, to be a second process.
    if (int status = 0; runChildRole(argc, argv, &status))
        return status;
    ::testing::InitGoogleTest(&argc, argv);
    // Reached only when runChildRole() found no role to run, so a child process never runs the
    // tests.
    return RUN_ALL_TESTS();
}

} // namespace lk::test
