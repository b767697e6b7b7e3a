#include "TestProcess.h"

#include <QGuiApplication>

#include <cstdio>

// Every test executable below the windows runs inside a Qt GUI application
// on the offscreen platform, so that code which needs one (text documents,
// images, fonts) works without a display, in a temporary home
// (TestProcess.h). Started with "--larkspan-child-role <name>", it runs that
// role of a test (ChildProcess.h) instead of the tests.
int main(int argc, char **argv)
{
    const auto home = lk::test::prepareTestProcess();
    if (!home) {
        fprintf(stderr, "cannot make a temporary home for the tests\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    return lk::test::runTestsOrChildRole(argc, argv);
}
