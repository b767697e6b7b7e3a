#include "ChildProcess.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every test executable runs inside a Qt application on the offscreen
// platform, so that code which needs a GUI application (text documents,
// images, fonts) works without a display. The home and XDG folders point
// into a temporary folder first, so that no test can read or write the
// real user's settings, library or caches, whatever environment it uses.
// Started with "--larkspan-child-role <name>", it runs that role of a test
// (ChildProcess.h) instead of the tests.
int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/larkspan-tests-XXXXXX"));
    if (!home.isValid()) {
        fprintf(stderr, "cannot make a temporary home for the tests\n");
        return 2;
    }
    const QString root = home.path();
    for (const char *sub : {"config", "data", "cache", "runtime", "Documents"})
        QDir(root).mkpath(QString::fromLatin1(sub));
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

    QGuiApplication app(argc, argv);
    // Started again by a test of its own, to be a second process.
    if (int status = 0; lk::test::runChildRole(argc, argv, &status))
        return status;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
