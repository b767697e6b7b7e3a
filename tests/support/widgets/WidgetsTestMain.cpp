#include "support/TestProcess.h"
#include "ui/kit/LKApplication.h"
#include "ui/media/MediaDevices.h"

#include <cstdio>

// The main of the window layers' tests: the same temporary home as every
// other test executable, but a widgets application, and the kit's own, so
// that what its event filter catches is caught in the tests as in the
// program; and the program's media backend, so that a test run directly
// plays and decodes as the program does.
int main(int argc, char **argv)
{
    const auto home = lk::test::prepareTestProcess();
    if (!home) {
        fprintf(stderr, "cannot make a temporary home for the tests\n");
        return 2;
    }
    lk::selectMediaBackend();
    lk::LKApplication app(argc, argv);
    return lk::test::runTestsOrChildRole(argc, argv);
}
