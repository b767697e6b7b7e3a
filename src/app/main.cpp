#include "model/entities/LibraryModelRegistration.h"
#include "study/slideshow/StudyRandom.h"

#include <QCoreApplication>
#include <QTextStream>

// The windows are not written yet. Until they are, the program says plainly
// what it can do instead of opening an empty window.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    lk::seedStudyRandomGenerator();
    lk::registerLibraryClassesAndTransformers();
    QCoreApplication::setApplicationName(QStringLiteral("Larkspan"));
    QTextStream out(stdout);
    out << "Larkspan " << LARKSPAN_VERSION << "\n"
        << "This build has no window yet. What works so far, under tests\n"
        << "(run scripts/test to see it exercised):\n"
        << "  - the library's data: notes with facets, text, pictures, audio\n"
        << "    and video; manual, smart and collection cases; note templates;\n"
        << "    all kept in an SQLite store of our own, every change recorded\n"
        << "    for synchronisation;\n"
        << "  - studying: prompt/response pairs, the long-term, targeted,\n"
        << "    cyclic and regular schedulers, the memory-retention model, the\n"
        << "    daily update of what is due, building slideshows and running,\n"
        << "    grading and rescheduling a study session.\n"
        << "The library window, synchronisation with other machines, import\n"
        << "and export, printing and the phone link are still to come.\n";
    return 0;
}
