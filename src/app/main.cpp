#include "study/slideshow/StudyRandom.h"

#include <QCoreApplication>
#include <QTextStream>

// The windows are not written yet. Until they are, the program says plainly
// what it can do instead of opening an empty window.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    lk::seedStudyRandomGenerator();
    QCoreApplication::setApplicationName(QStringLiteral("Larkspan"));
    QTextStream out(stdout);
    out << "Larkspan " << LARKSPAN_VERSION << "\n"
        << "This build has no window yet. What exists so far is the groundwork\n"
        << "under the library: the runtime layer (scheduling, notifications,\n"
        << "settings, property lists) and the storage it is built on. Run\n"
        << "scripts/test to see it exercised.\n";
    return 0;
}
